/*
 * Builds small keyed record files in scratch folders, overwrites chosen words or bytes of their
 * images, and tests what the check, the readers and the repair make of them. The damage test takes
 * a table of single faults through one fixed path: check the damaged file, read it, repair it,
 * then check and read it again. The helpers find header fields, nodes and records by literal byte
 * offsets, so a change of the file layout has to be followed here. The repair test wipes the whole
 * node area and expects the tree back from the records alone.
 */
#include "projmk/registry/keyfile_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/registry_test_support.h"

using namespace regtest;

namespace {

constexpr int key_count = 20;

// Gives H10 to H29. Two digits throughout make text order equal number order, and the damage rows
// rely on it: a '9' written at index 2 turns H10 or H11 into H19.
std::string key_of(int i) { return "H" + std::to_string(10 + i); }

// A registry of 20 records in key order: a root over inner nodes over leaves.
Bytes sound_registry(const Scratch& scratch) {
  const std::string path = scratch.path("sound");
  // Identifier 18, a 20-byte text key at offset 0, capacity 50 and growth step 5. With 20 records
  // under a capacity of 50, the node area ends at 44 + (50 / 2 + 2) * 244 = 6632.
  KEYFILE_owner h = KEYFILE_create(path, 18, KEYFILE_KEY_TEXT, 0, 20, 50, 5);
  for (int i = 0; i < key_count; ++i) {
    std::string record(104, '\0');
    std::memcpy(record.data(), key20(key_of(i)).data(), 20);
    KEYFILE_insert(*h, record.data(), 104);
  }
  KEYFILE_close(h);
  return read_file(path);
}

int32_t root(const Bytes& b) { return word(b, 36); }
int32_t leftmost_leaf(const Bytes& b) {
  // Follows the first child, at offset 20 of a node, down to a node whose first child is -1, which
  // marks a leaf. It needs a sound, non-empty tree, so a damage has to call it before breaking
  // that path.
  int32_t at = root(b);
  while (word(b, at + 20) != -1) at = word(b, at + 20);
  return at;
}
int32_t first_record(const Bytes& b) { return word(b, 32); }
// A record takes 112 bytes here, 8 in front and 104 of data, and the one inserted last ends the
// file. The positions hold only while the image has its original size.
int32_t last_record(const Bytes& b) { return int32_t(b.size()) - 112; }

// What every reader may do with a file: open it, look every key up, read it
// in sequence.  Nothing here may crash, hang or read out of bounds; the
// result is how many keys "eq" still finds.
int readable_keys(const std::string& path) {
  KEYFILE_owner h = KEYFILE_open(path, 18, KEYFILE_READ);
  // -1 keeps a refused open apart from an opened file in which no key is found, which gives 0. No
  // other keyed file call follows, so the caller can still ask for the open's error code.
  if (!h) return -1;
  int found = 0;
  char buffer[104];
  int32_t length = 0;
  for (int i = 0; i < key_count; ++i)
    if (KEYFILE_read(*h, key20(key_of(i)).data(), buffer, sizeof buffer, &length, "eq") == KEYFILE_OK) ++found;
  // Damaged links could keep a sequential read going for ever, so the guard ends it after 100
  // records, well above the 20 inserted. The number read this way is not part of the result.
  for (int guard = 0; guard < 100 && KEYFILE_read(*h, nullptr, buffer, sizeof buffer, &length, "sq") == KEYFILE_OK;)
    ++guard;
  return found;
}

// One row of the damage table: a change to a sound image, and what the check, the open and the
// repair are expected to answer.
struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  const char* fault;     // a phrase of one fault line; "" for a file the check refuses
  int check_status;      // 1 when checked, else the refusal's code
  int open_code;         // 1 when KEYFILE_open still opens it
  int repaired_records;  // records after repair; -1 when repair refuses
};

}  // namespace

TEST(KeyfileCheck, SoundFilesPassWithTheirCounts) {
  Scratch scratch;
  Bytes b = sound_registry(scratch);
  KEYFILE_check_report report;
  KEYFILE_check_image(b.data(), b.size(), 18, report);
  ASSERT_EQ(report.status, KEYFILE_OK);
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  EXPECT_EQ(report.records, key_count);
  EXPECT_EQ(report.capacity, 50);
  // Counts the levels independently of the check by following first children, starting at 1 for
  // the root. The cycle row writes into the first child field of a node below the root, which must
  // itself be an inner node.
  int levels = 1;
  for (int32_t at = root(b); word(b, at + 20) != -1; at = word(b, at + 20)) ++levels;
  ASSERT_EQ(levels, 3) << "the damage below needs inner nodes between root and leaves";
  EXPECT_EQ(report.depth, levels);
  // An empty registry is sound too.
  Scratch other;
  KEYFILE_owner h = KEYFILE_create(other.path("empty"), 18, KEYFILE_KEY_TEXT, 0, 20, 50, 5);
  KEYFILE_close(h);
  KEYFILE_check(other.path("empty"), 18, report);
  EXPECT_TRUE(report.faults.empty());
  EXPECT_EQ(report.records, 0);
  EXPECT_EQ(report.depth, 0);
}

