/*
 * Exercises a keyed record file through its create, open, insert, read and close calls, then
 * checks the bytes on disk as well as the returned codes. A test usually builds a registry in its
 * own scratch folder, closes it so that the file is complete, and decodes header words, tree nodes
 * and record positions from the bytes. Later tests run a growing file through reopening, through
 * snapshots taken at each step of an insertion, and through lock probes. The snapshots pass
 * through one global, because the step hook takes no argument. File moves are tested last and on
 * their own.
 */
#include "projmk/registry/keyfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "projmk/registry/keyfile_check.h"
#include "projmk/registry/registry_test_support.h"

using namespace regtest;

namespace {

// Identifier 18, text keys of 20 bytes at offset 0 and a growth step of 5. Most tests rely on
// these values, so a change here shifts the byte positions they expect. A small `capacity` brings
// on a growth after few insertions.
KEYFILE_owner create_registry(const std::string& path, int32_t capacity = 50) {
  return KEYFILE_create(path, 18, KEYFILE_KEY_TEXT, 0, 20, capacity, 5);
}

// A 104-byte record whose first 20 bytes are the blank-filled key, followed
// by a zero byte and `tail`.
std::string record_for(const std::string& key, const std::string& tail = "") {
  // The 104 bytes are 20 for the key, one zero byte and 83 for the tail. A tail shorter than 83
  // bytes is followed by zeros and can be read as a C string from offset 21; a longer one is cut
  // at 83 and has no terminator.
  std::string record(104, '\0');
  std::memcpy(record.data(), key20(key).data(), 20);
  std::memcpy(record.data() + 21, tail.data(), std::min<std::size_t>(tail.size(), 83));
  return record;
}

int insert(KEYFILE_handle& h, const std::string& record) {
  return KEYFILE_insert(h, record.data(), static_cast<int32_t>(record.size()));
}

// Reads by mode; the record's key (trailing blanks removed) goes to `found`.
int read_key(KEYFILE_handle& h, const std::string& key, const char* mode, std::string& found) {
  // An empty `key` becomes twenty blanks, not a null pointer. The "sq" rows pass it this way,
  // while other tests pass null for the same mode.
  std::string wanted = key20(key);
  char buffer[128];
  int32_t length = 0;
  int rc = KEYFILE_read(h, wanted.data(), buffer, sizeof buffer, &length, mode);
  found.clear();
  if (rc == KEYFILE_OK) {
    found.assign(buffer, std::min<int32_t>(length, 20));
    // For a key of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased and `found` is empty.
    found.erase(found.find_last_not_of(' ') + 1);
  }
  return rc;
}

// Counts the entries of /proc/self/fd, which Linux keeps for the running process. A descriptor
// used for the listing itself is counted in each call, so compare two results rather than reading
// one as an exact number.
int open_descriptors() { return static_cast<int>(files_in("/proc/self/fd").size()); }

// The numbers are not padded, so key order is text order and not numeric order: K10 sorts before
// K2.
std::vector<std::string> numbered(int count, const std::string& prefix) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(prefix + std::to_string(i));
  return keys;
}

}  // namespace

TEST(KeyfileCreate, FreshFileSpansHeaderAndNodeAreaOfItsCapacity) {
  struct Case {
    int32_t key_type, key_length, capacity;
    int32_t stored_key_length;  // integer keys store 50
    long size;
  };
  // The size is the 44-byte header plus nodes of 244 bytes: 6632 = 44 + 27 * 244. Five more
  // records of capacity need two more nodes, hence 488. The key type does not change the size.
  const Case cases[] = {
      {KEYFILE_KEY_TEXT, 20, 50, 20, 6632},
      {KEYFILE_KEY_TEXT, 20, 55, 20, 6632 + 488},
      {KEYFILE_KEY_INT32, 4, 50, 50, 6632},
      {KEYFILE_KEY_INT16, 2, 50, 50, 6632},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string path = scratch.path("keyed");
    KEYFILE_owner h = KEYFILE_create(path, 18, c.key_type, 0, c.key_length, c.capacity, 5);
    ASSERT_TRUE(h) << KEYFILE_last_error_text();
    ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);
    Bytes b = read_file(path);
    // Stops the test on a wrong size, before the header words are read from the bytes.
    ASSERT_EQ(long(b.size()), c.size) << "capacity " << c.capacity;
    // The words in file order, four bytes apart: identifier, key type, key offset, key length,
    // record count (16), capacity (20), growth step (24), position for the next node (28), start
    // of the record area (32), root (36) and one more that starts at -1. With no nodes yet, the
    // next one goes right behind the header at 44, and the root is -1.
    const int32_t expected[] = {18, c.key_type, 0, c.stored_key_length, 0, c.capacity, 5, 44, int32_t(c.size), -1, -1};
    for (int field = 0; field < 11; ++field) EXPECT_EQ(word(b, 4 * field), expected[field]) << "field at " << 4 * field;
  }
}

