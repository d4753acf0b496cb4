// Builders, dictionary queries, occurrence numbers, the task schema cache and
// table blocks over the real client.  Built twice, like the SQL layer's own
// backend test: on a fresh database of the PostgreSQL test server
// (DBTEST_POSTGRESQL, suite DbaccessPostgresql) and on a private
// SQLite folder (suite DbaccessSqlite).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/rowpos.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/backend_fixture.h"
#include "projmk/db/test/refdata_env.h"
#include "projmk/startup/shell.h"
#include "projmk/util/lex.h"
#include "tests/support/shell_standin.h"

// Handed to posix_spawn below, so that the worker processes start with the environment variables
// of this one.
extern char** environ;

namespace {

// The class name, the template argument of its base and the TEST_F lines have to expand to the
// same suite name, so the macro stands before the first of them.
#define DbaccessBackend DBTEST_SUITE(Dbaccess)

// The number of the running project as the code under test sees it. A test changes projects by
// assigning to it; the next query then asks project_source again, and nothing has to be reopened.
std::string running_project = "p5";
// The pointer is good only until running_project is assigned again. DBDICT_project_schema copies
// the text into its own string at once, so no older pointer is used there.
const char* project_source() { return running_project.c_str(); }

using Rows = std::vector<std::vector<std::string>>;

class DbaccessBackend : public DBTEST_backend_test<DbaccessBackend> {
 public:
  static constexpr const char* database = "dbaccess";
  // Returns an empty string when everything is in place, otherwise the reason as text. The first
  // failing step ends the set-up.
  static std::string set_up() {
    if (!DBTEST_load_refdata()) return "the attribute tree did not load";
    for (const char* file : {"tlx2dgerr.msg", "tlx2dginf.msg"}) {
      std::string messages = std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/messages/" + file;
      // The tests build their expected notices and log lines from these message files, so they
      // must be open before a test runs.
      if (!HVMSG_open_file(messages.c_str(), 1)) return "cannot open " + messages;
    }
    // Installed once for the suite. Later project changes go through running_project, not through
    // another routine.
    DBDICT_set_project_source(project_source);
    // There is deliberately no p9 here: one test needs a project number whose schema does not
    // exist.
    for (const char* project : {"p5", "p6", "p7"}) {
      const char* text = nullptr;
      std::string schema = std::string("create schema tl_") + project;
      if (!SQLEXEC_execute_immediate_raw(schema.c_str(), &text)) return schema + ": " + (text ? text : "");
    }
    // The control tables as the project's set-up creates them; project p7
    // has the older task_schema without schema_type.
    for (const char* project : {"tl_p5", "tl_p6", "tl_p7"}) {
      // Without this column DBDICT_column_exists answers 0 for p7, and DBDICT_task_schema then
      // leaves the type out of its query.
      std::string schema_type = std::string(project) == "tl_p7" ? "" : ", schema_type char (1)";
      for (
          const std::string& statement : std::vector<std::string>{
              "create table mscatalog (entity_no smallint, nextoccno integer, tablename char (32), entitynum "
              "integer, system_unique_no integer)",
              std::string(
                  "create table task_rdb (system_unique_no integer, task_name char(5), task_rdb_node "
                  "char(26),task_rdb_path char(100), seed_share_proj_no char(18), seed_share_flag smallint)"),
              "create table task_schema (system_unique_no integer, task_name char(5), task_schema char(18)" +
                  schema_type + ")"}) {
        const char* text = nullptr;
        if (!SQLEXEC_execute_text_raw(project, statement.c_str(), &text))
          return statement + ": " + (text ? text : "");
      }
    }
    return "";
  }

 protected:
  // This static routine hides the one of the base class, so it has to call that one itself. The
  // message files are closed first.
  static void TearDownTestSuite() {
    HVMSG_close_all();
    DBTEST_backend_test::TearDownTestSuite();
  }
  // Project and task cache outlive a single test, so both go back to their start. The reset also
  // forgets whether task_schema has schema_type; an answer got under p7 would otherwise be used
  // for p5.
  void SetUp() override {
    DBTEST_backend_test::SetUp();
    running_project = "p5";
    TASKCACHE_reset();
  }

