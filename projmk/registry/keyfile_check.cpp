// The consistency check of a whole keyed record file.
#include "projmk/registry/keyfile_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "projmk/registry/keyfile_internal.h"

// Loads the whole file into `image` in one read. After a successful open the descriptor in `fd`
// belongs to the caller, even when a later step fails and an error code is returned; it is -1 only
// when nothing was opened. The caller closes it, and so decides how long the file stays open after
// the read.
int keyfile_read_image(const std::string& path, int flags, int lock, int& fd, std::vector<unsigned char>& image,
                       std::string& reason) {
  image.clear();
  fd = -1;
  if (keyfile_name_too_long(path)) {
    reason = path + ": the file name is longer than 14 characters";
    return KEYFILE_NAME_TOO_LONG;
  }
  std::string why;
  fd = keyfile_open_locked(path, flags, lock, why);
  if (fd < 0) {
    reason = path + ": " + why;
    return errno == ENOENT ? KEYFILE_MISSING : KEYFILE_OPEN_FAILED;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    reason = path + ": " + keyfile_errno_text(errno);
    return KEYFILE_READ_ERROR;
  }
  // Positions in the file are 32-bit signed, so a larger file could hold bytes that no position
  // reaches. The test also comes before the buffer is sized.
  if (st.st_size > INT32_MAX) {
    reason = path + ": the file is larger than positions can address";
    return KEYFILE_FAILED;
  }
  image.resize(std::size_t(st.st_size));
  // An empty file is not an error here: it gives KEYFILE_OK with an empty image, which
  // keyfile_image_preamble then refuses for having fewer than 4 bytes.
  if (!image.empty() && !keyfile_pread(fd, image.data(), image.size(), 0)) {
    reason = path + ": cannot read the file: " + keyfile_errno_text(errno);
    return KEYFILE_READ_ERROR;
  }
  return KEYFILE_OK;
}

// The identifier is tested before the header's length, so a 10-byte file gives -19 with a foreign
// identifier but -1 with the right one. `header` is filled only on success, and `reason` carries
// no path because only bytes are known here.
int keyfile_image_preamble(const unsigned char* bytes, std::size_t size, int32_t file_id, KEYFILE_header& header,
                           std::string& reason) {
  if (size < 4 || keyfile_get32(bytes) != file_id) {
    reason = "not a keyed record file of identifier " + std::to_string(file_id);
    return KEYFILE_WRONG_IDENTIFIER;
  }
  if (size < std::size_t(KEYFILE_HEADER_SIZE)) {
    reason = "the header is cut short (" + std::to_string(size) + " bytes)";
    return KEYFILE_READ_ERROR;
  }
  keyfile_decode_header(bytes, header);
  return KEYFILE_OK;
}

namespace {

// One node still to be visited, with the open interval its keys must lie in. `low` and `high`
// count only when their flags are set; the root has neither bound.
struct Visit {
  int32_t position = -1;
  int depth = 0;
  std::string from;  // how the walk came here, for the message
  bool has_low = false, has_high = false;
  KEYFILE_key low, high;
};

// Gathers faults instead of stopping at the first. It borrows the image and the report, so both
// must outlive it, but keeps its own copy of the header.
class Checker {
 public:
  Checker(const unsigned char* bytes, std::size_t size, const KEYFILE_header& header, KEYFILE_check_report& report)
      : bytes_(bytes), size_(int64_t(size)), h_(header), report_(report) {
    // Only nodes that lie wholly inside both the node area and the file get a slot. With node_end
    // 776 and a file of 700 bytes, (700 - 44) / 244 gives 2 slots, not 3.
    int64_t area = std::min<int64_t>(h_.node_end, size_) - KEYFILE_HEADER_SIZE;
    std::size_t slots = area > 0 ? std::size_t(area / KEYFILE_NODE_SIZE) : 0;
    in_tree_.assign(slots, false);
    in_free_list_.assign(slots, false);
  }

  // The walk must come first: it counts the keys compared with the header, and sets the in_tree_
  // marks that free_list() relies on.
  void run() {
    if (h_.root != -1 && keyfile_node_position_fault(h_, h_.root).empty())
      walk(root_visit());
    report_.records = reachable_;
    // leaf_depth_ is still -1 when no leaf was reached, which is reported as depth 0; a root that
    // is itself a leaf gives 1.
    report_.depth = leaf_depth_ > 0 ? leaf_depth_ : 0;
    if (h_.count != reachable_)
      fault("header: record count " + std::to_string(h_.count) + " differs from the " + std::to_string(reachable_) +
            " keys reachable from the root");
    if (h_.count > h_.capacity)
      fault("header: record count " + std::to_string(h_.count) + " is above the capacity " + std::to_string(h_.capacity));
    free_list();
  }

