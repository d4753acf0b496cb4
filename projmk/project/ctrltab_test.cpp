// The control tables over the real client, built twice: on a fresh database
// of the PostgreSQL test server (DBTEST_POSTGRESQL, suite
// CtrltabPostgresql) and on a private SQLite folder (suite CtrltabSqlite).
//
// Schemas in each older state are brought to the complete state, and the
// change is read from the dictionary and the rows: tables with their columns
// in order, indexes, every row, and on PostgreSQL the grants to public.
#include "projmk/project/ctrltab.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/backend_fixture.h"
#include "projmk/project/projform.h"
#include "projmk/startup/shell.h"
#include "tests/support/shell_standin.h"

// The form's record check, stood in: the test decides the answer.
namespace {
// SetUp puts this back to 1 before each test, so a test that sets 0 to have a record refused does
// not affect the next one.
int validate_answer = 1;
// Lets a test prove that CTRLTAB_update_project asks the form's check once for an update.
int validate_calls = 0;
}  // namespace
// Stands outside the anonymous namespaces on purpose: ctrltab_ident.cpp calls it from another
// translation unit, and with internal linkage that call would find no definition.
int PROJFORM_validate(Form, const PROJECT_record*) {
  ++validate_calls;
  return validate_answer;
}

namespace {

// The fixture class and every TEST_F below are written with this name, so the same source yields a
// suite named for the backend it is built for. It must come before the class.
#define CtrltabBackend DBTEST_SUITE(Ctrltab)

using Lines = std::set<std::string>;

PROJECT_record record_of(const char* number, const char* name, const char* job, const char* company,
                         const char* plant, const char* description) {
  // The zeroing matters beyond tidiness: snprintf writes only the text and its terminator, and
  // expect_loaded compares whole records with memcmp, so the bytes behind each terminator must be
  // zero on both sides.
  PROJECT_record r = {};
  std::snprintf(r.project_no, sizeof r.project_no, "%s", number);
  std::snprintf(r.project_name, sizeof r.project_name, "%s", name);
  std::snprintf(r.job_no, sizeof r.job_no, "%s", job);
  std::snprintf(r.company_name, sizeof r.company_name, "%s", company);
  std::snprintf(r.plant_name, sizeof r.plant_name, "%s", plant);
  std::snprintf(r.description, sizeof r.description, "%s", description);
  return r;
}

// The lines a table made by the build adds, as the Part of its creation
// defines them: its columns in order, its index and (PostgreSQL) its grant.
Lines created(const std::string& table) {
  // Each column reads as name, type number and length, as snapshot takes them from the dictionary.
  // An integer shows as "4 4", a smallint as "5 2" and a char(12) as "1 12". The texts must match
  // snapshot's format to the letter, because the test compares whole lines.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> definitions = {
      {"tltable_101",
       {"columns tltable_101: system_unique_no 4 4, project_no 1 12, project_name 1 40, job_no 1 40, "
        "company_name 1 40, plant_name 1 40"}},
      {"mscatalog",
       {"columns mscatalog: entity_no 5 2, nextoccno 4 4, tablename 1 32, entitynum 4 4, system_unique_no 4 "
        "4",
        "index mscatalog ndx97_1 unique 1"}},
      {"site_project",
       {"columns site_project: system_unique_no 4 4, description_txt 1 120, sequence_no 4 4"}},
      {"task_rdb",
       {"columns task_rdb: system_unique_no 4 4, task_name 1 5, task_rdb_node 1 26, task_rdb_path 1 100, "
        "seed_share_proj_no 1 18, seed_share_flag 5 2",
        "index task_rdb ndx98_1 unique 1"}},
      {"task_schema",
       {"columns task_schema: system_unique_no 4 4, task_name 1 5, task_schema 1 18, schema_type 1 1",
        "index task_schema ndx99_1 unique 1"}},
  };
  Lines lines = {"table " + table};
  // Snapshot reads grants on PostgreSQL only, so the expectation must leave them out on SQLite
  // too.
  if (DBTEST_on_postgresql) lines.insert("grant " + table);
  for (const auto& [name, items] : definitions)
    if (name == table) lines.insert(items.begin(), items.end());
  return lines;
}

