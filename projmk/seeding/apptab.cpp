// Application tables: one table per entity of a task, named after the
// entity, with the columns of its row template, the indexes its reference
// data asks for and, in the type "T" schema, its mscatalog row.
#include "projmk/seeding/apptab.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlda_values.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/project/projform_text.h"
#include "projmk/refdata/attlist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/seeding/loadstep.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t msg_lacks_zero = 173769670;
constexpr int32_t msg_lacks_index_attribute = 173769966;
constexpr int32_t msg_creating_tables = 173768958;
constexpr int32_t msg_checking = 173769814;
constexpr int32_t msg_not_in_t = 173769878;
constexpr int32_t msg_unknown_column = 173769606;
constexpr int32_t msg_creating_table = 173768974;
constexpr int32_t msg_create_failed = 173769902;
constexpr int32_t msg_grant_failed = 173769894;
constexpr int32_t msg_index_failed = 173769886;
constexpr int32_t msg_load_failed = 173769982;
constexpr int32_t msg_tables_created = 173768966;
constexpr int32_t msg_no_dump = 173770518;
constexpr int32_t msg_looking = 173769806;
constexpr int32_t msg_missing_tables = 173769726;
constexpr int32_t msg_unnamed_column = 173769822;
constexpr int32_t msg_lacks_columns = 173769934;
constexpr int32_t msg_rebuilding = 173769974;
constexpr int32_t msg_verified = 173769950;
constexpr int32_t msg_verify_failed = 173769958;
constexpr int32_t msg_columns_added = 173768774;
constexpr int32_t msg_add_failed = 173769678;
constexpr int32_t msg_no_schema = 173769214;

// This entity is treated apart: it may lack attribute 0, and it gets a unique index of its own on
// attribute 499.
constexpr int catalogue_entity = 97;
constexpr int catalogue_key_attribute = 499;
// Each site numbers its rows in a block of this size. Site 1 starts at 1 and site 2 at 268435457;
// site 8, starting at 1879048193, is the last whose start fits 32 bits.
constexpr int32_t site_stride = 268435456;
constexpr int g_create_tables = 28;
constexpr int g_add_columns = 29;

void notice(const std::string& text) { NOTICE_show_on_commands(text.c_str()); }

std::string column_name(const QDLsqlvar* entry) {
  // The length is bounded because a name that fills the whole field need not end in a zero byte.
  return std::string(entry->name, strnlen(entry->name, ENTDAT_NAME_MAX));
}

// The column name of an attribute number, "" when it is not defined.
std::string attribute_column(int attribute) {
  rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
  return entry ? column_name(RDBATT_column(entry)) : std::string();
}

// Meant for messages: attribute 0 gets a name even when the reference data does not define it.
// Index creation uses attribute_column, where the empty name means that the column cannot be used.
std::string attribute_name(int attribute) {
  std::string name = attribute_column(attribute);
  return name.empty() && attribute == 0 ? std::string("system_unique_no") : name;
}

const QDLsqlda* template_of(const entity_slot* slot) {
  return slot ? static_cast<const QDLsqlda*>(slot->row_descriptor) : nullptr;
}

// Success is judged by the error text: a call that reports failure without one counts as done.
// error_text is written only on a real failure, so callers may reuse one string for several
// statements.
bool run(const char* schema, const std::string& statement, std::string& error_text) {
  const char* error = nullptr;
  if (SQLEXEC_execute_text_raw(schema, statement.c_str(), &error)) return true;
  // A statement that touches no row (an update of an empty table) is no failure.
  if (!error) return true;
  error_text = error;
  return false;
}

void show_error(int32_t message, const char* argument, const std::string& detail) {
  std::string text = PROJTEXT_message(message, "%s", argument);
  if (!detail.empty()) text += "\n" + detail;
  ERRFORM_show(text.c_str());
}

// Every table of the entities exists in the schema; otherwise one text lists
// the missing ones in the error form.
bool all_tables_exist(const char* schema, const std::vector<entity_slot*>& entities) {
  // The names are gathered first, so the user sees all missing tables at once and not one per
  // attempt.
  std::string missing;
  for (const entity_slot* slot : entities) {
    notice(PROJTEXT_message(msg_looking, "%s", slot->name));
    if (!DBDICT_table_exists(schema, slot->name)) missing += std::string(" ") + slot->name + "\n";
  }
  if (missing.empty()) return true;
  ERRFORM_show((PROJTEXT_message(msg_missing_tables, nullptr) + "\n\n" + missing).c_str());
  return false;
}

