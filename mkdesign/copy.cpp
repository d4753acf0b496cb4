#include "mkdesign/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close_now(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (a full disk on some file systems) is seen.
  int close_now() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the scratch file unless it was put in place.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  void set(const std::string& path) { path_ = path; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Creates a file of a fresh name in `folder`; never opens what is there already.
int create_scratch(const std::string& folder, std::string& path, int& error) {
  static std::mt19937_64 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    path = folder + "/.mkdesign-" + suffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the bytes of `from` into `to`; 1, or 0 with errno set and the side
// that failed in `failed`.
int copy_bytes(int from, int to, COPY_failure& failed) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return 1;
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = COPY_FAILED_SEED;
      return 0;
    }
    if (!write_all(to, buffer, static_cast<size_t>(got))) {
      failed = COPY_FAILED_FOLDER;
      return 0;
    }
  }
}

}  // namespace

std::string COPY_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

COPY_target_state COPY_target_state_of(const std::string& target) {
  struct stat info;
  if (target.empty() || ::lstat(target.c_str(), &info) != 0) return COPY_TARGET_ABSENT;
  if (S_ISLNK(info.st_mode)) return COPY_TARGET_WRITABLE;
  if (S_ISDIR(info.st_mode)) return COPY_TARGET_READ_ONLY;
  // The read-only attribute of the desktop system is the absence of every
  // write permission bit; the access check covers files owned by others.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
    return COPY_TARGET_READ_ONLY;
  return COPY_TARGET_WRITABLE;
}

int COPY_design_file(const std::string& source, const std::string& target, bool replace, int& error,
                     COPY_failure& failed) {
  error = 0;
  failed = COPY_FAILED_TARGET;
  if (target.empty() || target.back() == '/') {
    error = target.empty() ? ENOENT : EISDIR;
    return 0;
  }
  failed = COPY_FAILED_SEED;
  // Opened without waiting: a FIFO put in the place of the listed seed would
  // hold the dialog until somebody wrote into it.  Only a regular file is a
  // seed.
  Fd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) {
    error = errno;
    return 0;
  }
  struct stat info;
  if (::fstat(from.get(), &info) != 0) {
    error = errno;
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return 0;
  }
  failed = COPY_FAILED_FOLDER;
  ScratchFile scratch;
  std::string scratch_path;
  Fd to(create_scratch(COPY_folder_of(target), scratch_path, error));
  if (to.get() < 0) return 0;
  scratch.set(scratch_path);
  if (!copy_bytes(from.get(), to.get(), failed) || ::fsync(to.get()) != 0 || to.close_now() != 0) {
    error = errno;
    return 0;
  }
  failed = COPY_FAILED_TARGET;
  if (replace) {
    if (::rename(scratch_path.c_str(), target.c_str()) != 0) {
      error = errno;
      return 0;
    }
    scratch.keep();
    return 1;
  }
  // The no-overwrite step fails when the name exists, whatever it is, also
  // when a file appeared there after the question.  A file system without
  // that kind of rename gets a hard link, which fails the same way.
  if (::renameat2(AT_FDCWD, scratch_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    scratch.keep();
    return 1;
  }
  if ((errno != EINVAL && errno != ENOSYS) || ::link(scratch_path.c_str(), target.c_str()) != 0) {
    error = errno;
    return 0;
  }
  return 1;
}