// What the build gives tables that an earlier release made without them:
// their grants (PostgreSQL) and indexes.
Lines granted_now(std::initializer_list<const char*> tables) {
  Lines lines;
  // On SQLite the result stays empty, which lets the same case table serve both backends.
  if (DBTEST_on_postgresql)
    for (const char* table : tables) lines.insert(std::string("grant ") + table);
  return lines;
}
// Expected as additions wherever a case's setup creates the tables without their indexes.
const Lines task_indexes = {"index task_rdb ndx98_1 unique 1", "index task_schema ndx99_1 unique 1"};
const Lines catalogue_index = {"index mscatalog ndx97_1 unique 1"};

// Being a union of sets, a line named in two parts counts once, just as it does in a snapshot.
Lines joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(part.begin(), part.end());
  return all;
}

class CtrltabBackend : public DBTEST_backend_test<CtrltabBackend> {
 public:
  static constexpr const char* database = "ctrltab";
  // Returns an empty string on success, else the text of what went wrong.
  static std::string set_up() {
    // TLX_SOURCE_DIR must be set in the environment, since a std::string cannot be made from a
    // null pointer.
    std::string messages = std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/messages/";
    for (const char* file : {"tlx2dginf.msg", "tlx2dgerr.msg"})
      if (!HVMSG_open_file((messages + file).c_str(), 1)) return "cannot open " + messages + file;
    // Lets Qt run without a display. It has to be set before the forms library starts, because Qt
    // reads it when the application object is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (FI_enter() != FI_SUCCESS) return "the forms library did not start";
    FI_set_form_path(CTRLTAB_TEST_FORMS);
    if (FIf_new(1, "proj_create", nullptr, &form) != FI_SUCCESS) return "no proj_create form";
    return "";
  }

 protected:
  // Created once in set_up. CTRLTAB_load_project fills its gadgets, and field() reads them back.
  static inline Form form = nullptr;
  static void TearDownTestSuite() {
    HVMSG_close_all();
    // This function hides the base's version of the same name, so the base's own teardown runs
    // only because it is called here.
    DBTEST_backend_test::TearDownTestSuite();
  }
  void SetUp() override {
    // The override must call the base's SetUp, or the base's preparation for each test would be
    // skipped.
    DBTEST_backend_test::SetUp();
    validate_answer = 1;
    validate_calls = 0;
  }

  static void create_schema(const std::string& schema) {
    const char* text = nullptr;
    ASSERT_EQ(SQLEXEC_execute_immediate_raw(("create schema " + schema).c_str(), &text), 1) << text;
  }
  static void run(const std::string& schema, const std::string& statement) {
    // DBTEST_run answers with the problem's text, empty on success. A failed ASSERT leaves only
    // this helper, so the calling test continues after the failure is recorded.
    ASSERT_EQ(DBTEST_run(schema.c_str(), statement), "");
  }

  template <typename F>
  static void each_row(const std::string& schema, const std::string& query, F f) {
    std::string problem;
    for (const std::vector<std::string>& values : DBTEST_rows(schema.c_str(), query, &problem)) f(values);
    // Checked after the rows are handed out, so a query that fails is reported with its text
    // instead of passing for an empty table.
    EXPECT_EQ(problem, "");
  }

