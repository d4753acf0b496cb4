// rdbgen: the trees it writes pass rdbcheck and the real load (every code
// list included) with the sizes asked for, the same sizes and seed give the
// same bytes, and bad requests change nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/relations.h"
#include "tools/rdbgen/rdbgen_testing.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace fs = std::filesystem;

namespace {

// Runs the generator as a program on a fresh temporary folder for each test and examines what it
// leaves there. The trees are judged twice: by rdbcheck in a process of its own, and by loading
// them into this process, whose ENTDAT, RDBATT and RELATIONS tables are then compared with the
// sizes asked for. The load therefore has to come before any of those lookups. The remaining tests
// compare whole trees file by file, or look for traces of a refused request.
class RdbGen : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/rdbgen-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { fs::remove_all(work_); }

  // rdbgen with the arguments into FOLDER; the exit status.
  int generate(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv{RDBGEN_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(folder);
    // The captured output stays in output_, where the tests take it from to explain a failed
    // assertion.
    return RDBGEN_run_capturing(argv, output_);
  }

  std::string work_;
  std::string output_;
};

TEST_F(RdbGen, TreesOfEverySizePassTheCheckerAndTheLoad) {
  struct Case {
    const char* name;
    int attributes, entities, entity_attributes, relationships, correlations, code_lists, codes;
  };
  // The first row takes the lowest accepted number of attributes, entities and codes; the second
  // has the most attributes per entity, 254; the third has the most entities, relationships,
  // correlations and code lists.
  const Case cases[] = {
      {"smallest", 131, 1, 1, 0, 0, 0, 1},
      {"full entity lists", 600, 30, 254, 60, 90, 12, 25},
      {"upper bounds of the numbered tables", 2000, 999, 8, 1999, 4999, 400, 3},
      {"small, as a fuzz seed", 200, 12, 20, 25, 40, 5, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case names its folder, which works because c is a reference into the array.
    // The cases need separate folders, since the generator wants an absent or empty one.
    const std::string folder = work_ + "/" + std::to_string(&c - cases);
    ASSERT_EQ(
        generate({"--attributes", std::to_string(c.attributes), "--entities", std::to_string(c.entities),
                  "--entity-attributes", std::to_string(c.entity_attributes), "--relationships",
                  std::to_string(c.relationships), "--correlations", std::to_string(c.correlations),
                  "--code-lists", std::to_string(c.code_lists), "--codes", std::to_string(c.codes)},
                 folder),
        0)
        << output_;
    std::string report;
    ASSERT_EQ(RDBGEN_run_capturing({RDBCHECK_PROGRAM, folder}, report), 0) << report;

    std::vector<std::string> faults;
    ASSERT_EQ(RDBGEN_load_tree(folder + "/", faults), 1) << RDBGEN_joined(faults);
    EXPECT_EQ(RDBATT_registered_count(), c.attributes);
    EXPECT_EQ(ENTDAT_entity_count(), c.entities);
    EXPECT_EQ(RELATIONS_count(), c.relationships);
    // The entity count serves as an entity number here, so the lookup needs an entity that bears
    // that number.
    EXPECT_EQ(ENTDAT_get_entity_by_no(c.entities)->row_descriptor->used, c.entity_attributes);
    std::vector<int> failed;
    const int lists = RDBGEN_read_code_lists(failed, faults);
    EXPECT_TRUE(failed.empty()) << RDBGEN_joined(faults);
    // Fewer lists than asked for are accepted, but not none: with 12 requested, 1 to 12 pass and 0
    // fails.
    EXPECT_EQ(lists > 0, c.code_lists > 0);
    EXPECT_LE(lists, c.code_lists);
    EXPECT_TRUE(faults.empty()) << RDBGEN_joined(faults);
  }
}

// The dump of a tree: its import names the three sites, its blocks list each
// table's row-template columns with their types and lengths, the rows add up
// to the number asked for with unique numbers of every site and no repeat,
// and rdbcheck accepts it.
TEST_F(RdbGen, DumpsAreValidAgainstTheirOwnEntities) {
  const std::string folder = work_ + "/dump";
  // 1003 rows divide evenly neither over 7 tables (143 each, 2 left) nor over 3 sites (334 each, 1
  // left), so a lost remainder would show in the total.
  ASSERT_EQ(generate({"--attributes", "400", "--entities", "40", "--entity-attributes", "12",
                      "--relationships", "30", "--correlations", "40", "--code-lists", "4", "--codes", "5",
                      "--dump-tables", "7", "--dump-rows", "1003"},
                     folder),
            0)
      << output_;
  std::string report;
  ASSERT_EQ(RDBGEN_run_capturing({RDBCHECK_PROGRAM, folder}, report), 0) << report;
  std::vector<std::string> faults;
  ASSERT_EQ(RDBGEN_load_tree(folder + "/", faults), 1) << RDBGEN_joined(faults);

  const std::string dir = folder + "/archret/" + RDBGEN_DUMP_TASK;
  std::ifstream import(dir + "/import");
  std::vector<std::string> sites;
  for (std::string line; std::getline(import, line);) sites.push_back(line);
  EXPECT_EQ(sites, (std::vector<std::string>{"'Generated site 0' 0", "'Generated site 1' 1",
                                             "'Generated site 2' 2"}));

  std::ifstream dump(dir + "/schema.dmp");
  int blocks = 0, rows = 0;
  std::set<long long> uniques;
  std::set<int> site_numbers;
  // Each turn starts on a header line, because the row loop below leaves the stream just after the
  // end line of the block.
  for (std::string line; std::getline(dump, line);) {
    std::istringstream header(line);
    std::string word, table;
    int entity = 0, columns = 0;
    ASSERT_TRUE(header >> word >> entity >> table >> columns && word == "TABLE") << line;
    ++blocks;
    const entity_slot* slot = ENTDAT_get_entity_by_no(entity);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(ENTDAT_has_class(slot, RDBGEN_DUMP_TASK)) << entity;
    EXPECT_EQ(table, slot->name);
    ASSERT_EQ(columns, slot->row_descriptor->used);
    for (int i = 0; i < columns; ++i) {
      ASSERT_TRUE(std::getline(dump, line));
      std::istringstream column(line);
      int number = 0, type = 0, length = 0;
      std::string name;
      column >> number >> name >> type >> length;
      const QDLsqlvar& entry = slot->row_descriptor->entries[i];
      // strnlen stops at QDL_NAME_MAX, so a name that fills its field without a terminating null
      // is still read within bounds.
      EXPECT_EQ(name, std::string(entry.name, strnlen(entry.name, QDL_NAME_MAX))) << line;
      EXPECT_EQ(type, entry.type) << line;
      EXPECT_EQ(length, entry.length) << line;
    }
    for (;;) {
      ASSERT_TRUE(std::getline(dump, line));
      if (line == "***END TABLE***") break;
      // The first value of a row is its unique number. The set spans all blocks, so a number
      // repeated in another table fails as well.
      const long long u = std::stoll(line);
      EXPECT_TRUE(uniques.insert(u).second) << u;
      // The site is held in two bits in swapped order: bit 30 is its low bit and bit 29 its high
      // bit. So 1073741829 (2^30 + 5) belongs to site 1 and 536870917 (2^29 + 5) to site 2.
      site_numbers.insert(static_cast<int>(((u >> 30) & 1) | (((u >> 29) & 1) << 1)));
      // Starts at 1 because the unique number has already been taken from the row.
      for (int i = 1; i < columns; ++i) ASSERT_TRUE(std::getline(dump, line));
      ++rows;
    }
  }
  EXPECT_EQ(blocks, 7);
  EXPECT_EQ(rows, 1003);
  EXPECT_EQ(site_numbers, (std::set<int>{0, 1, 2}));
}

TEST_F(RdbGen, SameSizesAndSeedGiveTheSameBytes) {
  const std::vector<std::string> sizes{"--attributes", "300", "--entities", "20", "--code-lists", "4"};
  std::vector<std::string> other_seed = sizes;
  other_seed.insert(other_seed.end(), {"--seed", "2"});
  ASSERT_EQ(generate(sizes, work_ + "/a"), 0) << output_;
  ASSERT_EQ(generate(sizes, work_ + "/b"), 0) << output_;
  ASSERT_EQ(generate(other_seed, work_ + "/c"), 0) << output_;
  const auto a = RDBGEN_files_of(work_ + "/a");
  // Guards the comparisons below: two empty listings would be equal too.
  EXPECT_GT(a.size(), 25u);
  EXPECT_EQ(a, RDBGEN_files_of(work_ + "/b"));
  EXPECT_NE(a, RDBGEN_files_of(work_ + "/c"));
}

TEST_F(RdbGen, BadRequestsAreRefusedAndWriteNothing) {
  fs::create_directories(work_ + "/busy");
  // This file makes the folder non-empty, which is what the last case is refused for.
  std::ofstream(work_ + "/busy/keep") << "kept\n";
  struct Case {
    std::vector<std::string> arguments;
    const char* folder;  // under the work folder; null: no folder argument
    int status;
  };
  // Several rows lie one past a limit, such as 1000 entities or 130 attributes. Others have values
  // that are acceptable alone and refused together, such as 201 attributes per entity with only
  // 200 in all. Status 2 stands for a bad request, 1 for a folder that cannot be used.
  const Case cases[] = {
      {{}, nullptr, 2},
      {{"--colour", "7"}, "new", 2},
      {{"--entities"}, nullptr, 2},
      {{"--entities", "12x"}, "new", 2},
      {{"--entities", "1000"}, "new", 2},
      {{"--attributes", "130"}, "new", 2},
      {{"--code-lists", "401"}, "new", 2},
      {{"--entity-attributes", "255"}, "new", 2},
      {{"--attributes", "200", "--entity-attributes", "201"}, "new", 2},
      {{"--relationships", "2000"}, "new", 2},
      {{"--correlations", "5000"}, "new", 2},
      {{"--dump-rows", "10"}, "new", 2},
      {{"--entities", "9", "--dump-tables", "3"}, "new", 2},
      {{"--dump-tables", "2", "--dump-rows", "10000001"}, "new", 2},
      {{}, "busy", 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += a + " ";
    SCOPED_TRACE(trace + (c.folder ? c.folder : "(no folder)"));
    std::vector<std::string> argv{RDBGEN_PROGRAM};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    if (c.folder) argv.push_back(work_ + "/" + c.folder);
    EXPECT_EQ(RDBGEN_run_capturing(argv, output_), c.status) << output_;
    EXPECT_NE(output_.find("rdbgen"), std::string::npos) << "no message";
    // Checked within the loop, so that the trace names the request that left a folder behind.
    EXPECT_FALSE(fs::exists(work_ + "/new"));
  }
  EXPECT_EQ(RDBGEN_files_of(work_ + "/busy").size(), 1u);
}

}  // namespace
