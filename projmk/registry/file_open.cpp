/*
 * Opens a file after cutting the last component of its path to 14 characters, unless NO_TRUNCATE
 * is set.
 */
#include "projmk/registry/file_open.h"

#include <fcntl.h>

#include "platform/sys/sys.h"

namespace {
constexpr std::size_t short_name_length = 14;
}

std::string FILE_truncated_path(const std::string& path, bool no_truncate) {
  if (no_truncate || path.size() < 2) return path;
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos || sep == 0) return path;
  // For "dir/abcdefghijklmnop" sep is 3 and 16 characters follow, so the first 3 + 1 + 14 = 18 are
  // kept.
  if (path.size() - sep - 1 <= short_name_length) return path;
  return path.substr(0, sep + 1 + short_name_length);
}

int FILE_open_truncated(const char* path, int flags, int permission) {
  // Only the variable's presence counts; its value is ignored.
  static const bool no_truncate = [] {
    std::string ignored;
    return SYSENV_get("NO_TRUNCATE", ignored);
  }();
  std::string native = SYSPATH_native(FILE_truncated_path(path ? path : "", no_truncate));
  return ::open(native.c_str(), flags, permission);
}