TEST(KeyfileCreate, RefusesNamesParametersAndExistingFiles) {
  Scratch scratch;
  const std::string existing = scratch.path("existing");
  write_file(existing, Bytes{'k', 'e', 'e', 'p'});
  struct Case {
    std::string path;
    int32_t key_type, key_length;
    int code;
  };
  // One fault per row, so that each code has a single cause. The name limit applies to the last
  // part of the path: "fifteen_letters" has 15 characters, while the shorter names in the same
  // folder get past that check.
  const Case cases[] = {
      {scratch.path("fifteen_letters"), KEYFILE_KEY_TEXT, 20, KEYFILE_NAME_TOO_LONG},
      {existing, KEYFILE_KEY_TEXT, 20, KEYFILE_EXISTS},
      {scratch.path("type_four"), 4, 20, KEYFILE_BAD_KEY_TYPE},
      {scratch.path("type_zero"), 0, 20, KEYFILE_BAD_KEY_TYPE},
      {scratch.path("long_key"), KEYFILE_KEY_TEXT, 51, KEYFILE_KEY_TOO_LONG},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(KEYFILE_create(c.path, 18, c.key_type, 0, c.key_length, 50, 5)) << c.path;
    EXPECT_EQ(KEYFILE_last_error(), c.code) << c.path;
  }
  // The refused creation must not truncate or rewrite the file it found.
  EXPECT_EQ(read_file(existing), (Bytes{'k', 'e', 'e', 'p'}));
  // Only the file that was there before remains.
  EXPECT_EQ(files_in(scratch.folder()).size(), 2u);  // "existing" and the temporary folder
}

TEST(KeyfileOpen, RefusalsCarryTheirCodesAndLeaveNoDescriptorOpen) {
  Scratch scratch;
  const std::string good = scratch.path("good");
  {
    KEYFILE_owner h = create_registry(good);
    ASSERT_TRUE(h);
    KEYFILE_close(h);
  }
  Bytes wrong_id = read_file(good);
  // Each damaged file below is a copy of the good one with one thing changed, so the code that
  // comes back belongs to that change.
  set_word(wrong_id, 0, 19);
  write_file(scratch.path("wrong_id"), wrong_id);
  write_file(scratch.path("two_bytes"), Bytes{18, 0});
  Bytes cut = read_file(good);
  // Thirty bytes keep the identifier but not the whole 44-byte header, so this is a read error.
  // The two-byte file cannot even hold the identifier and is reported as a wrong identifier.
  cut.resize(30);
  write_file(scratch.path("cut_header"), cut);
  Bytes bad_end = read_file(good);
  // Puts the start of the record area one node past the end of a file that is only 6632 bytes
  // long. The root position 7000 below is past the end in the same way.
  set_word(bad_end, 32, 6632 + 244);
  write_file(scratch.path("bad_end"), bad_end);
  Bytes bad_root = read_file(good);
  set_word(bad_root, 36, 7000);
  write_file(scratch.path("bad_root"), bad_root);

  struct Case {
    std::string name;
    int mode, code;
  };
  const Case cases[] = {
      {"missing", 1, KEYFILE_MISSING},          {"good", 3, KEYFILE_BAD_MODE},
      {"good", 0, KEYFILE_BAD_MODE},            {"wrong_id", 1, KEYFILE_WRONG_IDENTIFIER},
      {"two_bytes", 1, KEYFILE_WRONG_IDENTIFIER}, {"cut_header", 2, KEYFILE_READ_ERROR},
      {"bad_end", 1, KEYFILE_FAILED},           {"bad_root", 2, KEYFILE_FAILED},
      {"fifteen_letters", 1, KEYFILE_NAME_TOO_LONG},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so that a descriptor leaked by one refusal is not blamed on the
    // next.
    int before = open_descriptors();
    EXPECT_FALSE(KEYFILE_open(scratch.path(c.name), 18, c.mode)) << c.name;
    EXPECT_EQ(KEYFILE_last_error(), c.code) << c.name;
    EXPECT_NE(KEYFILE_last_error_text().find(c.name), std::string::npos) << KEYFILE_last_error_text();
    EXPECT_EQ(open_descriptors(), before) << c.name;
  }
}

