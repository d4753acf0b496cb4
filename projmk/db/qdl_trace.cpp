// Debug trace of the loaders.
//
// A developer switches the trace on by putting a non-empty file "qdldld" into
// the temporary folder; the loaders then write every step of the product search
// and of the binding to "qdldld.out" beside it.  The temporary folder is shared
// with other users, so the switch file and the trace file are opened without
// following a symbolic link and without waiting (a FIFO there would hold the
// first database call forever), and used only when each is a regular file of
// this user; the trace file also only when it has no other name (a hard link
// planted there would have the trace overwrite the file it names).  The trace
// file gets mode 0600.  Both loaders write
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

// True for an open file that is a regular file of this user (with no other
// name, when `single` is asked).
bool own_regular_file(int fd, bool single) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (!single || st.st_nlink == 1);
}

FILE* open_trace_file(const std::string& path) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  if (!own_regular_file(fd, true)) {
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
  const int fd = open(SYSPATH_native(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (!own_regular_file(fd, false)) {
    close(fd);
    return;
  }
  FILE* switch_file = fdopen(fd, "r");
  if (!switch_file) {
    close(fd);
    return;
  }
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
