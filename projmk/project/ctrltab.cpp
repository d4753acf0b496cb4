// The state of a project's control tables, and the build that creates the
// missing tables and brings older layouts up to date.
//
// Older projects were made by earlier releases: their tltable_101 may lack
// system_unique_no, their mscatalog entitynum, tablename or system_unique_no,
// and site_project may lack its catalogue row.  The build adds exactly what is
// missing, stops at the first failure and leaves the tables as far as it got;
// the next run asks the state again and goes on from there.
#include "projmk/project/ctrltab.h"

#include <functional>
#include <string>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/ctrltab_sql.h"
#include "projmk/project/projform_text.h"
#include "projmk/registry/projfile.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int notice_gadget = 25;

int tablename_fixup_flag = 0;
std::string state_reason;  // why the last state was 0, as the database said it
std::string failure;
bool failure_has_text = false;

// The statements of one table that the build creates.
struct table_plan {
  const char* name;
  const char* create;
  const char* index;       // or null
  const char* index_name;  // as the dictionary lists it, or null
};

const table_plan catalogue_table = {
    "mscatalog",
    "create table mscatalog (entity_no smallint, nextoccno integer, tablename char (32), entitynum integer, "
    "system_unique_no integer)",
    "create unique index ndx97_1 on mscatalog (entity_no)", "ndx97_1"};
const table_plan site_table = {
    "site_project",
    "create table site_project (system_unique_no integer, description_txt char(120), sequence_no integer)",
    nullptr, nullptr};
const table_plan rdb_table = {
    "task_rdb",
    "create table task_rdb (system_unique_no integer, task_name char(5), task_rdb_node char(26),"
    "task_rdb_path char(100), seed_share_proj_no char(18), seed_share_flag smallint)",
    "create unique index ndx98_1 on task_rdb (system_unique_no)", "ndx98_1"};
const table_plan schema_table = {
    "task_schema",
    "create table task_schema (system_unique_no integer, task_name char(5), task_schema char(18), "
    "schema_type char (1))",
    "create unique index ndx99_1 on task_schema (system_unique_no)", "ndx99_1"};

const table_plan* const indexed_tables[] = {&catalogue_table, &rdb_table, &schema_table};

int32_t rows_of(const std::string& schema, const std::string& query) {
  int32_t rows = -1;
  return CTRLTAB_count(schema, query, &rows) ? rows : -1;
}

bool has_index(const std::string& schema, const table_plan& table) {
  return rows_of(schema, std::string("select count(*) from qdl5indexes where index_name = '") +
                             table.index_name + "'") > 0;
}

struct build {
  Form form;
  const PROJECT_record* record;
  std::string schema;

  bool exists(const char* table) const { return DBDICT_table_exists(schema.c_str(), table); }
  bool has_column(const char* table, const char* column) const {
    return DBDICT_column_exists(schema.c_str(), table, column);
  }
  void ready(const char* table) const {
    CTRLTAB_notice(form, PROJTEXT_message(CTRLTAB_MSG_TABLE_READY, "%s%s", table, record->project_no));
  }

  // A new table is made whole or not at all: its creation, grant, index and
  // fixed rows are one unit of work, so that a run that dies half-way leaves
  // the table missing, and the next run makes it, instead of a table that
  // is there without its index or its row for good.  A failing create makes
  // the error form that reports it fatal.
  template <typename Rows>
  bool create(const table_plan& table, Rows fixed_rows) const {
    const int made = CTRLTAB_in_transaction(schema, [&] {
      if (!CTRLTAB_run(schema, table.create)) {
        ERRFORM_set_severity(1);
        return false;
      }
      return grant(table.name) && (!table.index || CTRLTAB_run(schema, table.index)) && fixed_rows();
    });
    // A schema where no work can start cannot receive the table either.
    if (made == CTRLTAB_NOT_STARTED) ERRFORM_set_severity(1);
    if (made == 1) ready(table.name);
    return made == 1;
  }
  bool create(const table_plan& table) const {
    return create(table, [] { return true; });
  }

  bool grant(const char* table) const {
    return CTRLTAB_run(schema, std::string("grant all on ") + table + " to public");
  }

  // An existing table that an earlier release, or a run that died, left
  // without its grant or its index gets them now.
  bool complete(const table_plan& table) const {
    return grant(table.name) &&
           (!table.index || has_index(schema, table) || CTRLTAB_run(schema, table.index));
  }

