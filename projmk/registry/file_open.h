// Opening files under the short-name rule of the product's file system layer.
#pragma once

#include <string>

// The path that FILE_open_truncated opens: unless `no_truncate`, the part after
// the last '\' or '/' found at position 1 or later is cut to 14 characters (a
// separator at position 0 does not count; a path without one stays whole).
std::string FILE_truncated_path(const std::string& path, bool no_truncate);

// Opens `path` (after FILE_truncated_path, then SYSPATH_native) with open(2)
// `flags` and `permission`; returns the descriptor, or -1 with errno set.
// NO_TRUNCATE is read on the first call and remembered for the rest of the run.
// Binary mode is what every descriptor is on this system, so no flag is added.
int FILE_open_truncated(const char* path, int flags, int permission);
