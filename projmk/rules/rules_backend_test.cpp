// Entity row queries, site numbers and file lists over the real client, with
// the reference data of the standard set's base task.  Built twice: on a
// fresh database of the PostgreSQL test server (suite RulesPostgresql) and on
// a private SQLite folder (suite RulesSqlite).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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
#include "projmk/rules/entquery.h"
#include "projmk/rules/sitemap.h"
#include "projmk/rules/test/rules_env.h"
#include "projmk/rules/test/rules_fixture.h"
#include "projmk/util/calloc.h"
#include "tests/support/shell_standin.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn further down, so the
// worker processes inherit this test's environment.
extern char** environ;

namespace {

// Defined ahead of the class so that the class name, its base's template argument and every TEST_F
// expand to the same suite name. A use above this line would name a different class.
#define RulesBackend DBTEST_SUITE(Rules)

// The site number sits mirrored below the sign bit: its lowest bit is bit 30, the next one bit 29.
// Site 1 therefore has the same value with one or two site bits, while site 2 needs two bits and
// lands on bit 29.
constexpr int32_t SITE_1 = int32_t{1} << 30;  // site 1 with one or two site bits
constexpr int32_t SITE_2_OF_2 = int32_t{1} << 29;

class RulesBackend : public RULESTEST_backend_test<RulesBackend> {
 public:
  static constexpr const char* database = "rules";
  static std::string set_up() { return set_up_refdata(); }

 protected:
  // A fresh project of its own for each test.
  std::string project(const std::string& tasks = "") {
    // Counts over the whole process, so no two tests get the same project number. The return value
    // is the project's schema, such as "tl_r3"; a task's tables live in that name plus "_" and the
    // task, which the file list tests build themselves.
    static int counter = 0;
    std::string number = "r" + std::to_string(++counter);
    EXPECT_EQ(RULESTEST_make_project(number, "Home office", tasks), "");
    RULESTEST_set_project(number);
    return "tl_" + number;
  }

