// Start-up step that finds, and when needed creates, the project registry.
// Kept apart from the other registry operations: it ends the run through the
// start-up module, which programs that only read or write the file lack.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "platform/tlxmount/tlxmount.h"
#include "projmk/registry/keyfile.h"
#include "projmk/registry/projfile.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t message_mount_failed = 173769254;
constexpr int32_t message_folder_missing = 173769622;

constexpr int32_t message_waiting = 173770110;
// How long a registry that another program holds locked is waited for, unless
// PROJ_FILE_WAIT gives other seconds.
constexpr int default_wait_seconds = 30;

PROJFILE_wait_notice wait_notice = nullptr;

int wait_limit_ms() {
  std::string value = SYSENV_value("PROJ_FILE_WAIT");
  char* end = nullptr;
  long seconds = value.empty() ? -1 : std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end || seconds < 0 || seconds > 3600) seconds = default_wait_seconds;
  return static_cast<int>(seconds) * 1000;
}

// Waits in slices with the forms kept alive and, from the first slice on, a
// notice that names the file; gives up after the set time.
bool wait_for_registry(const std::string& path, int waited_ms) {
  static const int limit_ms = wait_limit_ms();
  if (waited_ms >= limit_ms) return false;
  if (waited_ms == 0) {
    char text[512] = {};
    HVMSG_get_text(text, sizeof text, message_waiting, "%s", path.c_str());
    if (wait_notice)
      wait_notice(text);
    else
      std::printf("%s\n", text);
    std::fflush(stdout);
  }
  SYSPROC_dispatch();
  return true;
}

std::string& registry_path() {
  static std::string path;
  return path;
}

[[noreturn]] void fatal(const std::string& text) {
  SYSBOX_show("Project Create - Fatal Error", text, SYSBOX_ERROR);
  STARTUP_exit(STARTUP_EXIT_FATAL);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(SYSPATH_native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const std::string& PROJFILE_get_path() { return registry_path(); }

void PROJFILE_set_wait_notice(PROJFILE_wait_notice notice) { wait_notice = notice; }

void PROJFILE_locate() {
  KEYFILE_set_lock_wait(wait_for_registry);
  std::string proj_file = SYSENV_value("PROJ_FILE"), proj_addr = SYSENV_value("PROJ_ADDR");
  char folder[256] = {};
  char mount_error[256] = {};
  if (!TLXMOUNT_filesystem_mount(proj_addr.c_str(), proj_file.c_str(), folder, mount_error)) {
    char text[512] = {};
    // An empty node is this computer: the message names it so rather than
    // ending in a bare "on node ".
    const std::string node = proj_addr.empty() ? "(this computer)" : proj_addr;
    HVMSG_get_text(text, sizeof text, message_mount_failed, "%s%s", proj_file.c_str(), node.c_str());
    fatal(std::string(text) + ".  " + mount_error);
  }
  if (!is_folder(folder)) {
    char shown[512] = {};
    char text[512] = {};
    HVMSG_prepare_path(folder, shown, sizeof shown);
    HVMSG_get_text(text, sizeof text, message_folder_missing, "%s", shown);
    fatal(text);
  }
  std::string path = folder;
  if (path.back() != '\\' && path.back() != '/') path += '/';
  path += "proj_file";

  KEYFILE_owner handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ);
  // Opened again only after a creation: any other failure (a lock held until
  // the wait gave up) would only wait as long once more.
  if (!handle && KEYFILE_last_error() == KEYFILE_MISSING) {
    if (PROJFILE_create(path) != 1 && KEYFILE_last_error() != KEYFILE_EXISTS)
      fatal("The project registry " + path + " cannot be created: " + KEYFILE_last_error_text());
    handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ);
  }
  if (!handle) fatal("The project registry " + path + " cannot be used: " + KEYFILE_last_error_text());

  char first[256];
  int32_t length = 0;
  bool older = handle->count > 0 && KEYFILE_read(*handle, nullptr, first, sizeof first, &length, "sq") == KEYFILE_OK &&
               length == PROJFILE_OLDER_RECORD_SIZE;
  KEYFILE_close(handle);
  registry_path() = path;
  if (older) {
    std::string tmp = SYSENV_value("TMP");
    if (tmp.empty()) tmp = SYSPATH_temp_folder();
    if (tmp.back() != '\\' && tmp.back() != '/') tmp += '/';
    PROJFILE_copy_older_layout(path, tmp + "proj_file.tmp");
  }
}