  bool project_table(int state) const {
    if (state == CTRLTAB_NO_UNIQUE_NO)
      return CTRLTAB_run(schema, "alter table tltable_101 add system_unique_no integer") &&
             CTRLTAB_run_fill(schema, "update tltable_101 set system_unique_no = 1");
    if (state != CTRLTAB_NO_PROJECT_TABLE) return true;
    if (exists("tltable_101")) {
      // The typed identification supplies the row a dead run did not write.
      if (!grant("tltable_101")) return false;
      return rows_of(schema, "select count(*) from tltable_101") > 0 ||
             CTRLTAB_insert_identification(schema, record);
    }
    if (!CTRLTAB_create_project_table(schema.c_str(), record)) return false;
    ready("tltable_101");
    return true;
  }

  bool catalogue() const {
    if (!exists("mscatalog")) return create(catalogue_table);
    if (!has_column("mscatalog", "entitynum") &&
        !(CTRLTAB_run(schema, "alter table mscatalog add entitynum integer") &&
          CTRLTAB_run_fill(schema, "update mscatalog set entitynum = entity_no")))
      return false;
    if (!has_column("mscatalog", "tablename")) {
      if (!CTRLTAB_run(schema, "alter table mscatalog add tablename char (32)")) return false;
      tablename_fixup_flag = 1;
    }
    if (!has_column("mscatalog", "system_unique_no") &&
        !(CTRLTAB_run(schema, "alter table mscatalog add system_unique_no integer") &&
          CTRLTAB_run_fill(schema, "update mscatalog set system_unique_no = entity_no")))
      return false;
    return complete(catalogue_table);
  }

  bool catalogued() const {
    int32_t rows = 0;
    if (!CTRLTAB_count(schema, "select count(*) from mscatalog where system_unique_no = 88", &rows))
      return false;
    return rows > 0 || CTRLTAB_catalogue_site_project(schema.c_str());
  }

  bool sites() const {
    if (!exists("site_project"))
      return create(site_table, [&] { return CTRLTAB_insert_description(schema, record) && catalogued(); });
    if (!complete(site_table)) return false;
    int32_t rows = 0;
    if (!CTRLTAB_count(schema, "select count(*) from site_project where system_unique_no = 1", &rows))
      return false;
    return (rows > 0 || CTRLTAB_insert_description(schema, record)) && catalogued();
  }

  bool task_table(const table_plan& table) const {
    return exists(table.name) ? complete(table) : create(table);
  }

  bool run(int state) const {
    return project_table(state) && catalogue() && sites() && task_table(rdb_table) &&
           task_table(schema_table);
  }
};

}  // namespace

std::string CTRLTAB_schema_of(const char* project_no) { return std::string("tl_") + project_no; }

void CTRLTAB_set_failure(const std::string& text) {
  failure = text;
  failure_has_text = true;
}

const char* CTRLTAB_failure_text() { return failure_has_text ? failure.c_str() : nullptr; }

void CTRLTAB_clear_failure() {
  failure.clear();
  failure_has_text = false;
}

void CTRLTAB_keep_failure(const char* text) {
  if (text && *text)
    CTRLTAB_set_failure(text);
  else
    CTRLTAB_clear_failure();
}

int CTRLTAB_run(const std::string& schema, const std::string& statement) {
  const char* text = nullptr;
  if (SQLEXEC_execute_text_raw(schema.c_str(), statement.c_str(), &text)) return 1;
  CTRLTAB_keep_failure(text);
  return 0;
}

int CTRLTAB_run_fill(const std::string& schema, const std::string& statement) {
  return CTRLTAB_run(schema, statement) || !CTRLTAB_failure_text();
}

int CTRLTAB_first_row(const std::string& schema, const std::string& query, QDLsqlda** row) {
  const char* text = nullptr;
  if (SQLEXEC_select_row_raw(schema.c_str(), query.c_str(), row, &text)) return 1;
  CTRLTAB_keep_failure(text);
  return 0;
}

int CTRLTAB_count(const std::string& schema, const std::string& query, int32_t* count) {
  QDLsqlda* row = nullptr;
  return CTRLTAB_first_row(schema, query, &row) && row->used > 0 &&
         SQLDA_integer_value(&row->entries[0], count);
}