  // Fills the spec through the field setter instead of the struct members. The entity goes in by
  // address, the texts as character pointers, and the fields not set here stay zero.
  static ENTQUERY_spec spec(int16_t entity, const char* task, const char* type = "T") {
    ENTQUERY_spec s{};
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_ENTITY, &entity);
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_TASK, task);
    ENTQUERY_set_spec_field(&s, ENTQUERY_SPEC_TYPE, type);
    return s;
  }

  // The unique numbers of a node's rows, walked through the row-access selectors.
  static std::vector<int32_t> walk(const ENTQUERY_node* node) {
    // Follows the selectors only, so it checks each one's return value and that every row names
    // this node as its owner. An empty node gives a null first row and thus an empty vector. The
    // order is the node's own; callers that compare sets sort first.
    std::vector<int32_t> numbers;
    ENTQUERY_row_node* row = nullptr;
    EXPECT_EQ(ENTQUERY_node_field(node, ENTQUERY_FIRST_ROW, &row), 1);
    while (row) {
      ENTQUERY_row_data* data = nullptr;
      ENTQUERY_node* owner = nullptr;
      EXPECT_EQ(ENTQUERY_row_field(row, ENTQUERY_ROW_DATA, &data), 1);
      EXPECT_EQ(ENTQUERY_row_field(row, ENTQUERY_ROW_OWNER, &owner), 1);
      EXPECT_EQ(owner, node);
      numbers.push_back(data->unique_no);
      // The row is passed by value and the same variable takes the result, so the step to the next
      // row, or to null at the end, needs no second variable.
      EXPECT_EQ(ENTQUERY_row_field(row, ENTQUERY_NEXT_ROW, &row), 1);
    }
    return numbers;
  }

  // Only the first column is used, so the select must name the unique number first.
  static std::vector<int32_t> as_numbers(const Rows& found) {
    std::vector<int32_t> numbers;
    for (const auto& row : found) numbers.push_back(std::stoi(row[0]));
    return numbers;
  }

  // Rows of `table` through one prepared insert of (system_unique_no, `column`).
  static void insert_rows(const std::string& schema, const std::string& table, const std::string& column,
                          const std::vector<int32_t>& numbers) {
    // One transaction for all rows: the largest caller inserts 9000, and a commit for each would
    // be slow. The commit below must come before autocommit is turned back on.
    run(schema, "set transaction autocommit off");
    const char* text = nullptr;
    short id = -1;
    std::string insert = "insert into " + table + " (system_unique_no, " + column + ") values (?, ?)";
    // A fatal assertion leaves only this helper; the calling test goes on and fails later on the
    // rows it misses.
    ASSERT_EQ(SQLEXEC_prepare_raw(schema.c_str(), insert.c_str(), &id, &text), 1) << (text ? text : "");
    QDLsqlda* params = nullptr;
    ASSERT_EQ(SQLEXEC_describe_raw(schema.c_str(), id, SQLEXEC_DESCRIBE_INPUT, &params, &text), 1);
    for (int32_t n : numbers) {
      std::string value = "N" + std::to_string(n);
      // Parameter 0 takes the address of the integer and parameter 1 the text. The same descriptor
      // serves every row, so both values are set again before each execute. Number 7 is stored
      // with the text "N7".
      SQLDA_set_field(&params->entries[0], SQLDA_VALUE, &n);
      SQLDA_set_field(&params->entries[1], SQLDA_VALUE, value.c_str());
      ASSERT_EQ(SQLEXEC_execute_row_raw(schema.c_str(), id, params, &text), 1) << (text ? text : "");
    }
    SQLEXEC_close_raw(schema.c_str(), id, &text);
    run(schema, "commit");
    run(schema, "set transaction autocommit on");
  }

  static std::string write_file(const std::string& name, const std::string& text) {
    std::string path = DBTEST_temp_folder() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(RulesBackend, SiteRowsInFetchOrderAndSharedRowData) {
  const std::string schema = project();
  // With the project's own row (unique number 1, sequence 0) this makes four sites with sequence
  // numbers 0 to 3. The fetch below must return all four, one of them with a site bit set in its
  // unique number.
  run(schema, "insert into site_project values (" + std::to_string(SITE_1 + 7) + ", 'North works', 2)");
  run(schema, "insert into site_project values (3, 'East yard', 1)");
  run(schema, "insert into site_project values (9, 'Harbour', 3)");

  // Without a condition the entity node walks every row, in fetch order.
  ENTQUERY_spec sites = spec(88, "tlx2d");
  ENTQUERY_query* query = ENTQUERY_new(&sites, static_cast<const char*>(nullptr));
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(ENTQUERY_run(query), 1);
  ENTQUERY_node* root = ENTQUERY_root_node(query);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->loaded);
  EXPECT_STREQ(root->instance->name, "site_project");
  EXPECT_EQ(root->relationship, -88);
  // The expected order comes from a plain select without an order clause, so the node is held to
  // the order in which the database delivers the rows.
  EXPECT_EQ(walk(root), as_numbers(rows(schema, "select system_unique_no from site_project")));
  EXPECT_EQ(walk(root).size(), 4u);
  ENTQUERY_row_node* last = nullptr;
  ENTQUERY_node_field(root, ENTQUERY_LAST_ROW, &last);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->next, nullptr);

  // The row bytes hold the row as the table object lays it out.
  ENTQUERY_row_data* north = ENTQUERY_find_row(query, &sites, SITE_1 + 7);
  ASSERT_NE(north, nullptr);
  char* bytes = nullptr;
  ASSERT_EQ(ENTQUERY_data_field(north, ENTQUERY_ROW_BYTES, &bytes), 1);
  ROWPOS name = ROWPOS_for_attribute(SITEMAP_ATT_NAME, root->instance->table->descriptor);
  // The column is blank padded and not terminated, so exactly the 11 characters of the name are
  // compared.
  EXPECT_EQ(std::string(bytes + name.offset, 11), "North works");
  EXPECT_EQ(ENTQUERY_find_row(query, &sites, 4), nullptr);
  // The task is part of the lookup key: the same entity and unique number under another task finds
  // nothing, although the row is loaded.
  ENTQUERY_spec other_task = spec(88, "PID");
  EXPECT_EQ(ENTQUERY_find_row(query, &other_task, SITE_1 + 7), nullptr);

  // Two nodes whose conditions overlap hold the rows they share once; a
  // condition that matches nothing leaves a loaded, empty node.
  ENTQUERY_query* overlap = ENTQUERY_new(&sites, "sequence_no <= 2");
  ENTQUERY_node* second = ENTQUERY_add_entity(&sites, "sequence_no >= 1", overlap);
  ENTQUERY_node* none = ENTQUERY_add_entity(&sites, "sequence_no > 100", overlap);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(ENTQUERY_run(overlap), 1);
  ENTQUERY_node* first = ENTQUERY_root_node(overlap);
  EXPECT_EQ(first->instance, second->instance);
  std::vector<int32_t> a = walk(first), b = walk(second);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, (std::vector<int32_t>{1, 3, SITE_1 + 7}));
  EXPECT_EQ(b, (std::vector<int32_t>{3, 9, SITE_1 + 7}));
  for (int32_t shared : {3, SITE_1 + 7}) {
    ENTQUERY_row_data* data = ENTQUERY_find_row(overlap, &sites, shared);
    ASSERT_NE(data, nullptr);
    std::set<const ENTQUERY_node*> owners;
    // One data record carries a chain of row nodes, one for each query node that holds the row.
    // Following next_of_data must reach both owners, which shows that the bytes are stored once
    // and merely referenced twice.
    for (const ENTQUERY_row_node* r = data->first_ref; r; r = r->next_of_data) {
      EXPECT_EQ(r->data, data);
      owners.insert(r->owner);
    }
    EXPECT_EQ(owners, (std::set<const ENTQUERY_node*>{first, second})) << shared;
  }
  EXPECT_TRUE(none->loaded);
  EXPECT_EQ(none->first_row, nullptr);
  EXPECT_TRUE(walk(none).empty());

  // A second task or schema type of the same entity gets an instance named
  // after both; the same spec again shares the instance.
  ENTQUERY_spec other_type = spec(88, "tlx2d", "M");
  ENTQUERY_node* typed = ENTQUERY_add_entity(&other_type, "sequence_no = 0", overlap);
  ASSERT_NE(typed, nullptr);
  EXPECT_STREQ(typed->instance->name, "site_project_tlx2d_M");
  EXPECT_NE(typed->instance, first->instance);
  // An entity the reference data does not define gives no node.
  ENTQUERY_spec undefined = spec(999, "tlx2d");
  EXPECT_EQ(ENTQUERY_add_entity(&undefined, nullptr, overlap), nullptr);
  EXPECT_EQ(ENTQUERY_new(&undefined, static_cast<const char*>(nullptr)), nullptr);
  // An undefined entity is an ordinary null result for the caller; it must not go through the
  // fatal error form.
  EXPECT_TRUE(SHELLSTANDIN_last("errform_fatal").empty());
}