 private:
  Visit root_visit() const {
    Visit v;
    v.position = h_.root;
    v.depth = 1;
    v.from = "root";
    return v;
  }
  void fault(std::string text) { report_.faults.push_back(std::move(text)); }
  std::string show(const KEYFILE_key& key) const { return keyfile_key_text(h_.key_type, h_.key_length, key); }
  int compare(const KEYFILE_key& a, const KEYFILE_key& b) const {
    return keyfile_compare(h_.key_type, h_.key_length, a, b);
  }

  // The node slot of a position, or -1 (with a fault) when it cannot hold one.
  long slot_of(int32_t position, const std::string& from) {
    std::string reason = keyfile_node_position_fault(h_, position);
    // The sum is made in 64 bits because a damaged position near INT32_MAX would overflow 32.
    if (reason.empty() && int64_t(position) + KEYFILE_NODE_SIZE > size_)
      reason = "node position " + std::to_string(position) + " lies past the end of the file";
    if (!reason.empty()) {
      fault(from + ": " + reason);
      return -1;
    }
    // Position 532, for example, is slot (532 - 44) / 244 = 2.
    return long(position - KEYFILE_HEADER_SIZE) / KEYFILE_NODE_SIZE;
  }

  // Depth-first walk with its own stack instead of recursion. A node that cannot be used is
  // reported and its subtree left out, while the rest of the tree is still checked.
  void walk(Visit first) {
    std::vector<Visit> pending{std::move(first)};
    while (!pending.empty()) {
      Visit v = std::move(pending.back());
      pending.pop_back();
      long slot = slot_of(v.position, v.from);
      if (slot < 0) continue;
      const std::string at = "node at " + std::to_string(v.position);
      // This also ends the walk when a child points back to an ancestor, which would otherwise go
      // round for ever.
      if (in_tree_[std::size_t(slot)]) {
        fault(at + " is reached twice (again as " + v.from + ")");
        continue;
      }
      in_tree_[std::size_t(slot)] = true;
      KEYFILE_node node;
      keyfile_decode_node(bytes_ + v.position, node);
      // The count indexes arrays of 4 keys and 5 children, so a bad one must stop here before any
      // of them is read.
      if (node.count < 1 || node.count > KEYFILE_MAX_KEYS) {
        fault(at + " holds " + std::to_string(node.count) + " keys (1 to 4 allowed)");
        continue;
      }
      if (v.depth > KEYFILE_MAX_DEPTH) {
        fault(at + " lies deeper than a keyed record file can reach");
        continue;
      }
      reachable_ += node.count;
      for (int i = 0; i < node.count; ++i) keys(at, node, i, v);
      // Child 0 alone decides between leaf and inner node; the other children must then agree with
      // it.
      if (node.child[0] == -1) {
        for (int i = 1; i <= node.count; ++i)
          if (node.child[i] != -1)
            fault(at + " is a leaf (child 0 is -1) but child " + std::to_string(i) + " is " + std::to_string(node.child[i]));
        // The first leaf reached sets the depth that all later leaves are held to.
        if (leaf_depth_ < 0) leaf_depth_ = v.depth;
        if (leaf_depth_ != v.depth)
          fault("leaf " + at + " lies at depth " + std::to_string(v.depth) + ", other leaves at depth " +
                std::to_string(leaf_depth_));
        continue;
      }
      // Children are pushed last first, so the walk and its messages go in key order.
      for (int i = node.count; i >= 0; --i) {
        if (node.child[i] == -1) {
          fault(at + " is an inner node without child " + std::to_string(i));
          continue;
        }
        Visit child;
        child.position = node.child[i];
        child.depth = v.depth + 1;
        child.from = "child " + std::to_string(i) + " of the " + at;
        // Each child lies between its neighbouring keys, and the outermost ones inherit the
        // parent's bounds. For keys 10 and 20 in a node bounded by 5 and 30, the children get 5 to
        // 10, 10 to 20 and 20 to 30.
        child.has_low = i > 0 || v.has_low;
        child.low = i > 0 ? node.key[i - 1] : v.low;
        child.has_high = i < node.count || v.has_high;
        child.high = i < node.count ? node.key[i] : v.high;
        pending.push_back(std::move(child));
      }
    }
  }

  // Checks one key against its left neighbour and the subtree's bounds, then its record. Equal
  // keys count as faults too, since keys are unique.
  void keys(const std::string& at, const KEYFILE_node& node, int i, const Visit& v) {
    const KEYFILE_key& key = node.key[i];
    const std::string which = at + ", key " + std::to_string(i) + " (" + show(key) + ")";
    // The length range keeps the index inside the 51-byte slot; a length of 50 tests its last
    // byte.
    if (h_.key_type == KEYFILE_KEY_TEXT && h_.key_length >= 1 && h_.key_length <= KEYFILE_MAX_KEY_LENGTH &&
        key.bytes[h_.key_length] != 0)
      fault(which + ": the key is not followed by a zero byte");
    if (i > 0 && compare(node.key[i - 1], key) >= 0) fault(which + ": not above key " + std::to_string(i - 1));
    if (v.has_low && compare(key, v.low) <= 0) fault(which + ": not above " + show(v.low) + ", the key before this subtree");
    if (v.has_high && compare(key, v.high) >= 0) fault(which + ": not below " + show(v.high) + ", the key after this subtree");
    record(which, node.record[i], key);
  }

