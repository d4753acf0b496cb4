// Create, open, close, insert and read of the keyed record file.
#include "projmk/registry/keyfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/registry/file_open.h"
#include "projmk/registry/keyfile_internal.h"

namespace {

int last_error_code = KEYFILE_OK;
std::string& last_error_sentence() {
  static std::string text;
  return text;
}
KEYFILE_counters counters;
KEYFILE_step_hook step_hook = nullptr;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(SYSPATH_native(path).c_str(), &st) == 0;
}

void reset_cursor(KEYFILE_handle& h) {
  h.cursor = KEYFILE_key{};
  if (h.key_type == KEYFILE_KEY_TEXT) std::memset(h.cursor.bytes, ' ', h.key_length);
  h.cursor_record = -1;
  h.at_end = false;
}

}  // namespace

bool keyfile_name_too_long(const std::string& path) {
  std::size_t sep = path.find_last_of("\\/");
  std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  return path.size() - start > 14;
}

// ---------------------------------------------------------------------------
// Errors, counters, hook
// ---------------------------------------------------------------------------

int keyfile_fail(KEYFILE_handle* handle, int code, const std::string& reason) {
  last_error_code = code;
  last_error_sentence() = reason;
  if (handle) handle->last_error = code;
  return code;
}

std::string keyfile_errno_text(int error) { return std::strerror(error); }

int KEYFILE_last_error() { return last_error_code; }
const std::string& KEYFILE_last_error_text() { return last_error_sentence(); }

const char* KEYFILE_code_text(int code) {
  switch (code) {
    case KEYFILE_OK: return "success";
    case KEYFILE_READ_ERROR: return "read error";
    case KEYFILE_WRITE_ERROR: return "write error";
    case KEYFILE_SEEK_ERROR: return "seek error";
    case KEYFILE_KEY_TOO_LONG: return "key length above 50";
    case KEYFILE_DUPLICATE: return "key already present";
    case KEYFILE_NAME_TOO_LONG: return "last path component longer than 14 characters";
    case KEYFILE_EXISTS: return "the file already exists";
    case KEYFILE_BAD_KEY_TYPE: return "key type not 1, 2 or 3";
    case KEYFILE_OPEN_FAILED: return "creating or opening the file failed";
    case KEYFILE_MISSING: return "the file does not exist";
    case KEYFILE_BAD_MODE: return "mode not 1 or 2";
    case KEYFILE_READ_ONLY: return "write operation on a read-only handle";
    case KEYFILE_NOT_FOUND: return "key not found";
    case KEYFILE_BAD_DESCRIPTOR: return "descriptor out of range";
    case KEYFILE_WRONG_IDENTIFIER: return "wrong file identifier";
    case KEYFILE_EMPTY: return "the file holds no records";
    case KEYFILE_FAILED: return "failure of a step";
    default: return "unknown code";
  }
}

const KEYFILE_counters& KEYFILE_get_counters() { return counters; }
void KEYFILE_set_step_hook(KEYFILE_step_hook hook) { step_hook = hook; }
void keyfile_step() {
  if (step_hook) step_hook();
}

unsigned keyfile_creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0664 & ~mask;
}

// ---------------------------------------------------------------------------
// Positioned transfers
// ---------------------------------------------------------------------------

bool keyfile_pread(int fd, void* buffer, std::size_t size, int64_t position) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    position += n;
  }
  return true;
}

bool keyfile_pwrite(int fd, const void* buffer, std::size_t size, int64_t position) {
  keyfile_step();
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    position += n;
  }
  return true;
}

KEYFILE_header keyfile_header_of(const KEYFILE_handle& h) {
  KEYFILE_header header;
  header.key_type = h.key_type;
  header.key_offset = h.key_offset;
  header.key_length = h.key_length;
  header.count = h.count;
  header.capacity = h.capacity;
  header.growth_step = h.growth_step;
  header.next_fresh = h.next_fresh;
  header.node_end = h.node_end;
  header.root = h.root;
  header.free_head = h.free_head;
  return header;
}

void keyfile_set_header(KEYFILE_handle& h, const KEYFILE_header& header) {
  h.key_type = header.key_type;
  h.key_offset = header.key_offset;
  h.key_length = header.key_length;
  h.count = header.count;
  h.capacity = header.capacity;
  h.growth_step = header.growth_step;
  h.next_fresh = header.next_fresh;
  h.node_end = header.node_end;
  h.root = header.root;
  h.free_head = header.free_head;
}

