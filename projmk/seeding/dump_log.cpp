// The load's log and its progress routine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/seeding/dump.h"

namespace {
DUMP_progress_fn progress_routine = nullptr;
}  // namespace

void DUMP_set_progress_routine(DUMP_progress_fn routine) { progress_routine = routine; }

void DUMP_report_progress(const char* text) {
  if (progress_routine) progress_routine(text);
}

FILE* DUMP_open_log() {
  // The temporary folder is shared with other users: a link or a file of
  // someone else planted under the name is never written through.
  const char* tmp = std::getenv("TMP");
  std::string folder = tmp && *tmp ? SYSPATH_native(tmp) : SYSPATH_temp_folder();
  std::string path = folder + "/" + DUMP_LOG_NAME;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* log = fdopen(fd, "w");
  if (!log) {
    close(fd);
    return nullptr;
  }
  setvbuf(log, nullptr, _IOLBF, 0);
  return log;
}
