// File and directory operations.  See fileops.h.
//
// The product ran "cmd /c" command lines for tree copies, deletions and sorts.
// Here each of those is either done in-process (tree deletion) or started as
// a program with an argument vector, so no path or text is ever parsed by a
// shell; only UTIL_RUN_COMMAND hands its text to /bin/sh -c, because running a
// command text is what it is for.
#include "projmk/util/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/startup/shell.h"
#include "projmk/util/calloc.h"

namespace {

constexpr int COPY_TREE_SLICE_MS = 4500;
constexpr int COMMAND_SLICE_MS = 100;
constexpr int32_t REPORT_SIZE = 286;
constexpr size_t LOG_LINE_SIZE = 1024;

std::string format(const char* layout, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, layout);
  std::vsnprintf(text, sizeof text, layout, ap);
  va_end(ap);
  return text;
}

std::string system_error(int error, const char* call) {
  return format("Error %d - %s; %s", error, std::strerror(error), call);
}

void strip_one_separator(char* text) {
  size_t n = std::strlen(text);
  if (n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\')) text[n - 1] = '\0';
}

// Copies a regular file over `to` through a fresh file beside it, so that a
// failed copy leaves the old target whole and a link planted under the
// target's name is replaced, never written through.  0 or an errno value.
int copy_file(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0) {
    int error = errno;
    close(in);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  size_t slash = to.rfind('/');
  std::string folder = slash == std::string::npos ? "." : to.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? to : to.substr(slash + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char block[65536];
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && !error;) {
      ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        error = errno;
      else
        done += put;
    }
    if (error) break;
  }
  close(in);
  if (!error && fchmod(out, st.st_mode & 07777) != 0) error = errno;
  if (close(out) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), to.c_str()) != 0) error = errno;
  if (error) unlink(temp.c_str());
  return error;
}

// Runs a program from an argument vector under the wait cursor, calling
// `each_slice` between the wait slices when it is given.  The status as
// UTIL_system_commands gives it; `detail` receives the text for a report.
int run_program(const std::vector<std::string>& argv, int slice_ms, std::string& detail,
                SYSPROC_slice_routine each_slice = nullptr, void* data = nullptr) {
  SYSCURSOR_set_busy(true);
  int error = 0;
  int status = SYSPROC_run_watched(argv, slice_ms, &error, each_slice, data);
  SYSCURSOR_set_busy(false);
  if (status == -1) {
    detail = system_error(error, "CreateProcess()");
  } else if (status != 0) {
    detail.clear();
    for (const std::string& word : argv) detail += (detail.empty() ? "" : " ") + word;
  }
  return status;
}

// What a tree holds: regular files and their bytes, links and folders not
// followed.  With `skip`, entries named there (relative paths) are left out.
struct tree_count {
  long long files = 0;
  long long bytes = 0;
};

tree_count count_tree(const std::filesystem::path& root, const std::set<std::string>* skip) {
  tree_count count;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (skip && skip->count(it->path().lexically_relative(root).string())) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec) || it->is_symlink(file_ec)) continue;
    count.files += 1;
    count.bytes += static_cast<long long>(it->file_size(file_ec));
  }
  return count;
}

// Every entry below the folder (relative paths).
std::set<std::string> entries_of(const std::filesystem::path& root) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().lexically_relative(root).string());
  return names;
}

// The first entry below the folder that is neither a file, a folder nor a
// link ("" when there is none).  Reference data are files and folders; cp
// would make a FIFO or a device node of the same kind in the target, where
// it blocks or exposes whatever reads it.
std::string first_special_entry(const std::filesystem::path& root) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const std::filesystem::file_status status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status) &&
        !std::filesystem::is_symlink(status))
      return it->path().string();
  }
  return {};
}

struct copy_watch {
  std::filesystem::path target;
  const std::set<std::string>* before;
  UTIL_copy_progress progress;
  UTIL_copy_watch watch;
  void* data;
  std::chrono::steady_clock::time_point last;
};

void watch_copy(void* data) {
  auto* w = static_cast<copy_watch*>(data);
  auto now = std::chrono::steady_clock::now();
  if (now - w->last < std::chrono::milliseconds(UTIL_COPY_PROGRESS_MS)) return;
  w->last = now;
  tree_count done = count_tree(w->target, w->before);
  w->progress.files = std::min(done.files, w->progress.total_files);
  w->progress.bytes = std::min(done.bytes, w->progress.total_bytes);
  w->watch(w->progress, w->data);
}

