// The schema dump load over the real client with the reference data of the
// standard set's base task, into tables the test creates.  Built twice: on a
// fresh database of the PostgreSQL test server (suite DumpPostgresql) and on
// a private SQLite folder (suite DumpSqlite).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/backend_fixture.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/rules/sitemap.h"
#include "projmk/rules/test/rules_env.h"
#include "projmk/rules/test/rules_fixture.h"
#include "projmk/seeding/dump.h"
#include "projmk/util/calloc.h"
#include "tests/support/shell_standin.h"

namespace {

#define DumpBackend DBTEST_SUITE(Dump)

constexpr int64_t BIT30 = int64_t{1} << 30, BIT29 = int64_t{1} << 29;

std::string message(int number, const std::vector<std::string>& args) {
  char text[1024] = "";
  switch (args.size()) {
    case 1:
      HVMSG_get_text(text, sizeof text, number, "%s", args[0].c_str());
      break;
    case 2:
      HVMSG_get_text(text, sizeof text, number, "%s%s", args[0].c_str(), args[1].c_str());
      break;
    case 3:
      HVMSG_get_text(text, sizeof text, number, "%s%s%s", args[0].c_str(), args[1].c_str(), args[2].c_str());
      break;
    case 4:
      HVMSG_get_text(text, sizeof text, number, "%s%s%s%s", args[0].c_str(), args[1].c_str(), args[2].c_str(),
                     args[3].c_str());
      break;
  }
  return text;
}

class DumpBackend : public RULESTEST_backend_test<DumpBackend> {
 public:
  static constexpr const char* database = "dump";
  static std::string set_up() {
    setenv("TMP", DBTEST_temp_folder().c_str(), 1);
    return set_up_refdata();
  }

 protected:
  // A fresh project with a PID schema holding the tables of `entities`, and
  // catalogue rows for them.
  std::string project(const std::vector<int>& entities) {
    static int counter = 0;
    number_ = "d" + std::to_string(++counter);
    EXPECT_EQ(RULESTEST_make_project(number_, "Home office", "PID"), "");
    RULESTEST_set_project(number_);
    pid_ = "tl_" + number_ + "_PID";
    for (int e : entities) {
      EXPECT_EQ(RULESTEST_create_entity_table(pid_, e), "") << e;
      run("tl_" + number_, "insert into mscatalog values (" + std::to_string(e) + ", 1, '" +
                               ENTDAT_get_entity_by_no(e)->name + "', " + std::to_string(e) + ", " +
                               std::to_string(e) + ")");
    }
    return pid_;
  }

  // A dump folder of its own with the three files.
  std::string folder(const std::string& import, const std::string& files, const std::string& dump) {
    static int counter = 0;
    std::string path = DBTEST_temp_folder() + "/dump" + std::to_string(++counter);
    std::filesystem::create_directories(path);
    if (!import.empty()) std::ofstream(path + "/import") << import;
    std::ofstream(path + "/files.lst") << files;
    std::ofstream(path + "/schema.dmp") << dump;
    return path;
  }

  int load(const std::string& source, std::string* reason = nullptr) {
    char text[2048] = "";
    int result = DUMP_load_folder("PID", "T", source.c_str(), "target-node", "/projects/new/archret/PID",
                                  text, sizeof text);
    if (reason) *reason = text;
    return result;
  }

