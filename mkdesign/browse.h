// The file-open dialog behind the Browse button.
#pragma once

#include <string>

class QWidget;

// Lets the user pick the path of a new design file.  `initial_folder` is
// where the dialog opens (a file path opens its folder); `pattern` ("*.pid",
// "*.pfd") is the first of the two filters and the initial file name.  The
// chosen file need not exist, its folder must.  Returns 1 and the path, or 0
// when the user cancelled.
int BROWSE_design_file(QWidget* owner, const std::string& initial_folder, const std::string& pattern,
                       std::string& path);