bool keyfile_read_node(const KEYFILE_handle& h, int32_t position, KEYFILE_node& node, std::string& reason) {
  reason = keyfile_node_position_fault(keyfile_header_of(h), position);
  if (!reason.empty()) return false;
  unsigned char bytes[KEYFILE_NODE_SIZE];
  ++counters.node_reads;
  if (!keyfile_pread(h.fd, bytes, sizeof bytes, position)) {
    reason = "node at " + std::to_string(position) + " cannot be read: " + keyfile_errno_text(errno);
    return false;
  }
  keyfile_decode_node(bytes, node);
  if (node.count < 1 || node.count > KEYFILE_MAX_KEYS) {
    reason = "node at " + std::to_string(position) + " holds " + std::to_string(node.count) + " keys (1 to 4 allowed)";
    return false;
  }
  return true;
}

bool keyfile_write_node(KEYFILE_handle& h, int32_t position, const KEYFILE_node& node) {
  unsigned char bytes[KEYFILE_NODE_SIZE];
  keyfile_encode_node(node, bytes);
  ++counters.node_writes;
  return keyfile_pwrite(h.fd, bytes, sizeof bytes, position);
}

bool keyfile_write_field(KEYFILE_handle& h, int32_t offset, int32_t value) {
  unsigned char bytes[4];
  keyfile_put32(bytes, value);
  return keyfile_pwrite(h.fd, bytes, sizeof bytes, offset);
}

// ---------------------------------------------------------------------------
// Locked opening
// ---------------------------------------------------------------------------