TEST(KeyfileCheck, DamageIsNamedReadersStayInBoundsAndRepairRestoresTheFile) {
  // Rows that touch only the header or nodes expect all 20 records back, since the repair works
  // from the record area. Rows that spoil a record expect 19. Opening catches header faults and a
  // root without keys, while faults deeper in the tree leave the file openable. Thirty bytes still
  // hold the identifier, so that row is a cut header; no bytes at all count as a wrong identifier.
  const Damage damages[] = {
      {"root key count 0", [](Bytes& b) { set_word(b, root(b), 0); }, "holds 0 keys", 1, KEYFILE_FAILED, key_count},
      {"leaf key count 5", [](Bytes& b) { set_word(b, leftmost_leaf(b), 5); }, "holds 5 keys", 1, 1, key_count},
      {"child in the record area", [](Bytes& b) { set_word(b, root(b) + 20, word(b, 32)); },
       "lies outside the used node area", 1, 1, key_count},
      {"child off a node boundary", [](Bytes& b) { set_word(b, root(b) + 20, word(b, root(b) + 20) + 4); },
       "not on a node boundary", 1, 1, key_count},
      {"cycle of child positions", [](Bytes& b) { set_word(b, word(b, root(b) + 20) + 20, root(b)); },
       "reached twice", 1, 1, key_count},
      {"record length beyond the end", [](Bytes& b) { set_word(b, last_record(b) + 4, 1000000); },
       "runs past the end of the file", 1, 1, key_count - 1},
      {"record marked deleted", [](Bytes& b) { set_word(b, last_record(b), 1); }, "marked deleted", 1, 1,
       key_count - 1},
      {"record position inside the node area", [](Bytes& b) { set_word(b, leftmost_leaf(b) + 4, 44); },
       "outside the record area", 1, 1, key_count},
      {"record holding another key", [](Bytes& b) { b[first_record(b) + 8 + 2] = '9'; }, "holds key", 1, 1,
       key_count - 1},  // its key is now H19's, whose own record comes later and loses
      {"keys out of order in a node",
       [](Bytes& b) {
         int32_t leaf = leftmost_leaf(b);
         // Swaps key slots 0 and 1, at offsets 40 and 91 and 51 bytes long each. The record
         // positions stay where they are, so only the keys change places.
         std::swap_ranges(b.begin() + leaf + 40, b.begin() + leaf + 91, b.begin() + leaf + 91);
       },
       "not above key 0", 1, 1, key_count},
      {"key outside its subtree", [](Bytes& b) { b[leftmost_leaf(b) + 40 + 51 + 2] = '9'; }, "the key after this subtree",
       1, 1, key_count},
      {"key without its zero byte", [](Bytes& b) { b[leftmost_leaf(b) + 40 + 20] = 'x'; }, "not followed by a zero byte",
       1, 1, key_count},
      {"record count off", [](Bytes& b) { set_word(b, 16, 99); }, "differs from the 20 keys", 1, 1, key_count},
      {"node area end off", [](Bytes& b) { set_word(b, 32, word(b, 32) + 244); }, "does not match capacity", 1,
       KEYFILE_FAILED, key_count},
      {"next fresh position off", [](Bytes& b) { set_word(b, 28, 7); }, "next fresh node position", 1, KEYFILE_FAILED,
       key_count},
      {"free list that comes round",
       [](Bytes& b) {
         // Takes the next fresh slot into the used area, by moving the fresh position on 244
         // bytes, before making it the free list head. Otherwise the head would lie outside the
         // used nodes and opening would fail on the header. The slot's link, at offset 20, then
         // names the slot itself.
         int32_t slot = word(b, 28);
         set_word(b, 28, slot + 244);
         set_word(b, 40, slot);
         set_word(b, slot + 20, slot);
       },
       "comes round again", 1, 1, key_count},
      {"free list into the tree", [](Bytes& b) { set_word(b, 40, root(b)); }, "in use by the tree", 1, 1, key_count},
      {"header cut short", [](Bytes& b) { b.resize(30); }, "", KEYFILE_READ_ERROR, KEYFILE_READ_ERROR, -1},
      {"wrong identifier", [](Bytes& b) { set_word(b, 0, 81); }, "", KEYFILE_WRONG_IDENTIFIER,
       KEYFILE_WRONG_IDENTIFIER, -1},
      {"empty file", [](Bytes& b) { b.clear(); }, "", KEYFILE_WRONG_IDENTIFIER, KEYFILE_WRONG_IDENTIFIER, -1},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Scratch scratch;
    // Each row damages a newly built registry, so no fault or repair carries over to the next.
    Bytes damaged = sound_registry(scratch);
    d.apply(damaged);
    const std::string path = scratch.path("proj_file");
    write_file(path, damaged);

    KEYFILE_check_report report;
    KEYFILE_check(path, 18, report);
    ASSERT_EQ(report.status, d.check_status) << report.reason;
    if (report.status == KEYFILE_OK) {
      bool named = false;
      // One change can raise several faults, so the expected phrase may stand in any of them.
      for (const std::string& fault : report.faults) named |= fault.find(d.fault) != std::string::npos;
      EXPECT_TRUE(named) << (report.faults.empty() ? "no fault" : report.faults.front());
    } else {
      EXPECT_NE(report.reason.find(path), std::string::npos) << report.reason;
    }

    int readable = readable_keys(path);
    if (d.open_code == KEYFILE_OK) {
      // How many keys survive is left open for a damaged file; the point is that it opens and the
      // reads come back.
      EXPECT_GE(readable, 0);
    } else {
      EXPECT_EQ(readable, -1);
      EXPECT_EQ(KEYFILE_last_error(), d.open_code);
    }

    KEYFILE_repair_report repair;
    KEYFILE_repair(path, 18, repair);
    // A refused repair must give the same code as the check and make no change. There is no backup
    // or rebuilt file to look at, so the row ends here.
    if (d.repaired_records < 0) {
      EXPECT_EQ(repair.status, d.check_status);
      EXPECT_EQ(read_file(path), damaged) << "a refused repair leaves the file as it was";
      continue;
    }
    ASSERT_EQ(repair.status, KEYFILE_OK) << repair.reason;
    EXPECT_EQ(repair.records, d.repaired_records);
    EXPECT_EQ(read_file(repair.backup), damaged);
    KEYFILE_check(path, 18, report);
    ASSERT_EQ(report.status, KEYFILE_OK);
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    // For the record whose key became H19, this finds 19 keys: H10 is gone, and H19 is found once.
    EXPECT_EQ(readable_keys(path), d.repaired_records);
  }
}