void CTRLTAB_notice(Form form, const std::string& text) { NOTICE_show(form, notice_gadget, text.c_str()); }

int CTRLTAB_state(const char* project_no) {
  const std::string schema = CTRLTAB_schema_of(project_no);
  const char* text = nullptr;
  state_reason.clear();
  if (!SQLEXEC_set_default_schema(schema.c_str(), &text)) {
    if (text) state_reason = text;
    return CTRLTAB_NO_SCHEMA;
  }
  // The count comes first: a schema whose dictionary cannot be read is none
  // of ours, and every "table is missing" below would be a guess that leads
  // to tables written into it.
  int32_t tables = 0;
  CTRLTAB_clear_failure();
  if (!CTRLTAB_count(schema,
                     "select count(*) from qdl5tables where table_name in ('site_project', 'mscatalog', "
                     "'task_rdb', 'task_schema')",
                     &tables)) {
    if (const char* reason = CTRLTAB_failure_text()) state_reason = reason;
    return CTRLTAB_NO_SCHEMA;
  }
  if (!DBDICT_table_exists(schema.c_str(), "tltable_101")) return CTRLTAB_NO_PROJECT_TABLE;
  if (!DBDICT_column_exists(schema.c_str(), "tltable_101", "system_unique_no")) return CTRLTAB_NO_UNIQUE_NO;
  if (DBDICT_table_exists(schema.c_str(), "mscatalog"))
    for (const char* column : {"system_unique_no", "entitynum", "tablename"})
      if (!DBDICT_column_exists(schema.c_str(), "mscatalog", column)) return CTRLTAB_OLD_CATALOGUE;
  if (tables != 4) return CTRLTAB_TABLES_MISSING;
  // All five are there; what a dead run may still have left out is a fixed
  // row or an index.
  if (rows_of(schema, "select count(*) from tltable_101") <= 0 ||
      rows_of(schema, "select count(*) from site_project where system_unique_no = 1") <= 0)
    return CTRLTAB_NO_IDENTIFICATION;
  if (rows_of(schema, "select count(*) from mscatalog where system_unique_no = 88") <= 0)
    return CTRLTAB_INCOMPLETE;
  for (const table_plan* table : indexed_tables)
    if (!has_index(schema, *table)) return CTRLTAB_INCOMPLETE;
  return CTRLTAB_COMPLETE;
}

int CTRLTAB_build(Form form, int state, const PROJECT_record* record) {
  ERRFORM_set_severity(0);
  CTRLTAB_notice(form, PROJTEXT_message(CTRLTAB_MSG_BUILDING, nullptr));
  CTRLTAB_clear_failure();
  const build steps{form, record, CTRLTAB_schema_of(record->project_no)};
  if (steps.run(state)) return 1;
  const char* text = CTRLTAB_failure_text();
  if (!text)
    CTRLTAB_notice(form, PROJTEXT_message(CTRLTAB_MSG_NOT_BUILT, "%s", PROJFILE_get_path().c_str()));
  else if (ERRFORM_severity() == 1)
    ERRFORM_show(text);
  else
    CTRLTAB_notice(form, text);
  return 0;
}

int CTRLTAB_in_transaction(const std::string& schema, const std::function<bool()>& work) {
  const char* ignored = nullptr;
  if (!CTRLTAB_run(schema, "set transaction autocommit off")) return -1;
  const bool done = work() && CTRLTAB_run(schema, "commit");
  // The rollback and the switch back must not replace the text of what failed.
  if (!done) SQLEXEC_execute_text_raw(schema.c_str(), "rollback", &ignored);
  if (!SQLEXEC_execute_text_raw(schema.c_str(), "set transaction autocommit on", &ignored) && done) {
    CTRLTAB_keep_failure(ignored);
    return 0;
  }
  return done ? 1 : 0;
}

int CTRLTAB_catalogue_site_project(const char* schema) {
  return CTRLTAB_run(schema,
                     "insert into mscatalog (entity_no, nextoccno, entitynum, tablename, system_unique_no)"
                     " values (88, 2, 88, 'site_project', 88)");
}

const std::string& CTRLTAB_state_reason() { return state_reason; }

int CTRLTAB_tablename_fixup() { return tablename_fixup_flag; }
void CTRLTAB_clear_tablename_fixup() { tablename_fixup_flag = 0; }