namespace {

KEYFILE_lock_wait lock_wait = nullptr;

// The lock, taken at once or, with a waiting routine installed, in slices
// for as long as that routine wants to go on waiting.  0, or an errno.
int take_lock(int fd, int lock, const std::string& path) {
  if (!lock_wait) {
    int rc;
    do rc = ::flock(fd, lock);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
  }
  for (int waited_ms = 0;; waited_ms += KEYFILE_LOCK_SLICE_MS) {
    if (::flock(fd, lock | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (!lock_wait(path, waited_ms)) return EWOULDBLOCK;
    ::usleep(KEYFILE_LOCK_SLICE_MS * 1000);
  }
}

}  // namespace

void KEYFILE_set_lock_wait(KEYFILE_lock_wait wait) { lock_wait = wait; }

int keyfile_open_locked(const std::string& path, int flags, int lock, std::string& reason) {
  std::string native = SYSPATH_native(path);
  // Each retry means another process finished replacing the file; a file that
  // is replaced this often is not one we can work on.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Without blocking: a FIFO at the path would otherwise hold the open
    // until somebody writes to it.  Only a regular file is opened for use.
    int fd = FILE_open_truncated(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
      reason = errno == EISDIR ? "it is a folder, not a file"
                               : "cannot open the file: " + keyfile_errno_text(errno);
      return -1;
    }
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const bool folder = S_ISDIR(held.st_mode);
      ::close(fd);
      reason = folder ? "it is a folder, not a file" : "it is not a regular file (a FIFO, socket or device)";
      errno = folder ? EISDIR : EINVAL;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int error = take_lock(fd, lock, path);
    if (error == 0 && ::stat(native.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
    if (error != 0) {
      reason = error == EWOULDBLOCK ? "it is locked by another program"
                                    : "cannot lock the file: " + keyfile_errno_text(error);
      errno = error;
      return -1;
    }
  }
  reason = "the file kept being replaced while it was opened";
  errno = ENOLCK;
  return -1;
}

KEYFILE_handle::~KEYFILE_handle() {
  if (fd >= 0) ::close(fd);
}

// ---------------------------------------------------------------------------
// Create, open, close
// ---------------------------------------------------------------------------

KEYFILE_owner KEYFILE_create(const std::string& path, int32_t file_id, int32_t key_type, int32_t key_offset,
                             int32_t key_length, int32_t capacity, int32_t growth_step) {
  if (keyfile_name_too_long(path)) {
    keyfile_fail(nullptr, KEYFILE_NAME_TOO_LONG, path + ": the file name is longer than 14 characters");
    return nullptr;
  }
  if (exists(path)) {
    keyfile_fail(nullptr, KEYFILE_EXISTS, path + ": the file already exists");
    return nullptr;
  }
  if (key_type != KEYFILE_KEY_INT32 && key_type != KEYFILE_KEY_TEXT && key_type != KEYFILE_KEY_INT16) {
    keyfile_fail(nullptr, KEYFILE_BAD_KEY_TYPE, path + ": key type " + std::to_string(key_type) + " is not 1, 2 or 3");
    return nullptr;
  }
  if (key_length > KEYFILE_MAX_KEY_LENGTH || (key_type == KEYFILE_KEY_TEXT && key_length < 1)) {
    keyfile_fail(nullptr, KEYFILE_KEY_TOO_LONG, path + ": key length " + std::to_string(key_length) + " is outside 1 to 50");
    return nullptr;
  }
  if (key_offset < 0 || capacity < 0 || growth_step < 0 || keyfile_node_area_end(capacity) > INT32_MAX) {
    keyfile_fail(nullptr, KEYFILE_FAILED, path + ": key offset, capacity and growth step must be positions in the file");
    return nullptr;
  }

  auto h = std::make_unique<KEYFILE_handle>();
  h->path = path;
  h->writable = true;
  h->key_type = key_type;
  h->key_offset = key_offset;
  h->key_length = key_type == KEYFILE_KEY_TEXT ? key_length : KEYFILE_MAX_KEY_LENGTH;
  h->capacity = capacity;
  h->growth_step = growth_step;
  h->next_fresh = KEYFILE_HEADER_SIZE;
  h->node_end = static_cast<int32_t>(keyfile_node_area_end(capacity));
  h->append_position = h->node_end;
  reset_cursor(*h);

  // The file is written whole under a unique name beside its place and then
  // linked there: no other process ever sees a half-written header, and two
  // processes creating the same file at once cannot both succeed.
  std::string native = SYSPATH_native(path);
  std::string folder = keyfile_folder_of(native);
  std::string scratch;
  int fd = keyfile_create_unique(folder, keyfile_base_of(native) + ".", scratch);
  if (fd < 0) {
    keyfile_fail(nullptr, KEYFILE_OPEN_FAILED, path + ": cannot create a file in " + folder + ": " + keyfile_errno_text(errno));
    return nullptr;
  }
  h->fd = fd;
  KEYFILE_header header = keyfile_header_of(*h);
  header.id = file_id;
  unsigned char bytes[KEYFILE_HEADER_SIZE];
  keyfile_encode_header(header, bytes);
  unsigned char last = 0;
  bool written = ::fchmod(fd, keyfile_creation_mode()) == 0 && ::flock(fd, LOCK_EX) == 0 &&
                 keyfile_pwrite(fd, bytes, sizeof bytes, 0) && keyfile_pwrite(fd, &last, 1, h->node_end - 1) &&
                 ::fsync(fd) == 0;
  int error = errno;
  if (written) {
    keyfile_step();
    if (::link(scratch.c_str(), native.c_str()) != 0) {
      error = errno;
      written = false;
    }
  }
  ::unlink(scratch.c_str());
  if (!written) {
    if (error == EEXIST)
      keyfile_fail(nullptr, KEYFILE_EXISTS, path + ": the file already exists");
    else
      keyfile_fail(nullptr, KEYFILE_OPEN_FAILED, path + ": cannot create the file: " + keyfile_errno_text(error));
    return nullptr;
  }
  return h;
}

KEYFILE_owner KEYFILE_open(const std::string& path, int32_t file_id, int mode) {
  if (keyfile_name_too_long(path)) {
    keyfile_fail(nullptr, KEYFILE_NAME_TOO_LONG, path + ": the file name is longer than 14 characters");
    return nullptr;
  }
  if (!exists(path)) {
    keyfile_fail(nullptr, KEYFILE_MISSING, path + ": the file does not exist");
    return nullptr;
  }
  if (mode != KEYFILE_READ && mode != KEYFILE_READ_WRITE) {
    keyfile_fail(nullptr, KEYFILE_BAD_MODE, path + ": open mode " + std::to_string(mode) + " is not 1 or 2");
    return nullptr;
  }
  auto h = std::make_unique<KEYFILE_handle>();
  h->path = path;
  h->writable = mode == KEYFILE_READ_WRITE;
  std::string why;
  h->fd = keyfile_open_locked(path, h->writable ? O_RDWR : O_RDONLY, h->writable ? LOCK_EX : LOCK_SH, why);
  if (h->fd < 0) {
    keyfile_fail(nullptr, KEYFILE_OPEN_FAILED, path + ": " + why);
    return nullptr;
  }
  struct stat st;
  if (::fstat(h->fd, &st) != 0) {
    keyfile_fail(nullptr, KEYFILE_READ_ERROR, path + ": " + keyfile_errno_text(errno));
    return nullptr;
  }
  unsigned char bytes[KEYFILE_HEADER_SIZE];
  if (st.st_size < 4 || !keyfile_pread(h->fd, bytes, 4, 0) || keyfile_get32(bytes) != file_id) {
    keyfile_fail(nullptr, KEYFILE_WRONG_IDENTIFIER,
                 path + ": not a keyed record file of identifier " + std::to_string(file_id));
    return nullptr;
  }
  if (st.st_size < KEYFILE_HEADER_SIZE || !keyfile_pread(h->fd, bytes, sizeof bytes, 0)) {
    keyfile_fail(nullptr, KEYFILE_READ_ERROR, path + ": the header is cut short (" + std::to_string(st.st_size) + " bytes)");
    return nullptr;
  }
  KEYFILE_header header;
  keyfile_decode_header(bytes, header);
  std::vector<std::string> faults;
  keyfile_header_faults(header, st.st_size, faults);
  if (!faults.empty()) {
    keyfile_fail(nullptr, KEYFILE_FAILED, path + ": " + faults.front());
    return nullptr;
  }
  keyfile_set_header(*h, header);
  h->append_position = st.st_size;
  reset_cursor(*h);
  std::string reason;
  if (h->root != -1 && !keyfile_read_node(*h, h->root, h->root_node, reason)) {
    keyfile_fail(nullptr, KEYFILE_FAILED, path + ": root " + reason);
    return nullptr;
  }
  return h;
}

int KEYFILE_close(KEYFILE_owner& handle) {
  if (!handle) return keyfile_fail(nullptr, KEYFILE_BAD_DESCRIPTOR, "no open keyed record file to close");
  KEYFILE_handle& h = *handle;
  if (h.writable && h.fd >= 0) {
    unsigned char bytes[KEYFILE_HEADER_SIZE];
    keyfile_encode_header(keyfile_header_of(h), bytes);
    bool written = keyfile_pwrite(h.fd, bytes + KEYFILE_AT_KEY_TYPE, KEYFILE_AT_ROOT - KEYFILE_AT_KEY_TYPE,
                                  KEYFILE_AT_KEY_TYPE) &&
                   keyfile_pwrite(h.fd, bytes + KEYFILE_AT_ROOT, KEYFILE_HEADER_SIZE - KEYFILE_AT_ROOT, KEYFILE_AT_ROOT) &&
                   (h.root == -1 || keyfile_write_node(h, h.root, h.root_node));
    if (!written)
      return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": the header cannot be written: " + keyfile_errno_text(errno));
  }
  handle.reset();
  return KEYFILE_OK;
}

// ---------------------------------------------------------------------------
// Tree insertion
// ---------------------------------------------------------------------------

namespace {

struct Item {
  KEYFILE_key key;
  int32_t record = -1;
  int32_t right = -1;
};

int lower_bound(const KEYFILE_handle& h, const KEYFILE_node& node, const KEYFILE_key& key) {
  int low = 0, high = node.count;
  while (low < high) {
    int mid = (low + high) / 2;
    if (keyfile_compare(h.key_type, h.key_length, node.key[mid], key) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

int upper_bound(const KEYFILE_handle& h, const KEYFILE_node& node, const KEYFILE_key& key) {
  int low = 0, high = node.count;
  while (low < high) {
    int mid = (low + high) / 2;
    if (keyfile_compare(h.key_type, h.key_length, node.key[mid], key) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Puts the item at `index` of a node with room for it.  The arrays are sized
// for one key more than a node holds so that a full node can take the fifth
// key before it is split.
struct Wide {
  int count = 0;
  KEYFILE_key key[KEYFILE_MAX_KEYS + 1];
  int32_t record[KEYFILE_MAX_KEYS + 1] = {};
  int32_t child[KEYFILE_MAX_KEYS + 2] = {};
};

Wide widen(const KEYFILE_node& node, int index, const Item& item) {
  Wide w;
  w.count = node.count + 1;
  w.child[0] = node.child[0];
  for (int from = 0, to = 0; to < w.count; ++to) {
    if (to == index) {
      w.key[to] = item.key;
      w.record[to] = item.record;
      w.child[to + 1] = item.right;
    } else {
      w.key[to] = node.key[from];
      w.record[to] = node.record[from];
      w.child[to + 1] = node.child[from + 1];
      ++from;
    }
  }
  return w;
}

KEYFILE_node part_of(const Wide& w, int first, int count) {
  KEYFILE_node node;
  node.count = count;
  for (int i = 0; i < count; ++i) {
    node.key[i] = w.key[first + i];
    node.record[i] = w.record[first + i];
  }
  for (int i = 0; i <= count; ++i) node.child[i] = w.child[first + i];
  return node;
}

struct Placed {
  int32_t position;
  KEYFILE_node node;
};

// The nodes of the tree and the keys they hold, found by a walk from the
// root that reads each node once.  False, with `reason`, when a node cannot
// be read, lies too deep or is reached twice (a node with two parents, or a
// cycle): such a tree must not be written to.
struct Tree_survey {
  std::vector<int32_t> nodes;
  int64_t keys = 0;
};

bool survey_tree(const KEYFILE_handle& h, Tree_survey& survey, std::string& reason) {
  survey = {};
  if (h.root == -1) return true;
  struct Pending {
    int32_t position;
    int depth;
  };
  std::vector<Pending> pending = {{h.root, 1}};
  std::set<int32_t> seen;
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    if (at.depth > KEYFILE_MAX_DEPTH) {
      reason = "the tree is deeper than a keyed record file can be";
      return false;
    }
    if (!seen.insert(at.position).second) {
      reason = "node " + std::to_string(at.position) + " is reached twice in the tree";
      return false;
    }
    KEYFILE_node node;
    if (at.position == h.root)
      node = h.root_node;
    else if (!keyfile_read_node(h, at.position, node, reason))
      return false;
    survey.nodes.push_back(at.position);
    survey.keys += node.count;
    if (node.child[0] != -1)
      for (int i = 0; i <= node.count; ++i) pending.push_back({node.child[i], at.depth + 1});
  }
  return true;
}

// "" when the node at the head of the free list may be handed out: it is not
// a node of the tree, and the list, walked as far as the node area can hold
// nodes, does not come round to itself.
std::string free_head_fault(const KEYFILE_handle& h) {
  Tree_survey tree;
  std::string reason;
  if (!survey_tree(h, tree, reason)) return reason;
  std::set<int32_t> in_tree(tree.nodes.begin(), tree.nodes.end());
  std::set<int32_t> listed;
  const int64_t slots = (int64_t(h.node_end) - KEYFILE_HEADER_SIZE) / KEYFILE_NODE_SIZE;
  for (int32_t position = h.free_head; position != -1;) {
    if (std::string fault = keyfile_node_position_fault(keyfile_header_of(h), position); !fault.empty())
      return "the free list names " + fault;
    if (in_tree.count(position)) return "free node " + std::to_string(position) + " is a node of the tree";
    if (!listed.insert(position).second || int64_t(listed.size()) > slots)
      return "the free list comes round to node " + std::to_string(position);
    unsigned char bytes[KEYFILE_NODE_SIZE];
    ++counters.node_reads;
    if (!keyfile_pread(h.fd, bytes, sizeof bytes, position))
      return "free node at " + std::to_string(position) + " cannot be read: " + keyfile_errno_text(errno);
    KEYFILE_node free_node;
    keyfile_decode_node(bytes, free_node);
    position = free_node.child[0];
  }
  return "";
}

}  // namespace

// The writes of one insertion keep every key that was in the tree before it
// findable by "eq" at each moment, so that a process that dies half-way leaves
// a usable file:
//   1. the header fields that reserve new node slots (28, 40);
//   2. the new nodes, which nothing refers to yet;
//   3. the nodes that change, from the top down: first the one that receives a
//      key without splitting (or the root field, for a new root), then each
//      node that was split gives up its upper half, which by then is already
//      reachable through its new right-hand sibling.
// Until step 3 ends, a split node still holds all of its old keys, so any
// search that reaches it through the old or the new links finds them.
int keyfile_tree_insert(KEYFILE_handle& h, const KEYFILE_key& key, int32_t record_position) {
  struct Level {
    int32_t position;
    KEYFILE_node node;
    int index;
  };
  Level path[KEYFILE_MAX_DEPTH];
  int depth = 0;
  std::string reason;

  if (h.root != -1) {
    int32_t position = h.root;
    KEYFILE_node node = h.root_node;
    for (;;) {
      if (depth == KEYFILE_MAX_DEPTH)
        return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": the tree is deeper than a keyed record file can be");
      int index = lower_bound(h, node, key);
      if (index < node.count && keyfile_compare(h.key_type, h.key_length, node.key[index], key) == 0)
        return keyfile_fail(&h, KEYFILE_DUPLICATE,
                            h.path + ": key " + keyfile_key_text(h.key_type, h.key_length, key) + " is already present");
      path[depth++] = {position, node, index};
      if (node.child[0] == -1) break;
      position = node.child[index];
      if (!keyfile_read_node(h, position, node, reason))
        return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": " + reason);
    }
  }

  const int32_t old_fresh = h.next_fresh, old_free = h.free_head;
  auto allocate = [&](int32_t& position) {
    if (h.free_head != -1) {
      KEYFILE_node free_node;
      // A free node's key count is not kept, so what it is cannot be read
      // from the node itself: a head that points into the tree, or a list
      // that comes round, would hand out a live node and lose its keys.
      reason = free_head_fault(h);
      unsigned char bytes[KEYFILE_NODE_SIZE];
      if (!reason.empty()) return false;
      ++counters.node_reads;
      if (!keyfile_pread(h.fd, bytes, sizeof bytes, h.free_head)) {
        reason = "free node at " + std::to_string(h.free_head) + " cannot be read: " + keyfile_errno_text(errno);
        return false;
      }
      keyfile_decode_node(bytes, free_node);
      position = h.free_head;
      h.free_head = free_node.child[0];
      return true;
    }
    if (int64_t(h.next_fresh) + KEYFILE_NODE_SIZE > h.node_end) {
      reason = "the node area is full (" + std::to_string(h.count) + " records, capacity " + std::to_string(h.capacity) + ")";
      return false;
    }
    position = h.next_fresh;
    h.next_fresh += KEYFILE_NODE_SIZE;
    return true;
  };
  // Nothing has been written when an allocation fails: only the handle's
  // reservations are taken back.
  auto allocation_failed = [&]() {
    h.next_fresh = old_fresh;
    h.free_head = old_free;
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": " + reason);
  };

  Placed created[KEYFILE_MAX_DEPTH + 1];
  Placed changed[KEYFILE_MAX_DEPTH];
  int created_count = 0, changed_count = 0;
  int32_t new_root = -1;
  Item item{key, record_position, -1};

  if (depth == 0) {
    KEYFILE_node node;
    node.count = 1;
    node.key[0] = key;
    node.record[0] = record_position;
    if (!allocate(new_root)) return allocation_failed();
    created[created_count++] = {new_root, node};
  } else {
    for (int level = depth - 1;; --level) {
      Level& at = path[level];
      Wide wide = widen(at.node, at.index, item);
      if (wide.count <= KEYFILE_MAX_KEYS) {
        changed[changed_count++] = {at.position, part_of(wide, 0, wide.count)};
        break;
      }
      int32_t right = -1;
      if (!allocate(right)) return allocation_failed();
      created[created_count++] = {right, part_of(wide, 3, 2)};
      changed[changed_count++] = {at.position, part_of(wide, 0, 2)};
      item = Item{wide.key[2], wide.record[2], right};
      if (level == 0) {
        KEYFILE_node root;
        root.count = 1;
        root.key[0] = item.key;
        root.record[0] = item.record;
        root.child[0] = at.position;
        root.child[1] = right;
        if (!allocate(new_root)) return allocation_failed();
        created[created_count++] = {new_root, root};
        break;
      }
    }
  }

  auto write_failed = [&]() {
    return keyfile_fail(&h, KEYFILE_WRITE_ERROR, h.path + ": a node cannot be written: " + keyfile_errno_text(errno));
  };
  if (h.free_head != old_free && !keyfile_write_field(h, KEYFILE_AT_FREE, h.free_head)) return write_failed();
  if (h.next_fresh != old_fresh && !keyfile_write_field(h, KEYFILE_AT_NEXT_FRESH, h.next_fresh)) return write_failed();
  for (int i = 0; i < created_count; ++i)
    if (!keyfile_write_node(h, created[i].position, created[i].node)) return write_failed();
  if (new_root != -1) {
    if (!keyfile_write_field(h, KEYFILE_AT_ROOT, new_root)) return write_failed();
    h.root = new_root;
    h.root_node = created[created_count - 1].node;
  }
  for (int i = changed_count - 1; i >= 0; --i) {
    if (!keyfile_write_node(h, changed[i].position, changed[i].node)) return write_failed();
    if (changed[i].position == h.root) h.root_node = changed[i].node;
  }
  return KEYFILE_OK;
}

// ---------------------------------------------------------------------------
// Insert
// ---------------------------------------------------------------------------

namespace {

// A process that died between the tree writes of an insert and its count
// write left a key in the tree that the count does not include: a file with
// count 0 and one key shows no record at all.  An insert of a key that is
// already there finds such a key: under the exclusive lock of this handle the
// count is brought to the keys the tree holds, which finishes that insert, and
// the key counts as inserted.  Otherwise the duplicate is refused as always.
int finish_interrupted_insert(KEYFILE_handle& h) {
  const std::string duplicate = KEYFILE_last_error_text();
  Tree_survey tree;
  std::string reason;
  if (!survey_tree(h, tree, reason) || tree.keys <= h.count || tree.keys > INT32_MAX)
    return keyfile_fail(&h, KEYFILE_DUPLICATE, duplicate);
  const int32_t counted = h.count;
  h.count = static_cast<int32_t>(tree.keys);
  if (!keyfile_write_field(h, KEYFILE_AT_COUNT, h.count)) {
    h.count = counted;
    return keyfile_fail(&h, KEYFILE_WRITE_ERROR,
                        h.path + ": the record count cannot be written: " + keyfile_errno_text(errno));
  }
  return KEYFILE_OK;
}

}  // namespace

int KEYFILE_insert(KEYFILE_handle& h, const void* data, int32_t length) {
  if (!h.writable) {
    keyfile_fail(&h, KEYFILE_READ_ONLY, h.path + ": the file is open for reading only");
    return KEYFILE_FAILED;
  }
  if (h.fd < 0) return keyfile_fail(&h, KEYFILE_BAD_DESCRIPTOR, h.path + ": the file is not open");
  int32_t key_size = keyfile_key_size(h.key_type, h.key_length);
  if (key_size == 0)
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": key type " + std::to_string(h.key_type) + " is not 1, 2 or 3");
  if (!data || length < 0 || int64_t(length) < int64_t(h.key_offset) + key_size)
    return keyfile_fail(&h, KEYFILE_FAILED,
                        h.path + ": a record of " + std::to_string(length) + " bytes does not hold its key (bytes " +
                            std::to_string(h.key_offset) + " to " + std::to_string(int64_t(h.key_offset) + key_size - 1) +
                            ")");
  const auto* bytes = static_cast<const unsigned char*>(data);
  KEYFILE_key key;
  keyfile_key_from_data(h.key_type, h.key_length, bytes + h.key_offset, key);

  if (h.count >= h.capacity && keyfile_grow(h) != KEYFILE_OK) return KEYFILE_FAILED;

  int64_t position = h.append_position;
  if (position + KEYFILE_RECORD_HEADER + length > INT32_MAX)
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": the file cannot grow beyond 2 GiB");
  // One write for the whole record: a process that dies leaves it whole or
  // not at all.
  std::string record(KEYFILE_RECORD_HEADER + std::size_t(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(record.data());
  keyfile_put32(out, 0);
  keyfile_put32(out + 4, length);
  std::memcpy(out + KEYFILE_RECORD_HEADER, bytes, std::size_t(length));
  if (!keyfile_pwrite(h.fd, out, record.size(), position))
    return keyfile_fail(&h, KEYFILE_WRITE_ERROR, h.path + ": the record cannot be written: " + keyfile_errno_text(errno));
  h.append_position = position + int64_t(record.size());

  int rc = keyfile_tree_insert(h, key, static_cast<int32_t>(position));
  if (rc == KEYFILE_DUPLICATE) return finish_interrupted_insert(h);
  // A refusal (damage found, no node free) comes before any tree write: the
  // record is taken off again, or a repair, which keeps every live record,
  // would register the refused key.
  if (rc == KEYFILE_FAILED && ::ftruncate(h.fd, position) == 0) h.append_position = position;
  if (rc != KEYFILE_OK) return rc;
  ++h.count;
  if (!keyfile_write_field(h, KEYFILE_AT_COUNT, h.count))
    return keyfile_fail(&h, KEYFILE_WRITE_ERROR, h.path + ": the record count cannot be written: " + keyfile_errno_text(errno));
  return KEYFILE_OK;
}

// ---------------------------------------------------------------------------
// Read
// ---------------------------------------------------------------------------

namespace {

// "eq": the record position of the key, or -1 when it is not in the tree.
int search_equal(KEYFILE_handle& h, const KEYFILE_key& key, int32_t& record) {
  record = -1;
  if (h.root == -1) return KEYFILE_OK;
  KEYFILE_node node = h.root_node;
  std::string reason;
  for (int depth = 1;; ++depth) {
    int index = lower_bound(h, node, key);
    if (index < node.count && keyfile_compare(h.key_type, h.key_length, node.key[index], key) == 0) {
      record = node.record[index];
      return KEYFILE_OK;
    }
    int32_t child = node.child[index];
    if (child == -1) return KEYFILE_OK;
    if (depth == KEYFILE_MAX_DEPTH)
      return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": the tree is deeper than a keyed record file can be");
    if (!keyfile_read_node(h, child, node, reason)) return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": " + reason);
  }
}

// "gt": the smallest key above `key`.  Each node on the way down offers its
// first key above the search key; the deepest offer is the smallest.
int search_greater(KEYFILE_handle& h, const KEYFILE_key& key, KEYFILE_key& found, int32_t& record) {
  record = -1;
  if (h.root == -1) return KEYFILE_OK;
  KEYFILE_node node = h.root_node;
  std::string reason;
  for (int depth = 1;; ++depth) {
    int index = upper_bound(h, node, key);
    if (index < node.count) {
      found = node.key[index];
      record = node.record[index];
    }
    int32_t child = node.child[0] == -1 ? -1 : node.child[index];
    if (child == -1) return KEYFILE_OK;
    if (depth == KEYFILE_MAX_DEPTH)
      return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": the tree is deeper than a keyed record file can be");
    if (!keyfile_read_node(h, child, node, reason)) return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": " + reason);
  }
}

int read_record(KEYFILE_handle& h, int32_t position, void* buffer, int32_t buffer_size, int32_t* length) {
  const std::string where = h.path + ": record at " + std::to_string(position);
  if (position < h.node_end || int64_t(position) + KEYFILE_RECORD_HEADER > h.append_position)
    return keyfile_fail(&h, KEYFILE_SEEK_ERROR, where + " lies outside the record area");
  unsigned char head[KEYFILE_RECORD_HEADER];
  if (!keyfile_pread(h.fd, head, sizeof head, position))
    return keyfile_fail(&h, KEYFILE_READ_ERROR, where + " cannot be read: " + keyfile_errno_text(errno));
  if (keyfile_get32(head) != 0) return keyfile_fail(&h, KEYFILE_FAILED, where + " is marked deleted");
  int32_t size = keyfile_get32(head + 4);
  if (size < 0 || int64_t(position) + KEYFILE_RECORD_HEADER + size > h.append_position)
    return keyfile_fail(&h, KEYFILE_READ_ERROR,
                        where + ": its length " + std::to_string(size) + " runs past the end of the file");
  if (size > buffer_size)
    return keyfile_fail(&h, KEYFILE_FAILED,
                        where + " is " + std::to_string(size) + " bytes long, more than the " +
                            std::to_string(buffer_size) + " bytes of the buffer");
  if (size > 0 && !keyfile_pread(h.fd, buffer, std::size_t(size), int64_t(position) + KEYFILE_RECORD_HEADER))
    return keyfile_fail(&h, KEYFILE_READ_ERROR, where + " cannot be read: " + keyfile_errno_text(errno));
  if (length) *length = size;
  return KEYFILE_OK;
}

}  // namespace

