// Scripted runs of the installed projmk that equip a new project completely:
// the base task seeded from a standard set, the P&ID and PFD tasks with their
// schemas, tables, indexes, catalogue rows and the rows of their schema
// dumps, renumbered for the project's sites; and the ways a dump load fails.
// Every run is read back from the database, the dump files and the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/projmk_e2e/e2e_scripts.h"
#include "tests/projmk_e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int64_t BIT30 = int64_t{1} << 30, BIT29 = int64_t{1} << 29;

#define EXPECT_LINES(run, ...) EXPECT_EQ(E2E_missing_line((run).out, {__VA_ARGS__}), "") << (run).out

std::string host() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// What a dump holds, read here on its own: per table the unique numbers of
// its rows as the project must have them, the dump's sites 0 and 1 being the
// project's sites 1 and 2 (two site bits).
std::map<std::string, std::vector<int64_t>> renumbered_rows(const fs::path& dump) {
  std::map<std::string, std::vector<int64_t>> tables;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream header(line);
    std::string word, table;
    int entity = 0, columns = 0;
    if (!(header >> word >> entity >> table >> columns) || word != "TABLE") continue;
    int unique_column = -1;
    for (int i = 0; i < columns && std::getline(in, line); ++i)
      if (line.find(" system_unique_no ") != std::string::npos) unique_column = i;
    std::vector<int64_t>& numbers = tables[table];
    for (;;) {
      std::vector<std::string> values;
      for (int i = 0; i < columns && std::getline(in, line) && line != "***END TABLE***"; ++i)
        values.push_back(line);
      if (static_cast<int>(values.size()) < columns || unique_column < 0) break;
      const int64_t u = std::stoll(values[unique_column]);
      numbers.push_back(((u & BIT30) ? BIT29 : BIT30) + (u & (BIT29 - 1)));
    }
    std::sort(numbers.begin(), numbers.end());
  }
  return tables;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The site texts of a dump's import file, in file order.
