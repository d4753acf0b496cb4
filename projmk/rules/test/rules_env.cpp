/*
 * Prepares the database and the in-memory data that the rules' backend tests work on. The current
 * project's name sits in one static string, which a registered callback hands to the dictionary
 * queries, so switching projects means changing that string. Building a project and creating an
 * entity table both answer with text, empty on success. Creating an entity table looks up the
 * entity's row template, so the reference data has to be loaded first.
 */
#include "projmk/rules/test/rules_env.h"

#include <cstdlib>
#include <sstream>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"

namespace {

// The pointer that project_source hands out points into this string, so it holds only until the
// next project is set.
std::string& running_project() {
  static std::string project;
  return project;
}
const char* project_source() { return running_project().c_str(); }

int mount(SEED_context*) {
  RDBFILE_set_database_root(std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/rdb/x2d_e/tlx2d/rdb/");
  return 1;
}
FIform_rec* no_form(SEED_context*) { return nullptr; }

}  // namespace

int RULESTEST_load_refdata() {
  // The static initialiser runs once, so a failed load is remembered too and later calls do not
  // try again.
  static const int loaded = [] {
    RDBLOAD_register_seeding_routines(mount, no_form);
    return RDBLOAD_load_reference_data(nullptr);
  }();
  return loaded;
}

void RULESTEST_set_project(const std::string& project) {
  running_project() = project;
  DBDICT_set_project_source(project_source);
  TASKCACHE_reset();
}

std::string RULESTEST_make_project(const std::string& project, const std::string& site,
                                   const std::string& tasks) {
  const std::string schema = "tl_" + project;
  const char* text = nullptr;
  if (!SQLEXEC_execute_immediate_raw(("create schema " + schema).c_str(), &text))
    return "create schema " + schema + ": " + (text ? text : "");
  std::string problem;
  // Once a statement has failed the later ones are skipped, so the text returned is that of the
  // first failure.
  auto run = [&](const std::string& in, const std::string& statement) {
    if (!problem.empty()) return;
    problem = DBTEST_run(in.c_str(), statement);
  };
  run(schema,
      "create table mscatalog (entity_no smallint, nextoccno integer, tablename char (32), entitynum "
      "integer, "
      "system_unique_no integer)");
  run(schema, "insert into mscatalog values (88, 2, 'site_project', 88, 88)");
  run(schema,
      "create table site_project (system_unique_no integer, description_txt char(120), sequence_no integer)");
  run(schema, "insert into site_project values (1, " + SQLBLD_literal(site) + ", 0)");
  run(schema,
      "create table task_rdb (system_unique_no integer, task_name char(5), task_rdb_node char(26),"
      "task_rdb_path char(100), seed_share_proj_no char(18), seed_share_flag smallint)");
  run(schema,
      "create table task_schema (system_unique_no integer, task_name char(5), task_schema char(18), "
      "schema_type char (1))");
  run(schema, "insert into task_schema values (1, 'tlx2d', '" + schema + "', 'T')");
  std::istringstream words(tasks);
  // Number 1 is taken by the tlx2d row, so for project p1 the tasks "aa bb" get 2 with tl_p1_aa
  // and 3 with tl_p1_bb.
  int n = 2;
  for (std::string task; words >> task; ++n) {
    const std::string task_schema = schema + "_" + task;
    if (problem.empty() && !SQLEXEC_execute_immediate_raw(("create schema " + task_schema).c_str(), &text))
      problem = "create schema " + task_schema + ": " + (text ? text : "");
    run(schema, "insert into task_schema values (" + std::to_string(n) + ", '" + task + "', '" + task_schema +
                    "', 'T')");
  }
  return problem;
}

std::string RULESTEST_create_entity_table(const std::string& schema, int entity) {
  const entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  char* text = nullptr;
  if (!slot || !SQLBLD_create_table(slot->row_descriptor, slot->name, &text))
    return "no table for entity " + std::to_string(entity);
  return DBTEST_run(schema.c_str(), text);
}