TEST(KeyfileTree, KeysAToEInOrderGiveRootCOverTwoLeaves) {
  Scratch scratch;
  const std::string path = scratch.path("abcde");
  KEYFILE_owner h = create_registry(path);
  ASSERT_TRUE(h);
  // The fifth key makes the single node split: a and b stay on the left, d and e go to the right,
  // and the middle key c moves up into a new root.
  for (const char* key : {"a", "b", "c", "d", "e"}) ASSERT_EQ(insert(*h, record_for(key)), KEYFILE_OK) << key;
  ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);
  Bytes b = read_file(path);
  EXPECT_EQ(word(b, 16), 5);
  // A node is found by its byte position in the file; header word 36 holds that of the root. A
  // child of -1 marks a leaf.
  Node root = node_at(b, word(b, 36));
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.key[0], key20("c"));
  Node left = node_at(b, root.child[0]), right = node_at(b, root.child[1]);
  ASSERT_EQ(left.count, 2);
  ASSERT_EQ(right.count, 2);
  EXPECT_EQ(left.key[0], key20("a"));
  EXPECT_EQ(left.key[1], key20("b"));
  EXPECT_EQ(right.key[0], key20("d"));
  EXPECT_EQ(right.key[1], key20("e"));
  EXPECT_EQ(left.child[0], -1);
  EXPECT_EQ(right.child[0], -1);
  // Records follow the node area in insertion order, 8 + 104 bytes each.
  EXPECT_EQ(left.record[0], word(b, 32));
  EXPECT_EQ(root.record[0], word(b, 32) + 2 * 112);
}

// The node area lies before the records, so room for more nodes can only be made by moving the
// records back. Every position stored in a node must then move by the same amount, or keys would
// lead to the wrong bytes.
TEST(KeyfileGrowth, FiftyFirstInsertMovesTheRecordAreaAndEveryRecordPosition) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  KEYFILE_owner h = create_registry(path);
  ASSERT_TRUE(h);
  std::vector<std::string> keys = numbered(51, "G");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(insert(*h, record_for(keys[i])), KEYFILE_OK);
  ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);
  const Bytes before = read_file(path);
  const auto positions_before = record_positions(before);
  ASSERT_EQ(positions_before.size(), 50u);
  ASSERT_TRUE(files_in(scratch.temp()).empty());

  // The first 50 records were closed and saved as `before`, so the differences found below come
  // from this one insertion.
  h = KEYFILE_open(path, 18, KEYFILE_READ_WRITE);
  ASSERT_TRUE(h);
  ASSERT_EQ(insert(*h, record_for(keys[50])), KEYFILE_OK);
  ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);
  const Bytes after = read_file(path);

  EXPECT_EQ(word(after, 20), 55);
  EXPECT_EQ(word(after, 32), word(before, 32) + 488);
  // The file gains two nodes (488 bytes) and the new record with its 8 leading bytes (8 + 104 =
  // 112).
  EXPECT_EQ(after.size(), before.size() + 488 + 112);
  const auto positions_after = record_positions(after);
  ASSERT_EQ(positions_after.size(), 51u);
  for (const auto& [key, position] : positions_before) EXPECT_EQ(positions_after.at(key), position + 488) << key;
  // The record area moved unchanged.
  EXPECT_TRUE(std::equal(before.begin() + word(before, 32), before.end(), after.begin() + word(after, 32)));
  // The grown file was built in the temporary folder and removed once its
  // copy took the registry's place.
  EXPECT_EQ(files_in(scratch.temp(), "t_"), std::vector<std::string>{});
  // Nothing else is left beside the registry.
  EXPECT_EQ(files_in(scratch.folder(), "proj_file").size(), 1u);
}