// The entry points into the entity's row template and is not owned here.
struct template_column {
  std::string name;
  const QDLsqlvar* entry;
};

// The template's columns that the table lacks.  0 (after the error form)
// when a column is unnamed or not a known attribute.
int missing_columns(const char* schema, const entity_slot* slot, bool known_only,
                    std::vector<template_column>& missing) {
  const QDLsqlda* desc = template_of(slot);
  // An unnamed column cannot be named in the message, so the last good one tells where it is; this
  // is empty when the first column is at fault.
  std::string last_good;
  for (int i = 0; desc && i < desc->used; ++i) {
    const QDLsqlvar* entry = &desc->entries[i];
    std::string name = column_name(entry);
    if (name.empty()) {
      ERRFORM_show(PROJTEXT_message(msg_unnamed_column, "%s%s", last_good.c_str(), slot->name).c_str());
      return 0;
    }
    // Adding columns asks for this check, since a new column's default is taken from its
    // attribute; verifying only compares names and does without it.
    if (known_only && !RDBATT_find_by_name(name.c_str())) {
      ERRFORM_show(PROJTEXT_message(msg_unknown_column, "%s", slot->name).c_str());
      return 0;
    }
    last_good = name;
    if (!DBDICT_column_exists(schema, slot->name, name.c_str())) missing.push_back({name, entry});
  }
  return 1;
}

// The statement that gives the existing rows the new column's default, or ""
// when the database's own filling stands (null markers, real columns).
std::string default_update(const char* table, const template_column& column) {
  // ptr_no always starts at 0, whatever its attribute holds.
  if (column.name == "ptr_no") return std::string("update ") + table + " set ptr_no = 0";
  rdbatt_entry* attribute = RDBATT_find_by_name(column.name.c_str());
  const QDLsqlvar* value = attribute ? RDBATT_column(attribute) : nullptr;
  // The default is the value stored with the attribute, not one in the entity's template. With no
  // attribute, no data or a null marker there is nothing to set.
  if (!value || !value->data || SQLDA_is_null_value(value)) return {};
  const std::string head = std::string("update ") + table + " set " + column.name + " = ";
  char number[64];
  switch (value->type) {
    case QDL_TYPE_CHAR: {
      // The value may fill its field without a zero byte, hence the bound. Padding blanks are cut,
      // so "T   " gives 'T', and a value of blanks alone gives no update.
      std::string text(static_cast<const char*>(value->data),
                       strnlen(static_cast<const char*>(value->data), value->length));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text.empty() ? std::string() : head + SQLBLD_literal(text);
    }
    case QDL_TYPE_INTEGER:
      return head + std::to_string(*static_cast<const int32_t*>(value->data));
    case QDL_TYPE_SMALLINT:
      return head + std::to_string(*static_cast<const int16_t*>(value->data));
    case QDL_TYPE_DOUBLE:
      std::snprintf(number, sizeof number, "%f", *static_cast<const double*>(value->data));
      return head + number;
    default:
      return {};
  }
}

// An empty result means that the task has no schema of this type; callers test for that before
// using the name.
std::string current_schema_text(const SEED_context& context, char type) {
  const char* name = SEED_schema_of_type(context.current, type);
  return name ? name : "";
}