// Loads 4500 listed drawings and 134 listed equipment rows out of larger tables, with the drawings
// moved to another site on the way. It proves that a number list split over several SQL clauses
// neither loses rows nor picks up unlisted ones.
TEST_F(RulesBackend, FileListOverSeveralEntitiesAndClauses) {
  const std::string schema = project("PID");
  const std::string pid = schema + "_PID";
  ASSERT_EQ(RULESTEST_create_entity_table(pid, 11), "");
  ASSERT_EQ(RULESTEST_create_entity_table(pid, 12), "");
  // Site 1 of the dump is site 2 of the project (two site bits).
  std::vector<int32_t> drawings, equipment, listed_drawings, listed_equipment;
  for (int32_t i = 0; i < 9000; ++i) {
    // The table holds every drawing under project site 2, while the list names every second one
    // under dump site 1. Row i = 2 is SITE_2_OF_2 + 7 in the table and SITE_1 + 7 in the list, so
    // nothing matches unless the numbers are renumbered first.
    drawings.push_back(SITE_2_OF_2 + 1 + 3 * i);
    if (i % 2 == 0) listed_drawings.push_back(SITE_1 + 1 + 3 * i);  // the dump's number
  }
  for (int32_t i = 0; i < 400; ++i) {
    equipment.push_back(10 + 2 * i);
    if (i % 3 == 0) listed_equipment.push_back(10 + 2 * i);
  }
  insert_rows(pid, "drawing", "dwg_no", drawings);
  insert_rows(pid, "equipment", "eqp_tag", equipment);

  SITEMAP_map map;
  SITEMAP_read_project_sites(&map);
  SITEMAP_append(&map, "Dump site", 2, 1);
  // The project's own site is dump site 0 as well, so the equipment numbers, which carry no site
  // bits, map to themselves. The highest number in the map is project site 2, hence two site bits.
  map.first->dump_number = 0;
  const int n = SITEMAP_bit_count(&map);
  ASSERT_EQ(n, 2);

  // The premise: the drawings' numbers need more than one clause.
  std::vector<int32_t> renumbered = listed_drawings;
  for (int32_t& u : renumbered) SITEMAP_renumber(&map, n, &u);
  SQLBLD_text_list clauses;
  ASSERT_EQ(SQLBLD_number_in_list(static_cast<int>(renumbered.size()), renumbered.data(), &clauses), 1);
  // Should the clause builder ever fit all 4500 numbers into one clause, the test would no longer
  // cover the split; this stops it instead of letting it pass for nothing.
  ASSERT_GT(clauses.count, 1);

  // Entities interleaved in the list: one node per entity.
  std::string list;
  // The first 134 rounds alternate between the two entities and the rest are drawings only. The
  // loader must therefore group by entity over the whole list, not start a new node whenever the
  // entity changes.
  for (size_t i = 0; i < std::max(listed_drawings.size(), listed_equipment.size()); ++i) {
    if (i < listed_drawings.size())
      list += "11 " + std::to_string(listed_drawings[i]) + " drawing D 1110 'n' 1111 'p' 1112 'f' 'F" +
              std::to_string(i) + ".pid'\n";
    if (i < listed_equipment.size())
      list += "12 " + std::to_string(listed_equipment[i]) + " equipment E 1110 'n' 1111 'p' 1112 'f' 'x'\n";
  }
  std::string path = write_file("files.lst", list);
  FILE* stream = std::fopen(path.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  char line[512];
  file_list_entry* entries = nullptr;
  ASSERT_EQ(FILELIST_read(stream, line, sizeof line, &entries), 1);
  std::fclose(stream);

  ENTQUERY_query* query = nullptr;
  ASSERT_EQ(FILELIST_load_rows(entries, &map, n, "PID", "T", &query), 1);
  ENTQUERY_node* first = ENTQUERY_root_node(query);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->next, nullptr);
  std::vector<int32_t> found_drawings = walk(first), found_equipment = walk(first->next);
  std::sort(found_drawings.begin(), found_drawings.end());
  std::sort(found_equipment.begin(), found_equipment.end());
  std::sort(renumbered.begin(), renumbered.end());
  EXPECT_EQ(found_drawings, renumbered);
  EXPECT_EQ(found_equipment, listed_equipment);
  ENTQUERY_spec drawing = spec(11, "PID");
  // Fatal on purpose: one missing row ends the loop instead of reporting up to 4500 failures.
  for (int32_t u : renumbered) ASSERT_NE(ENTQUERY_find_row(query, &drawing, u), nullptr) << u;
}