// The record is appended before the duplicate is noticed. The refused bytes stay at the end of the
// file, but neither the count nor any node takes notice of them.
TEST(KeyfileInsert, DuplicateReturnsMinus5AndLeavesItsBytesUnreferencedAtTheEnd) {
  Scratch scratch;
  const std::string path = scratch.path("dup");
  KEYFILE_owner h = create_registry(path);
  ASSERT_TRUE(h);
  for (const char* key : {"P1", "P2", "P3"}) ASSERT_EQ(insert(*h, record_for(key, "first")), KEYFILE_OK);
  const std::string again = record_for("P2", "second");
  EXPECT_EQ(insert(*h, again), KEYFILE_DUPLICATE);
  EXPECT_EQ(KEYFILE_last_error(), KEYFILE_DUPLICATE);
  ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);

  Bytes b = read_file(path);
  EXPECT_EQ(word(b, 16), 3);
  // Four records' worth of space for a count of three, so the record area cannot be sized from the
  // count.
  ASSERT_EQ(b.size(), std::size_t(word(b, 32)) + 4 * 112);
  const std::size_t tail = b.size() - 112;
  // A record is preceded by two words: here 0, and then its length, 104.
  EXPECT_EQ(word(b, tail), 0);
  EXPECT_EQ(word(b, tail + 4), 104);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), b.begin() + long(tail) + 8));
  for (const auto& [key, position] : record_positions(b)) EXPECT_NE(position, int32_t(tail)) << key;

  h = KEYFILE_open(path, 18, KEYFILE_READ);
  ASSERT_TRUE(h);
  char buffer[104];
  int32_t length = 0;
  ASSERT_EQ(KEYFILE_read(*h, key20("P2").data(), buffer, sizeof buffer, &length, "eq"), KEYFILE_OK);
  EXPECT_STREQ(buffer + 21, "first");
}

TEST(KeyfileRead, ModesAndTheCursorOverTextKeys) {
  Scratch scratch;
  const std::string path = scratch.path("modes");
  {
    KEYFILE_owner h = create_registry(path);
    ASSERT_TRUE(h);
    for (const char* key : {"d", "b", "f"}) ASSERT_EQ(insert(*h, record_for(key)), KEYFILE_OK);
    KEYFILE_close(h);
  }
  // Each row runs on the same handle, after the rows before it.
  struct Step {
    const char* mode;
    std::string key;
    int code;
    std::string found;
  };
  // Rows depend on the cursor left by earlier ones. "ge" and "gt" move it: after "ge" c finds d,
  // "sq" goes on to f. "eq" does not: "gt" b leaves it at d, "eq" f returns f, and the next "sq"
  // still returns f. A null mode works as "sq", an unknown one fails. Past the last key the code
  // is KEYFILE_FAILED, whereas an "eq" miss gives KEYFILE_NOT_FOUND.
  const Step steps[] = {
      {"sq", "", KEYFILE_OK, "b"},      {"sq", "", KEYFILE_OK, "d"},       {"sq", "", KEYFILE_OK, "f"},
      {"sq", "", KEYFILE_FAILED, ""},   {"eq", "d", KEYFILE_OK, "d"},      {"eq", "c", KEYFILE_NOT_FOUND, ""},
      {"ge", "c", KEYFILE_OK, "d"},     {"sq", "", KEYFILE_OK, "f"},       {"ge", "b", KEYFILE_OK, "b"},
      {"gt", "b", KEYFILE_OK, "d"},     {"eq", "f", KEYFILE_OK, "f"},      {"sq", "", KEYFILE_OK, "f"},
      {"gt", "f", KEYFILE_FAILED, ""},  {"ge", "g", KEYFILE_FAILED, ""},   {"gt", "a", KEYFILE_OK, "b"},
      {nullptr, "", KEYFILE_OK, "d"},   {"xx", "b", KEYFILE_FAILED, ""},
  };
  KEYFILE_owner h = KEYFILE_open(path, 18, KEYFILE_READ);
  ASSERT_TRUE(h);
  int row = 0;
  for (const Step& s : steps) {
    std::string found;
    EXPECT_EQ(read_key(*h, s.key, s.mode, found), s.code) << "row " << row;
    EXPECT_EQ(found, s.found) << "row " << row;
    ++row;
  }
}