// Step g of creating a table: its mscatalog row.  0 after the error form.
int catalogue_table(const char* schema, const entity_slot* slot, int site) {
  // The catalogue lives in the project's schema, while the schema argument is where the new table
  // was made and is needed only to drop it again.
  const std::string project = DBDICT_project_schema();
  QDLsqlda* row = nullptr;
  const char* error = nullptr;
  const std::string count_query =
      "select count(*) from mscatalog where entity_no = " + std::to_string(slot->number);
  if (!SQLEXEC_select_row_raw(project.c_str(), count_query.c_str(), &row, &error) || !row || row->used < 1) {
    ERRFORM_set_severity(1);
    ERRFORM_show(error ? error : count_query.c_str());
    return 0;
  }
  int32_t count = 0;
  SQLDA_integer_value(&row->entries[0], &count);
  // A row that is already there is left alone, so its nextoccno is not set back to the start of
  // the site's block.
  if (count > 0) return 1;
  const int32_t nextoccno = (site - 1) * site_stride + 1;
  const std::string insert =
      "insert into mscatalog (entity_no, nextoccno, entitynum, tablename, system_unique_no) "
      "values (" +
      std::to_string(slot->number) + ", " + std::to_string(nextoccno) + ", " + std::to_string(slot->number) +
      ", " + SQLBLD_literal(slot->name) + ", " + std::to_string(slot->number) + ")";
  std::string error_text;
  if (run(project.c_str(), insert, error_text)) return 1;
  // A table without its catalogue row would never be numbered: it goes again.
  std::string ignored;
  // The drop's own error is kept apart, so the form shows why the insert failed.
  run(schema, std::string("drop table ") + slot->name, ignored);
  ERRFORM_set_severity(1);
  ERRFORM_show(error_text.c_str());
  return 0;
}

}  // namespace

std::string APPTAB_sql_type(int type, int length) {
  switch (type) {
    case QDL_TYPE_CHAR:
      return "char(" + std::to_string(length) + ")";
    case QDL_TYPE_INTEGER:
      return "int";
    case QDL_TYPE_SMALLINT:
      return "smallint";
    case QDL_TYPE_REAL:
      return "real";
    case QDL_TYPE_DOUBLE:
      return "double";
    default:
      return "unknown";
  }
}

// Gathers the attribute lists that need an index, from the entity's relationships, its unique
// attribute sets and the sets it is a partner in. The order matters, because APPTAB_create_indexes
// numbers the index names by position.
std::vector<std::vector<int>> APPTAB_index_lists(int entity, const char* task) {
  std::vector<std::vector<int>> gathered;
  auto add = [&](std::vector<int> list) {
    // Cutting happens before duplicates are looked for, so two long lists that agree up to the
    // limit end up as one index.
    if (list.size() > APPTAB_INDEX_LIST_MAX) list.resize(APPTAB_INDEX_LIST_MAX);
    gathered.push_back(std::move(list));
  };
  for (relationship_record* record : RELATIONS_list_of_entity(entity)) {
    correlation_entry* correlation = RELATIONS_correlation_of_end(record, entity);
    if (!correlation || !correlation->list) continue;
    std::vector<int> list;
    for (int i = 0; i < correlation->list->count; ++i) list.push_back(correlation->list->items[i]->attribute);
    add(list);
  }
  for (uniqueatt_record* cursor = nullptr; UNIQUEATT_next_of_entity(&cursor, entity, task);)
    add(std::vector<int>(cursor->attributes, cursor->attributes + cursor->attribute_count));
  for (uniqueatt_partner* cursor = nullptr; UNIQUEATT_next_partner(&cursor, entity, task);)
    add(std::vector<int>(cursor->record->attributes,
                         cursor->record->attributes + cursor->record->attribute_count));

  std::vector<std::vector<int>> lists;
  std::set<std::vector<int>> seen;
  for (const std::vector<int>& list : gathered) {
    // A list of attribute 0 alone is dropped because APPTAB_create_indexes already builds the
    // unique _0 index on that column.
    if (list.empty() || (list.size() <= 1 && list[0] == 0)) continue;
    // Lists are compared sorted, so 3,7 and 7,3 count as the same; the one met first is kept, with
    // its columns in their own order.
    std::vector<int> key = list;
    std::sort(key.begin(), key.end());
    if (seen.insert(key).second) lists.push_back(list);
  }
  return lists;
}

// Checks the template, not the database table: attribute 0 and all attributes the indexes use must
// be in it. Problems are collected into one text, and an unknown entity number fails without a
// message.
int APPTAB_check_entity(int entity, const char* task) {
  const entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  const QDLsqlda* desc = template_of(slot);
  if (!slot) return 0;
  std::string lines;
  auto line = [&](int32_t message, int attribute) {
    lines += PROJTEXT_message(message, "%d%s%d%s%", attribute, attribute_name(attribute).c_str(), entity,
                              slot->name) +
             "\n";
  };
  if (entity != catalogue_entity && !SQLDA_has_attribute(desc, 0)) line(msg_lacks_zero, 0);
  std::set<int> reported;
  for (const std::vector<int>& list : APPTAB_index_lists(entity, task))
    for (int attribute : list)
      if (!SQLDA_has_attribute(desc, attribute) && reported.insert(attribute).second)
        line(msg_lacks_index_attribute, attribute);
  if (lines.empty()) return 1;
  ERRFORM_show(lines.c_str());
  return 0;
}