TEST(KeyfileRepair, RebuildsFromRecordsKeepingTheFirstOfEachKeyAndTheRecordBytes) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  KEYFILE_owner h = KEYFILE_create(path, 18, KEYFILE_KEY_TEXT, 0, 20, 50, 5);
  std::vector<std::string> keys;
  // Keys run from R1000 down to R447, so the order of writing differs from key order, and the 80
  // of them exceed the capacity of 50 given above.
  for (int i = 0; i < 80; ++i) keys.push_back("R" + std::to_string(1000 - 7 * i));
  auto record = [](const std::string& key, char tag) {
    std::string r(104, '\0');
    std::memcpy(r.data(), key20(key).data(), 20);
    // Byte 30 lies behind the 20-byte key, so the tag tells two records of one key apart without
    // changing the key.
    r[30] = tag;
    return r;
  };
  for (const std::string& key : keys) ASSERT_EQ(KEYFILE_insert(*h, record(key, 'a').data(), 104), KEYFILE_OK);
  // The insert is refused, yet its record bytes remain in the record area: the repair below counts
  // them as one duplicate.
  ASSERT_EQ(KEYFILE_insert(*h, record(keys[5], 'b').data(), 104), KEYFILE_DUPLICATE);
  KEYFILE_close(h);
  Bytes damaged = read_file(path);
  const int32_t node_end = word(damaged, 32);
  // Starts behind the 44-byte header, so the identifier, key parameters and capacity survive for
  // the repair while the root points at filler.
  std::fill(damaged.begin() + 44, damaged.begin() + node_end, 0xee);  // every node gone
  write_file(path, damaged);

  KEYFILE_repair_report repair;
  KEYFILE_repair(path, 18, repair);
  ASSERT_EQ(repair.status, KEYFILE_OK) << repair.reason;
  EXPECT_EQ(repair.records, 80);
  EXPECT_EQ(repair.duplicates, 1);
  EXPECT_EQ(repair.backup, path + ".bak");
  Bytes rebuilt = read_file(path);
  // An unchanged node area end means the record area starts at the same position, which the byte
  // comparison below depends on.
  ASSERT_EQ(word(rebuilt, 32), node_end);
  EXPECT_TRUE(std::equal(damaged.begin() + node_end, damaged.end(), rebuilt.begin() + node_end, rebuilt.end()));

  h = KEYFILE_open(path, 18, KEYFILE_READ);
  ASSERT_TRUE(h);
  char buffer[104];
  int32_t length = 0;
  for (const std::string& key : keys) {
    ASSERT_EQ(KEYFILE_read(*h, key20(key).data(), buffer, sizeof buffer, &length, "eq"), KEYFILE_OK) << key;
    // Tag 'a' on keys[5] shows that the record written first won over the later 'b'.
    EXPECT_EQ(buffer[30], 'a') << key;
  }
  KEYFILE_close(h);
  // A second repair keeps the first backup and takes the next name.
  KEYFILE_repair(path, 18, repair);
  ASSERT_EQ(repair.status, KEYFILE_OK);
  EXPECT_EQ(repair.backup, path + ".bak.1");
  EXPECT_EQ(read_file(path + ".bak"), damaged);
}
