// The site bits of unique numbers, the bit count of a map, the dump's site
// list and the file list, without a database.
#include "projmk/rules/sitemap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/rules/entquery.h"
#include "projmk/util/calloc.h"

namespace {

// The numbers stand in the order SITEMAP_append takes them, project before dump, with -1 for none.
// {"A", 2, 1} therefore turns dump site 1 into project site 2.
struct Site {
  const char* name;
  int32_t project, dump;
};

// Appends in the order of the vector, which decides the result where two sites share a dump
// number. The returned map only points at entries in the cache, so it must not be used after a
// reset.
SITEMAP_map map_of(const std::vector<Site>& sites) {
  SITEMAP_map map;
  for (const Site& s : sites) SITEMAP_append(&map, s.name, s.project, s.dump);
  return map;
}

// The site number of a unique number read bit by bit, independently of the
// routines under test: bit 30 - i holds bit i.
int32_t site_bits(int n, int32_t value) {
  // With n = 2, the value 2^30 gives site 1 (i = 0) and 2^29 gives site 2 (i = 1).
  int32_t site = 0;
  for (int i = 0; i < n; ++i)
    if ((static_cast<uint32_t>(value) >> (30 - i)) & 1u) site |= 1 << i;
  return site;
}

class SiteMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  // The reset comes once per test, so the maps of all cases in a loop stay in the cache together
  // until the test ends.
  void TearDown() override { CALLOC_reset_to_start(); }
};

struct RenumberCase {
  const char* name;
  std::vector<Site> sites;
  int n;
  // 64 bits wide so that patterns with bit 31 set, such as 2^31 + 3, can be written as plain
  // positive sums.
  int64_t before, after;  // as unsigned 32-bit patterns
};

TEST_F(SiteMap, RenumberRewritesOnlyTheSiteBits) {
  // Two site bits take bits 30 and 29, which leaves bits 0 to 28 for the occurrence number.
  const int64_t occ_ones_2 = (int64_t{1} << 29) - 1;  // every occurrence bit of n = 2
  // Site 3 sets both site bits, hence 3 << 29. With thirty bits, site bit 29 lies at bit 30 - 29 =
  // 1, so project number 2^29 turns 1 into 3 and the single occurrence bit 0 stays. Project number
  // 6 is binary 110; with n = 2 only its lower digits 10 are written, which is site 2 and gives
  // 2^29.
  const RenumberCase cases[] = {
      {"site 1 to site 2 with two bits", {{"A", 2, 1}}, 2, (int64_t{1} << 30) + 5, (int64_t{1} << 29) + 5},
      {"site 2 to site 1 with two bits", {{"A", 1, 2}}, 2, (int64_t{1} << 29) + 5, (int64_t{1} << 30) + 5},
      {"site 0 to site 3", {{"A", 3, 0}}, 2, 7, (int64_t{3} << 29) + 7},
      {"site 3 to site 0, occurrence bits all ones",
       {{"A", 0, 3}},
       2,
       (int64_t{3} << 29) + occ_ones_2,
       occ_ones_2},
      {"a site without an entry stays", {{"A", 2, 1}}, 2, (int64_t{1} << 29) + 5, (int64_t{1} << 29) + 5},
      {"the first entry of a dump number wins", {{"A", 1, 0}, {"B", 0, 0}}, 1, 9, (int64_t{1} << 30) + 9},
      {"same number both sides", {{"A", 1, 1}}, 1, (int64_t{1} << 30) + 1, (int64_t{1} << 30) + 1},
      {"bit 31 is never touched",
       {{"A", 0, 1}},
       1,
       (int64_t{1} << 31) + (int64_t{1} << 30) + 3,
       (int64_t{1} << 31) + 3},
      {"bit 31 kept when setting",
       {{"A", 1, 0}},
       1,
       (int64_t{1} << 31) + 3,
       (int64_t{1} << 31) + (int64_t{1} << 30) + 3},
      {"thirty bits, site 1 to the top value",
       {{"A", (1 << 30) - 1, 1}},
       30,
       (int64_t{1} << 30) + 1,
       (int64_t{1} << 31) - 1},
      {"thirty bits: bit 1 is the lowest site bit", {{"A", 1 << 29, 0}}, 30, 1, 3},
      {"a project number wider than n writes only n bits",
       {{"A", 6, 1}},
       2,
       (int64_t{1} << 30) + 4,
       (int64_t{1} << 29) + 4},
  };
  for (const RenumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    SITEMAP_map map = map_of(c.sites);
    // Goes through the unsigned type so that the 32-bit pattern is carried over, bit 31 included.
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(c.before));
    SITEMAP_renumber(&map, c.n, &value);
    EXPECT_EQ(static_cast<uint32_t>(value), static_cast<uint32_t>(c.after));
  }
}

