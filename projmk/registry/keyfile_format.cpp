// Encoding of the header and nodes, key order and the consistency rules that
// every reader of the file applies before it trusts a position.
#include <cstring>

#include "projmk/registry/keyfile_internal.h"

// Reads the low byte first whatever the machine's byte order. Each byte is widened to unsigned
// before its shift, so a high top byte never shifts into a sign bit; four 0xff bytes give -1, the
// mark for no node.
int32_t keyfile_get32(const unsigned char* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void keyfile_put32(unsigned char* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = (v >> 24) & 0xff;
}

// Takes the fields as they stand, from a buffer of at least KEYFILE_HEADER_SIZE bytes. Nothing is
// judged here; keyfile_header_faults does that.
void keyfile_decode_header(const unsigned char* b, KEYFILE_header& h) {
  h.id = keyfile_get32(b + KEYFILE_AT_ID);
  h.key_type = keyfile_get32(b + KEYFILE_AT_KEY_TYPE);
  h.key_offset = keyfile_get32(b + KEYFILE_AT_KEY_OFFSET);
  h.key_length = keyfile_get32(b + KEYFILE_AT_KEY_LENGTH);
  h.count = keyfile_get32(b + KEYFILE_AT_COUNT);
  h.capacity = keyfile_get32(b + KEYFILE_AT_CAPACITY);
  h.growth_step = keyfile_get32(b + KEYFILE_AT_GROWTH);
  h.next_fresh = keyfile_get32(b + KEYFILE_AT_NEXT_FRESH);
  h.node_end = keyfile_get32(b + KEYFILE_AT_NODE_END);
  h.root = keyfile_get32(b + KEYFILE_AT_ROOT);
  h.free_head = keyfile_get32(b + KEYFILE_AT_FREE);
}

void keyfile_encode_header(const KEYFILE_header& h, unsigned char* b) {
  keyfile_put32(b + KEYFILE_AT_ID, h.id);
  keyfile_put32(b + KEYFILE_AT_KEY_TYPE, h.key_type);
  keyfile_put32(b + KEYFILE_AT_KEY_OFFSET, h.key_offset);
  keyfile_put32(b + KEYFILE_AT_KEY_LENGTH, h.key_length);
  keyfile_put32(b + KEYFILE_AT_COUNT, h.count);
  keyfile_put32(b + KEYFILE_AT_CAPACITY, h.capacity);
  keyfile_put32(b + KEYFILE_AT_GROWTH, h.growth_step);
  keyfile_put32(b + KEYFILE_AT_NEXT_FRESH, h.next_fresh);
  keyfile_put32(b + KEYFILE_AT_NODE_END, h.node_end);
  keyfile_put32(b + KEYFILE_AT_ROOT, h.root);
  keyfile_put32(b + KEYFILE_AT_FREE, h.free_head);
}

namespace {
// A node is its key count, four record positions from 4, five child positions from 20 and four key
// slots of 51 bytes from 40, 244 bytes in all.
constexpr int at_records = 4;
constexpr int at_children = 20;
constexpr int at_keys = 40;
}  // namespace

// Reads every slot whatever the count says, so a damaged count cannot lead the loops out of the
// node. The count itself is passed on unchecked and must be tested before it is used as a bound.
void keyfile_decode_node(const unsigned char* b, KEYFILE_node& node) {
  node.count = keyfile_get32(b);
  for (int i = 0; i < KEYFILE_MAX_KEYS; ++i) node.record[i] = keyfile_get32(b + at_records + 4 * i);
  for (int i = 0; i <= KEYFILE_MAX_KEYS; ++i) node.child[i] = keyfile_get32(b + at_children + 4 * i);
  for (int i = 0; i < KEYFILE_MAX_KEYS; ++i)
    std::memcpy(node.key[i].bytes, b + at_keys + KEYFILE_SLOT_SIZE * i, KEYFILE_SLOT_SIZE);
}

// Slots beyond the count are written as 0 for records and keys and -1 for children, so stale
// contents never reach the file. With 2 keys, records 0 and 1 and children 0 to 2 are kept. A leaf
// must bring its -1 children itself.
void keyfile_encode_node(const KEYFILE_node& node, unsigned char* b) {
  std::memset(b, 0, KEYFILE_NODE_SIZE);
  keyfile_put32(b, node.count);
  for (int i = 0; i < KEYFILE_MAX_KEYS; ++i) keyfile_put32(b + at_records + 4 * i, i < node.count ? node.record[i] : 0);
  for (int i = 0; i <= KEYFILE_MAX_KEYS; ++i) keyfile_put32(b + at_children + 4 * i, i <= node.count ? node.child[i] : -1);
  for (int i = 0; i < KEYFILE_MAX_KEYS && i < node.count; ++i)
    std::memcpy(b + at_keys + KEYFILE_SLOT_SIZE * i, node.key[i].bytes, KEYFILE_SLOT_SIZE);
}

// Worked in 64 bits so that callers can compare a too large result with INT32_MAX. Capacity 50
// gives 27 nodes and an end at 6632; 51 gives the same, as the division drops the half.
int64_t keyfile_node_area_end(int64_t capacity) {
  return KEYFILE_HEADER_SIZE + (capacity / 2 + 2) * KEYFILE_NODE_SIZE;
}

// The header's key length counts for text keys only; an unknown key type yields 0.
int32_t keyfile_key_size(int32_t key_type, int32_t key_length) {
  switch (key_type) {
    case KEYFILE_KEY_INT32: return 4;
    case KEYFILE_KEY_INT16: return 2;
    case KEYFILE_KEY_TEXT: return key_length;
    default: return 0;
  }
}

// Adds every fault it finds to the list instead of stopping at the first, and leaves earlier
// entries in place.
void keyfile_header_faults(const KEYFILE_header& h, int64_t file_size, std::vector<std::string>& faults) {
  auto add = [&](std::string text) { faults.push_back("header: " + std::move(text)); };
  if (h.key_type == KEYFILE_KEY_TEXT && (h.key_length < 1 || h.key_length > KEYFILE_MAX_KEY_LENGTH))
    add("key length " + std::to_string(h.key_length) + " is outside 1 to 50");
  if (h.key_offset < 0) add("key offset " + std::to_string(h.key_offset) + " is negative");
  if (h.count < 0) add("record count " + std::to_string(h.count) + " is negative");
  if (file_size > INT32_MAX) add("the file is larger than positions can address");
  int64_t expected_end = keyfile_node_area_end(h.capacity);
  // Each test relies on the ones before it, so at most one of these is reported: the expected end
  // means something only for a capacity in range, and the file size is held against a node area
  // end already known to match.
  if (h.capacity < 0) {
    add("capacity " + std::to_string(h.capacity) + " is negative");
  } else if (expected_end > INT32_MAX) {
    add("capacity " + std::to_string(h.capacity) + " is too large");
  } else if (h.node_end != expected_end) {
    add("node area end " + std::to_string(h.node_end) + " does not match capacity " + std::to_string(h.capacity) +
        " (" + std::to_string(expected_end) + " expected)");
  } else if (file_size < h.node_end) {
    add("the file has " + std::to_string(file_size) + " bytes, fewer than its node area (" +
        std::to_string(h.node_end) + ")");
  }
  // Valid positions are 44, 288, 532 and so on. The node area end itself is allowed and means that
  // no fresh node is left.
  if (h.next_fresh < KEYFILE_HEADER_SIZE || h.next_fresh > h.node_end ||
      (int64_t(h.next_fresh) - KEYFILE_HEADER_SIZE) % KEYFILE_NODE_SIZE != 0)
    add("next fresh node position " + std::to_string(h.next_fresh) + " is not a node boundary inside the node area");
  // -1 stands for an empty tree. The position test uses next_fresh, so a wrong next_fresh can also
  // bring up the root: with 7 there, any root counts as outside.
  if (h.root != -1) {
    std::string fault = keyfile_node_position_fault(h, h.root);
    if (!fault.empty()) add("root " + fault);
  }
  if (h.free_head != -1) {
    std::string fault = keyfile_node_position_fault(h, h.free_head);
    if (!fault.empty()) add("free list head " + fault);
  }
}

// Returns a phrase for the caller to put a subject in front of, or an empty text for a usable
// position.
std::string keyfile_node_position_fault(const KEYFILE_header& h, int32_t position) {
  // The last test matters when next_fresh is itself damaged and points past the node area: a whole
  // node must still fit before node_end.
  if (position < KEYFILE_HEADER_SIZE || position >= h.next_fresh || int64_t(position) > int64_t(h.node_end) - KEYFILE_NODE_SIZE)
    return "node position " + std::to_string(position) + " lies outside the used node area (44 to " +
           std::to_string(h.next_fresh) + ")";
  if ((position - KEYFILE_HEADER_SIZE) % KEYFILE_NODE_SIZE != 0)
    return "node position " + std::to_string(position) + " is not on a node boundary";
  return {};
}

// Gives -1, 0 or 1. Text is compared byte by byte as unsigned values and ends at a zero byte
// common to both, so whatever follows it is ignored; H1 sorts before H10 because its zero meets a
// '0'.
int keyfile_compare(int32_t key_type, int32_t key_length, const KEYFILE_key& a, const KEYFILE_key& b) {
  if (key_type == KEYFILE_KEY_TEXT) {
    for (int32_t i = 0; i < key_length && i < KEYFILE_MAX_KEY_LENGTH; ++i) {
      if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
      if (a.bytes[i] == 0) return 0;
    }
    return 0;
  }
  int32_t x = keyfile_get32(a.bytes), y = keyfile_get32(b.bytes);
  // Compared rather than subtracted, as a difference of two distant values could overflow.
  return x < y ? -1 : (x > y ? 1 : 0);
}

void keyfile_key_from_data(int32_t key_type, int32_t key_length, const unsigned char* key_bytes, KEYFILE_key& key) {
  // Clearing first leaves zeros behind a short key: the zero byte that ends a text key, and the
  // upper half of a two-byte key that is later read as four bytes.
  std::memset(key.bytes, 0, sizeof key.bytes);
  int32_t size = keyfile_key_size(key_type, key_length);
  if (size > KEYFILE_MAX_KEY_LENGTH) size = KEYFILE_MAX_KEY_LENGTH;
  if (size > 0) std::memcpy(key.bytes, key_bytes, size);
}

std::string keyfile_key_text(int32_t key_type, int32_t key_length, const KEYFILE_key& key) {
  if (key_type != KEYFILE_KEY_TEXT) return std::to_string(keyfile_get32(key.bytes));
  std::string text = "'";
  for (int32_t i = 0; i < key_length && i < KEYFILE_MAX_KEY_LENGTH && key.bytes[i]; ++i) {
    unsigned char c = key.bytes[i];
    // Quotes and backslashes are escaped along with unprintable bytes, so the quoted text stays
    // unambiguous; byte 0xe9 appears as \xe9.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
      text += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  // Trailing blanks are gone by now, while the size test has kept the opening quote, so a key of
  // blanks shows as ''.
  return text + "'";
}