TEST_F(RulesBackend, FileListPointsTheRowsAtTheTarget) {
  const std::string schema = project("PID");
  const std::string pid = schema + "_PID";
  ASSERT_EQ(RULESTEST_create_entity_table(pid, 11), "");
  // Numbers 1 and 2 exist for site 0 and for site 1. Only one of each pair is listed, so an update
  // that ignored the site bits would touch the wrong row and show up in the comparison below.
  insert_rows(pid, "drawing", "dwg_no", {1, 2, SITE_1 + 1, SITE_1 + 2});
  SITEMAP_map map;
  SITEMAP_read_project_sites(&map);      // Home office = 0
  SITEMAP_append(&map, "Essen", -1, 1);  // new: project site 1
  map.first->dump_number = 0;
  // Essen has no project number yet. It becomes site 1, the same as its dump number, so the listed
  // numbers keep their values.
  ASSERT_EQ(SITEMAP_assign_new_numbers(&map, schema.c_str()), 1);
  const int n = SITEMAP_bit_count(&map);
  ASSERT_EQ(n, 1);
  // A folder longer than the file_path column (100) with a two-byte character
  // across the cut; and one row the table does not hold.
  const std::string folder = std::string(99, 'f') + "\xc3\xa9" + "/tail";
  const std::string list =
      "11 1 drawing PID_1 1110 'hh' 1111 '/old/' 1112 'a.pid' 'A-1.pid'\n"
      "11 1073741826 drawing PID_2 1110 'es' 1111 '/old/' 1112 'b.pid' 'O''Hara.pid'\n"
      "11 5 drawing PID_5 1110 'hh' 1111 '/old/' 1112 'c.pid' 'C.pid'\n";
  std::string path = write_file("files.lst", list);
  FILE* stream = std::fopen(path.c_str(), "r");
  char line[512];
  file_list_entry* entries = nullptr;
  ASSERT_EQ(FILELIST_read(stream, line, sizeof line, &entries), 1);
  std::fclose(stream);
  FILE* log = std::tmpfile();
  // The result is 0 because row 5 is missing, yet the two rows that exist must still be updated,
  // and those not listed stay empty.
  EXPECT_EQ(FILELIST_apply(entries, "PID", "T", "target-node", folder.c_str(), &map, log), 0);
  EXPECT_EQ(rows(pid,
                 "select system_unique_no, file_node, file_path, file_name from drawing order by "
                 "system_unique_no"),
            (Rows{{"1", "target-node", std::string(99, 'f'), "A-1.pid"},
                  {"2", "", "", ""},
                  {std::to_string(SITE_1 + 1), "", "", ""},
                  {std::to_string(SITE_1 + 2), "target-node", std::string(99, 'f'), "O'Hara.pid"}}));
  std::rewind(log);
  char logged[512] = "";
  ASSERT_NE(std::fgets(logged, sizeof logged, log), nullptr);
  char expected[512] = "";
  // The expected line is built from the same message text with the same arguments, so the test
  // does not depend on the wording of the message.
  HVMSG_get_text(expected, sizeof expected, SITEMAP_MSG_NO_ROW, "%s%s", "5", "drawing");
  EXPECT_EQ(std::string(logged), std::string(expected) + "\n");
  std::fclose(log);

  // An empty list updates nothing and succeeds.
  EXPECT_EQ(FILELIST_apply(nullptr, "PID", "T", "x", "y", &map, nullptr), 1);
}

