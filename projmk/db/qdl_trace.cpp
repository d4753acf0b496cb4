// Debug trace of the loaders.
//
// A developer switches the trace on by putting a non-empty file "qdldld" into
// the temporary folder; the loaders then write every step of the product search
// and of the binding to "qdldld.out" beside it.  The temporary folder is shared
// with other users, so the trace file is opened without following a symbolic
// link, only when it is a regular file, and with mode 0600.  Both loaders write
// to the one file: the first to open it in this run empties it, and both append,
// so neither overwrites the other's lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_loader.h"

namespace {

bool trace_emptied_this_run = false;

FILE* open_trace_file(const std::string& path) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  if (fchmod(fd, 0600) != 0 || fcntl(fd, F_SETFL, O_APPEND) != 0 ||
      (!trace_emptied_this_run && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  trace_emptied_this_run = true;
  FILE* file = fdopen(fd, "a");
  if (!file) {
    close(fd);
    return nullptr;
  }
  setvbuf(file, nullptr, _IOLBF, 0);
  return file;
}

}  // namespace

// Decides once per loader whether it traces: only while the trace name is
// still empty, so a run that started without the switch stays silent.
void QDLDLD_switch_trace(QDLDLD_library& lib) {
  if (!lib.trace_name.empty()) return;
  char name[300];
  std::snprintf(name, sizeof name, "%s%s", "c:\\tmp\\", "qdldld.out");
  lib.trace_name = SYSPATH_native(name);
  std::snprintf(name, sizeof name, "%s%s", "c:\\tmp\\", "qdldld");
  FILE* switch_file = std::fopen(SYSPATH_native(name).c_str(), "r");
  if (!switch_file) return;
  char line[241];
  if (std::fgets(line, sizeof line, switch_file)) {
    lib.trace = open_trace_file(lib.trace_name);
    lib.verbose = lib.trace != nullptr;
  }
  std::fclose(switch_file);
}

void QDLDLD_trace(QDLDLD_library& lib, const char* format, ...) {
  if (!lib.verbose) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(lib.trace, format, args);
  va_end(args);
}