// From a fresh handle "sq" begins with the first key greater than zero, so a stored 0 or -5 is
// skipped although it is in the tree. With 7, -5, 0, 3 and 100000 stored, it returns 3, 7 and
// 100000.
TEST(KeyfileRead, IntegerKeysCompareAsSignedValuesAndSqStartsAboveZero) {
  struct Case {
    int32_t key_type;
    std::vector<int32_t> stored;    // inserted in this order
    std::vector<int32_t> sequence;  // what "sq" returns from a fresh handle
    int32_t probe;                  // a key, and the record a read by `probe_mode` finds for it
    const char* probe_mode;
    int32_t probed;
  };
  // A 16-bit key is widened with zero bytes, so -1 reads as 65535.
  const Case cases[] = {
      {KEYFILE_KEY_INT32, {7, -5, 0, 3, 100000}, {3, 7, 100000}, -6, "gt", -5},
      {KEYFILE_KEY_INT16, {7, -1, 0, 3}, {3, 7, -1}, 0, "ge", 0},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string path = scratch.path("ints");
    // The key sits at offset 4 here, so this also covers keys that do not begin the record.
    KEYFILE_owner h = KEYFILE_create(path, 7, c.key_type, 4, 4, 50, 5);
    ASSERT_TRUE(h);
    auto record = [&](int32_t value) {
      unsigned char r[12] = {};
      // A 16-bit key fills two of the four bytes and the other two stay zero. The copy at offset 8
      // is what shows that the record sorted last as 65535 was stored for -1.
      std::memcpy(r + 4, &value, c.key_type == KEYFILE_KEY_INT32 ? 4 : 2);
      std::memcpy(r + 8, &value, 4);  // the full value, to tell records apart
      return std::string(reinterpret_cast<char*>(r), sizeof r);
    };
    for (int32_t v : c.stored) ASSERT_EQ(insert(*h, record(v)), KEYFILE_OK) << v;
    KEYFILE_close(h);
    h = KEYFILE_open(path, 7, KEYFILE_READ);
    ASSERT_TRUE(h);
    std::vector<int32_t> seen;
    unsigned char buffer[12];
    int32_t length = 0;
    while (KEYFILE_read(*h, nullptr, buffer, sizeof buffer, &length, "sq") == KEYFILE_OK) {
      int32_t value;
      std::memcpy(&value, buffer + 8, 4);
      seen.push_back(value);
    }
    // The loop ends on any code other than KEYFILE_OK; `at_end` tells the end of the keys from a
    // failed read.
    EXPECT_TRUE(h->at_end);
    EXPECT_EQ(seen, c.sequence) << "key type " << c.key_type;
    // Keys at or below zero are there, for keyed reads.
    ASSERT_EQ(KEYFILE_read(*h, &c.probe, buffer, sizeof buffer, &length, c.probe_mode), KEYFILE_OK);
    int32_t value;
    std::memcpy(&value, buffer + 8, 4);
    EXPECT_EQ(value, c.probed);
  }
}