  // Runs a statement that must succeed; the text DBTEST_run returns is the problem, empty for
  // none. The assertion is fatal only to this helper: it returns early, and the calling test goes
  // on.
  static void run(const char* schema, const std::string& statement) {
    ASSERT_EQ(DBTEST_run(schema, statement), "");
  }

  // A failing query is reported as a test failure, but the rows found are still returned, so the
  // comparison in the caller also runs.
  static Rows rows(const char* schema, const std::string& query) {
    std::string problem;
    Rows found = DBTEST_rows(schema, query, &problem);
    EXPECT_EQ(problem, "");
    return found;
  }

  // Reads the first column of each row as a number. The set alone would hide a number that comes
  // back twice, so the result of each insert is checked and a duplicate fails the test.
  static std::set<int64_t> numbers(const char* schema, const std::string& query) {
    std::set<int64_t> found;
    for (const auto& row : rows(schema, query))
      EXPECT_TRUE(found.insert(std::stoll(row[0])).second) << row[0];
    return found;
  }

  // Inserts rows through a prepared insert inside one transaction; `fill`
  // sets the values of row i in the parameter descriptor.
  template <typename F>
  static void insert_rows(const char* schema, const std::string& insert, int count, F fill) {
    // With autocommit off, the thousands of rows go in as one transaction that the commit below
    // ends, instead of one transaction for each row.
    run(schema, "set transaction autocommit off");
    const char* text = nullptr;
    short id = -1;
    ASSERT_EQ(SQLEXEC_prepare_raw(schema, insert.c_str(), &id, &text), 1) << (text ? text : "");
    QDLsqlda* params = nullptr;
    // One descriptor serves all rows: fill overwrites its values before each execution, and the
    // statement is prepared only once.
    ASSERT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &params, &text), 1);
    for (int i = 0; i < count; ++i) {
      fill(i, params);
      ASSERT_EQ(SQLEXEC_execute_row_raw(schema, id, params, &text), 1) << (text ? text : "");
    }
    // The statement is closed before the commit, and autocommit comes back last, so that later
    // statements again commit by themselves.
    SQLEXEC_close_raw(schema, id, &text);
    run(schema, "commit");
    run(schema, "set transaction autocommit on");
  }
};