int copy_tree(const char* a, const char* b, UTIL_copy_watch watch, void* data, std::string& detail) {
  const std::filesystem::path source = SYSPATH_native(a), target = SYSPATH_native(b);
  if (std::string special = first_special_entry(source); !special.empty()) {
    detail = format("%s is neither a file nor a folder; nothing was copied", special.c_str());
    return -1;
  }
  std::error_code ec;
  const bool target_existed = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
  const std::set<std::string> before = target_existed ? entries_of(target) : std::set<std::string>{};
  copy_watch w{target, &before, {}, watch, data, std::chrono::steady_clock::now()};
  if (watch) {
    tree_count total = count_tree(source, nullptr);
    w.progress.total_files = total.files;
    w.progress.total_bytes = total.bytes;
    watch(w.progress, data);
  }
  // "a/." makes cp copy what a holds into b, hidden entries and empty
  // folders included, whether b exists or not.
  int status = run_program({"cp", "-R", "--", source.string() + "/.", target.string()},
                           watch ? UTIL_COPY_PROGRESS_MS / 2 : COPY_TREE_SLICE_MS, detail,
                           watch ? watch_copy : nullptr, &w);
  if (status == 0) {
    if (watch) {
      w.progress.files = w.progress.total_files;
      w.progress.bytes = w.progress.total_bytes;
      watch(w.progress, data);
    }
    return 0;
  }
  // Half a tree is worse than none: what the copy added goes again, and
  // what the folder held before stays as it was.
  if (!target_existed) {
    std::filesystem::remove_all(target, ec);
  } else {
    std::set<std::string> after = entries_of(target);
    for (auto it = after.rbegin(); it != after.rend(); ++it)
      if (!before.count(*it)) std::filesystem::remove_all(target / *it, ec);
  }
  return status;
}

[[noreturn]] void report_failure(int status, const std::string& detail) {
  void* block = nullptr;
  CALLOC_allocate(REPORT_SIZE, CALLOC_MARKED, &block);
  char* text = static_cast<char*>(block);
  std::snprintf(text, REPORT_SIZE, "%d: %s", status, detail.c_str());
  HVMSG_get_text(text, REPORT_SIZE, UTIL_MSG_COMMAND_FAILED, "%d: %s", status, detail.c_str());
  ERRMSG_process_message(UTIL_ERROR_CODE, "UTIL_system_commands", text);
}

// Removes everything inside the open directory `dir` (closed here).  Links
// are removed, never followed; sub-directories are opened relative to their
// parent without following links, so a link swapped in meanwhile is not
// entered either.
bool remove_contents(int dir) {
  DIR* listing = fdopendir(dir);
  if (!listing) {
    close(dir);
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !remove_contents(sub) || unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(listing), name, 0) != 0) {
      ok = false;
    }
  }
  closedir(listing);
  return ok;
}

}  // namespace

int UTIL_system_commands(int code, char* a, char* b, int report) {
  int status = 0;
  std::string detail;
  const char* text_b = b ? b : "";
  switch (code) {
    case UTIL_MOVE_FILE:
      // The product's move never replaced an existing file.
      if (renameat2(AT_FDCWD, SYSPATH_native(a).c_str(), AT_FDCWD, SYSPATH_native(text_b).c_str(),
                    RENAME_NOREPLACE) != 0) {
        status = -1;
        detail = format("Error %d - %s; MoveFile( %s, %s )", errno, std::strerror(errno), a, text_b);
      }
      break;
    case UTIL_COPY_FILE:
      if (int error = copy_file(SYSPATH_native(a), SYSPATH_native(text_b))) {
        status = -1;
        detail = format("Error %d - %s; CopyFile( %s, %s )", error, std::strerror(error), a, text_b);
      }
      break;
    case UTIL_DELETE_FILE:
      if (unlink(SYSPATH_native(a).c_str()) != 0) {
        status = -1;
        detail = format("Error %d - %s; DeleteFile( %s )", errno, std::strerror(errno), a);
      }
      break;
    case UTIL_SORT_FILE:
      status = run_program({"sort", "-o", SYSPATH_native(text_b), "--", SYSPATH_native(a)}, COMMAND_SLICE_MS,
                           detail);
      break;
    case UTIL_RUN_COMMAND:
    case UTIL_RUN_COMMAND2:
      status = run_program({"/bin/sh", "-c", a}, COMMAND_SLICE_MS, detail);
      break;
    case UTIL_COPY_TREE:
      // "a/." makes cp copy what a holds into b, hidden entries and empty
      // folders included, whether b exists or not.
      strip_one_separator(a);
      if (b) strip_one_separator(b);
      status = copy_tree(a, text_b, nullptr, nullptr, detail);
      break;
    default:
      return 0;
  }
  if (status == 0) return 1;
  if (report == 1) report_failure(status, detail);
  return 0;
}

