// Queries on the control tables and the dictionary views, and the
// reservation of occurrence numbers.
#include "projmk/db/dbdict.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/dbdict_state.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/startup/shell.h"

namespace {

// The routine is called anew for each project query, so a change of project takes effect with the
// next one.
DBDICT_project_fn project_source = nullptr;

// The first row of a query in `schema`, and in it the named column.
bool select_value(const std::string& schema, const std::string& query, const char* column,
                  QDLsqlvar** value) {
  QDLsqlda* row = nullptr;
  // The column is looked up only after the query has given a row. A failed query, no row and an
  // unknown column all end in false.
  return SQLEXEC_select_row(schema.c_str(), query.c_str(), &row) && SQLDA_find_column(row, column, value);
}

// Whether a query finds a row; a failure counts as none, its text dropped.
bool finds_row(const char* schema, const std::string& query) {
  QDLsqlda* row = nullptr;
  const char* ignored = nullptr;
  return SQLEXEC_select_row_raw(schema, query.c_str(), &row, &ignored) == 1;
}

// Cuts the text to size - 1 characters and ends it with a zero: a buffer of 27 takes at most 26.
// The size must be at least 1.
void copy_cut(char* target, size_t size, const std::string& text) {
  std::snprintf(target, size, "%.*s", static_cast<int>(size - 1), text.c_str());
}

}  // namespace

// Returned by reference so that the task cache can set it back to -1. There is one value for the
// whole process, not one for each project.
int& DBDICT_schema_type_known() {
  static int known = -1;
  return known;
}

void DBDICT_set_project_source(DBDICT_project_fn source) { project_source = source; }

std::string DBDICT_project_schema() {
  const char* number = project_source ? project_source() : nullptr;
  return std::string("tl_") + (number ? number : "");
}

// The outputs are set only when the row and both columns were found; on 0 they keep what the
// caller had in them.
int DBDICT_task_rdb(const char* task, const char** node, const char** path) {
  static char node_buffer[DBDICT_NODE_SIZE];
  static char path_buffer[DBDICT_PATH_SIZE];
  QDLsqlda* row = nullptr;
  std::string query =
      "select task_rdb_node, task_rdb_path from task_rdb where task_name = " + SQLBLD_literal(task);
  QDLsqlvar *node_value = nullptr, *path_value = nullptr;
  if (!SQLEXEC_select_row(DBDICT_project_schema().c_str(), query.c_str(), &row) ||
      !SQLDA_find_column(row, "task_rdb_node", &node_value) ||
      !SQLDA_find_column(row, "task_rdb_path", &path_value))
    return 0;
  // The columns are fixed-length char, so values come padded with blanks, which are removed before
  // the copy.
  copy_cut(node_buffer, sizeof node_buffer, SQLDA_trimmed_text(node_value));
  copy_cut(path_buffer, sizeof path_buffer, SQLDA_trimmed_text(path_value));
  *node = node_buffer;
  *path = path_buffer;
  return 1;
}

int DBDICT_task_schema(const char* task, const char* type, const char** schema) {
  static char schema_buffer[DBDICT_SCHEMA_SIZE];
  std::string project = DBDICT_project_schema();
  // Older projects have no schema types; asked once, the answer stands for the run.
  int& typed = DBDICT_schema_type_known();
  // The answer is 0 or 1, both of which stop the question from being asked again; only a negative
  // value asks.
  if (typed < 0) typed = DBDICT_column_exists(project.c_str(), "task_schema", "schema_type");
  std::string query = "select task_schema from task_schema where task_name = " + SQLBLD_literal(task);
  // For pid and M the query ends in: where task_name = 'pid' and schema_type = 'M'. Without the
  // column the type is ignored, and both types find the same row.
  if (typed) query += " and schema_type = " + SQLBLD_literal(type);
  QDLsqlvar* value = nullptr;
  if (!select_value(project, query, "task_schema", &value)) return 0;
  copy_cut(schema_buffer, sizeof schema_buffer, SQLDA_trimmed_text(value));
  *schema = schema_buffer;
  return 1;
}

// Takes no lock itself. DBDICT_reserve_occurrence_numbers calls it while holding the table lock,
// so the value cannot change before its update.
int DBDICT_read_nextoccno(int16_t entity, int32_t* next) {
  QDLsqlvar* value = nullptr;
  return select_value(DBDICT_project_schema(),
                      "select nextoccno from mscatalog where entity_no = " + std::to_string(entity),
                      "nextoccno", &value) &&
         SQLDA_integer_value(value, next);
}

