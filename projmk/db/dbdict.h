// Fixed queries on the project's control tables and on the client's
// dictionary views, and the cache of the task schemas.
//
// The project schema is "tl_" followed by the running project's number, which
// the project form keeps; it is asked through the routine installed with
// DBDICT_set_project_source (until then the number is empty, and every query
// of the project schema fails).  Texts from the caller enter the statements
// as literals with their quotes doubled; names read back from the dictionary
// enter them only when they are plain names.
//
// Results in static buffers are overwritten by the next call of the same
// routine.
#pragma once

#include <cstdint>
#include <string>

// Sizes of the static results (terminator included).
constexpr int DBDICT_NODE_SIZE = 27;
constexpr int DBDICT_PATH_SIZE = 300;
constexpr int DBDICT_SCHEMA_SIZE = 19;
// Index names DBDICT_drop_indexes collects from one table.
constexpr int DBDICT_INDEX_SLOTS = 200;

// The routine that names the running project (its number, "" when none).
using DBDICT_project_fn = const char* (*)();
void DBDICT_set_project_source(DBDICT_project_fn source);
// "tl_" followed by the running project's number.
std::string DBDICT_project_schema();

// 1 and the task's reference-data node and path (trailing blanks removed).
int DBDICT_task_rdb(const char* task, const char** node, const char** path);
// 1 and the task's schema of the type ("T" or "M"; the type is not asked of
// projects whose task_schema has no column schema_type), trailing blanks
// removed.
int DBDICT_task_schema(const char* task, const char* type, const char** schema);
// 1 and the entity's nextoccno in mscatalog.
int DBDICT_read_nextoccno(int16_t entity, int32_t* next);
// Reserves `count` occurrence numbers of the entity under the exclusive lock
// of mscatalog: 1 and the first of them.  Autocommit is on again afterwards,
// also after a rollback.
int DBDICT_reserve_occurrence_numbers(int16_t entity, int16_t count, int32_t* first);
// 1 when the dictionary of `schema` lists the table / the table's column.
int DBDICT_table_exists(const char* schema, const char* table);
int DBDICT_column_exists(const char* schema, const char* table, const char* column);
// Drops every index of the table (at most DBDICT_INDEX_SLOTS); failures of the
// single drops are ignored.
void DBDICT_drop_indexes(const char* schema, const char* table);

// The task's schema of the type, read once per task and project: 1 and the
// name, else 0.
int TASKCACHE_schema_of_task(const char* task, const char* type, const char** schema);
// Runs the statement in the task's schema of the type (errors are shown by
// SQLEXEC_execute_text).  A task without such a schema runs nothing, and the
// commands form's notice line says so.
void TASKCACHE_execute_in_task_schema(const char* task, const char* type, const char* statement);
// Empties the cache and forgets whether task_schema has schema_type, as at
// the start of a run.
void TASKCACHE_reset();