  // What the schema holds, one line per fact.
  static Lines snapshot(const std::string& schema) {
    // As a set, the snapshot ignores the order in which the database returns rows, and two
    // identical rows leave a single line.
    Lines lines;
    std::vector<std::string> tables;
    each_row(schema, "select table_name from qdl5tables where table_type = 'T'",
             [&](const std::vector<std::string>& v) { tables.push_back(v[0]); });
    for (const std::string& table : tables) {
      lines.insert("table " + table);
      std::string columns;
      // Ordering by column_no makes the position of a column part of the fact: a column added to
      // an older table shows up at the end of the line.
      each_row(schema,
               "select column_name, column_type, column_length from qdl5columns where table_name = '" +
                   table + "' order by column_no",
               [&](const std::vector<std::string>& v) {
                 columns += (columns.empty() ? "" : ", ") + v[0] + " " + v[1] + " " + v[2];
               });
      lines.insert("columns " + table + ": " + columns);
      each_row(schema, "select * from " + table, [&](const std::vector<std::string>& v) {
        std::string row;
        // Values are joined in column order, as in "row site_project: 1|Site X|0". An unfilled
        // last column leaves a trailing bar, as in "88|2|88|88|" for a row whose new tablename is
        // still empty.
        for (size_t i = 0; i < v.size(); ++i) row += (i ? "|" : "") + v[i];
        lines.insert("row " + table + ": " + row);
      });
    }
    // Asked once for the whole schema, so an index on an unexpected table would show up as well.
    each_row(schema, "select table_name, index_name, unique_flag from qdl5indexes",
             [&](const std::vector<std::string>& v) {
               lines.insert("index " + v[0] + " " + v[1] + " unique " + v[2]);
             });
    if (DBTEST_on_postgresql) {
      for (const std::string& table : granted(schema)) lines.insert("grant " + table);
    }
    return lines;
  }