  static std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(DBTEST_read_file(DBTEST_temp_folder() + "/" + DUMP_LOG_NAME));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool logged(const std::string& line) {
    std::vector<std::string> lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string number_, pid_;
};

// The drawing block of a dump: (unique number, dwg_no) rows over two columns.
std::string drawing_block(const std::vector<std::pair<int64_t, std::string>>& drawings) {
  std::string block = "TABLE 11 drawing 2\n1 system_unique_no 4 4\n2 dwg_no 1 30\n";
  for (const auto& [u, no] : drawings) block += std::to_string(u) + "\n'" + no + "'\n";
  return block + "***END TABLE***\n";
}

TEST_F(DumpBackend, RowsLoadRenumberedWithTheirKeysAndFiles) {
  const std::string pid = project({11, 12});
  run("tl_" + number_, "update mscatalog set nextoccno = 10 where entity_no = 11");
  run("tl_" + number_, "update mscatalog set nextoccno = 50 where entity_no = 12");
  // Dump site 0 is the project's own site; dump site 3 is new (project site
  // 1); n = 2, so site 3 is bits 30 and 29 and the limit is 2^29 - 1.
  const std::string import = "'Home office' 0\n'Essen' 3\n";
  const int64_t essen = BIT30 + BIT29;
  const std::string dump =
      drawing_block({{5, "PID-1"}, {41, "PID-2"}, {essen + 7, "PID-3"}}) +
      // an entity the reference data lacks, then one whose table is not there
      "TABLE 555 ghost 1\n1 system_unique_no 4 4\n9\n***END TABLE***\n"
      "TABLE 13 nozzle 1\n1 system_unique_no 4 4\n9\n***END TABLE***\n"
      // equipment whose drawing reference is a key column; a mistyped, a
      // mis-sized and an unknown column
      "TABLE 12 equipment 5\n1 system_unique_no 4 4\n2 dwg_unique_ref 4 4\n3 eqp_tag 1 40\n"
      "4 eqp_type 1 4\n5 no_such_column 1 3\n" +
      std::to_string(essen + 20) + "\n" + std::to_string(essen + 7) + "\n'P-101 A'\n'pump'\n'x'\n" +
      "21\n41\n'P-102'\n'tank'\n'y'\n"
      // a text longer than eqp_tag (20) with a two-byte character across the cut
      "22\n0\n'T-12345678901234567\xc3\xa9'\n'x'\n'z'\n***END TABLE***\n";
  const std::string files =
      "11 41 drawing PID_2 1110 'hh-eng01' 1111 '/old/' 1112 'PID-2.pid' 'PID-2.pid'\n"
      "11 " +
      std::to_string(essen + 7) +
      " drawing PID_3 1110 'es-eng02' 1111 '/old/' 1112 'PID-3.pid' 'PID-3.pid'\n";
  const std::string source = folder(import, files, dump);
  static std::vector<std::string> progress;
  progress.clear();
  DUMP_set_progress_routine([](const char* text) { progress.push_back(text); });
  std::string reason;
  ASSERT_EQ(load(source, &reason), 1) << reason;
  DUMP_set_progress_routine(nullptr);
  // Each loaded block says so at its start: the table, i of the dump's n blocks, the rows so far.
  EXPECT_EQ(progress, (std::vector<std::string>{message(DUMP_MSG_PROGRESS, {"drawing", "1", "4", "0"}),
                                                message(DUMP_MSG_PROGRESS, {"equipment", "4", "4", "3"})}));

  const int64_t site1 = BIT30;  // project site 1 with two site bits
  EXPECT_EQ(
      rows(pid,
           "select system_unique_no, dwg_no, file_node, file_path, file_name from drawing order by dwg_no"),
      (Rows{{"5", "PID-1", "", "", ""},
            {"41", "PID-2", "target-node", "/projects/new/archret/PID", "PID-2.pid"},
            {std::to_string(site1 + 7), "PID-3", "target-node", "/projects/new/archret/PID", "PID-3.pid"}}));
  EXPECT_EQ(rows(pid, "select system_unique_no, dwg_unique_ref, eqp_tag from equipment order by eqp_tag"),
            (Rows{{std::to_string(site1 + 20), std::to_string(site1 + 7), "P-101 A"},
                  {"21", "41", "P-102"},
                  {"22", "0", "T-12345678901234567"}}));
  // The mistyped column went in as the template's default.
  EXPECT_EQ(rows(pid, "select count(*) from equipment where eqp_type = 0"), (Rows{{"3"}}));
  EXPECT_EQ(
      rows("tl_" + number_, "select description_txt, sequence_no from site_project order by sequence_no"),
      (Rows{{"Home office", "0"}, {"Essen", "1"}}));
  // nextoccno: raised past 41 for the drawings, left at 50 for equipment.
  EXPECT_EQ(rows("tl_" + number_,
                 "select entity_no, nextoccno from mscatalog where entity_no in (11, 12) order by "
                 "entity_no"),
            (Rows{{"11", "42"}, {"12", "50"}}));

  for (const std::string& line : {
           message(DUMP_MSG_NOT_LOADABLE, {"555"}),
           message(DUMP_MSG_NOT_LOADABLE, {"13"}),
           message(173709904, {"eqp_type", "5", "1"}),
           message(173709912, {"eqp_tag", "20", "40"}),
           message(173709920, {"no_such_column", "equipment"}),
           message(DUMP_MSG_BLOCK_LOADED, {"drawing", "3"}),
           message(DUMP_MSG_BLOCK_LOADED, {"equipment", "3"}),
           message(DUMP_MSG_NEXTOCCNO, {"11", "42"}),
           message(DUMP_MSG_SITE, {"Essen", "3", "1"}),
           message(DUMP_MSG_DONE, {"2", "6"}),
       })
    EXPECT_TRUE(logged(line)) << line << "\n" << DBTEST_read_file(DBTEST_temp_folder() + "/" + DUMP_LOG_NAME);

  // A second load empties the tables first: one copy, and no new site.
  ASSERT_EQ(load(source, &reason), 1) << reason;
  EXPECT_EQ(rows(pid, "select count(*) from drawing"), (Rows{{"3"}}));
  EXPECT_EQ(rows(pid, "select count(*) from equipment"), (Rows{{"3"}}));
  EXPECT_EQ(rows("tl_" + number_, "select count(*) from site_project"), (Rows{{"2"}}));
  // The log is replaced by each load, a regular file of mode 0600.
  struct stat st;
  ASSERT_EQ(stat((DBTEST_temp_folder() + "/" + DUMP_LOG_NAME).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), message(DUMP_MSG_DONE, {"2", "6"})), 1);
}

TEST_F(DumpBackend, ARefusedRowRollsItsBlockBackAndEndsTheLoad) {
  const std::string pid = project({11, 12});
  run(pid, "create unique index ndx12_0 on equipment (system_unique_no)");
  const std::string dump = drawing_block({{1, "A"}, {2, "B"}}) +
                           "TABLE 12 equipment 2\n1 system_unique_no 4 4\n2 eqp_tag 1 20\n"
                           "7\n'first'\n8\n'second'\n7\n'twice'\n9\n'after'\n***END TABLE***\n" +
                           drawing_block({{3, "never"}});
  std::string reason;
  EXPECT_EQ(load(folder("'Home office' 0\n", "", dump), &reason), 0);
  EXPECT_NE(reason.find("schema.dmp"), std::string::npos) << reason;
  EXPECT_EQ(rows(pid, "select system_unique_no from drawing order by system_unique_no"),
            (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(rows(pid, "select count(*) from equipment"), (Rows{{"0"}}));
  // The log names the block, the refused row (its place in the block and its
  // unique number) and the database's text: SQLite refuses the row as it is
  // inserted; PostgreSQL, whose client sends the block's rows in bulk, when
  // they are sent, with the row's place and first value in its text.
  std::vector<std::string> lines = log_lines();
  const std::string said = message(DUMP_MSG_DATABASE_SAID, {""});
  auto said_line =
      std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(said, 0) == 0; });
  ASSERT_NE(said_line, lines.end()) << DBTEST_read_file(DBTEST_temp_folder() + "/" + DUMP_LOG_NAME);
  if (DBTEST_on_postgresql) {
    EXPECT_TRUE(logged(message(DUMP_MSG_BLOCK_REFUSED, {"2", "equipment"})))
        << ::testing::PrintToString(lines);
    EXPECT_NE(said_line->find("row 3 of the batch"), std::string::npos) << *said_line;
    EXPECT_NE(said_line->find("\"7\""), std::string::npos) << *said_line;
  } else {
    EXPECT_TRUE(logged(message(DUMP_MSG_ROW_REFUSED, {"2", "equipment", "3", "7"})))
        << ::testing::PrintToString(lines);
    EXPECT_GT(said_line->size(), said.size() + 5) << *said_line;
  }
  // The failed block left no transaction open: autocommit is on again.
  run(pid, "insert into equipment (system_unique_no) values (100)");
  QDLXterminate();
  const char* text = nullptr;
  ASSERT_EQ(SQLEXEC_execute_immediate_raw("set transaction autocommit on", &text), 1);
  EXPECT_EQ(rows(pid, "select count(*) from equipment"), (Rows{{"1"}}));
  // The error form is the loader's caller's business: none was shown here.
  EXPECT_TRUE(SHELLSTANDIN_last("errform_fatal").empty());
}

struct FaultCase {
  const char* name;
  std::string dump;
  int result;
  int drawings;  // rows of drawing afterwards
};

TEST_F(DumpBackend, MalformedDumpsFailCleanly) {
  const std::string good = drawing_block({{1, "A"}});
  const FaultCase cases[] = {
      {"ends inside a block", good + "TABLE 11 drawing 2\n1 system_unique_no 4 4\n2 dwg_no 1 30\n2\n'B'\n", 0,
       1},
      {"ends inside a row", good + "TABLE 11 drawing 2\n1 system_unique_no 4 4\n2 dwg_no 1 30\n2\n", 0, 1},
      {"ends inside the column lines", good + "TABLE 11 drawing 2\n1 system_unique_no 4 4\n", 0, 1},
      {"header without its entity", good + "TABLE\n", 0, 1},
      {"header without the column count", good + "TABLE 11 drawing\n", 0, 1},
      {"something else where a header belongs", good + "garbage line\n", 0, 1},
      {"a skipped block cut at the end", good + "TABLE 555 ghost 1\n1 system_unique_no 4 4\n9\n", 1, 1},
      {"an empty dump", "", 1, 0},
      {"a block without rows", "TABLE 11 drawing 1\n1 system_unique_no 4 4\n***END TABLE***\n", 1, 0},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pid = project({11});
    EXPECT_EQ(load(folder("'Home office' 0\n", "", c.dump)), c.result);
    EXPECT_EQ(rows(pid, "select count(*) from drawing"), (Rows{{std::to_string(c.drawings)}}));
    CALLOC_reset_to_start();
  }
}

TEST_F(DumpBackend, FaultyFilesEndTheLoadWithTheirMessage) {
  const std::string pid = project({11});
  std::string reason;
  // A file list line that lacks its value: the file and the line.
  std::string source =
      folder("'Home office' 0\n", "11 1 drawing D 1110 'n' 1111 'p' 1112 'f' 'v'\n11 2 drawing\n",
             drawing_block({{1, "A"}}));
  EXPECT_EQ(load(source, &reason), 0);
  EXPECT_EQ(reason, message(DUMP_MSG_CANNOT_READ, {source + "/files.lst:2"}));
  // A file list naming a row the dump does not hold.
  source = folder("'Home office' 0\n", "11 77 drawing D 1110 'n' 1111 'p' 1112 'f' 'v'\n",
                  drawing_block({{1, "A"}}));
  EXPECT_EQ(load(source, &reason), 0);
  EXPECT_EQ(reason, message(DUMP_MSG_FILES_FAILED, {source + "/files.lst"}));
  EXPECT_TRUE(logged(message(SITEMAP_MSG_NO_ROW, {"77", "drawing"})));
  // No schema.dmp.
  source = folder("'Home office' 0\n", "", "");
  std::filesystem::remove(source + "/schema.dmp");
  EXPECT_EQ(load(source, &reason), 0);
  EXPECT_EQ(reason, message(DUMP_MSG_CANNOT_OPEN, {source + "/schema.dmp"}));
  // A FIFO where the dump belongs is not opened (it would hang the load).
  ASSERT_EQ(mkfifo((source + "/schema.dmp").c_str(), 0600), 0);
  EXPECT_EQ(load(source, &reason), 0);
  EXPECT_EQ(reason, message(DUMP_MSG_CANNOT_OPEN, {source + "/schema.dmp"}));
  // A link planted as the log is not written through: the load goes on without its log.
  const std::string log = DBTEST_temp_folder() + "/" + DUMP_LOG_NAME;
  const std::string victim = DBTEST_temp_folder() + "/victim";
  std::ofstream(victim) << "keep\n";
  std::filesystem::remove(log);
  std::filesystem::create_symlink(victim, log);
  EXPECT_EQ(load(folder("'Home office' 0\n", "", drawing_block({{1, "A"}}))), 1);
  EXPECT_EQ(DBTEST_read_file(victim), "keep\n");
  std::filesystem::remove(log);
  // A task without a dump folder loads nothing and succeeds.
  EXPECT_EQ(DUMP_load_task("n", "/p/", "XYZ", pid.c_str()), 1);
}

TEST_F(DumpBackend, AMissingImportEndsTheRun) {
  // The child starts the program afresh: it shares no connection with this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  project({11});
  const std::string source = folder("", "", drawing_block({{1, "A"}}));
  EXPECT_EXIT(load(source), ::testing::ExitedWithCode(1), "STARTUP_exit 1");
}

// The shipped dump of DIN_English's P&ID task into freshly made tables: every
// row once, with the unique numbers of its two sites (both new to the
// project) renumbered, and the file list applied.
TEST_F(DumpBackend, TheShippedDumpLoadsEveryRowRenumbered) {
  std::vector<int> entities;
  for (entity_slot* slot : ENTDAT_list_entities_of_class("PID")) entities.push_back(slot->number);
  const std::string pid = project(entities);
  const std::string dump_folder = RDBFILE_database_root() + "archret/PID";
  ASSERT_EQ(DUMP_load_task("target-node", "/projects/new/", "PID", pid.c_str()), 1)
      << SHELLSTANDIN_last("errform");

  // What the dump holds, read here on its own: per table its unique numbers.
  std::map<std::string, std::vector<int64_t>> expected;
  std::ifstream in(dump_folder + "/schema.dmp");
  for (std::string line; std::getline(in, line);) {
    std::istringstream header(line);
    std::string word, table;
    int entity = 0, columns = 0;
    if (!(header >> word >> entity >> table >> columns) || word != "TABLE") continue;
    int unique_column = -1;
    for (int i = 0; i < columns; ++i) {
      std::getline(in, line);
      if (line.find(" system_unique_no ") != std::string::npos) unique_column = i;
    }
    for (;;) {
      std::vector<std::string> values;
      for (int i = 0; i < columns && std::getline(in, line) && line != "***END TABLE***"; ++i)
        values.push_back(line);
      if (static_cast<int>(values.size()) < columns) break;
      int64_t u = std::stoll(values[unique_column]);
      // Dump sites 0 and 1 become project sites 1 and 2 (n = 2).
      int64_t site = (u & BIT30) ? 1 : 0;
      int64_t occurrence = u & (BIT29 - 1);
      expected[table].push_back((site == 0 ? BIT30 : BIT29) + occurrence);
    }
  }
  ASSERT_FALSE(expected.empty());
  size_t total = 0;
  for (auto& [table, numbers] : expected) {
    std::sort(numbers.begin(), numbers.end());
    std::vector<int64_t> loaded;
    for (const auto& row : rows(pid, "select system_unique_no from " + table + " order by system_unique_no"))
      loaded.push_back(std::stoll(row[0]));
    EXPECT_EQ(loaded, numbers) << table;
    total += numbers.size();
  }
  EXPECT_EQ(total, 220u);
  EXPECT_EQ(
      rows("tl_" + number_, "select description_txt, sequence_no from site_project order by sequence_no"),
      (Rows{{"Home office", "0"}, {"North works, Hamburg", "1"}, {"Engineering centre, Essen", "2"}}));
  EXPECT_EQ(rows(pid, "select distinct file_node, file_path from drawing"),
            (Rows{{"target-node", "/projects/new/archret/PID"}}));
}

}  // namespace