// Every n from 1 to 30, every site pattern of a few kinds, with occurrence
// bits all ones and all zeros: the site bits take the project number, the
// occurrence bits and bit 31 stay.
TEST_F(SiteMap, RenumberOverEveryWidth) {
  // At n = 30 the occurrence number still has bit 0; one more site bit would leave it none.
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const int32_t top = static_cast<int32_t>((int64_t{1} << n) - 1);
    // For n = 2 this is 2^29 - 1, for n = 30 it is 1.
    const uint32_t occurrence_mask = (uint32_t{1} << (31 - n)) - 1;
    // top / 2 + 1 is the site with only its highest bit set: for n = 3 it is 4, which lands on bit
    // 28, the lowest of the site bits. A mapping that forgot the reversal would show there.
    for (int32_t dump : {int32_t{0}, int32_t{1}, top, top / 2 + 1}) {
      // None of these exceeds top, so the number read back can be compared with the whole project
      // number. For even n, top / 3 alternates its bits: 5, binary 0101, for n = 4.
      for (int32_t project : {int32_t{0}, top, int32_t{1}, top / 3}) {
        SITEMAP_map map = map_of({{"S", project, dump}});
        for (uint32_t occurrence : {uint32_t{0}, occurrence_mask, occurrence_mask / 5}) {
          for (uint32_t bit31 : {uint32_t{0}, uint32_t{1} << 31}) {
            uint32_t site_part = 0;
            for (int i = 0; i < n; ++i)
              if ((dump >> i) & 1) site_part |= uint32_t{1} << (30 - i);
            int32_t value = static_cast<int32_t>(bit31 | site_part | occurrence);
            // Checks the number just built against site_bits before the routine runs; if the two
            // disagreed about the layout, the expectations below would prove nothing.
            ASSERT_EQ(site_bits(n, value), dump);
            SITEMAP_renumber(&map, n, &value);
            const uint32_t after = static_cast<uint32_t>(value);
            EXPECT_EQ(site_bits(n, value), project) << dump << " " << project << " " << occurrence;
            EXPECT_EQ(after & occurrence_mask, occurrence);
            EXPECT_EQ(after & (uint32_t{1} << 31), bit31);
          }
        }
      }
    }
  }
}

struct BitCountCase {
  const char* name;
  std::vector<Site> sites;
  int n;
};

TEST_F(SiteMap, BitCount) {
  // Sites without a project number count as if numbered after the highest one. In the case of the
  // third site that is 1 + 1 = 2, two digits; with project number 3 and one new site it is 4,
  // three digits. With no project number at all the count starts from -1, so three new sites reach
  // 2. A dump number of 5 outweighs 0 + 1 and needs three digits.
  const BitCountCase cases[] = {
      {"empty map", {}, 1},
      {"one project site", {{"A", 0, -1}}, 1},
      {"sites 0 and 1", {{"A", 0, 0}, {"B", 1, 1}}, 1},
      {"sites 0 and 1, a dump lacking site 1: its site is the third",
       {{"A", 0, 0}, {"B", 1, -1}, {"C", -1, 1}},
       2},
      {"the same after the number was given", {{"A", 0, 0}, {"B", 1, -1}, {"C", 2, 1}}, 2},
      {"a high dump number", {{"A", 0, 0}, {"B", -1, 5}}, 3},
      {"new sites push past a power of two", {{"A", 3, -1}, {"B", -1, 0}}, 3},
      {"exactly 2^k", {{"A", 8, -1}}, 4},
      {"2^k - 1", {{"A", 7, -1}}, 3},
      {"2^30 - 1", {{"A", (1 << 30) - 1, 0}}, 30},
      {"no project number yet: the new ones count from 0", {{"A", -1, 0}, {"B", -1, 1}, {"C", -1, 2}}, 2},
  };
  for (const BitCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    SITEMAP_map map = map_of(c.sites);
    EXPECT_EQ(SITEMAP_bit_count(&map), c.n);
  }
}