TEST_F(RulesBackend, NewSitesGetConsecutiveNumbersAndReservedUniqueNumbers) {
  const std::string schema = project();
  run(schema, "insert into site_project values (5, 'Second site', 1)");
  // Moves the next free unique number well past the highest one in use, which is 5. New sites must
  // then get 40 and 41, from the catalogue and not from the rows present.
  run(schema, "update mscatalog set nextoccno = 40 where entity_no = 88");
  // Project sites 0 and 1; the dump names site 0 (a project site) and
  // site 1, which the project lacks: that one becomes site 2, n is 2.
  std::string import = write_file("import", "'Home office' 0\n'Dump only' 1\n'Also new' 3\n");
  SITEMAP_map map;
  SITEMAP_read_project_sites(&map);
  ASSERT_EQ(SITEMAP_read_import_list(import.c_str(), &map, nullptr), 1);
  ASSERT_EQ(SITEMAP_assign_new_numbers(&map, schema.c_str()), 1);
  std::map<std::string, std::pair<int, int>> numbers;
  for (const site_map_entry* e = map.first; e; e = e->next)
    numbers[e->name] = {e->project_number, e->dump_number};
  EXPECT_EQ(
      numbers,
      (std::map<std::string, std::pair<int, int>>{
          {"Home office", {0, 0}}, {"Second site", {1, -1}}, {"Dump only", {2, 1}}, {"Also new", {3, 3}}}));
  // The highest project number and the highest dump number are both 3, which fits in two bits.
  EXPECT_EQ(SITEMAP_bit_count(&map), 2);
  EXPECT_EQ(rows(schema,
                 "select system_unique_no, description_txt, sequence_no from site_project order by "
                 "sequence_no"),
            (Rows{{"1", "Home office", "0"},
                  {"5", "Second site", "1"},
                  {"40", "Dump only", "2"},
                  {"41", "Also new", "3"}}));
  int32_t next = 0;
  ASSERT_EQ(DBDICT_read_nextoccno(88, &next), 1);
  // Two new sites were reserved from 40 on, so the catalogue now points at 42.
  EXPECT_EQ(next, 42);
  // The dump's site 1 rows now carry site 2.
  int32_t u = SITE_1 + 5;
  SITEMAP_renumber(&map, 2, &u);
  EXPECT_EQ(u, SITE_2_OF_2 + 5);

  // A dump whose sites are all known inserts nothing.
  SITEMAP_map again;
  SITEMAP_read_project_sites(&again);
  ASSERT_EQ(SITEMAP_read_import_list(import.c_str(), &again, nullptr), 1);
  // All three names now have a project number, so the call returns before it takes a lock; neither
  // the row count nor the catalogue may change.
  ASSERT_EQ(SITEMAP_assign_new_numbers(&again, schema.c_str()), 1);
  EXPECT_EQ(rows(schema, "select count(*) from site_project"), (Rows{{"4"}}));
  ASSERT_EQ(DBDICT_read_nextoccno(88, &next), 1);
  EXPECT_EQ(next, 42);

  // Without the catalogue row nothing is inserted and the new site keeps no number.
  run(schema, "delete from mscatalog where entity_no = 88");
  SITEMAP_map refused;
  SITEMAP_read_project_sites(&refused);
  SITEMAP_append(&refused, "Refused", -1, 7);
  // The catalogue read fails after the lock was taken, so this runs the rollback path, which must
  // also restore autocommit. The insert below checks that: in an open transaction the row would be
  // lost with the connection.
  EXPECT_EQ(SITEMAP_assign_new_numbers(&refused, schema.c_str()), 0);
  EXPECT_EQ(refused.last->project_number, -1);
  EXPECT_EQ(rows(schema, "select count(*) from site_project"), (Rows{{"4"}}));
  // Autocommit is on again: this row stays after the connection ends.
  run(schema, "insert into site_project values (77, 'Kept', 9)");
  QDLXterminate();
  const char* text = nullptr;
  ASSERT_EQ(SQLEXEC_execute_immediate_raw("set transaction autocommit on", &text), 1);
  EXPECT_EQ(rows(schema, "select count(*) from site_project"), (Rows{{"5"}}));
}