TEST_F(DbaccessBackend, ReservationsUnderTheTableLock) {
  run("tl_p5",
      "insert into mscatalog (entity_no, nextoccno, entitynum, tablename, system_unique_no) values "
      "(40, 17, 40, 'pipe_run', 40)");
  int32_t first = 0, next = 0;
  // The row holds 17, so five numbers are 17 to 21: the call gives back 17 and leaves 22 as the
  // next free number.
  ASSERT_EQ(DBDICT_reserve_occurrence_numbers(40, 5, &first), 1);
  EXPECT_EQ(first, 17);
  ASSERT_EQ(DBDICT_read_nextoccno(40, &next), 1);
  EXPECT_EQ(next, 22);

  // An entity without a row reserves nothing, and autocommit is on again: a
  // row written next survives the end of the connection, which rolls back
  // whatever is still open.
  first = -1;
  // The value -1 set before the call would show a write to the output. It must still be there,
  // because a reservation that fails leaves the caller's variable alone.
  EXPECT_EQ(DBDICT_reserve_occurrence_numbers(41, 3, &first), 0);
  EXPECT_EQ(first, -1);
  run("tl_p5",
      "insert into mscatalog (entity_no, nextoccno, entitynum, tablename, system_unique_no) values "
      "(42, 1, 42, 'valve', 42)");
  // Ends the connection on purpose. Had the failed reservation left autocommit off, the row of
  // entity 42 would be lost here and the read below would fail.
  QDLXterminate();
  const char* text = nullptr;
  ASSERT_EQ(SQLEXEC_execute_immediate_raw("set transaction autocommit on", &text), 1);
  EXPECT_EQ(DBDICT_read_nextoccno(42, &next), 1);
  // A missing row is an ordinary answer: it gives 0 without a box. Only the refusal near the top
  // of the range, further down, shows one.
  EXPECT_TRUE(SHELLSTANDIN_events().empty()) << SHELLSTANDIN_events()[0].text;

  // Four processes at once, 100 reservations of 1 to 5 numbers each.
  constexpr int workers = 4, reservations = 100;
  std::vector<pid_t> children;
  std::vector<std::string> outputs;
  for (int w = 0; w < workers; ++w) {
    // Each worker writes the ranges it got to a file of its own, so the outputs cannot mix.
    outputs.push_back(DBTEST_temp_folder() + "/ranges" + std::to_string(w));
    std::vector<std::string> args = {DBDICT_WORKER, QDL_CLIENT_LIBRARY,           "p5",
                                     "40",          std::to_string(reservations), std::to_string(7 + w),
                                     outputs.back()};
    // The array holds pointers into the strings of args, so args must stay unchanged until the
    // process is started. The null pointer ends the list, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // All workers are started before the first one is waited for; waiting inside this loop would
    // run them one after the other and the lock would never be contested.
    ASSERT_EQ(posix_spawn(&pid, DBDICT_WORKER, nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Both parts are needed: a worker ended by a signal has no exit status to read, and WIFEXITED
    // is false for it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  std::vector<std::pair<int32_t, int32_t>> ranges;
  int32_t total = 0;
  for (const std::string& output : outputs) {
    std::ifstream in(output);
    int32_t from = 0, count = 0;
    // The file is a sequence of number pairs, the first number of a range and its length. Reading
    // stops at the end of the file or at the first text that is no number.
    while (in >> from >> count) {
      EXPECT_GE(count, 1);
      EXPECT_LE(count, 5);
      ranges.push_back({from, count});
      total += count;
    }
  }
  // Four workers with 100 reservations each must give 400 ranges. Fewer would mean that a
  // reservation failed or an output was cut short, which the tiling check alone might not show.
  ASSERT_EQ(ranges.size(), static_cast<size_t>(workers * reservations));
  // The ranges tile the numbers from 22 on without a gap or an overlap.
  std::sort(ranges.begin(), ranges.end());
  // The first reservation of this test used 17 to 21, so the workers begin at 22. A range of 3
  // from 22 must be followed by one from 25: a smaller start is an overlap, a larger one a gap.
  int32_t expected_from = 22;
  for (const auto& [from, count] : ranges) {
    EXPECT_EQ(from, expected_from);
    expected_from = from + count;
  }
  ASSERT_EQ(DBDICT_read_nextoccno(40, &next), 1);
  // The stored counter must agree with what the workers reported, so no number was taken without
  // being written to a file.
  EXPECT_EQ(next, 22 + total);

  // Near the top of the 32-bit range: a reservation that would pass it is
  // refused with a box and changes nothing; one that ends on it is made.
  run("tl_p5",
      "insert into mscatalog (entity_no, nextoccno, entitynum, tablename, system_unique_no) values "
      "(43, 2147483640, 43, 'near_top', 43)");
  SHELLSTANDIN_clear();
  first = -1;
  // 2147483640 plus 10 is 2147483650, past the largest 32-bit number 2147483647. The read below
  // shows that the counter was not moved.
  EXPECT_EQ(DBDICT_reserve_occurrence_numbers(43, 10, &first), 0);
  EXPECT_EQ(first, -1);
  EXPECT_NE(SHELLSTANDIN_last("errform").find("2147483647"), std::string::npos);
  ASSERT_EQ(DBDICT_read_nextoccno(43, &next), 1);
  EXPECT_EQ(next, 2147483640);
  // 2147483640 plus 7 is exactly 2147483647, which is still allowed. The numbers handed out end at
  // 2147483646, and the counter itself rests on the largest value.
  ASSERT_EQ(DBDICT_reserve_occurrence_numbers(43, 7, &first), 1);
  EXPECT_EQ(first, 2147483640);
  ASSERT_EQ(DBDICT_read_nextoccno(43, &next), 1);
  EXPECT_EQ(next, 2147483647);
}

TEST_F(DbaccessBackend, NumberClausesSelectExactlyTheListedRows) {
  run("tl_p5", "create table item_list (system_unique_no integer, tag_no char(12), item_count smallint)");
  // 10,000 listed numbers, scattered, with a few thousand others between them.
  std::mt19937 random(11);
  std::vector<int32_t> all, listed;
  // The loop has no step of its own: n moves inside it, and it ends as soon as 10,000 numbers are
  // listed.
  for (int32_t n = 1; listed.size() < 10000;) {
    // The inner loop leaves n one past the last number used, so this skips 1 to 4 numbers. After
    // 10, n is 11 and the next run starts between 12 and 15; two runs never touch.
    n += 1 + static_cast<int32_t>(random() % 4);
    // About one run in eight has 2 to 6 consecutive numbers, the others a single one, so the
    // clauses must cope with both ranges and lone numbers.
    int32_t run_length = random() % 8 == 0 ? 2 + static_cast<int32_t>(random() % 5) : 1;
    // A run is listed or left out as a whole, and about three in four are listed. The others are
    // rows that no clause may select.
    bool list = random() % 4 != 0;
    for (int32_t i = 0; i < run_length && listed.size() < 10000; ++i, ++n) {
      all.push_back(n);
      if (list) listed.push_back(n);
    }
  }
  // Makes sure that enough unlisted rows exist; with too few of them, a clause that selects too
  // much could go unnoticed.
  ASSERT_GT(all.size(), listed.size() + 2000);
  insert_rows("tl_p5", "insert into item_list (system_unique_no, tag_no, item_count) values (?, ?, ?)",
              static_cast<int>(all.size()), [&](int i, QDLsqlda* row) {
                int16_t count = 1;
                SQLDA_set_field(&row->entries[0], SQLDA_VALUE, &all[i]);
                SQLDA_set_field(&row->entries[1], SQLDA_VALUE, "FIRST");
                SQLDA_set_field(&row->entries[2], SQLDA_VALUE, &count);
              });

  SQLBLD_text_list clauses;
  ASSERT_EQ(SQLBLD_number_in_list(static_cast<int>(listed.size()), listed.data(), &clauses), 1);
  // The list must be split into several texts, or the checks across clauses below would prove
  // nothing. The upper bound keeps the split from becoming too fine.
  EXPECT_GE(clauses.count, 3);
  EXPECT_LE(clauses.count, 6);
  std::set<int64_t> found;
  for (int i = 0; i < clauses.count; ++i)
    for (int64_t n :
         numbers("tl_p5", std::string("select system_unique_no from item_list where ") + clauses.texts[i]))
      EXPECT_TRUE(found.insert(n).second) << n << " came back from two clauses";
  // Comparing the whole sets finds both kinds of error, a listed number that is missing and an
  // unlisted one that came back.
  const std::set<int64_t> wanted(listed.begin(), listed.end());
  EXPECT_EQ(found, wanted);

  // The update of those rows runs one statement per clause: every listed row
  // changes, no other does.
  char tag[13] = "O'Neil's";
  int16_t count = 9;
  // The two arrays run in parallel: the value at an index belongs to the attribute at the same
  // index, and the 2 passed below is their common length.
  const int attributes[] = {DBTEST_ATT_TAG, DBTEST_ATT_COUNT};
  void* const values[] = {tag, &count};
  SQLBLD_text_list updates;
  ASSERT_EQ(SQLBLD_update_by_numbers(DBTEST_ENTITY, static_cast<int>(listed.size()), listed.data(), 2,
                                     attributes, values, &updates),
            1);
  // Both builders get the same list, so they must split it alike, into one update for each clause.
  EXPECT_EQ(updates.count, clauses.count);
  for (int i = 0; i < updates.count; ++i) run("tl_p5", updates.texts[i]);
  EXPECT_EQ(numbers("tl_p5",
                    "select system_unique_no from item_list where tag_no = 'O''Neil''s' and item_count = 9"),
            wanted);
  EXPECT_EQ(
      numbers("tl_p5", "select system_unique_no from item_list where tag_no = 'FIRST' and item_count = 1")
          .size(),
      all.size() - listed.size());
}

TEST_F(DbaccessBackend, TablesColumnsAndIndexesOfTheDictionary) {
  run("tl_p5", "create table indexed (a integer, b char(4), c smallint)");
  run("tl_p5", "create unique index ndx_a on indexed (a)");
  run("tl_p5", "create index ndx_b on indexed (b)");
  run("tl_p5", "create index ndx_bc on indexed (b, c)");
  // An index on another table, there to show that dropping the indexes of one table leaves those
  // of others alone.
  run("tl_p5", "create index ndx_other on task_rdb (task_name)");
  // A case without a column asks for the table, one with a column asks for that column of the
  // table.
  struct Case {
    const char *table, *column;
    int exists;
  } cases[] = {
      {"indexed", nullptr, 1},
      {"mscatalog", nullptr, 1},
      {"nosuch", nullptr, 0},
      {"indexed", "b", 1},
      {"indexed", "d", 0},
      {"task_schema", "schema_type", 1},
      {"indexed' or 'x'='x", nullptr, 0},
      {"indexed", "b' or 'x'='x", 0},
  };
  // The names that contain quotes are looked up as they stand and match nothing. If their quotes
  // ended the literal, the added condition would be true for other rows and the answer would be 1.
  for (const Case& c : cases) {
    int exists =
        c.column ? DBDICT_column_exists("tl_p5", c.table, c.column) : DBDICT_table_exists("tl_p5", c.table);
    EXPECT_EQ(exists, c.exists) << c.table << " " << (c.column ? c.column : "");
  }
  EXPECT_EQ(DBDICT_column_exists("tl_p7", "task_schema", "schema_type"), 0);

  DBDICT_drop_indexes("tl_p5", "indexed");
  EXPECT_TRUE(rows("tl_p5", "select index_name from qdl5indexes where table_name = 'indexed'").empty());
  EXPECT_EQ(rows("tl_p5", "select index_name from qdl5indexes where table_name = 'task_rdb'"),
            Rows{{"ndx_other"}});
  // The table and its rows stay.
  run("tl_p5", "insert into indexed values (1, 'x', 1)");
  // The same row a second time: the unique index ndx_a would reject the repeated value in column
  // a, so this insert succeeds only because the index is gone.
  run("tl_p5", "insert into indexed values (1, 'x', 1)");
}

TEST_F(DbaccessBackend, TaskSchemasAreReadOncePerTaskAndProject) {
  for (const char* schema : {"tl_p5_pid", "tl_p5_pidm", "tl_p6_pid"}) {
    const char* text = nullptr;
    ASSERT_EQ(SQLEXEC_execute_immediate_raw((std::string("create schema ") + schema).c_str(), &text), 1)
        << text;
    run(schema, "create table marks (n integer)");
  }
  // The node has 26 characters and fills its column, which with the terminator is exactly
  // DBDICT_NODE_SIZE. The path is stored with one apostrophe, as the comparison below expects.
  run("tl_p5", "insert into task_rdb values (1, 'pid', 'node-of-twenty-six-letters', '/rdb/o''brien', ' ', 0)");
  run("tl_p5", "insert into task_schema values (1, 'pid', 'tl_p5_pid', 'T')");
  run("tl_p5", "insert into task_schema values (2, 'pid', 'tl_p5_pidm', 'M')");
  run("tl_p5", "insert into task_schema values (3, 'pfd', 'tl_p5', 'T')");
  run("tl_p6", "insert into task_schema values (1, 'pid', 'tl_p6_pid', 'T')");
  run("tl_p7", "insert into task_schema values (1, 'pid', 'tl_p7')");

  const char *node = nullptr, *path = nullptr;
  ASSERT_EQ(DBDICT_task_rdb("pid", &node, &path), 1);
  EXPECT_STREQ(node, "node-of-twenty-six-letters");
  EXPECT_STREQ(path, "/rdb/o'brien");
  // Task pfd has a row in task_schema but none in task_rdb; the two tables are asked
  // independently.
  EXPECT_EQ(DBDICT_task_rdb("pfd", &node, &path), 0);
  EXPECT_EQ(DBDICT_task_rdb("x' or 'a'='a", &node, &path), 0);

  // A null schema means that the task has none of that type and the answer must be 0. The cases
  // depend on their order, because the project changes between them.
  struct Case {
    const char *project, *task, *type, *schema;
  } cases[] = {
      {"p5", "pid", "T", "tl_p5_pid"},
      {"p5", "pid", "M", "tl_p5_pidm"},
      {"p5", "pfd", "T", "tl_p5"},
      {"p5", "pfd", "M", nullptr},
      {"p5", "dxf", "T", nullptr},
      {"p5", "pid", "X", nullptr},
      // Another project: the cache starts again from its tables.
      {"p6", "pid", "T", "tl_p6_pid"},
      {"p6", "pid", "M", nullptr},
      {"p5", "pid", "M", "tl_p5_pidm"},
  };
  // Keeps each returned pointer beside the text it must show, so that the pointers can be read
  // again after all project changes.
  std::vector<std::pair<const char*, const char*>> handed_out;
  for (const Case& c : cases) {
    running_project = c.project;
    const char* schema = nullptr;
    EXPECT_EQ(TASKCACHE_schema_of_task(c.task, c.type, &schema), c.schema ? 1 : 0)
        << c.project << c.task << c.type;
    if (c.schema && schema) {
      EXPECT_STREQ(schema, c.schema);
      handed_out.emplace_back(schema, c.schema);
    }
  }
  // Names handed out outlive the project changes that emptied the cache
  // (they pointed into its freed strings).
  for (const auto& [kept, name] : handed_out) EXPECT_STREQ(kept, name);

  // The answers are kept: a row written now is not seen until the project changes.
  const char* schema = nullptr;
  EXPECT_EQ(TASKCACHE_schema_of_task("pfd", "M", &schema), 0);
  run("tl_p5", "insert into task_schema values (4, 'pfd', 'tl_p5_pidm', 'M')");
  // The miss from two lines above is kept just like a hit; the row inserted in between changes
  // nothing yet.
  EXPECT_EQ(TASKCACHE_schema_of_task("pfd", "M", &schema), 0);
  running_project = "p6";
  // One question asked under p6 makes the cache start again, so that the return to p5 reads the
  // tables and finds the new row.
  EXPECT_EQ(TASKCACHE_schema_of_task("pfd", "T", &schema), 0);
  running_project = "p5";
  ASSERT_EQ(TASKCACHE_schema_of_task("pfd", "M", &schema), 1);
  EXPECT_STREQ(schema, "tl_p5_pidm");

  // A statement runs in the task's schema; a task without a schema of the
  // type runs nothing and says so on the commands form.
  TASKCACHE_execute_in_task_schema("pid", "M", "insert into marks values (1)");
  EXPECT_EQ(rows("tl_p5_pidm", "select n from marks"), Rows{{"1"}});
  TASKCACHE_execute_in_task_schema("dxf", "T", "insert into marks values (2)");
  ASSERT_EQ(SHELLSTANDIN_events().size(), 1u);
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "notice_commands");
  // The expected notice is made from the message number and the same two values, so the test does
  // not repeat the wording of the message file.
  char notice[256] = "";
  ASSERT_EQ(HVMSG_get_text(notice, sizeof notice, 173639134, "%s%s", "dxf", "T"), 1);
  EXPECT_EQ(SHELLSTANDIN_events()[0].text, notice) << "the notice comes from the message files";
  // The statement for dxf must not have run in some other task's schema either, so each table
  // marks is searched for its value 2.
  for (const char* s : {"tl_p5_pid", "tl_p5_pidm", "tl_p6_pid"})
    EXPECT_EQ(rows(s, "select n from marks where n = 2"), Rows{}) << s;

  // Without schema_type in task_schema, both types give the task's schema.
  TASKCACHE_reset();
  running_project = "p7";
  for (const char* type : {"T", "M"}) {
    ASSERT_EQ(TASKCACHE_schema_of_task("pid", type, &schema), 1) << type;
    EXPECT_STREQ(schema, "tl_p7");
  }
}

// A project whose schema is missing answers nothing: before, its queries ran
// in the previous project's schema and reported that project's rows.
TEST_F(DbaccessBackend, QueriesOfAProjectWithoutSchemaAnswerNothing) {
  // Gives the previous project a row that a query under p9 must not find, and shows first that the
  // same question is answered under p5.
  run("tl_p5", "insert into task_rdb values (1, 'pid', 'node-a', '/rdb/a', ' ', 0)");
  const char *node = nullptr, *path = nullptr;
  ASSERT_EQ(DBDICT_task_rdb("pid", &node, &path), 1);
  EXPECT_STREQ(node, "node-a");
  ASSERT_EQ(DBDICT_table_exists("tl_p5", "task_rdb"), 1);
  running_project = "p9";  // no schema tl_p9
  SHELLSTANDIN_clear();
  // Cleared so that the pointers left from the successful call cannot be taken for a result of the
  // next one.
  node = path = nullptr;
  EXPECT_EQ(DBDICT_task_rdb("pid", &node, &path), 0);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(DBDICT_table_exists("tl_p9", "task_rdb"), 0);
  int32_t next = -1;
  EXPECT_EQ(DBDICT_read_nextoccno(40, &next), 0);
  EXPECT_EQ(next, -1);
  // Each failed switch is shown once, as a warning, and nothing is fatal.
  for (const auto& e : SHELLSTANDIN_events()) EXPECT_EQ(e.kind, "msgbox") << e.text;
  EXPECT_EQ(ERRFORM_severity(), 0);
  // The project of before is reached again at once.
  running_project = "p5";
  // The failed queries must leave no state behind that keeps p5 from being reached.
  ASSERT_EQ(DBDICT_task_rdb("pid", &node, &path), 1);
  EXPECT_STREQ(node, "node-a");
}

// Each heading line gives a column's position, name, type and length, and the values follow in
// that order, one to a line. The table differs on purpose in a length, in a type and by one
// column, and each difference must cost no more than the column it concerns.
TEST_F(DbaccessBackend, DumpBlockWithMismatchedColumnsLoadsTheOthers) {
  run("tl_p5",
      "create table dumped (system_unique_no integer, tag_no char(10), item_count smallint, nominal_size "
      "double, "
      "remark char(8))");
  // tag_no is longer in the dump, item_count has another type, ghost is no
  // column of the table.
  const std::string block =
      "1 system_unique_no 4 4\n2 tag_no 1 20\n3 item_count 1 2\n4 ghost 1 5\n5 nominal_size 8 8\n"
      "6 remark 1 8\n"
      "101\n'P-100-LONGER-TAG'\n'seven'\n'boo'\n2.5\n'it''s'\n"
      "102\n'V-7'\n'eight'\n'hoo'\n-1.25\n''\n"
      "***END TABLE***\n";
  std::string dump_path = DBTEST_temp_folder() + "/schema.dmp";
  // The temporary stream is closed at the end of this statement, so the block is completely
  // written before fopen reads it.
  std::ofstream(dump_path) << block;
  std::string log_path = DBTEST_temp_folder() + "/loadschema.log";
  FILE* dump = std::fopen(dump_path.c_str(), "r");
  FILE* log = std::fopen(log_path.c_str(), "w");
  ASSERT_NE(dump, nullptr);
  ASSERT_NE(log, nullptr);

  const char* text = nullptr;
  short id = -1;
  ASSERT_EQ(
      SQLEXEC_prepare_raw("tl_p5",
                          "insert into dumped (system_unique_no, tag_no, item_count, nominal_size, remark) "
                          "values (?, ?, ?, ?, ?)",
                          &id, &text),
      1)
      << (text ? text : "");
  QDLsqlda* row_desc = nullptr;
  ASSERT_EQ(SQLEXEC_describe_raw("tl_p5", id, SQLEXEC_DESCRIBE_INPUT, &row_desc, &text), 1);
  char line[512];
  ROWFILE_source source{dump, line, sizeof line};
  // The first heading line is read here, because ROWFILE_read_columns is called with the line
  // buffer already filled. Source and reader share that buffer.
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
  ROWPOS* positions = nullptr;
  // The 6 counts the columns of the dump, ghost included, while the descriptor has the 5 of the
  // insert. The positions returned connect the two.
  ASSERT_EQ(ROWFILE_read_columns(source, "dumped", 6, row_desc, log, &positions), 1);
  void* row = nullptr;
  int size = 0;
  // Gives the memory behind the descriptor's values. ROWFILE_read_row fills it from the file, and
  // the insert then takes the values through the descriptor.
  SQLDA_row_start(row_desc, &row, &size);
  int loaded = 0;
  for (;;) {
    // Each entry starts as NULL before a row is read. A skipped column such as item_count gets no
    // value from the file, so it would otherwise have nothing valid to insert.
    for (int i = 0; i < row_desc->used; ++i) SQLDA_set_null_value(&row_desc->entries[i]);
    if (!ROWFILE_read_row(source, 6, positions, row)) break;
    ASSERT_EQ(SQLEXEC_execute_row_raw("tl_p5", id, row_desc, &text), 1) << (text ? text : "");
    ++loaded;
  }
  SQLEXEC_close_raw("tl_p5", id, &text);
  LEX_pop_source();
  std::fclose(dump);
  std::fclose(log);

  EXPECT_EQ(loaded, 2);
  // The longer tag is cut to the 10 characters of its column, so P-100-LONGER-TAG becomes
  // P-100-LONG. The doubled apostrophe in the last column comes back as one.
  EXPECT_EQ(rows("tl_p5",
                 "select system_unique_no, tag_no, item_count, nominal_size, remark from dumped "
                 "order by system_unique_no"),
            (Rows{{"101", "P-100-LONG", "-99", "2.5", "it's"}, {"102", "V-7", "-99", "-1.25", ""}}));
  // The skipped column went in as NULL.
  EXPECT_EQ(rows("tl_p5", "select system_unique_no from dumped where item_count is null").size(), 2u);

  // Two messages take three values and one takes two, so a null third value selects the shorter
  // format.
  auto message = [](int32_t number, const char* a, const char* b, const char* c = nullptr) {
    char expected[512] = "";
    if (c)
      HVMSG_get_text(expected, sizeof expected, number, "%s%s%s", a, b, c);
    else
      HVMSG_get_text(expected, sizeof expected, number, "%s%s", a, b);
    return std::string(expected);
  };
  std::vector<std::string> expected = {
      message(ROWFILE_MSG_OTHER_LENGTH, "tag_no", "10", "20"),
      message(ROWFILE_MSG_OTHER_TYPE, "item_count", "5", "1"),
      message(ROWFILE_MSG_NO_COLUMN, "ghost", "dumped"),
  };
  // The buffer starts empty, so a text that could not be fetched would stay empty. This check
  // keeps such a text from passing as an expected line.
  for (const std::string& e : expected) EXPECT_NE(e, "");
  std::vector<std::string> logged;
  std::istringstream lines(DBTEST_read_file(log_path));
  for (std::string l; std::getline(lines, l);) logged.push_back(l);
  // The whole log is compared, in the order of the dump's columns. One more line, for instance for
  // nominal_size or for each row, would fail the test.
  EXPECT_EQ(logged, expected);
}

}  // namespace