std::vector<std::string> dump_sites(const fs::path& import) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(import)) {
    size_t open = line.find('\''), close = line.rfind('\'');
    if (open != std::string::npos && close > open) names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

class E2E_DUMP_SUITE : public E2E_site_test {
 protected:
  E2E_DUMP_SUITE() : E2E_site_test("tlxdump") {}
  fs::path target() const { return data_ / "tlx2d"; }
  fs::path log() { return site().folder() / "tmp" / "loadschema.log"; }

  // A new project P100 with its base task seeded from `set` into target().
  std::string seeded(const std::string& set) {
    return E2E_new_project() + E2E_seed_base(set, target().string()) + "gone proj_applseed\n";
  }
  static std::string create_and_load(const std::string& task, const std::string& schema) {
    return E2E_create_task_schema(task, schema) + E2E_task_command(task, 28);
  }

  // Every row of the task's dump, once, with the renumbered unique numbers;
  // the listed file rows point at the target.
  void expect_dump_loaded(const std::string& task, const std::string& schema) {
    const fs::path folder = target() / "archret" / task;
    const auto expected = renumbered_rows(folder / "schema.dmp");
    ASSERT_FALSE(expected.empty()) << folder;
    std::string error;
    size_t total = 0;
    for (const auto& [table, numbers] : expected) {
      std::vector<int64_t> loaded;
      for (const auto& row : site().rows_in(
               schema, "select system_unique_no from " + table + " order by system_unique_no", &error))
        loaded.push_back(std::stoll(row[0]));
      EXPECT_EQ(loaded, numbers) << task << " " << table << " " << error;
      total += numbers.size();
    }
    EXPECT_GT(total, 100u) << task;
    for (const std::string& line : lines_of(folder / "files.lst")) {
      std::istringstream fields(line);
      int entity = 0;
      int64_t u = 0;
      std::string table;
      fields >> entity >> u >> table;
      const int64_t mine = ((u & BIT30) ? BIT29 : BIT30) + (u & (BIT29 - 1));
      EXPECT_EQ(site().rows_in(schema,
                               "select file_node, file_path from " + table +
                                   " where system_unique_no = " + std::to_string(mine),
                               &error),
                (Rows{{host(), (target() / "archret" / task).string()}}))
          << line << " " << error;
    }
  }

  // A full equipping from a standard set.
  void equip(const std::string& set, const std::string& folder) {
    E2E_run run = site().run(seeded(set) + create_and_load("PID", "p100_pid") +
                             create_and_load("PFD", "p100_pfd") + E2E_close_all);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_LINES(run, "notice proj_app_cmds: Loading table drawing (1 of 7): 0 rows so far ...",
                 "notice proj_app_cmds: The application tables of task PID were created.",
                 "notice proj_app_cmds: The application tables of task PFD were created.");
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    // The copy is the installed set's.
    ASSERT_EQ(lines_of(target() / "archret/PID/schema.dmp"),
              lines_of(site().product() / "rdb" / folder / "tlx2d/rdb/archret/PID/schema.dmp"));
    expect_dump_loaded("PID", "p100_pid");
    expect_dump_loaded("PFD", "p100_pfd");

    // The dump's two sites are new to the project: rows 1 and 2, with
    // unique numbers reserved after the project's own site row.
    std::vector<std::string> sites = dump_sites(target() / "archret/PID/import");
    ASSERT_EQ(sites.size(), 2u);
    std::string error;
    EXPECT_EQ(
        site().rows("P100", "select description_txt, sequence_no from site_project order by sequence_no",
                    &error),
        (Rows{{"Site north", "0"}, {sites[0], "1"}, {sites[1], "2"}}))
        << error;
    // Every loaded unique number carries a site bit, so none is the
    // project's own: nextoccno stays as command 28 set it.
    EXPECT_EQ(
        site().rows("P100",
                    "select count(*) from mscatalog where entity_no between 11 and 27 and nextoccno <> 1",
                    &error),
        (Rows{{"0"}}))
        << error;
    // The log holds every step of the last load.
    const std::vector<std::string> logged = lines_of(log());
    auto has = [&](const std::string& start) {
      return std::any_of(logged.begin(), logged.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has("Loading the schema dump in ")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(has("Site " + sites[0] + ": number 0 in the dump, 1 in the project."));
    EXPECT_TRUE(has("Table pfd_drawing: "));
    EXPECT_TRUE(has("The file list "));
    EXPECT_TRUE(has("The schema dump was loaded: "));
  }
};

TEST_F(E2E_DUMP_SUITE, ANewProjectIsEquippedFromDinEnglish) { equip("DIN_English", "x2d_e"); }

TEST_F(E2E_DUMP_SUITE, ANewProjectIsEquippedFromDinGerman) { equip("DIN_German", "x2d_g"); }

// A refused row (a unique number twice in the equipment block) fails the
// load: the blocks before it stay, the failing block is absent, the log names
// the row; a task without a dump folder loads nothing and succeeds.
TEST_F(E2E_DUMP_SUITE, ARefusedRowFailsTheLoadAndKeepsTheEarlierBlocks) {
  E2E_run run = site().run(seeded("DIN_English") + E2E_close_all);
  ASSERT_EQ(run.status, 0) << run.out;
  const fs::path dump = target() / "archret/PID/schema.dmp";
  std::vector<std::string> lines = lines_of(dump);
  // The first row of the equipment block takes the unique number of its second.
  size_t header = 0;
  while (header < lines.size() && lines[header].rfind("TABLE 12 ", 0) != 0) ++header;
  ASSERT_LT(header, lines.size());
  const int columns = std::stoi(lines[header].substr(lines[header].rfind(' ') + 1));
  const size_t first_row = header + 1 + columns;
  const std::string second_unique = lines[first_row + columns];
  lines[first_row] = second_unique;
  std::ofstream out(dump);
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  fs::remove_all(target() / "archret/PFD");

  run = site().run(E2E_open_project() + create_and_load("PID", "p100_pid") +
                   "wait proj_error\n"
                   "press proj_error 1\n" +
                   create_and_load("PFD", "p100_pfd") + E2E_close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(
      run, "notice proj_app_cmds: Loading the initial contents into schema p100_pid failed.",
      "notice proj_app_cmds: The application tables of task PFD were created.",
      "notice proj_app_cmds: No schema dump was loaded into schema p100_pfd: its new tables are empty.");
  EXPECT_NE(run.out.find("Loading the schema dump " + dump.string() + " failed."), std::string::npos)
      << run.out;
  // One refusal, one notice: a refusal reported at the statement's release or
  // the block's commit (PostgreSQL's bulk send) is not reported twice.
  const std::string failed = "Loading the initial contents into schema p100_pid failed.";
  size_t notices = 0;
  for (size_t at = run.out.find(failed); at != std::string::npos; at = run.out.find(failed, at + 1))
    ++notices;
  EXPECT_EQ(notices, 1u) << run.out;
  std::string error;
  EXPECT_GT(site().rows_in("p100_pid", "select count(*) from drawing", &error), (Rows{{"0"}})) << error;
  EXPECT_EQ(site().rows_in("p100_pid", "select count(*) from equipment", &error), (Rows{{"0"}})) << error;
  EXPECT_EQ(site().rows_in("p100_pfd", "select count(*) from pfd_drawing", &error), (Rows{{"0"}})) << error;
  const std::vector<std::string> logged = lines_of(log());
  // The log names the block and the refused row: as it is inserted on SQLite,
  // when the block's rows are sent in bulk on PostgreSQL (the database's text
  // then names the row's place in the block).
  auto has = [&](const std::string& start) {
    return std::any_of(logged.begin(), logged.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  if (E2E_POSTGRESQL) {
    EXPECT_TRUE(has("Block 2 (table equipment) was refused when its rows were sent"))
        << ::testing::PrintToString(logged);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
      return l.rfind("The database said: ", 0) == 0 && l.find("row 2 of the batch") != std::string::npos;
    })) << ::testing::PrintToString(logged);
  } else {
    EXPECT_TRUE(has("Block 2 (table equipment): row 2, unique number ")) << ::testing::PrintToString(logged);
    EXPECT_TRUE(has("The database said: "));
  }
}

// Without the dump's site list the run ends, with the fatal status, after
// the box that names the file.
TEST_F(E2E_DUMP_SUITE, AMissingImportFileEndsTheRun) {
  E2E_run run = site().run(seeded("DIN_English") + E2E_close_all);
  ASSERT_EQ(run.status, 0) << run.out;
  const fs::path import = target() / "archret/PID/import";
  fs::remove(import);
  run = site().run(E2E_open_project() + create_and_load("PID", "p100_pid"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Cannot read " + import.string() + "."), std::string::npos) << run.out;
}

}  // namespace
