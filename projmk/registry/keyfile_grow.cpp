// Growth of the node area, and the safe replacement of a file by a new one.
//
// A growth moves the whole record area later in the file, so it cannot be done
// in place without a moment where the file is half old and half new.  The
// grown image is built in a temporary file, copied into a new file beside the
// keyed file, flushed to disk, and renamed over the keyed file: whoever opens
// the path sees the old file or the complete new one, never a mixture.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/registry/keyfile_internal.h"

std::string keyfile_folder_of(const std::string& native_path) {
  std::size_t sep = native_path.find_last_of('/');
  if (sep == std::string::npos) return ".";
  if (sep == 0) return "/";
  return native_path.substr(0, sep);
}

std::string keyfile_base_of(const std::string& native_path) {
  std::size_t sep = native_path.find_last_of('/');
  return sep == std::string::npos ? native_path : native_path.substr(sep + 1);
}

int keyfile_create_unique(const std::string& native_folder, const std::string& prefix, std::string& native_name) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string folder = native_folder.empty() || native_folder.back() == '/' ? native_folder : native_folder + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    std::string name = folder + prefix;
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    keyfile_step();
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      native_name = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool keyfile_copy_range(int from, int64_t from_position, int to, int64_t to_position, int64_t size,
                        std::size_t piece) {
  std::vector<unsigned char> buffer(piece);
  while (size > 0) {
    std::size_t part = size < int64_t(piece) ? std::size_t(size) : piece;
    if (!keyfile_pread(from, buffer.data(), part, from_position) || !keyfile_pwrite(to, buffer.data(), part, to_position))
      return false;
    from_position += int64_t(part);
    to_position += int64_t(part);
    size -= int64_t(part);
  }
  return true;
}