TEST_F(RulesBackend, TwoProcessesAssignSitesAtOnce) {
  const std::string schema = project();
  // Drops the "tl_" prefix again; the worker is given the project number, not the schema.
  const std::string number = schema.substr(3);
  constexpr int workers = 2, rounds = 25;
  std::vector<pid_t> children;
  std::vector<std::string> outputs;
  for (int w = 0; w < workers; ++w) {
    outputs.push_back(DBTEST_temp_folder() + "/sites" + std::to_string(w));
    std::vector<std::string> args = {SITEMAP_WORKER,    QDL_CLIENT_LIBRARY,     number,
                                     std::to_string(w), std::to_string(rounds), outputs.back()};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not be changed or destroyed before
    // the spawn. The closing null pointer is the end mark posix_spawn requires.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SITEMAP_WORKER, nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  // All workers are started before the first wait; waiting inside the start loop would run them
  // one after the other and never have two of them assign at once.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  // Every site once, numbered 0 .. 3 * rounds without a gap; the unique
  // numbers distinct and reserved in mscatalog.
  Rows sites = rows(schema, "select system_unique_no, description_txt, sequence_no from site_project");
  // With 25 rounds this is 76 rows: the project's own site and three new ones a round. The two
  // workers report four names a round between them, so a name both of them bring must end up as
  // one row.
  ASSERT_EQ(sites.size(), static_cast<size_t>(1 + 3 * rounds));
  std::set<std::string> names;
  std::set<int> sequence, unique;
  std::map<std::string, int> number_of;
  for (const auto& row : sites) {
    EXPECT_TRUE(names.insert(row[1]).second) << row[1];
    EXPECT_TRUE(sequence.insert(std::stoi(row[2])).second) << row[2];
    EXPECT_TRUE(unique.insert(std::stoi(row[0])).second) << row[0];
    number_of[row[1]] = std::stoi(row[2]);
  }
  EXPECT_EQ(*sequence.begin(), 0);
  // 76 distinct numbers with lowest 0 and highest 75 leave no room for a gap. The unique numbers
  // are checked the same way: without the project's own 1 they run from 2 to 76, and the catalogue
  // points at 77.
  EXPECT_EQ(*sequence.rbegin(), 3 * rounds);
  int32_t next = 0;
  ASSERT_EQ(DBDICT_read_nextoccno(88, &next), 1);
  EXPECT_EQ(next, 2 + 3 * rounds);
  unique.erase(1);
  EXPECT_EQ(*unique.begin(), 2);
  EXPECT_EQ(*unique.rbegin(), 1 + 3 * rounds);
  // Each worker was told the number the table holds.
  for (const std::string& output : outputs) {
    std::ifstream in(output);
    int told = 0, lines = 0;
    // Each line is a number followed by a name that may contain blanks, hence getline after
    // skipping the separator. A name missing from the table reads as 0 in the map, a number no new
    // site can have, so it fails the comparison.
    for (std::string name; in >> told && std::getline(in >> std::ws, name); ++lines)
      EXPECT_EQ(number_of[name], told) << name;
    EXPECT_EQ(lines, 2 * rounds);
  }
}

}  // namespace
