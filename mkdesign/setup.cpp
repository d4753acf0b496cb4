#include "mkdesign/setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "mkdesign/boxes.h"
#include "mkdesign/strings.h"
#include "platform/sys/sys.h"

const char* const SETUP_PRODUCT_KEY = "SOFTWARE\\Harvane\\TLX2D\\CurrentVersion";
const char* const SETUP_PRODUCT_VALUE = "PathName";

namespace {

// The registry value was read into a buffer of this size; a longer value did
// not fit and counted as unreadable.
constexpr size_t PRODUCT_PATH_BUFFER = 2048;
constexpr size_t LINE_MAX_CHARS = 255;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool ends_with_nocase(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() &&
         strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace

int SETUP_read_lines(const std::string& path, size_t count, std::vector<std::string>& lines, int& error) {
  lines.assign(count, std::string());
  error = 0;
  // Opened without waiting and read only when it is a regular file: a FIFO
  // in the place of a parameter or project file would hold the dialog until
  // somebody wrote into it, and would then read as a file of empty lines.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return 0;
  }
  FilePtr file(::fdopen(fd, "r"));
  if (!file) {
    error = errno;
    ::close(fd);
    return 0;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return 0;
  }
  errno = 0;
  for (size_t index = 0; index < count; ++index) {
    std::string& line = lines[index];
    int c;
    while ((c = std::getc(file.get())) != EOF && c != '\n') {
      if (line.size() < LINE_MAX_CHARS) line.push_back(static_cast<char>(c));
    }
    // Files written on the desktop system end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (c == EOF) break;
  }
  if (std::ferror(file.get())) {
    error = errno ? errno : EIO;
    return 0;
  }
  return 1;
}

int SETUP_read_parameters(SETUP_params& params) {
  std::string product;
  if (!SYSREG_get_string(SETUP_PRODUCT_KEY, SETUP_PRODUCT_VALUE, product) ||
      product.size() >= PRODUCT_PATH_BUFFER) {
    MKBOX_show(MKSTRING_NO_PATHNAME, MKSTRING_SETUP_PROBLEM, MKBOX_INFORMATION);
    return 0;
  }
  // The product folder ends with its separator; the program folder is formed
  // without adding one.
  const std::string parameter_file = SYSPATH_native(product + "binnt") + "/ntparams.dat";
  std::vector<std::string> lines;
  int error = 0;
  if (!SETUP_read_lines(parameter_file, SETUP_PARAM_LINES, lines, error)) {
    MKBOX_show(MKSTRING_PARAMS_UNREADABLE, MKSTRING_DATA_FILE_PROBLEM, MKBOX_INFORMATION);
    return 0;
  }
  std::copy(lines.begin(), lines.end(), params.begin());
  return 1;
}

int SETUP_read_project(const std::string& path, SETUP_project& project, int& error) {
  std::vector<std::string> lines;
  if (!SETUP_read_lines(path, SETUP_PROJECT_LINES, lines, error)) return 0;
  std::copy(lines.begin(), lines.end(), project.begin());
  return 1;
}

std::vector<std::string> SETUP_list_files(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DirPtr dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!ends_with_nocase(name, suffix)) continue;
    struct stat info;
    const std::string full = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int blind = strcasecmp(a.c_str(), b.c_str());
    return blind != 0 ? blind < 0 : a < b;
  });
  return names;
}
