// The seeding context and its task list.
#include "projmk/seeding/seedctx.h"

#include <algorithm>
#include <set>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/projform_text.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int task_gadget = 15;
constexpr int32_t msg_load_failed = 173769422;
// The class word every entity of the sample sets carries; it names no task.
constexpr const char* table_word = "table";

// The ranges are spelled out in ASCII, so the locale has no say; quotes, dots, blanks and path
// separators all fail.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The column's values of every row of the query; 0 when it fails.
int query_texts(const std::string& schema, const std::string& query, std::vector<std::string>& values) {
  values.clear();
  const char* error_text = nullptr;
  short stmt_id = -1;
  if (!SQLEXEC_prepare_raw(schema.c_str(), query.c_str(), &stmt_id, &error_text)) return 0;
  QDLsqlda* out = nullptr;
  // Describe supplies the output area that every fetch below fills again, so it has to come before
  // the open and the loop. Only the first column of a row is read.
  int ok = SQLEXEC_describe_raw(schema.c_str(), stmt_id, SQLEXEC_DESCRIBE_OUTPUT, &out, &error_text) && out &&
           SQLEXEC_open_raw(schema.c_str(), stmt_id, nullptr, &error_text);
  if (ok) {
    while (SQLEXEC_fetch_raw(schema.c_str(), stmt_id, out, &error_text))
      values.push_back(SQLDA_trimmed_text(&out->entries[0]));
    // The loop ends on the last row and on an error alike; only the error text tells them apart.
    // After a failure midway, values still holds the rows read so far.
    ok = error_text == nullptr;
  }
  // Once prepare has succeeded the statement is closed on every path. The result is settled before
  // this, so the close cannot change it.
  SQLEXEC_close_raw(schema.c_str(), stmt_id, &error_text);
  return ok;
}

// The task's task_rdb row into its seed record.
void read_seed_record(const std::string& schema, SEED_task& task) {
  // Resetting first means a missing row or a failed query leaves the task unseeded, with no
  // remains of an earlier read.
  task.seed = SEED_record{};
  QDLsqlda* row = nullptr;
  const char* error_text = nullptr;
  std::string query = "select * from task_rdb where task_name = " + SQLBLD_literal(task.name);
  if (!SQLEXEC_select_row_raw(schema.c_str(), query.c_str(), &row, &error_text) || !row) return;
  auto text_of = [&](const char* column) {
    QDLsqlvar* value = nullptr;
    return SQLDA_find_column(row, column, &value) ? SQLDA_trimmed_text(value) : std::string();
  };
  task.seed.node = text_of("task_rdb_node");
  task.seed.path = text_of("task_rdb_path");
  task.seed.data_set = text_of("seed_share_proj_no");
  QDLsqlvar* flag = nullptr;
  int32_t share = 0;
  // Only the value 1 means shared; a 2 or an unreadable value leaves the flag at 0.
  if (SQLDA_find_column(row, "seed_share_flag", &flag) && SQLDA_integer_value(flag, &share))
    task.seed.share_flag = static_cast<int16_t>(share == 1);
  task.seed.seeded = 1;
}

}  // namespace

SEED_context& SEED_get_context() {
  static SEED_context context;
  return context;
}

int SEED_valid_task_name(const char* name) {
  if (!name || !*name) return 0;
  int length = 0;
  // length counts the characters before this one: the 14th is tested with 13 and passes, the 15th
  // with 14 and is refused.
  for (const char* c = name; *c; ++c, ++length)
    if (!is_name_char(*c) || length >= SEED_TASK_NAME_MAX) return 0;
  return 1;
}

SEED_task* SEED_find_task(SEED_context& context, const std::string& name) {
  for (SEED_task& task : context.tasks)
    if (task.name == name) return &task;
  // An unknown name is added, so the result is never null. The pointer holds until
  // SEED_build_task_list clears the list.
  context.tasks.push_front(SEED_task{name, {}, {}});
  return &context.tasks.front();
}

// The text returned belongs to the schema entry: do not keep it across SEED_add_schema or a
// rebuild of the list.
const char* SEED_schema_of_type(const SEED_task* task, char type) {
  if (!task) return nullptr;
  for (const SEED_schema& schema : task->schemas)
    if (schema.type == type) return schema.name.c_str();
  return nullptr;
}

void SEED_add_schema(SEED_task* task, const std::string& name, char type) {
  for (SEED_schema& schema : task->schemas)
    if (schema.type == type) {
      schema.name = name;
      return;
    }
  task->schemas.push_back(SEED_schema{name, type});
}

int SEED_build_task_list(SEED_context& context) {
  // current may point at a node that the clear destroys, so it is dropped first.
  context.current = nullptr;
  context.tasks.clear();
  const std::string project = DBDICT_project_schema();
  std::vector<std::string> names;
  // The return value reflects this query alone; a task whose own row cannot be read merely stays
  // unseeded.
  int ok = query_texts(project, "select task_name from task_schema", names);
  for (const std::string& name : names)
    if (SEED_valid_task_name(name.c_str())) SEED_find_task(context, name);
  // Without a schema_type column type M is not looked up, and tasks get a T schema at most.
  const bool typed = DBDICT_column_exists(project.c_str(), "task_schema", "schema_type");
  for (SEED_task& task : context.tasks) {
    read_seed_record(project, task);
    const char* schema = nullptr;
    if (DBDICT_task_schema(task.name.c_str(), "T", &schema)) SEED_add_schema(&task, schema, 'T');
    if (typed && DBDICT_task_schema(task.name.c_str(), "M", &schema)) SEED_add_schema(&task, schema, 'M');
  }
  return ok;
}

std::vector<std::string> SEED_task_names_of_reference_data() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (int number = 0; number < ENTDAT_SLOTS && names.size() < SEED_TASK_LIST_MAX; ++number) {
    const entity_slot* slot = ENTDAT_get_entity_by_no(number);
    if (!slot) continue;
    for (int i = 0; const char* word = ENTDAT_get_class_word(slot, i); ++i) {
      // A word that cannot name a task (too long, or holding other
      // characters) would reach folder names and statements: it is left out.
      if (std::string(word) == table_word || !SEED_valid_task_name(word) || !seen.insert(word).second)
        continue;
      names.push_back(word);
      // This leaves only the inner loop; the size test in the outer one then ends the walk over
      // the slots.
      if (names.size() == SEED_TASK_LIST_MAX) break;
    }
  }
  return names;
}

int SEED_fill_task_field(SEED_context& context, Form form) {
  // The rows are emptied before anything can fail, so after a failed load the field shows no
  // outdated names.
  FIfld_set_list_num_rows(form, task_gadget, 0, 0);
  SEED_task* base = SEED_find_task(context, SEED_BASE_TASK);
  std::vector<std::string> names{SEED_BASE_TASK};
  if (base->seed.seeded) {
    if (!RDBLOAD_load_reference_data(&context)) {
      NOTICE_show(form, 25, PROJTEXT_message(msg_load_failed, "%s", base->seed.path.c_str()).c_str());
      return 0;
    }
    // This replaces the list, so the base task stays in the field only if some entity carries its
    // name as a class word.
    names = SEED_task_names_of_reference_data();
  }
  for (int row = 0; row < static_cast<int>(names.size()); ++row)
    FIfld_set_list_text(form, task_gadget, row, 0, names[row].c_str(), 0);
  FIg_redisplay(form, task_gadget);
  return 1;
}