std::string keyfile_link_target(const std::string& native_path) {
  char resolved[PATH_MAX];
  struct stat st;
  if (::lstat(native_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::realpath(native_path.c_str(), resolved))
    return resolved;
  return native_path;
}

namespace {

void sync_folder(const std::string& native_folder) {
  int fd = ::open(native_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool keyfile_publish(int fd, const std::string& native_scratch, const std::string& native_destination,
                     std::string& reason) {
  std::string target = keyfile_link_target(native_destination);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // Only a privileged process can hand the file back to its owner; anyone
    // else keeps the new file as their own.  The mode follows the owner
    // change, which may clear set-id bits.
    int owner_kept = ::fchown(fd, st.st_uid, st.st_gid);
    (void)owner_kept;
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    ::fchmod(fd, keyfile_creation_mode());
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 || ::fsync(fd) != 0) {
    reason = "cannot flush " + native_scratch + ": " + keyfile_errno_text(errno);
    return false;
  }
  keyfile_step();
  if (::rename(native_scratch.c_str(), target.c_str()) != 0) {
    reason = "cannot rename " + native_scratch + " to " + target + ": " + keyfile_errno_text(errno);
    return false;
  }
  sync_folder(keyfile_folder_of(target));
  return true;
}

int keyfile_replace_with(int source, const std::string& native_destination, std::string& reason) {
  std::string target = keyfile_link_target(native_destination);
  std::string scratch;
  int fd = keyfile_create_unique(keyfile_folder_of(target), keyfile_base_of(target) + ".", scratch);
  if (fd < 0) {
    reason = "cannot create a file beside " + target + ": " + keyfile_errno_text(errno);
    return -1;
  }
  struct stat st;
  bool done = ::fstat(source, &st) == 0;
  if (!done || !keyfile_copy_range(source, 0, fd, 0, st.st_size, KEYFILE_COPY_PIECE)) {
    reason = "cannot copy into " + scratch + ": " + keyfile_errno_text(errno);
    done = false;
  }
  if (done) done = keyfile_publish(fd, scratch, target, reason);
  if (!done) {
    int error = errno;
    ::close(fd);
    ::unlink(scratch.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// ---------------------------------------------------------------------------
// Growth
// ---------------------------------------------------------------------------

namespace {

// The temporary folder of a growth: TEMP when it names an existing path, else
// TMP under the same test, else the system's temporary folder.
std::string growth_folder() {
  for (const char* name : {"TEMP", "TMP"}) {
    std::string value = SYSENV_value(name);
    struct stat st;
    if (!value.empty() && ::stat(SYSPATH_native(value).c_str(), &st) == 0) return value;
  }
  return "c:\\temp\\";
}

// Writes every node reachable from the root into `to`, its record positions
// raised by `shift`.  Each node slot is visited at most once, which ends the
// walk on any cycle of child positions.
bool shift_tree(KEYFILE_handle& h, int to, int32_t shift, KEYFILE_node& shifted_root, std::string& reason) {
  if (h.root == -1) return true;
  std::vector<bool> seen((h.node_end - KEYFILE_HEADER_SIZE) / KEYFILE_NODE_SIZE, false);
  std::vector<std::pair<int32_t, int>> pending{{h.root, 1}};
  while (!pending.empty()) {
    auto [position, depth] = pending.back();
    pending.pop_back();
    KEYFILE_node node;
    if (position == h.root) {
      node = h.root_node;
    } else if (!keyfile_read_node(h, position, node, reason)) {
      return false;
    }
    std::size_t slot = std::size_t(position - KEYFILE_HEADER_SIZE) / KEYFILE_NODE_SIZE;
    if (seen[slot]) {
      reason = "node at " + std::to_string(position) + " is reached twice";
      return false;
    }
    if (depth > KEYFILE_MAX_DEPTH) {
      reason = "the tree is deeper than a keyed record file can be";
      return false;
    }
    seen[slot] = true;
    for (int i = 0; i < node.count; ++i) node.record[i] += shift;
    unsigned char bytes[KEYFILE_NODE_SIZE];
    keyfile_encode_node(node, bytes);
    if (!keyfile_pwrite(to, bytes, sizeof bytes, position)) {
      reason = "cannot write the grown file: " + keyfile_errno_text(errno);
      return false;
    }
    if (position == h.root) shifted_root = node;
    if (node.child[0] == -1) continue;
    for (int i = 0; i <= node.count; ++i) {
      reason = keyfile_node_position_fault(keyfile_header_of(h), node.child[i]);
      if (!reason.empty()) {
        reason = "child " + std::to_string(i) + " of the node at " + std::to_string(position) + ": " + reason;
        return false;
      }
      pending.push_back({node.child[i], depth + 1});
    }
  }
  return true;
}

}  // namespace

int keyfile_grow(KEYFILE_handle& h) {
  auto failed = [&](const std::string& reason) { return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": growth: " + reason); };
  if (h.growth_step <= 0) return failed("the growth step " + std::to_string(h.growth_step) + " cannot enlarge the file");
  int64_t capacity = int64_t(h.capacity) + h.growth_step;
  int64_t node_end = keyfile_node_area_end(capacity);
  int64_t shift = node_end - h.node_end;
  if (capacity > INT32_MAX || node_end > INT32_MAX || h.append_position + shift > INT32_MAX)
    return failed("the file cannot grow beyond 2 GiB");

  std::string folder = growth_folder();
  std::string native_folder = SYSPATH_native(folder);
  if (::access(native_folder.c_str(), W_OK | X_OK) != 0)
    return failed("Error access temporary directory " + folder);
  std::string temporary;
  int temp = keyfile_create_unique(native_folder, "t_", temporary);
  if (temp < 0) return failed("cannot create a temporary file in " + native_folder + ": " + keyfile_errno_text(errno));

  KEYFILE_node shifted_root = h.root_node;
  std::string reason;
  unsigned char id[4];
  bool built = keyfile_pread(h.fd, id, sizeof id, 0) && keyfile_copy_range(h.fd, 0, temp, 0, h.next_fresh);
  if (!built) reason = "cannot copy the node area into " + temporary + ": " + keyfile_errno_text(errno);
  built = built && shift_tree(h, temp, static_cast<int32_t>(shift), shifted_root, reason);
  if (built) {
    KEYFILE_header grown = keyfile_header_of(h);
    grown.id = keyfile_get32(id);
    grown.capacity = static_cast<int32_t>(capacity);
    grown.node_end = static_cast<int32_t>(node_end);
    unsigned char bytes[KEYFILE_HEADER_SIZE];
    keyfile_encode_header(grown, bytes);
    int64_t records = h.append_position - h.node_end;
    built = keyfile_pwrite(temp, bytes, sizeof bytes, 0) && keyfile_copy_range(h.fd, h.node_end, temp, node_end, records) &&
            (keyfile_step(), ::ftruncate(temp, node_end + records) == 0);
    if (!built) reason = "cannot build the grown file " + temporary + ": " + keyfile_errno_text(errno);
  }
  if (!built) {
    ::close(temp);
    ::unlink(temporary.c_str());
    return failed(reason);
  }

  // The registry's place receives a complete copy of the temporary file.
  // Once the copy is in place the temporary file has served: it goes.  When
  // the copy failed it stays, a grown image of the registry, and the messages
  // say where.
  int grown = keyfile_replace_with(temp, SYSPATH_native(h.path), reason);
  int error = errno;
  ::close(temp);
  if (grown < 0) {
    SYSBOX_show("",
                "Error " + std::to_string(error) + " - " + keyfile_errno_text(error) + " CopyFile( " +
                    temporary + ", " + h.path + " ); the grown file is kept as " + temporary,
                SYSBOX_ERROR);
    return failed(reason + "; the grown file is kept as " + temporary);
  }
  keyfile_step();
  ::unlink(temporary.c_str());
  // Closing the old descriptor lets waiting processes in; they find the path
  // now names the grown file, which stays locked until this handle closes.
  ::close(h.fd);
  h.fd = grown;
  h.capacity = static_cast<int32_t>(capacity);
  h.node_end = static_cast<int32_t>(node_end);
  h.append_position += shift;
  h.root_node = shifted_root;
  unsigned char bytes[KEYFILE_HEADER_SIZE];
  keyfile_encode_header(keyfile_header_of(h), bytes);
  if (!keyfile_pwrite(h.fd, bytes + KEYFILE_AT_KEY_TYPE, KEYFILE_AT_ROOT - KEYFILE_AT_KEY_TYPE, KEYFILE_AT_KEY_TYPE))
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": growth: the header cannot be written: " + keyfile_errno_text(errno));
  return KEYFILE_OK;
}

// ---------------------------------------------------------------------------
// Moving a file onto a path
// ---------------------------------------------------------------------------

namespace {

// "$NAME" and "${NAME}" become the variable's value (nothing when unset); a
// name ends at "}", "/", "\", "." or the end of the text.
std::string expand_variables(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    ++i;
    bool braced = i < text.size() && text[i] == '{';
    if (braced) ++i;
    std::size_t end = text.find_first_of("}/\\.", i);
    if (end == std::string::npos) end = text.size();
    out += SYSENV_value(text.substr(i, end - i));
    i = end;
    if (braced && i < text.size() && text[i] == '}') ++i;
  }
  return out;
}

void show_failure(const char* step, int error, const std::string& source, const std::string& destination) {
  SYSBOX_show("", "Error " + std::to_string(error) + " - " + keyfile_errno_text(error) + " " + step + "( " + source +
                      ", " + destination + " )",
              SYSBOX_ERROR);
}

}  // namespace

int KEYFILE_move_file(const std::string& source, const std::string& destination) {
  std::string from = expand_variables(source), to = expand_variables(destination);
  if (from.empty() || to.empty()) return 0;
  std::string native_from = SYSPATH_native(from), native_to = SYSPATH_native(to);
  if (native_to.back() == '/') native_to += keyfile_base_of(native_from);
  std::string reason;
  struct stat st;
  bool replace = ::stat(native_to.c_str(), &st) == 0;
  if (!replace) {
    keyfile_step();
    if (::rename(native_from.c_str(), native_to.c_str()) == 0) return 1;
    if (errno != EXDEV) {
      show_failure("MoveFileEx", errno, from, to);
      return 0;
    }
  }
  int fd = ::open(native_from.c_str(), O_RDONLY | O_CLOEXEC);
  int copy = fd < 0 ? -1 : keyfile_replace_with(fd, native_to, reason);
  int error = errno;
  if (fd >= 0) ::close(fd);
  if (copy < 0) {
    show_failure(replace ? "CopyFile" : "MoveFileEx", error, from, to);
    return 0;
  }
  ::close(copy);
  if (!replace) {
    keyfile_step();
    ::unlink(native_from.c_str());
  }
  return 1;
}