// Drops the table's indexes and builds them anew, so it serves new and existing tables alike. It
// stops at the first failure, leaving the indexes made so far. Callers run APPTAB_check_entity
// first, because the list indexes below take their column names without a further check.
int APPTAB_create_indexes(const char* task, const char* schema, int entity, const char* table,
                          std::string& error_text) {
  // The name goes into the statements as it is, without quoting, so anything but a plain name is
  // refused before the first one runs.
  if (!SQLEXEC_plain_name(table)) {
    error_text = std::string("not a table name: ") + table;
    return 0;
  }
  DBDICT_drop_indexes(schema, table);
  // Also fills in the column name, which the statements below use; the call therefore has to stand
  // before run in each condition.
  auto has_column = [&](int attribute, std::string& column) {
    column = attribute_column(attribute);
    return !column.empty() && DBDICT_column_exists(schema, table, column.c_str());
  };
  std::string column;
  if (entity == catalogue_entity && has_column(catalogue_key_attribute, column) &&
      !run(schema, "create unique index ndx97 on " + std::string(table) + " (" + column + ")", error_text))
    return 0;
  // On a table that already has rows this fails when two of them share a number.
  if (has_column(0, column) &&
      !run(schema,
           "create unique index ndx" + std::to_string(entity) + "_0 on " + table + " (" + column + ")",
           error_text))
    return 0;
  std::vector<std::vector<int>> lists = APPTAB_index_lists(entity, task);
  // The suffix counts from 1 because _0 is the unique index: entity 88 with two lists gets
  // ndx88_0, ndx88_1 and ndx88_2.
  for (size_t k = 0; k < lists.size(); ++k) {
    std::string columns;
    for (int attribute : lists[k]) columns += (columns.empty() ? "" : ",") + attribute_column(attribute);
    if (!run(schema,
             "create index ndx" + std::to_string(entity) + "_" + std::to_string(k + 1) + " on " + table +
                 " (" + columns + ")",
             error_text))
      return 0;
  }
  return 1;
}

// Creates the task's missing tables one by one: table, grant, indexes, catalogue row. A failed
// statement ends the run with 0, and the tables finished by then remain, so a later run passes
// over them. An entity whose template does not pass the checks is only skipped, and the result can
// still be 1.
int APPTAB_create_all(SEED_context& context, int site, int* any_existed) {
  *any_existed = 0;
  const char* task = context.current->name.c_str();
  const std::string target = current_schema_text(context, context.schema_type);
  const std::string t_schema = current_schema_text(context, 'T');
  // The "T" schema is needed for the "M" type as well, because each table is looked up there
  // first.
  if (target.empty() || t_schema.empty()) {
    notice(PROJTEXT_message(msg_no_schema, "%s", task));
    return 0;
  }
  notice(PROJTEXT_message(msg_creating_tables, "%s", task));
  std::vector<entity_slot*> entities = ENTDAT_list_entities_of_class(task);
  const int n = static_cast<int>(entities.size());
  for (int i = 1; i <= n; ++i) {
    const entity_slot* slot = entities[i - 1];
    const char* table = slot->name;
    notice(PROJTEXT_message(msg_checking, "%s", table));
    if (DBDICT_table_exists(target.c_str(), table)) {
      // Tells APPTAB_create_and_load that the task's schema was in use before, so the initial
      // contents must not be loaded.
      if (context.schema_type == 'T') *any_existed = 1;
      continue;
    }
    // An "M" table is made only when the same table exists in the "T" schema, so the "T" tables
    // have to be created first.
    if (context.schema_type == 'M' && !DBDICT_table_exists(t_schema.c_str(), table)) {
      notice(PROJTEXT_message(msg_not_in_t, "%s%s", table, task));
      return 0;
    }
    if (!APPTAB_check_entity(slot->number, task)) continue;
    bool known = true;
    // Stops at the first column that is no known attribute; a missing descriptor passes here and
    // is left to SQLBLD_create_table.
    for (int c = 0; slot->row_descriptor && c < slot->row_descriptor->used && known; ++c)
      known = RDBATT_find_by_name(column_name(&slot->row_descriptor->entries[c]).c_str()) != nullptr;
    if (!known) {
      ERRFORM_show(PROJTEXT_message(msg_unknown_column, "%s", table).c_str());
      continue;
    }
    char* statement = nullptr;
    if (!SQLBLD_create_table(slot->row_descriptor, table, &statement)) {
      show_error(msg_create_failed, table, "");
      return 0;
    }
    char progress[128];
    // The text shows table, entity number and position, such as "site_project (88) (3/40) ".
    std::snprintf(progress, sizeof progress, "%s (%d) (%d/%d) ", table, slot->number, i, n);
    notice(PROJTEXT_message(msg_creating_table, "%s%s", progress, task));
    std::string error_text;
    if (!run(target.c_str(), statement, error_text)) {
      show_error(msg_create_failed, table, error_text);
      return 0;
    }
    if (!run(target.c_str(), std::string("grant all on ") + table + " to public", error_text)) {
      show_error(msg_grant_failed, table, error_text);
      return 0;
    }
    if (!APPTAB_create_indexes(task, target.c_str(), slot->number, table, error_text)) {
      show_error(msg_index_failed, table, error_text);
      return 0;
    }
    // Only tables of the "T" schema are catalogued, and entities 96 to 99 are left out: 95 and 100
    // get a row, 97 does not.
    if (context.schema_type == 'T' && (slot->number < 96 || slot->number > 99) &&
        !catalogue_table(target.c_str(), slot, site))
      return 0;
  }
  return 1;
}