  // The tests run from the outside in: each one that returns early protects the next read from
  // leaving the image.
  void record(const std::string& which, int32_t position, const KEYFILE_key& key) {
    const std::string where = which + ": record at " + std::to_string(position);
    if (position < h_.node_end || int64_t(position) + KEYFILE_RECORD_HEADER > size_) {
      fault(where + " lies outside the record area (" + std::to_string(h_.node_end) + " to " + std::to_string(size_) + ")");
      return;
    }
    const unsigned char* p = bytes_ + position;
    // A deletion mark does not end the check, so the length and key of such a record are still
    // compared.
    if (keyfile_get32(p) != 0) fault(where + " is marked deleted");
    int32_t length = keyfile_get32(p + 4);
    if (length < 0 || int64_t(position) + KEYFILE_RECORD_HEADER + length > size_) {
      fault(where + ": its length " + std::to_string(length) + " runs past the end of the file (" + std::to_string(size_) +
            " bytes)");
      return;
    }
    int64_t key_end = int64_t(h_.key_offset) + keyfile_key_size(h_.key_type, h_.key_length);
    if (h_.key_offset < 0 || length < key_end) {
      fault(where + ": its " + std::to_string(length) + " bytes do not hold the key");
      return;
    }
    KEYFILE_key stored;
    keyfile_key_from_data(h_.key_type, h_.key_length, p + KEYFILE_RECORD_HEADER + h_.key_offset, stored);
    // The key is taken again from the record's own data, which shows an index entry that points to
    // the wrong record.
    if (compare(stored, key) != 0) fault(where + " holds key " + show(stored));
  }

  // Follows the chain of free nodes until -1. It stops at the first fault, because the link of a
  // doubtful node leads nowhere reliable.
  void free_list() {
    for (int32_t position = h_.free_head; position != -1;) {
      long slot = slot_of(position, "free list");
      if (slot < 0) return;
      if (in_tree_[std::size_t(slot)]) {
        fault("free list: node at " + std::to_string(position) + " is in use by the tree");
        return;
      }
      // Without this mark a chain that closes on itself would never end.
      if (in_free_list_[std::size_t(slot)]) {
        fault("free list: node at " + std::to_string(position) + " comes round again");
        return;
      }
      in_free_list_[std::size_t(slot)] = true;
      // Offset 20 lies behind the key count (4 bytes) and the four record positions (16 bytes).
      position = keyfile_get32(bytes_ + position + 20);  // child 0 links the list
    }
  }

  const unsigned char* bytes_;
  int64_t size_;
  KEYFILE_header h_;
  KEYFILE_check_report& report_;
  std::vector<bool> in_tree_, in_free_list_;
  int64_t reachable_ = 0;
  int leaf_depth_ = -1;
};

}  // namespace

// `status` tells whether the image could be checked at all; damage found afterwards goes into
// `faults` and leaves `status` at KEYFILE_OK. A caller has to look at both.
void KEYFILE_check_image(const unsigned char* bytes, std::size_t size, int32_t file_id, KEYFILE_check_report& report) {
  report = KEYFILE_check_report{};
  KEYFILE_header header;
  report.status = keyfile_image_preamble(bytes, size, file_id, header, report.reason);
  if (report.status != KEYFILE_OK) return;
  report.capacity = header.capacity;
  keyfile_header_faults(header, int64_t(size), report.faults);
  // Without a key size no keys can be compared or taken from records, so the tree is not walked.
  if (keyfile_key_size(header.key_type, header.key_length) == 0) {
    report.faults.push_back("header: key type " + std::to_string(header.key_type) + " is not 1, 2 or 3");
    return;
  }
  Checker(bytes, size, header, report).run();
}

void KEYFILE_check(const std::string& path, int32_t file_id, KEYFILE_check_report& report) {
  report = KEYFILE_check_report{};
  int fd = -1;
  std::vector<unsigned char> image;
  std::string reason;
  int rc = keyfile_read_image(path, O_RDONLY, LOCK_SH, fd, image, reason);
  // Closed before the result is looked at, since a failed read can also leave the descriptor open.
  // The check itself then works on the copy in memory, without holding up other programs.
  if (fd >= 0) ::close(fd);
  if (rc != KEYFILE_OK) {
    report.status = rc;
    report.reason = reason;
    return;
  }
  KEYFILE_check_image(image.data(), image.size(), file_id, report);
  if (report.status != KEYFILE_OK) report.reason = path + ": " + report.reason;
}
