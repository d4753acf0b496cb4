// Task schemas and application tables: the task_schema rows (command 12) and
// one table per entity of a task, with its indexes and mscatalog row, created
// (command 28), verified (command 21) and extended (command 29).
#pragma once

#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/seeding/seedctx.h"

struct entity_slot;

// Longest task schema name: what task_schema's column holds.
constexpr int TASKSCHEMA_NAME_MAX = 18;
// Attribute numbers of one index list.
constexpr int APPTAB_INDEX_LIST_MAX = 10;

// 1 when `name` can name a task schema: 1 to TASKSCHEMA_NAME_MAX letters,
// digits or '_', not starting with a digit.
int TASKSCHEMA_valid_name(const char* name);
int TASKSCHEMA_insert(const char* task, const char* schema, char type, std::string& error_text);
// Command 12 for the current task: the base task's schema is the project
// schema; any other task's is created through the create-schema dialog.
void TASKSCHEMA_create(SEED_context& context, Form form);
// The dialog created the schema typed for the pending task.
void TASKSCHEMA_created(SEED_context& context, const char* schema);
// A task schema is waiting for the dialog.
bool TASKSCHEMA_pending();

// 1 when the entity's row template holds attribute 0 (but for 97) and every
// attribute of its index lists; otherwise the error form lists what is missing.
int APPTAB_check_entity(int entity, const char* task);
// The entity's index lists for the task: repeats (in any order) and single
// lists of attribute 0 left out.
std::vector<std::vector<int>> APPTAB_index_lists(int entity, const char* task);
int APPTAB_create_indexes(const char* task, const char* schema, int entity, const char* table,
                          std::string& error_text);
// Command 28, first half: the missing tables of the current task in its
// schema of the context's type.  `any_existed` says whether a table was
// there already.
int APPTAB_create_all(SEED_context& context, int site, int* any_existed);
int APPTAB_verify(const char* task, const char* schema, const std::vector<entity_slot*>& entities);
int APPTAB_add_columns(const char* task, const char* schema, const std::vector<entity_slot*>& entities);
// Command 28 as a whole: tables, then their initial contents.
void APPTAB_create_and_load(SEED_context& context, Form form);

// The SQL type of a column type code ("char (n)" with its length).
std::string APPTAB_sql_type(int type, int length);