// Creates the tables of the current task for site 1 and then loads their first contents. When
// creating fails nothing is loaded, but the button is released in either case.
void APPTAB_create_and_load(SEED_context& context, Form form) {
  int any_existed = 0;
  const char* task = context.current->name.c_str();
  const std::string schema = current_schema_text(context, context.schema_type);
  if (APPTAB_create_all(context, 1, &any_existed)) {
    int loaded = SEED_LOAD_DONE;
    // Contents are loaded only into a "T" schema where no table existed before; otherwise rows
    // already there would be joined by the initial ones.
    if (!any_existed && context.schema_type == 'T') {
      // The initial contents are looked for where the base task's reference data lies, so the base
      // task has to be in the context.
      const SEED_record& base = SEED_find_task(context, SEED_BASE_TASK)->seed;
      loaded = SEED_load_initial_contents(task, schema.c_str(), base.node.c_str(), base.path.c_str());
    }
    if (loaded == SEED_LOAD_FAILED) {
      notice(PROJTEXT_message(msg_load_failed, "%s", schema.c_str()));
    } else {
      notice(PROJTEXT_message(msg_tables_created, "%s", task));
      // Having no dump is not a failure: the tables stand empty, and this notice follows the one
      // that reports them created.
      if (loaded == SEED_LOAD_NONE) notice(PROJTEXT_message(msg_no_dump, "%s", schema.c_str()));
    }
  }
  if (form) {
    FIg_reset(form, g_create_tables);
    FIg_redisplay(form, g_create_tables);
  }
}

// Works in three steps: all tables must exist, then all columns, and only then are the indexes
// rebuilt. The first two steps only read, so a schema with missing tables or columns keeps its
// indexes as they are.
int APPTAB_verify(const char* task, const char* schema, const std::vector<entity_slot*>& entities) {
  bool ok = all_tables_exist(schema, entities);
  std::string collected;
  for (size_t i = 0; ok && i < entities.size(); ++i) {
    notice(PROJTEXT_message(msg_checking, "%s", entities[i]->name));
    std::vector<template_column> missing;
    if (!missing_columns(schema, entities[i], false, missing)) {
      ok = false;
      break;
    }
    if (missing.empty()) continue;
    collected += PROJTEXT_message(msg_lacks_columns, "%s", entities[i]->name) + "\n\n";
    for (const template_column& column : missing) collected += " " + column.name + "\n";
    collected += "\n";
  }
  // One missing column in one table is enough to hold back the rebuild for all tables, since an
  // index might need that column.
  if (ok && collected.empty()) {
    for (const entity_slot* slot : entities) {
      notice(PROJTEXT_message(msg_rebuilding, "%s", slot->name));
      std::string error_text;
      if (!APPTAB_check_entity(slot->number, task)) {
        ok = false;
        break;
      }
      if (!APPTAB_create_indexes(task, schema, slot->number, slot->name, error_text)) {
        show_error(msg_index_failed, slot->name, error_text);
        ok = false;
        break;
      }
    }
  }
  // This also runs when the column check broke off early, so the gaps found up to then are still
  // listed.
  if (!collected.empty()) {
    ERRFORM_show(collected.c_str());
    ok = false;
  }
  notice(ok ? PROJTEXT_message(msg_verified, "%s", task) : PROJTEXT_message(msg_verify_failed, nullptr));
  if (Form commands = SEED_commands_form()) FIg_reset(commands, g_add_columns);
  return ok;
}

