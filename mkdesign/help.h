// The help window: an HTML help file shown at one of its contexts.
#pragma once

#include <string>

// Opens `file` (an HTML page, a local path) in the help window, scrolled to context
// `context` (the anchor "context-N" of the page).  Returns 1, or 0 when the
// file cannot be read; the window is then left as it was.
int HELP_show(const std::string& file, int context);

// Closes the help window if it is up.
void HELP_quit();

// The help window's page and context while it is up ("" when it is not).
std::string HELP_current_page();
