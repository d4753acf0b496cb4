// Task schemas (command 12): the base task's schema is the project schema
// itself; any other task gets a schema created through the database
// interface's create-schema dialog, recorded in task_schema.
#include <cstring>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/projform.h"
#include "projmk/project/projform_text.h"
#include "projmk/seeding/apptab.h"
#include "projmk/startup/shell.h"

namespace {

// Gives a task its schema and records the pair in the project's task_schema table.
// TASKSCHEMA_create finishes the base task at once, but for any other task it only parks the
// request in `pending` and opens the dialog; TASKSCHEMA_created completes that request later. Both
// routes end in record_schema, which inserts the row first and touches the notice line, the
// context and the task cache only when the insert succeeded.
constexpr int32_t msg_created = 173769406;
constexpr int g_seed = 13;

// Holds one request at a time, from opening the dialog until TASKSCHEMA_created takes it.
struct pending_schema {
  bool waiting = false;
  std::string task;
  char type = 'T';
} pending;

void record_schema(SEED_context& context, const std::string& task, const char* schema, char type,
                   bool fatal) {
  std::string error_text;
  if (!TASKSCHEMA_insert(task.c_str(), schema, type, error_text)) {
    // Must come before ERRFORM_show, which reads the severity to choose the handler that ends the
    // run.
    if (fatal) ERRFORM_set_severity(1);
    ERRFORM_show(error_text.c_str());
    return;
  }
  NOTICE_show_on_commands(
      PROJTEXT_message(msg_created, "%s%s", schema, PROJFORM_current_project_no()).c_str());
  SEED_add_schema(SEED_find_task(context, task), schema, type);
  // Whoever asked for the task's schema before it existed asks again.
  TASKCACHE_reset();
}

}  // namespace

int TASKSCHEMA_valid_name(const char* name) {
  if (!name || !*name || (*name >= '0' && *name <= '9')) return 0;
  int length = 0;
  // `length` counts the characters before `c`, so a name of exactly TASKSCHEMA_NAME_MAX characters
  // passes and one more is refused.
  for (const char* c = name; *c; ++c, ++length) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
    if (!ok || length >= TASKSCHEMA_NAME_MAX) return 0;
  }
  return 1;
}

int TASKSCHEMA_insert(const char* task, const char* schema, char type, std::string& error_text) {
  const std::string project = DBDICT_project_schema();
  // The base task keeps number 1 and never asks for the next free one.
  int unique_no = 1;
  const char* error = nullptr;
  if (std::strcmp(task, SEED_BASE_TASK) != 0 &&
      !SQLEXEC_next_unique_no(project.c_str(), "task_schema", &unique_no, &error)) {
    error_text = error ? error : "";
    return 0;
  }
  // A task_schema table without the schema_type column is accepted: the type is then left out of
  // both the column list and the values, which must stay in step.
  const bool typed = DBDICT_column_exists(project.c_str(), "task_schema", "schema_type");
  std::string statement = std::string("insert into task_schema (system_unique_no, task_name, task_schema") +
                          (typed ? ", schema_type" : "") + ") values (" + std::to_string(unique_no) + ", " +
                          SQLBLD_literal(task) + ", " + SQLBLD_literal(schema) +
                          (typed ? ", " + SQLBLD_literal(std::string(1, type)) : std::string()) + ")";
  if (SQLEXEC_execute_text_raw(project.c_str(), statement.c_str(), &error)) return 1;
  error_text = error ? error : "";
  return 0;
}

void TASKSCHEMA_create(SEED_context& context, Form form) {
  FIg_reset(form, g_seed);
  const std::string& task = context.current->name;
  if (task == SEED_BASE_TASK) {
    const std::string schema = DBDICT_project_schema();
    record_schema(context, task, schema.c_str(), context.schema_type, false);
    return;
  }
  // Filled before the dialog opens, with copies of the name and type, so a later change of the
  // current task does not alter what gets recorded.
  pending = {true, task, context.schema_type};
  SCHEMAFORM_open();
}

bool TASKSCHEMA_pending() { return pending.waiting; }

void TASKSCHEMA_created(SEED_context& context, const char* schema) {
  if (!pending.waiting) return;
  // Cleared before recording, so a second call is ignored even when the insert fails.
  pending.waiting = false;
  record_schema(context, pending.task, schema, pending.type, true);
}