// Brings existing tables up to their templates, one table at a time: add the missing columns, fill
// them, rebuild the indexes. It stops at the first failure; columns already added stay, and a
// later run no longer finds them missing.
int APPTAB_add_columns(const char* task, const char* schema, const std::vector<entity_slot*>& entities) {
  bool ok = all_tables_exist(schema, entities);
  for (size_t i = 0; ok && i < entities.size(); ++i) {
    const entity_slot* slot = entities[i];
    notice(PROJTEXT_message(msg_checking, "%s", slot->name));
    std::vector<template_column> missing;
    if (!APPTAB_check_entity(slot->number, task) || !missing_columns(schema, slot, true, missing)) {
      ok = false;
      break;
    }
    std::string error_text;
    for (const template_column& column : missing) {
      // The type comes from the template entry, so a character column of length 18 is added as
      // "char(18)".
      std::string alter = std::string("alter table ") + slot->name + " add " + column.name + " " +
                          APPTAB_sql_type(column.entry->type, column.entry->length);
      notice(alter);
      std::string update = default_update(slot->name, column);
      // The update has to follow the alter, since it names the new column. An empty update means
      // there is no default to write, and the rows keep what the database put there.
      if (!run(schema, alter, error_text) || (!update.empty() && !run(schema, update, error_text))) {
        ERRFORM_show(error_text.c_str());
        ok = false;
        // This leaves only the loop over the columns; the cleared ok then skips the index step and
        // ends the loop over the tables.
        break;
      }
      // Rows of task_schema that predate this column are all marked as type "T". It runs after the
      // general default, so it has the last word.
      if (std::strcmp(task, SEED_BASE_TASK) == 0 && std::strcmp(slot->name, "task_schema") == 0 &&
          column.name == "schema_type" &&
          !run(schema, "update task_schema set schema_type = 'T'", error_text)) {
        ERRFORM_show(error_text.c_str());
        ok = false;
        break;
      }
    }
    // Only a table that gained columns has its indexes rebuilt, because the lists may name columns
    // that did not exist before.
    if (ok && !missing.empty() &&
        !APPTAB_create_indexes(task, schema, slot->number, slot->name, error_text)) {
      show_error(msg_index_failed, slot->name, error_text);
      ok = false;
    }
  }
  notice(ok ? PROJTEXT_message(msg_columns_added, "%s", task) : PROJTEXT_message(msg_add_failed, nullptr));
  if (Form commands = SEED_commands_form()) FIg_reset(commands, g_add_columns);
  return ok;
}

// Fills in empty table names in mscatalog for the entities of all tasks. The result is -1 when the
// reference data is not loaded, 0 when at least one update failed and 1 otherwise; a failure does
// not stop the remaining updates.
int SEED_fix_table_names() {
  if (!RDBLOAD_is_loaded()) return -1;
  const std::string project = DBDICT_project_schema();
  int ok = 1;
  for (const SEED_task& task : SEED_get_context().tasks) {
    for (const entity_slot* slot : ENTDAT_list_entities_of_class(task.name.c_str())) {
      if (slot->number == catalogue_entity) continue;
      std::string error_text;
      // Only null names are touched, so repeated runs do no harm; an entity without such a row is
      // no error, as run accepts a statement that changes nothing.
      if (!run(project.c_str(),
               "update mscatalog set tablename = " + SQLBLD_literal(slot->name) +
                   " where entity_no = " + std::to_string(slot->number) + " and tablename is null",
               error_text)) {
        ERRFORM_show(error_text.c_str());
        ok = 0;
      }
    }
  }
  return ok;
}
