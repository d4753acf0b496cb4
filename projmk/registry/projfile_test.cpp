/*
 * Checks the registry operations on real files in a scratch folder made for each test. The plain
 * tests build a registry, run an operation and compare its result and, in places, the raw bytes on
 * disk, so a changed layout shows as well as a wrong answer. The start-up tests share a fixture
 * that sets the environment before PROJFILE_locate reads it. Records of the older 99-byte layout
 * are written through the keyed-file calls, because PROJFILE_add takes only the 104-byte record.
 */
#include "projmk/registry/projfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/registry/keyfile.h"
#include "projmk/registry/registry_test_support.h"
#include "projmk/startup/shell.h"

using namespace regtest;

namespace {

// Copies at most 20 bytes, so a longer number cannot run into the zero byte behind the key. A
// shorter one leaves zeros, not blanks: "P100" is followed by 16 zero bytes, and the blank filling
// is left to PROJFILE_add.
PROJFILE_record record_of(const std::string& number) {
  PROJFILE_record record{};
  std::memcpy(record.number, number.data(), std::min<std::size_t>(number.size(), 20));
  return record;
}

std::string registry(const Scratch& scratch) {
  const std::string path = scratch.path("proj_file");
  // EXPECT rather than ASSERT, because the fatal assertions of googletest need a function that
  // returns void.
  EXPECT_EQ(PROJFILE_create(path), 1) << KEYFILE_last_error_text();
  return path;
}

}  // namespace

TEST(Projfile, FreshRegistryIsAnEmptyKeyedFileOfTheRegistryParameters) {
  Scratch scratch;
  const std::string path = registry(scratch);
  Bytes b = read_file(path);
  EXPECT_EQ(b.size(), 6632u);
  // Consecutive 32-bit words from the start of the file: the identifier 18 at offset 0, the key
  // length 20 at 12, the capacity 50 at 20 and the growth step 5 at 24.
  const int32_t expected[] = {18, 2, 0, 20, 0, 50, 5};
  for (int field = 0; field < 7; ++field) EXPECT_EQ(word(b, 4 * field), expected[field]) << "field at " << 4 * field;
  int count = -1;
  // Stale contents and a count of -1 show that PROJFILE_list resets both outputs even when it
  // returns 0.
  std::vector<std::string> list{"stale"};
  EXPECT_EQ(PROJFILE_list(path, count, list), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(PROJFILE_create(path), 0) << "an existing registry is not made again";
}

TEST(Projfile, AddAndLookupStoreTheNumberBlankFilledToTwentyBytes) {
  Scratch scratch;
  const std::string path = registry(scratch);
  struct Case {
    std::string number;
    int added;
  };
  const Case cases[] = {
      {"P100", 1},
      {"ABCDEFGHIJKLMNOPQRST", 1},  // exactly 20: stored without blanks
      {"x", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(PROJFILE_add(path, record_of(c.number)), c.added) << c.number;
  for (const Case& c : cases) {
    PROJFILE_record found;
    // The filler makes a byte that the lookup leaves unwritten show up as 0x55 instead of passing
    // by chance as zero.
    std::memset(&found, 0x55, sizeof found);
    ASSERT_EQ(PROJFILE_lookup(path, c.number.c_str(), found), 1) << c.number;
    EXPECT_EQ(std::string(found.number, 20), key20(c.number));
    EXPECT_EQ(found.zero, 0);
    EXPECT_TRUE(std::all_of(std::begin(found.rest), std::end(found.rest), [](char ch) { return ch == 0; }));
  }
  PROJFILE_record found;
  EXPECT_EQ(PROJFILE_lookup(path, "P10", found), 0) << "a prefix is another number";
  // The first 20 characters equal a registered number, so a lookup that cut the text to the key
  // length would wrongly find it.
  EXPECT_EQ(PROJFILE_lookup(path, "ABCDEFGHIJKLMNOPQRSTU", found), 0) << "21 characters cannot be registered";

  // Registering a number again changes nothing but the unreferenced bytes at the end.
  const Bytes before = read_file(path);
  EXPECT_EQ(PROJFILE_add(path, record_of("P100")), 0);
  const Bytes after = read_file(path);
  // The refused record still takes 112 bytes at the end: its 104 bytes and 8 in front of them.
  // This must be an ASSERT, since the comparison below reads before.size() bytes of `after`.
  ASSERT_EQ(after.size(), before.size() + 112);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST(Projfile, ListShowsEveryNumberSortedByUnsignedBytes) {
  Scratch scratch;
  const std::string path = registry(scratch);
  std::vector<std::string> numbers;
  // 37 and 1000 share no factor, so the 160 numbers are all different, as the adds below need to
  // return 1. With the three that follow there are 163, well over the capacity of 50, so the
  // registry has to grow.
  for (int i = 0; i < 160; ++i) numbers.push_back("N" + std::to_string(i * 37 % 1000));
  // Bytes that sort differently as signed characters or under the blank fill.
  numbers.push_back("P1\t");
  numbers.push_back("P1");
  numbers.push_back("P1\xe9");
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(3));
  for (const std::string& n : numbers) ASSERT_EQ(PROJFILE_add(path, record_of(n)), 1) << n;

  int count = 0;
  std::vector<std::string> list;
  ASSERT_EQ(PROJFILE_list(path, count, list), 1);
  std::vector<std::string> expected = numbers;
  // The expected order compares the numbers without their blanks: "P1", "P1\t", "P1\xe9". With the
  // blanks kept, tab (9) would sort before blank (32) and put "P1\t" first; as signed characters,
  // 0xe9 would be -23 and come before the tab.
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) {
              return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
              });
            });
  EXPECT_EQ(count, int(expected.size()));
  EXPECT_EQ(list, expected);
}