  // The tables of the schema that public may use, from the server itself.
  static std::vector<std::string> granted(const std::string& schema) {
    std::vector<std::string> tables;
    // The setting is the prefix "postgresql:" followed by a libpq connection string; only the part
    // behind the prefix goes to PQconnectdb.
    std::string info = DBTEST_database_setting().substr(std::strlen("postgresql:"));
    // A separate connection sees only what has been committed, so a grant still pending in the
    // client's transaction would not count.
    PGconn* conn = PQconnectdb(info.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const char* params[] = {schema.c_str()};
    // The view holds one row for each privilege, and "grant all" gives several. Asking for INSERT
    // alone lists each table once. The schema travels as parameter $1, so it needs no quoting.
    PGresult* res = PQexecParams(conn,
                                 "select table_name from information_schema.table_privileges where grantee = "
                                 "'PUBLIC' and privilege_type = 'INSERT' and table_schema = $1",
                                 1, nullptr, params, nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    // After a failed query PQntuples is 0, so the loop is skipped, and the result and connection
    // are still released below.
    for (int i = 0; i < PQntuples(res); ++i) tables.push_back(PQgetvalue(res, i, 0));
    PQclear(res);
    PQfinish(conn);
    return tables;
  }

  static std::vector<std::string> notices() {
    std::vector<std::string> texts;
    for (const SHELLSTANDIN_event& e : SHELLSTANDIN_events()) {
      // Any other kind of event, such as an error form, fails the test here, so a successful build
      // must have shown notices and nothing else.
      EXPECT_EQ(e.kind, "notice") << e.text;
      EXPECT_EQ(e.number, 25);
      texts.push_back(e.text);
    }
    return texts;
  }
  // Takes the expected wording from the opened message files, so the tests do not repeat it. When
  // a table is given, the project must be given too, because the message takes both.
  static std::string message(int number, const char* table = nullptr, const char* project = nullptr) {
    char text[512] = "";
    if (table)
      HVMSG_get_text(text, sizeof text, number, "%s%s", table, project);
    else
      HVMSG_get_text(text, sizeof text, number, nullptr);
    // Without this check, a message number absent from the files would give an empty text, which
    // could match an equally empty notice.
    EXPECT_NE(text[0], '\0') << number;
    return text;
  }

  static std::string field(int gadget) {
    char text[256] = "";
    int selected = 0, position = 0;
    EXPECT_EQ(FIfld_get_text(form, gadget, 0, 0, sizeof text, text, &selected, &position), FI_SUCCESS);
    return text;
  }
};

// The statements that make the complete layout of each table.
const char* const tltable_101 =
    "create table tltable_101 (system_unique_no integer, project_no char(12), project_name char(40), job_no "
    "char(40), company_name char(40), plant_name char(40))";
const char* const site_project =
    "create table site_project (system_unique_no integer, description_txt char(120), sequence_no integer)";
// Like the other statements here, this makes the table alone, without index or grant, so the cases
// that use it expect "ndx97_1" among the additions.
const char* const mscatalog =
    "create table mscatalog (entity_no smallint, nextoccno integer, tablename char (32), entitynum integer, "
    "system_unique_no integer)";
const char* const task_rdb =
    "create table task_rdb (system_unique_no integer, task_name char(5), task_rdb_node "
    "char(26),task_rdb_path "
    "char(100), seed_share_proj_no char(18), seed_share_flag smallint)";
const char* const task_schema =
    "create table task_schema (system_unique_no integer, task_name char(5), task_schema char(18), "
    "schema_type "
    "char (1))";

// Each case builds a schema of its own, takes a snapshot before and after the build, and compares
// both set differences with the expected lines. A change that the case does not list therefore
// fails just as a missing one does.
TEST_F(CtrltabBackend, OlderSchemasAreBroughtToTheCompleteStateWithExactlyTheirChanges) {
  // Everything but mscatalog, with the identification and description rows in place, so that the
  // state found depends on the catalogue the case adds, or on its contents.
  const std::vector<std::string> complete_but_catalogue = {
      tltable_101,  "insert into tltable_101 values (1, 'NO', 'Name', 'Job', 'Company', 'Plant')",
      site_project, "insert into site_project values (1, 'Site', 0)",
      task_rdb,     task_schema};
  // Takes the first list by value, so the shared setup stays unchanged for the next case.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The description comes from the record and its sequence_no is 0. The catalogue row has entity
  // number 88, next occurrence 2, the table name, and 88 again as entitynum and system_unique_no.
  const Lines new_site = {"row site_project: 1|Site X|0", "row mscatalog: 88|2|site_project|88|88"};
  struct Case {
    const char* name;
    const char* project;
    std::vector<std::string> setup;
    // Expected from CTRLTAB_state before the build; afterwards every case must be
    // CTRLTAB_COMPLETE.
    int state;
    // A line holds a whole row or column list, so altering a table removes the old line and adds a
    // new one. In the first layout "12|5" goes and "12|5|12||12" comes: entitynum and
    // system_unique_no take the entity number, while tablename stays empty.
    Lines removed, added;
    std::vector<std::string> ready;  // tables reported ready, in order
    // 1 in the three cases where the build adds tablename to mscatalog, even where the catalogue
    // was empty and its only row came from the build with its name.
    int fixup;
  } cases[] = {
      {"a new project",
       "pnew",
       {},
       CTRLTAB_NO_PROJECT_TABLE,
       {},
       joined({created("tltable_101"),
               created("mscatalog"),
               created("site_project"),
               created("task_rdb"),
               created("task_schema"),
               new_site,
               {"row tltable_101: 1|pnew|O'Brien's|J-1|Co \"A\"|Plant\\1"}}),
       {"tltable_101", "mscatalog", "site_project", "task_rdb", "task_schema"},
       0},
      {"only tltable_101 without system_unique_no",
       "pold",
       {"create table tltable_101 (project_no char(12), project_name char(40), job_no char(40), company_name "
        "char(40), plant_name char(40))",
        "insert into tltable_101 values ('pold', 'Old', 'J', 'C', 'P')"},
       CTRLTAB_NO_UNIQUE_NO,
       {"columns tltable_101: project_no 1 12, project_name 1 40, job_no 1 40, company_name 1 40, plant_name "
        "1 40",
        "row tltable_101: pold|Old|J|C|P"},
       joined({created("mscatalog"),
               created("site_project"),
               created("task_rdb"),
               created("task_schema"),
               new_site,
               {"columns tltable_101: project_no 1 12, project_name 1 40, job_no 1 40, company_name 1 40, "
                "plant_name 1 40, system_unique_no 4 4",
                "row tltable_101: pold|Old|J|C|P|1"}}),
       {"mscatalog", "site_project", "task_rdb", "task_schema"},
       0},
      {"only tltable_101",
       "ponly",
       {tltable_101, "insert into tltable_101 values (1, 'ponly', 'N', 'J', 'C', 'P')"},
       CTRLTAB_TABLES_MISSING,
       {},
       joined({created("mscatalog"), created("site_project"), created("task_rdb"), created("task_schema"),
               new_site}),
       {"mscatalog", "site_project", "task_rdb", "task_schema"},
       0},
      {"mscatalog without tablename",
       "pcat",
       with(complete_but_catalogue,
            {"create table mscatalog (entity_no smallint, nextoccno integer, entitynum integer, "
             "system_unique_no "
             "integer)",
             "create unique index ndx97_1 on mscatalog (entity_no)",
             "insert into mscatalog values (88, 2, 88, 88)", "insert into mscatalog values (12, 5, 12, 12)"}),
       CTRLTAB_OLD_CATALOGUE,
       {"columns mscatalog: entity_no 5 2, nextoccno 4 4, entitynum 4 4, system_unique_no 4 4",
        "row mscatalog: 88|2|88|88", "row mscatalog: 12|5|12|12"},
       joined({{"columns mscatalog: entity_no 5 2, nextoccno 4 4, entitynum 4 4, system_unique_no 4 4, "
                "tablename 1 32",
                "row mscatalog: 88|2|88|88|", "row mscatalog: 12|5|12|12|"},
               task_indexes,
               granted_now({"mscatalog", "site_project", "task_rdb", "task_schema"})}),
       {},
       1},
      {"mscatalog of the first layout",
       "pfirst",
       with(complete_but_catalogue,
            {"create table mscatalog (entity_no smallint, nextoccno integer)",
             "insert into mscatalog values (88, 2)", "insert into mscatalog values (12, 5)"}),
       CTRLTAB_OLD_CATALOGUE,
       {"columns mscatalog: entity_no 5 2, nextoccno 4 4", "row mscatalog: 88|2", "row mscatalog: 12|5"},
       joined({{"columns mscatalog: entity_no 5 2, nextoccno 4 4, entitynum 4 4, tablename 1 32, "
                "system_unique_no 4 4",
                "row mscatalog: 88|2|88||88", "row mscatalog: 12|5|12||12"},
               catalogue_index,
               task_indexes,
               granted_now({"mscatalog", "site_project", "task_rdb", "task_schema"})}),
       {},
       1},
      {"an empty mscatalog of the first layout",
       "pempty",
       with(complete_but_catalogue, {"create table mscatalog (entity_no smallint, nextoccno integer)"}),
       CTRLTAB_OLD_CATALOGUE,
       {"columns mscatalog: entity_no 5 2, nextoccno 4 4"},
       joined({{"columns mscatalog: entity_no 5 2, nextoccno 4 4, entitynum 4 4, tablename 1 32, "
                "system_unique_no 4 4",
                "row mscatalog: 88|2|88|site_project|88"},
               catalogue_index,
               task_indexes,
               granted_now({"mscatalog", "site_project", "task_rdb", "task_schema"})}),
       {},
       1},
      {"site_project without its catalogue row",
       "psite",
       with(complete_but_catalogue, {mscatalog, "insert into mscatalog values (12, 5, 'pipe_run', 12, 12)"}),
       CTRLTAB_INCOMPLETE,
       {},
       joined({{"row mscatalog: 88|2|site_project|88|88"},
               catalogue_index,
               task_indexes,
               granted_now({"mscatalog", "site_project", "task_rdb", "task_schema"})}),
       {},
       0},
      {"every table without its rows and indexes, as a run that died left them",
       "pdead",
       {tltable_101, site_project, mscatalog, task_rdb, task_schema},
       CTRLTAB_NO_IDENTIFICATION,
       {},
       joined({{"row tltable_101: 1|pdead|O'Brien's|J-1|Co \"A\"|Plant\\1"},
               new_site,
               catalogue_index,
               task_indexes,
               granted_now({"tltable_101", "mscatalog", "site_project", "task_rdb", "task_schema"})}),
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string schema = std::string("tl_") + c.project;
    create_schema(schema);
    for (const std::string& statement : c.setup) run(schema, statement);
    // The flag outlives a build, so one set by an earlier case would otherwise show up in this
    // one.
    CTRLTAB_clear_tablename_fixup();
    EXPECT_EQ(CTRLTAB_state(c.project), c.state);

    const Lines before = snapshot(schema);
    // The quotes and the backslash must arrive unchanged in the new rows. Where tltable_101
    // already has a row, the record must not replace it: the case "ponly" lists no change to its
    // identification.
    PROJECT_record record = record_of(c.project, "O'Brien's", "J-1", "Co \"A\"", "Plant\\1", "Site X");
    // Drops the events of earlier cases, so that notices() returns those of this build alone.
    SHELLSTANDIN_clear();
    // The form builds a project whose identification must be typed as a new one.
    const int build_state = c.state == CTRLTAB_NO_IDENTIFICATION ? CTRLTAB_NO_PROJECT_TABLE : c.state;
    // An ASSERT ends the whole test, so the cases after a failed build are not run.
    ASSERT_EQ(CTRLTAB_build(form, build_state, &record), 1) << SHELLSTANDIN_last("notice");
    const Lines after = snapshot(schema);
    Lines removed, added;
    // set_difference needs both ranges sorted, which std::set guarantees.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(removed, removed.end()));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(added, c.added);
    // The building message comes first, then one for each table newly made, in order. Tables that
    // are only upgraded or completed get none, so an empty ready list leaves a single notice.
    std::vector<std::string> expected_notices = {message(CTRLTAB_MSG_BUILDING)};
    for (const std::string& table : c.ready)
      expected_notices.push_back(message(CTRLTAB_MSG_TABLE_READY, table.c_str(), c.project));
    EXPECT_EQ(notices(), expected_notices);
    EXPECT_EQ(ERRFORM_severity(), 0);
    EXPECT_EQ(CTRLTAB_tablename_fixup(), c.fixup);
    EXPECT_EQ(CTRLTAB_state(c.project), CTRLTAB_COMPLETE);

    // A complete schema is left as it is.
    ASSERT_EQ(CTRLTAB_build(form, CTRLTAB_COMPLETE, &record), 1);
    // Building again must add no second row, index or column, nor change a value.
    EXPECT_EQ(snapshot(schema), after);
  }
  // No schema was created for this number.
  EXPECT_EQ(CTRLTAB_state("nosuchproject"), CTRLTAB_NO_SCHEMA);
  // With its semicolon and blanks this is not a plain name, so it names no schema and gives the
  // same state as a missing one.
  EXPECT_EQ(CTRLTAB_state("p; drop x"), CTRLTAB_NO_SCHEMA);
}

// Follows one project through build, load, update, a refused update and the loss of its
// description row, with texts that would break a statement if their quotes were not doubled: "Unit
// ';--" would end its literal early.
TEST_F(CtrltabBackend, QuotedTextsGoThroughCreateLoadAndUpdateUnchanged) {
  create_schema("tl_pquote");
  const PROJECT_record typed =
      record_of("pquote", "O'Brien's \"main\" plant", "J''1 \\n", "Smith & 'Sons'", "Unit ';--", "Site ' A'");
  ASSERT_EQ(CTRLTAB_build(form, CTRLTAB_NO_PROJECT_TABLE, &typed), 1) << SHELLSTANDIN_last("notice");

  auto expect_loaded = [&](const PROJECT_record& stored) {
    // The number has to be filled in beforehand, because the load derives the schema from it. The
    // other fields start empty, so what is compared comes from the database.
    PROJECT_record loaded = record_of("pquote", "", "", "", "", "");
    const char* text = nullptr;
    ASSERT_EQ(CTRLTAB_load_project(form, &loaded, &text), 1) << (text ? text : "");
    // Compares the bytes behind the terminators too, which works because both records come from
    // record_of and the load writes no further than each terminator.
    EXPECT_EQ(std::memcmp(&loaded, &stored, sizeof loaded), 0);
    const std::pair<int, const char*> fields[] = {
        {PROJFORM_G_PROJECT_NO, stored.project_no}, {PROJFORM_G_PROJECT_NAME, stored.project_name},
        {PROJFORM_G_JOB_NO, stored.job_no},         {PROJFORM_G_COMPANY_NAME, stored.company_name},
        {PROJFORM_G_PLANT_NAME, stored.plant_name}, {PROJFORM_G_DESCRIPTION, stored.description}};
    // The load fills the form as well as the record, and both must show the same text.
    for (const auto& [gadget, text_stored] : fields) EXPECT_EQ(field(gadget), text_stored) << gadget;
  };
  expect_loaded(typed);

  // Covers the edges: a job number of two quotes only, and a blank description. The latter is
  // trimmed to nothing when read, and shown_value turns that back into one blank.
  const PROJECT_record edited = record_of("pquote", "It's 'new'", "''", "\"Q\" Ltd", "P'", " ");
  ASSERT_EQ(CTRLTAB_update_project(form, &edited), 1) << SHELLSTANDIN_last("errform");
  // Exactly one call also shows that the build and the load before it did not ask the check.
  EXPECT_EQ(validate_calls, 1);
  // A description of one blank reads back as one blank.
  expect_loaded(edited);

  // A record the form's check refuses stores nothing.
  const Lines stored = snapshot("tl_pquote");
  validate_answer = 0;
  const PROJECT_record refused = record_of("pquote", "Other", "J", "C", "P", "D");
  EXPECT_EQ(CTRLTAB_update_project(form, &refused), 0);
  EXPECT_EQ(snapshot("tl_pquote"), stored);

  // Without its description row the description reads empty, and the update
  // writes the row again.
  run("tl_pquote", "delete from site_project");
  // The description starts as "x", so reading it back empty proves that the load overwrites it.
  PROJECT_record loaded = record_of("pquote", "", "", "", "", "x");
  const char* text = nullptr;
  // A missing description row is no failure, unlike a missing identification row.
  ASSERT_EQ(CTRLTAB_load_project(form, &loaded, &text), 1);
  EXPECT_STREQ(loaded.description, "");
  EXPECT_STREQ(loaded.project_name, edited.project_name);
  validate_answer = 1;
  // The update counts the rows of site_project, finds 0 and inserts the row; an update statement
  // alone would have touched nothing.
  ASSERT_EQ(CTRLTAB_update_project(form, &typed), 1);
  expect_loaded(typed);
}

TEST_F(CtrltabBackend, FailuresReportTheDatabaseText) {
  // The schema tl_pmissing is never created, so both builds fail for want of it.
  PROJECT_record record = record_of("pmissing", "N", "J", "C", "P", "D");
  struct Case {
    int state;
    const char* shown_as;  // where the database's text goes
    // From -1 the transaction for creating tltable_101 cannot begin, which sets severity 1 and
    // makes the error form fatal. From -2 the failure comes before any create statement, so the
    // text goes to the notice line and the severity is 0.
    int severity;
  } cases[] = {{CTRLTAB_NO_PROJECT_TABLE, "errform_fatal", 1}, {CTRLTAB_NO_UNIQUE_NO, "notice", 0}};
  for (const Case& c : cases) {
    SHELLSTANDIN_clear();
    EXPECT_EQ(CTRLTAB_build(form, c.state, &record), 0);
    EXPECT_EQ(ERRFORM_severity(), c.severity);
    std::string shown = SHELLSTANDIN_last(c.shown_as);
    // Only the schema's name is looked for, since the wording differs between the databases.
    EXPECT_NE(shown.find("tl_pmissing"), std::string::npos) << c.shown_as << ": " << shown;
    // Nothing was made, so no table is said to be ready.
    for (const SHELLSTANDIN_event& e : SHELLSTANDIN_events())
      EXPECT_EQ(e.text.find("is ready for project"), std::string::npos) << e.text;
  }

  // An identification without its row.
  create_schema("tl_pnorow");
  // The table is there but no row is inserted, so the queries succeed and find nothing.
  run("tl_pnorow", tltable_101);
  PROJECT_record loaded = record_of("pnorow", "", "", "", "", "");
  const char* text = nullptr;
  // The database gives no text for an empty result, so the load supplies a message of its own that
  // names tltable_101.
  EXPECT_EQ(CTRLTAB_load_project(form, &loaded, &text), 0);
  // Must be an ASSERT, because the next line makes a std::string from the pointer.
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("tltable_101"), std::string::npos) << text;
  SHELLSTANDIN_clear();
  const PROJECT_record no_row = record_of("pnorow", "N", "J", "C", "P", "D");
  // The check accepts the record here, so the 0 comes from an update that touched no row. That
  // gives no database text either, and the module's own message goes to the error form.
  EXPECT_EQ(CTRLTAB_update_project(form, &no_row), 0);
  EXPECT_NE(SHELLSTANDIN_last("errform").find("tltable_101"), std::string::npos);
}

}  // namespace