// The path depends only on the name and the process, so successive cases write to the same file.
// Each case has to be done with it before the next one starts.
std::string write_temp(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The stream stands at its end after the routine has logged to it, hence the rewind, which also
// allows the change from writing to reading. The character is held in an int so that EOF differs
// from every byte.
std::string read_all(FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

struct ImportCase {
  const char* name;
  const char* text;
  int result;
  std::vector<Site> expected;  // the map afterwards (starting from the project's A = 0, B = 1)
  const char* logged;          // a part of the log, or "" for an empty log
};

TEST_F(SiteMap, ImportList) {
  const ImportCase cases[] = {
      {"known and new sites", "'A' 0\n'New' 1\n", 1, {{"A", 0, 0}, {"B", 1, -1}, {"New", -1, 1}}, ""},
      {"trailing blanks of a name are cut", "'A   ' 3\n", 1, {{"A", 0, 3}, {"B", 1, -1}}, ""},
      {"blank lines pass", "\n'A' 0\n\n'B' 1\n", 1, {{"A", 0, 0}, {"B", 1, 1}}, ""},
      {"empty file", "", 1, {{"A", 0, -1}, {"B", 1, -1}}, ""},
      {"missing number", "'A' 0\n'C'\n", 0, {{"A", 0, 0}, {"B", 1, -1}}, ":2: 'C'"},
      {"mistyped number", "'A' x\n", 0, {{"A", 0, -1}, {"B", 1, -1}}, ":1: 'A' x"},
      {"name not a string", "A 0\n", 0, {{"A", 0, -1}, {"B", 1, -1}}, ":1: A 0"},
      {"negative number", "'C' -1\n", 0, {{"A", 0, -1}, {"B", 1, -1}}, ":1: 'C' -1"},
      {"number beyond thirty bits", "'C' 1073741824\n", 0, {{"A", 0, -1}, {"B", 1, -1}}, ":1:"},
      {"the largest number",
       "'C' 1073741823\n",
       1,
       {{"A", 0, -1}, {"B", 1, -1}, {"C", -1, (1 << 30) - 1}},
       ""},
      {"a new site under the number of another dump site",
       "'A' 0\n'C' 0\n",
       0,
       {{"A", 0, 0}, {"B", 1, -1}},
       ":2: 'C' 0"},
      {"one site under two numbers", "'C' 4\n'C' 5\n", 0, {{"A", 0, -1}, {"B", 1, -1}, {"C", -1, 4}}, ":2:"},
      {"one site twice under its number",
       "'C' 4\n'C' 4\n",
       1,
       {{"A", 0, -1}, {"B", 1, -1}, {"C", -1, 4}},
       ""},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp("import", c.text);
    SITEMAP_map map = map_of({{"A", 0, -1}, {"B", 1, -1}});
    FILE* log = std::tmpfile();
    EXPECT_EQ(SITEMAP_read_import_list(path.c_str(), &map, log), c.result);
    // Both sides become lists of strings, so one comparison covers order, count and both numbers,
    // and a failure prints readable entries.
    std::vector<std::string> got, want;
    for (const site_map_entry* e = map.first; e; e = e->next)
      got.push_back(std::string(e->name) + " " + std::to_string(e->project_number) + " " +
                    std::to_string(e->dump_number));
    for (const Site& s : c.expected)
      want.push_back(std::string(s.name) + " " + std::to_string(s.project) + " " + std::to_string(s.dump));
    EXPECT_EQ(got, want);
    std::string logged = read_all(log);
    if (*c.logged) {
      // The path is put in front of the expected part, so the match covers the start of the log
      // line, path and line number together.
      EXPECT_NE(logged.find(path + c.logged), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    std::fclose(log);
    std::filesystem::remove(path);
  }
  // A file that is not there is logged with its path; no stream, no log.
  SITEMAP_map map;
  FILE* log = std::tmpfile();
  EXPECT_EQ(SITEMAP_read_import_list("/nonexistent/import", &map, log), 0);
  EXPECT_NE(read_all(log).find("/nonexistent/import"), std::string::npos);
  std::fclose(log);
  // A null log is allowed: the result is still 0, and nothing is written.
  EXPECT_EQ(SITEMAP_read_import_list("/nonexistent/import", &map, nullptr), 0);
  EXPECT_EQ(map.first, nullptr);
}

struct FileListCase {
  const char* name;
  const char* text;
  int result;
  int entries;
  int faulty_line;
};

TEST_F(SiteMap, FileListLines) {
  // Serves as a case below and again after the loop, where each of its eleven fields is checked.
  const char* good =
      "11 1073741825 drawing PID_200_001 1110 'es-eng02' 1111 '/p/pid/' 1112 'a.pid' 'a.pid'\n";
  // The entry count on failure is the number of good lines before the fault: when the second line
  // lacks its name, one entry remains and the faulty line is 2. The attribute number 70000 is
  // above 32767, the most an int16_t holds.
  const FileListCase cases[] = {
      {"empty file", "", 1, 0, 0},
      {"one line", good, 1, 1, 0},
      {"two lines without a final line break",
       "11 1 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n12 2 equipment E1 1110 'n' 1111 'p' 1112 'f' 'v'", 1,
       2, 0},
      {"a line lacking the value", "11 1 drawing D1 1110 'n' 1111 'p' 1112 'f'\n", 0, 0, 1},
      {"second line lacks its name", "11 1 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n11 2 drawing\n", 0, 1,
       2},
      {"mistyped unique number", "11 x drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"attribute number beyond 16 bits", "11 1 drawing D1 70000 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"text where a name belongs", "11 1 'drawing' D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
  };
  for (const FileListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp("files.lst", c.text);
    FILE* stream = std::fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    char line[1024];
    file_list_entry* list = nullptr;
    // Starts at 0, which is also what the accepted cases expect to find afterwards.
    int faulty = 0;
    EXPECT_EQ(FILELIST_read(stream, line, sizeof line, &list, &faulty), c.result);
    int count = 0;
    for (const file_list_entry* e = list; e; e = e->next) ++count;
    EXPECT_EQ(count, c.entries);
    EXPECT_EQ(faulty, c.faulty_line);
    std::fclose(stream);
    std::filesystem::remove(path);
  }
  // The fields of a line, in order.
  std::string path = write_temp("files.lst", good);
  FILE* stream = std::fopen(path.c_str(), "r");
  char line[1024];
  file_list_entry* list = nullptr;
  // Leaves out the last argument, so the read also runs with a null faulty_line.
  ASSERT_EQ(FILELIST_read(stream, line, sizeof line, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->entity, 11);
  // 1073741825 is 2^30 + 1, a number with a site bit set. It comes back unchanged, since reading
  // the list applies no site map.
  EXPECT_EQ(list->unique_no, 1073741825);
  EXPECT_STREQ(list->first_name, "drawing");
  EXPECT_STREQ(list->second_name, "PID_200_001");
  EXPECT_EQ(list->first_attribute, 1110);
  EXPECT_STREQ(list->first_text, "es-eng02");
  EXPECT_EQ(list->second_attribute, 1111);
  EXPECT_STREQ(list->second_text, "/p/pid/");
  EXPECT_EQ(list->third_attribute, 1112);
  EXPECT_STREQ(list->third_text, "a.pid");
  EXPECT_STREQ(list->third_value, "a.pid");
  std::fclose(stream);
  std::filesystem::remove(path);
}

// The expected hashes are the remainder of the unique number by 399 plus the remainder of the
// entity by 100, without the sign. Entity 150 with 400 gives 50 + 1 = 51, entity 11 with
// 1073741825 gives 11 + 107 = 118, and -5 with -3 gives 8.
TEST(RowRegistry, HashAndSpecOrder) {
  struct Case {
    int16_t entity;
    int32_t unique_no;
    int hash;
  } cases[] = {
      {88, 1, 89},    {88, 399, 88}, {11, 1073741825, 1073741825 % 399 + 11},
      {150, 400, 51}, {-5, -3, 8},   {-5, 7, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ENTQUERY_row_hash(c.entity, c.unique_no), c.hash) << c.entity << " " << c.unique_no;

  // Entity, task and type go through the field setter, the way that cuts long names. The further
  // text is assigned directly, so the spec holds the caller's pointer; the literals used here
  // outlive it.
  auto spec = [](int16_t entity, const char* task, const char* type, const char* extra) {
    ENTQUERY_spec s{};
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_ENTITY, &entity);
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_TASK, task);
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_TYPE, type);
    s.extra = extra;
    return s;
  };
  // Ascending: entity, task, the further text (none first), schema type.
  const ENTQUERY_spec ordered[] = {
      spec(11, "PFD", "T", nullptr), spec(11, "PID", "M", nullptr), spec(11, "PID", "T", nullptr),
      spec(11, "PID", "A", "a"),     spec(11, "PID", "A", "\xc3"),  spec(12, "PFD", "T", nullptr),
  };
  // Takes every pair in both directions, so the sign has to turn when the arguments are swapped
  // and a spec has to equal itself. In the list, type "A" with a further text follows type "T"
  // without one, which shows that the text outranks the type. The byte 0xc3 must sort after "a",
  // which fails if characters are compared as signed.
  for (size_t i = 0; i < std::size(ordered); ++i)
    for (size_t j = 0; j < std::size(ordered); ++j) {
      int c = ENTQUERY_compare_specs(&ordered[i], &ordered[j]);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
    }
  // Both names are one or more characters too long: the task keeps six characters and the schema
  // type four.
  ENTQUERY_spec cut = spec(1, "toolongtask", "TYPES", nullptr);
  EXPECT_STREQ(cut.task, "toolon");
  EXPECT_STREQ(cut.schema_type, "TYPE");
}

}  // namespace