int UTIL_copy_tree(const char* a, const char* b, UTIL_copy_watch watch, void* data, std::string* detail) {
  std::string text;
  int status = copy_tree(a, b, watch, data, text);
  if (detail) *detail = text;
  return status == 0;
}

int UTIL_delete_tree(const char* path) {
  std::string native = SYSPATH_native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty() || native == "/") return UTIL_TREE_NOT_REMOVED;
  int dir = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return UTIL_TREE_NOT_REMOVED;
  remove_contents(dir);
  return rmdir(native.c_str()) == 0 ? 1 : UTIL_TREE_NOT_REMOVED;
}

int UTIL_make_path(char* directory, const char* name) {
  for (char* p = directory; *p; ++p)
    if (*p == '/') *p = '\\';
  std::string full = directory;
  if (full.empty() || full.back() != '\\') full += '\\';
  full += name;
  if (full.size() >= UTIL_MAKE_PATH_SIZE) return 0;
  if (!full.empty() && full.back() == '\\') full.pop_back();

  // The root is never tested: "X:\" of a drive path, "\\server\" of a share.
  size_t start = 0;
  if (full.size() >= 3 && full[1] == ':' && full[2] == '\\') {
    start = 3;
  } else if (full.rfind("\\\\", 0) == 0) {
    size_t end = full.find('\\', 2);
    start = end == std::string::npos ? full.size() : end + 1;
  }
  for (size_t i = start + 1; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '\\') continue;
    if (full[i - 1] == '\\') continue;  // an empty component
    std::string prefix = SYSPATH_native(full.substr(0, i));
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) {
      if (mkdir(prefix.c_str(), 0777) == 0) continue;
      if (errno != EEXIST || stat(prefix.c_str(), &st) != 0) return 0;
    }
    if (!S_ISDIR(st.st_mode)) return 0;
  }
  return 1;
}

int UTIL_file_exists(const char* path, int mode) {
  return access(SYSPATH_native(path).c_str(), mode & (R_OK | W_OK | X_OK)) == 0 ? 1 : 0;
}

int UTIL_join_path(const char* name, char* path, size_t size) {
  size_t length = std::strlen(path);
  bool separator = length == 0 || path[length - 1] != '\\';
  size_t name_length = std::strlen(name);
  if (length + separator + name_length + 1 > size) return 0;
  if (separator) path[length++] = '\\';
  std::memcpy(path + length, name, name_length + 1);
  return 1;
}

void UTIL_log_message(FILE* log, int32_t number, const char* text1, const char* text2, const char* text3,
                      const char* text4) {
  if (!log) return;
  static const char* const layouts[] = {nullptr, "%s", "%s%s", "%s%s%s", "%s%s%s%s"};
  const char* texts[] = {text1, text2, text3, text4};
  int count = 0;
  while (count < 4 && texts[count]) ++count;
  char line[LOG_LINE_SIZE] = "";
  if (!HVMSG_get_text(line, sizeof line, number, layouts[count], text1, text2, text3, text4)) {
    std::string fallback = std::to_string(number);
    for (int i = 0; i < count; ++i) fallback += std::string(" ") + texts[i];
    std::snprintf(line, sizeof line, "%s", fallback.c_str());
  }
  std::fprintf(log, "%s\n", line);
}

int UTIL_computer_name(char** name) {
  std::string host = SYSHOST_name();
  void* block = nullptr;
  CALLOC_allocate(static_cast<int32_t>(host.size() + 1), CALLOC_MARKED, &block);
  std::memcpy(block, host.c_str(), host.size() + 1);
  *name = static_cast<char*>(block);
  return 1;
}