int KEYFILE_read(KEYFILE_handle& h, const void* key, void* buffer, int32_t buffer_size, int32_t* length,
                 const char* mode) {
  h.at_end = false;
  if (h.fd < 0) return keyfile_fail(&h, KEYFILE_BAD_DESCRIPTOR, h.path + ": the file is not open");
  if (h.count < 1) return keyfile_fail(&h, KEYFILE_EMPTY, h.path + ": the file holds no records");
  if (keyfile_key_size(h.key_type, h.key_length) == 0)
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": key type " + std::to_string(h.key_type) + " is not 1, 2 or 3");
  std::string how = mode ? mode : "sq";
  bool equal = how == "eq", greater = how == "gt", at_least = how == "ge", next = how == "sq";
  if (!equal && !greater && !at_least && !next)
    return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": read mode \"" + how + "\" is not eq, gt, ge or sq");
  if (!next && !key) return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": a keyed read needs a key");

  KEYFILE_key wanted = h.cursor;
  if (!next) keyfile_key_from_data(h.key_type, h.key_length, static_cast<const unsigned char*>(key), wanted);
  int32_t record = -1;
  KEYFILE_key found = wanted;
  if (equal || at_least) {
    int rc = search_equal(h, wanted, record);
    if (rc != KEYFILE_OK) return rc;
    if (equal && record == -1)
      return keyfile_fail(&h, KEYFILE_NOT_FOUND,
                          h.path + ": key " + keyfile_key_text(h.key_type, h.key_length, wanted) + " not found");
  }
  if (record == -1) {
    int rc = search_greater(h, wanted, found, record);
    if (rc != KEYFILE_OK) return rc;
    h.at_end = record == -1;
    if (record == -1) return keyfile_fail(&h, KEYFILE_FAILED, h.path + ": no key follows");
  }
  if (!equal) {
    h.cursor = found;
    h.cursor_record = record;
  }
  return read_record(h, record, buffer, buffer_size, length);
}