TEST(KeyfileRead, RefusalsOfReadsAndInserts) {
  Scratch scratch;
  const std::string path = scratch.path("refuse");
  KEYFILE_owner h = create_registry(path);
  ASSERT_TRUE(h);
  char buffer[128];
  int32_t length = 0;
  // A file without records has a code of its own, distinct from the KEYFILE_FAILED that "sq" gives
  // after the last key.
  EXPECT_EQ(KEYFILE_read(*h, nullptr, buffer, sizeof buffer, &length, "sq"), KEYFILE_EMPTY);
  EXPECT_EQ(insert(*h, std::string(19, 'x')), KEYFILE_FAILED) << "a record shorter than its key";
  ASSERT_EQ(insert(*h, record_for("only")), KEYFILE_OK);
  EXPECT_EQ(KEYFILE_read(*h, key20("only").data(), buffer, 50, &length, "eq"), KEYFILE_FAILED)
      << "a record longer than the buffer";
  KEYFILE_close(h);
  h = KEYFILE_open(path, 18, KEYFILE_READ);
  ASSERT_TRUE(h);
  // The insertion returns the general KEYFILE_FAILED, and the exact cause is found through
  // KEYFILE_last_error(). A duplicate, by contrast, is returned directly as its own code.
  EXPECT_EQ(insert(*h, record_for("other")), KEYFILE_FAILED);
  EXPECT_EQ(KEYFILE_last_error(), KEYFILE_READ_ONLY);
  EXPECT_EQ(word(read_file(path), 16), 1);
}

// Ascending and descending input keep splitting at one edge of the tree, while shuffled input
// splits it all over. The same checks must hold for all three orders.
TEST(KeyfileTree, ManyKeysInAnyOrderStayOrderedFindableAndSound) {
  enum Order { ascending, descending, shuffled };
  for (Order order : {ascending, descending, shuffled}) {
    Scratch scratch;
    const std::string path = scratch.path("many");
    std::vector<std::string> keys = numbered(400, "K");
    if (order == descending) std::reverse(keys.begin(), keys.end());
    // A fixed seed repeats the same order on each run, so a failure can be reproduced.
    if (order == shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    // Reopened every 37 records, as registrations by separate runs do; large
    // growth steps keep the test quick (growth has tests of its own).
    KEYFILE_owner h;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // On the first pass `h` is still empty and the file is created; later passes close the
      // handle before opening again, since a read-write handle holds a lock that shuts out others.
      if (i % 37 == 0) {
        if (h) {
          ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);
        }
        h = i == 0 ? KEYFILE_create(path, 18, KEYFILE_KEY_TEXT, 0, 20, 50, 45) : KEYFILE_open(path, 18, KEYFILE_READ_WRITE);
        ASSERT_TRUE(h) << KEYFILE_last_error_text();
      }
      ASSERT_EQ(insert(*h, record_for(keys[i])), KEYFILE_OK) << keys[i] << ": " << KEYFILE_last_error_text();
    }
    ASSERT_EQ(KEYFILE_close(h), KEYFILE_OK);

    KEYFILE_check_report report;
    KEYFILE_check(path, 18, report);
    ASSERT_EQ(report.status, KEYFILE_OK) << report.reason;
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    EXPECT_EQ(report.records, 400);
    // Growth goes in steps of 45 from 50, so 400 records need eight steps: 50 + 8 * 45 = 410.
    EXPECT_GE(report.capacity, 400);

    h = KEYFILE_open(path, 18, KEYFILE_READ);
    ASSERT_TRUE(h);
    std::string found;
    for (const std::string& key : keys) {
      EXPECT_EQ(read_key(*h, key, "eq", found), KEYFILE_OK) << key;
      EXPECT_EQ(found, key);
    }
    std::vector<std::string> sorted = keys;
    // Sorts by the blank-filled form, which is what the file compares, so the expected order
    // follows the stored keys and not the short texts.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return key20(a) < key20(b); });
    std::vector<std::string> sequence;
    while (read_key(*h, "", "sq", found) == KEYFILE_OK) sequence.push_back(found);
    EXPECT_EQ(sequence, sorted);
  }
}