TEST(Projfile, OlderLayoutIsCopiedInKeyOrderAsFullRecordsOnce) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file"), copy = scratch.path("proj_file.tmp");
  {
    KEYFILE_owner h = KEYFILE_create(path, 18, KEYFILE_KEY_TEXT, 0, 20, 50, 5);
    ASSERT_TRUE(h);
    // Inserted out of key order, so a copy made in insertion order would read "BAC" below.
    for (const char* number : {"B2", "A1", "C3"}) {
      std::string old(99, '\0');
      std::memcpy(old.data(), key20(number).data(), 20);
      // Fills bytes 21 to 98, the end of the older record, with the number's first letter; byte 20
      // stays zero.
      std::memset(old.data() + 21, number[0], 78);
      ASSERT_EQ(KEYFILE_insert(*h, old.data(), 99), KEYFILE_OK);
    }
    KEYFILE_close(h);
  }
  const Bytes registry_bytes = read_file(path);
  ASSERT_EQ(PROJFILE_copy_older_layout(path, copy), 1);
  EXPECT_EQ(read_file(path), registry_bytes) << "the registry itself stays as it is";

  KEYFILE_owner h = KEYFILE_open(copy, 18, KEYFILE_READ);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->count, 3);
  std::string order;
  char buffer[128];
  int32_t length = 0;
  while (KEYFILE_read(*h, nullptr, buffer, sizeof buffer, &length, "sq") == KEYFILE_OK) {
    ASSERT_EQ(length, 104);
    order += buffer[0];
    EXPECT_EQ(buffer[98], buffer[0]) << "the 99 bytes are copied";
    for (int i = 99; i < 104; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
  }
  EXPECT_EQ(order, "ABC");
  // Records are appended in key order.
  const Bytes copied = read_file(copy);
  // The word at offset 32 leads to the first record, whose data begins 8 bytes further on. It is
  // A1 here, although B2 went into the source first.
  EXPECT_EQ(copied[word(copied, 32) + 8], 'A');
  KEYFILE_close(h);
  EXPECT_EQ(PROJFILE_copy_older_layout(path, copy), 0) << "an existing copy is kept";
  EXPECT_EQ(read_file(copy), copied);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

class ProjfileLocate : public ::testing::Test {
 protected:
  void SetUp() override {
    HVMSG_close_all();
    const char* source = getenv("TLX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(HVMSG_open_file((std::string(source) + "/install/messages/tlx2dgerr.msg").c_str(), 1), 1);
    setenv("PROJ_ADDR", "", 1);
    // PROJFILE_locate writes the older-layout copy into TMP, so this keeps it inside the scratch
    // folder.
    setenv("TMP", scratch_.temp().c_str(), 1);
    unsetenv("TLX_REGISTRY");
  }
  void TearDown() override { HVMSG_close_all(); }
  Scratch scratch_;
};

TEST_F(ProjfileLocate, CreatesAMissingRegistryAndRemembersItsPath) {
  setenv("PROJ_FILE", (scratch_.folder() + "/").c_str(), 1);
  PROJFILE_locate();
  EXPECT_EQ(PROJFILE_get_path(), scratch_.path("proj_file"));
  EXPECT_EQ(read_file(scratch_.path("proj_file")).size(), 6632u);
  // A second start finds it and leaves it as it is.
  ASSERT_EQ(PROJFILE_add(PROJFILE_get_path(), record_of("P7")), 1);
  const Bytes registered = read_file(PROJFILE_get_path());
  // The first start had a trailing slash and this one has none; PROJFILE_locate adds one only
  // where it is missing, so both must give the same path.
  setenv("PROJ_FILE", scratch_.folder().c_str(), 1);
  PROJFILE_locate();
  EXPECT_EQ(PROJFILE_get_path(), scratch_.path("proj_file"));
  EXPECT_EQ(read_file(PROJFILE_get_path()), registered);
  // P7 makes the registry non-empty, so the start-up does read a first record; its length of 104
  // rather than 99 rules out the copy.
  EXPECT_TRUE(files_in(scratch_.temp(), "proj_file").empty()) << "no older-layout copy for a current registry";
}

TEST_F(ProjfileLocate, OlderLayoutLeavesAConvertedCopyInTmp) {
  setenv("PROJ_FILE", scratch_.folder().c_str(), 1);
  {
    KEYFILE_owner h = KEYFILE_create(scratch_.path("proj_file"), 18, KEYFILE_KEY_TEXT, 0, 20, 50, 5);
    // The length of 99 alone marks the older layout; the contents behind the key play no part.
    std::string old(99, '\0');
    std::memcpy(old.data(), key20("OLD1").data(), 20);
    ASSERT_EQ(KEYFILE_insert(*h, old.data(), 99), KEYFILE_OK);
    KEYFILE_close(h);
  }
  PROJFILE_locate();
  PROJFILE_record found;
  ASSERT_EQ(PROJFILE_lookup(scratch_.temp() + "/proj_file.tmp", "OLD1", found), 1);
  EXPECT_EQ(PROJFILE_lookup(PROJFILE_get_path(), "OLD1", found), 1);
}

TEST_F(ProjfileLocate, UnusableLocationsEndTheRunWithAFatalBox) {
  mkdir(scratch_.path("damaged").c_str(), 0700);
  // The file exists, so the failed open is not reported as missing, and PROJFILE_locate must stop
  // instead of creating a new registry over it.
  write_file(scratch_.path("damaged") + "/proj_file", Bytes(50, 0));
  mkdir(scratch_.path("folder").c_str(), 0700);
  mkdir((scratch_.path("folder") + "/proj_file").c_str(), 0700);
  struct Case {
    std::string proj_file, proj_addr, message;
  };
  // The cases fail at different steps: the mount, the folder check and the opening of the file.
  // The path of 301 characters does not fit the 256-byte folder buffer of PROJFILE_locate, so the
  // mount has to refuse it.
  const Case cases[] = {
      {scratch_.path("missing"), "",
       "The project registry folder " + scratch_.path("missing") + " does not exist."},
      {"\\projects", "no-such-node",
       "Cannot mount the project registry folder \\projects on node no-such-node.  "},
      {scratch_.path("damaged"), "",
       "The project registry " + scratch_.path("damaged") + "/proj_file cannot be used"},
      // An empty node is this computer, and the text says so.
      {"/" + std::string(300, 'a'), "",
       "Cannot mount the project registry folder /" + std::string(300, 'a') + " on node (this computer).  "},
      // A folder where the registry should be is named as one.
      {scratch_.path("folder"), "",
       "The project registry " + scratch_.path("folder") + "/proj_file cannot be used: " +
           scratch_.path("folder") + "/proj_file: it is a folder, not a file"},
  };
  for (const Case& c : cases) {
    setenv("PROJ_FILE", c.proj_file.c_str(), 1);
    setenv("PROJ_ADDR", c.proj_addr.c_str(), 1);
    // PROJFILE_locate does not return here, so it runs in a child process that inherits the two
    // variables set above; the text is matched against what the child writes to standard error.
    EXPECT_EXIT(PROJFILE_locate(), ::testing::ExitedWithCode(STARTUP_EXIT_FATAL),
                ::testing::HasSubstr("Project Create - Fatal Error: " + c.message))
        << c.proj_file;
  }
}