int DBDICT_reserve_occurrence_numbers(int16_t entity, int16_t count, int32_t* first) {
  std::string schema = DBDICT_project_schema();
  auto run = [&](const std::string& statement) {
    return SQLEXEC_execute_text(schema.c_str(), statement.c_str());
  };
  int reserved = 0;
  if (run("set transaction autocommit off")) {
    // Ends any transaction still open, so that the lock starts a new one and the rollback below
    // can undo only this reservation. Earlier work of the caller is thereby committed.
    run("commit");
    int32_t next = 0;
    // Under the lock no other user of the project database reads or moves
    // nextoccno until the commit or the rollback.
    if (run("lock tables mscatalog in exclusive mode") && DBDICT_read_nextoccno(entity, &next)) {
      // The numbers are 32-bit: a reservation past the largest one is refused.
      const int64_t after = static_cast<int64_t>(next) + count;
      // The sum is made in 64 bits, because in 32 bits it could overflow before the comparison. A
      // next number of 2147483640 allows a count of 7 but not 10.
      if (count < 0 || after > INT32_MAX) {
        ERRFORM_show(("Entity " + std::to_string(entity) + " cannot reserve " + std::to_string(count) +
                      " occurrence numbers from " + std::to_string(next) +
                      ": that passes the largest number, " + std::to_string(INT32_MAX) + ".")
                         .c_str());
      } else {
        // The commit runs only if the update succeeded, and both must succeed to count as
        // reserved. It also releases the lock for the next user.
        reserved = run("update mscatalog set nextoccno = " + std::to_string(after) +
                       " where entity_no = " + std::to_string(entity)) &&
                   run("commit");
        // Written only after the commit, so the caller never gets numbers that are rolled back.
        // With 17 stored and a count of 5, it gets 17 and the table holds 22.
        if (reserved) *first = next;
      }
    }
  }
  // Covers a failed lock, a missing row, a refused count and a failed update or commit, and gives
  // up the lock. It must come before autocommit is switched on again.
  if (!reserved) run("rollback");
  run("set transaction autocommit on");
  return reserved;
}

int DBDICT_table_exists(const char* schema, const char* table) {
  // A failing query, for example in a schema that does not exist, also gives 0 and shows no error.
  return finds_row(schema, "select table_name from qdl5tables where table_name = " + SQLBLD_literal(table));
}

int DBDICT_column_exists(const char* schema, const char* table, const char* column) {
  return finds_row(schema, "select column_name from qdl5columns where table_name = " + SQLBLD_literal(table) +
                               " and column_name = " + SQLBLD_literal(column));
}

// Works in two passes: the names are collected first, and the indexes are dropped after the query
// is closed, so no drop changes the dictionary while it is being read.
void DBDICT_drop_indexes(const char* schema, const char* table) {
  std::vector<std::string> names;
  const char* error_text = nullptr;
  short stmt_id = -1;
  if (!SQLEXEC_prepare_raw(schema, "select index_name from qdl5indexes where table_name = ?", &stmt_id,
                           &error_text))
    return;
  QDLsqlda *params = nullptr, *out = nullptr;
  if (SQLEXEC_describe_raw(schema, stmt_id, SQLEXEC_DESCRIBE_INPUT, &params, &error_text) && params &&
      SQLEXEC_describe_raw(schema, stmt_id, SQLEXEC_DESCRIBE_OUTPUT, &out, &error_text) && out) {
    SQLDA_set_field(&params->entries[0], SQLDA_NAME, "table_name");
    SQLDA_set_field(&params->entries[0], SQLDA_VALUE, table);
    if (SQLEXEC_open_raw(schema, stmt_id, params, &error_text)) {
      // The count is tested before the fetch, so no further row is read once 200 names are
      // collected.
      while (names.size() < DBDICT_INDEX_SLOTS && SQLEXEC_fetch_raw(schema, stmt_id, out, &error_text))
        names.push_back(SQLDA_trimmed_text(&out->entries[0]));
    }
  }
  // Reached also when a describe or the open failed, so the prepared statement is closed on each
  // path after a successful prepare.
  SQLEXEC_close(schema, stmt_id);
  for (const std::string& name : names) {
    // The names come from the database; only plain ones become statement text.
    if (!SQLEXEC_plain_name(name.c_str())) continue;
    // The result is ignored, so one index that cannot be dropped does not keep the following ones
    // from being tried.
    SQLEXEC_execute_text_raw(schema, ("drop index " + name).c_str(), &error_text);
  }
}