namespace {

// The states a crash could leave: the registry's bytes before each change
// the library makes, kept when they differ from the state before.
struct Crash_points {
  std::string path;
  std::vector<Bytes> states;
  // The registry's status when its bytes were last read, kept from one insertion to the next.
  struct stat last = {};
} crash_points;

// Runs as the library's step hook, before a change is made, and so sees what the changes up to
// then have left on disk.
void keep_state() {
  // Most steps change other files (the growth's copies); the registry's
  // identity, size and change time tell whether it needs reading.
  struct stat now_stat;
  if (stat(crash_points.path.c_str(), &now_stat) != 0) return;
  struct stat& last = crash_points.last;
  // An empty list always leads to a read, because `last` may still describe the file from the
  // previous insertion and would otherwise suppress the first state.
  if (!crash_points.states.empty() && now_stat.st_ino == last.st_ino && now_stat.st_size == last.st_size &&
      now_stat.st_mtim.tv_sec == last.st_mtim.tv_sec && now_stat.st_mtim.tv_nsec == last.st_mtim.tv_nsec)
    return;
  last = now_stat;
  Bytes now = read_file(crash_points.path);
  if (crash_points.states.empty() || crash_points.states.back() != now) crash_points.states.push_back(std::move(now));
}

}  // namespace

// Replays each insertion as a series of saved files. Each one must open, and must still give up
// all keys inserted before, which holds only if the library writes new data before anything that
// points to it.
TEST(KeyfileCrashOrder, EveryEarlierKeyIsFoundAtEveryStepOfAnInsert) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file"), probe = scratch.path("probe");
  std::vector<std::string> keys = numbered(100, "C");
  std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
  {
    KEYFILE_owner h = create_registry(path);
    ASSERT_TRUE(h);
    KEYFILE_close(h);
  }
  crash_points.path = path;
  // These record that the hard cases really came up. Without them, a change of key count or
  // capacity could leave the test passing with no growth or split in it.
  bool root_split = false, grown = false, inner_split = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Bytes before = read_file(path);
    crash_points.states.clear();
    // The hook is set before the open and removed after the close, so changes made by either are
    // captured along with those of the insertion.
    KEYFILE_set_step_hook(keep_state);
    KEYFILE_owner h = KEYFILE_open(path, 18, KEYFILE_READ_WRITE);
    ASSERT_TRUE(h);
    int rc = insert(*h, record_for(keys[i]));
    KEYFILE_close(h);
    KEYFILE_set_step_hook(nullptr);
    ASSERT_EQ(rc, KEYFILE_OK);
    const Bytes after = read_file(path);
    grown |= word(after, 20) != word(before, 20);
    // The first insertion takes the root from -1 to a real node, which is no split and is left
    // out.
    root_split |= word(before, 36) != -1 && word(after, 36) != word(before, 36);
    // Two new nodes in one insertion that is not a root split: a leaf and its parent split.
    inner_split |= word(after, 28) - word(before, 28) >= 2 * 244 && word(after, 36) == word(before, 36);
    for (const Bytes& state : crash_points.states) {
      // While the count is still zero, during the first insertion, there is no earlier key to look
      // for.
      if (word(state, 16) == 0) continue;
      write_file(probe, state);
      KEYFILE_owner p = KEYFILE_open(probe, 18, KEYFILE_READ);
      ASSERT_TRUE(p) << "after " << i << " keys: " << KEYFILE_last_error_text();
      std::string found;
      // Stops short of key `i` itself, which may or may not be visible halfway through its own
      // insertion.
      for (std::size_t j = 0; j < i; ++j)
        ASSERT_EQ(read_key(*p, keys[j], "eq", found), KEYFILE_OK) << keys[j] << " lost while inserting " << keys[i];
    }
  }
  EXPECT_TRUE(grown);
  EXPECT_TRUE(root_split);
  EXPECT_TRUE(inner_split);
}

TEST(KeyfileLock, EachHandleHoldsTheLockOfItsModeAcrossAGrowth) {
  Scratch scratch;
  const std::string path = scratch.path("locked");
  {
    // Capacity 2 is filled by the two records below, so the third insertion further down must grow
    // the file.
    KEYFILE_owner h = create_registry(path, 2);
    ASSERT_TRUE(h);
    ASSERT_EQ(insert(*h, record_for("one")), KEYFILE_OK);
    ASSERT_EQ(insert(*h, record_for("two")), KEYFILE_OK);
    KEYFILE_close(h);
  }
  // Whether another open file description could take a lock right now.
  auto can_lock = [&](int kind) {
    // flock locks belong to the open file description, so a second open conflicts with the handle
    // even inside one process. LOCK_NB makes a conflict return at once instead of waiting, and
    // closing the descriptor gives back a lock that was obtained.
    int fd = ::open(path.c_str(), O_RDONLY);
    bool free = ::flock(fd, kind | LOCK_NB) == 0;
    ::close(fd);
    return free;
  };
  struct Case {
    int mode;
    bool shared_free, exclusive_free;
  };
  // A reading handle holds a shared lock, which admits other readers but no writer; a read-write
  // handle holds an exclusive lock, which admits neither.
  for (const Case& c : {Case{KEYFILE_READ, true, false}, Case{KEYFILE_READ_WRITE, false, false}}) {
    KEYFILE_owner h = KEYFILE_open(path, 18, c.mode);
    ASSERT_TRUE(h);
    EXPECT_EQ(can_lock(LOCK_SH), c.shared_free) << "mode " << c.mode;
    EXPECT_EQ(can_lock(LOCK_EX), c.exclusive_free) << "mode " << c.mode;
    KEYFILE_close(h);
    EXPECT_TRUE(can_lock(LOCK_EX)) << "after close, mode " << c.mode;
  }
  // A growth puts a new file at the path; it is locked before anyone can open it.
  KEYFILE_owner h = KEYFILE_open(path, 18, KEYFILE_READ_WRITE);
  ASSERT_TRUE(h);
  struct stat old_file, new_file;
  ::stat(path.c_str(), &old_file);
  ASSERT_EQ(insert(*h, record_for("three")), KEYFILE_OK);
  ::stat(path.c_str(), &new_file);
  // A different inode shows that the growth replaced the file, so the probe below opens the new
  // one and a lock kept on the old file alone would not be seen.
  EXPECT_NE(old_file.st_ino, new_file.st_ino);
  EXPECT_FALSE(can_lock(LOCK_SH));
  KEYFILE_close(h);
  EXPECT_TRUE(can_lock(LOCK_EX));
}

TEST(KeyfileMove, ReplacesCopiesOrRenamesAsTheDestinationRequires) {
  struct Case {
    std::string destination;  // "@" stands for the scratch folder
    bool destination_exists;
    bool source_stays;
    std::string lands_at;  // "" when nothing may change
  };
  // An existing destination receives the content and the source stays; a missing one is reached by
  // a rename, which takes the source away. Variables are expanded in both spellings, and a
  // destination ending in a slash keeps the source's name. An unset variable makes the move return
  // 0 with the source untouched.
  const Case cases[] = {
      {"@/dest", true, true, "dest"},
      {"@/dest", false, false, "dest"},
      {"$MOVE_TEST_FOLDER/dest", true, true, "dest"},
      {"${MOVE_TEST_FOLDER}/", false, false, "source"},
      {"$MOVE_TEST_UNSET", false, true, ""},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    setenv("MOVE_TEST_FOLDER", scratch.folder().c_str(), 1);
    unsetenv("MOVE_TEST_UNSET");
    const Bytes content{1, 2, 3, 4, 5};
    // The source lives one folder down, so that landing in the scratch folder under its own name
    // is a real move and not a move onto itself.
    const std::string sub = scratch.path("sub");
    mkdir(sub.c_str(), 0700);
    const std::string source = sub + "/source";
    write_file(source, content);
    // Two bytes against the five of `content`, so an old file left in place or only partly
    // overwritten is noticed.
    if (c.destination_exists) write_file(scratch.path("dest"), Bytes{9, 9});
    std::string destination = c.destination;
    if (destination[0] == '@') destination = scratch.folder() + destination.substr(1);
    EXPECT_EQ(KEYFILE_move_file(source, destination), c.lands_at.empty() ? 0 : 1) << c.destination;
    EXPECT_EQ(access(source.c_str(), F_OK) == 0, c.source_stays) << c.destination;
    if (!c.lands_at.empty()) {
      EXPECT_EQ(read_file(scratch.path(c.lands_at)), content) << c.destination;
    }
    // No half-made file is left beside the destination.
    EXPECT_EQ(files_in(scratch.folder(), "dest.").size(), 0u) << c.destination;
  }
}
