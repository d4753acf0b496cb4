// Entity row queries: rows of application tables kept in memory as plain
// byte copies and found again by their unique number.
//
// A query names entities, each with a condition, all hanging directly below
// the pseudo-entity ZERO (which holds one pseudo-row and counts as loaded from
// the start).  Running it loads the matching rows of each entity from the
// entity's table in a task's schema.  A row is held once per (entity spec,
// unique number), however many nodes of the query load it: nodes share the
// row data object through the query's row registry.
//
// Everything a query holds (nodes, rows, the registry) comes from the current
// cache of the memory pool and goes when the caller releases it.  The table
// objects (one per entity spec: the described result columns of
// "select * from TABLE") are kept in a cache of their own for the project
// they were described in.
#pragma once

#include <cstdint>

#include "platform/hvqdl6/hvqdl6.h"

struct HASH_table;
struct SQLBLD_text_list;

// The key of a table instance: entity, task and schema type, and an optional
// further text.
struct ENTQUERY_spec {
  int16_t entity;
  char task[7];         // at most 6 characters
  char schema_type[5];  // at most 4 characters
  const char* extra;    // or null
};
enum { ENTQUERY_SPEC_ENTITY = 17531, ENTQUERY_SPEC_TASK = 17532, ENTQUERY_SPEC_TYPE = 17533 };
// int16_t entity, or a text (cut to its field) for task and schema type; 0
// for another selector.
int ENTQUERY_set_spec_field(ENTQUERY_spec* spec, int selector, const void* value);
// Entity number, then task, then the further text (a spec without one first),
// then schema type; texts as unsigned bytes.
int ENTQUERY_compare_specs(const ENTQUERY_spec* a, const ENTQUERY_spec* b);

// The columns of one entity's table as the query layer reads them.
struct ENTQUERY_table {
  ENTQUERY_spec spec;
  char name[QDL_NAME_MAX + 1];  // the table (the entity's name)
  QDLsqlda* descriptor;         // null until first described
  void* row_buffer;             // the first entry's data address
  int row_length;
  struct ENTQUERY_node* first_node;
};
enum {
  ENTQUERY_TABLE_NAME = 7001,
  ENTQUERY_TABLE_DESCRIPTOR = 7003,
  ENTQUERY_TABLE_ROW_BUFFER = 7004,
  ENTQUERY_TABLE_ROW_LENGTH = 7005,
  ENTQUERY_TABLE_FIRST_NODE = 7007,
  ENTQUERY_TABLE_SPEC = 7008,
};
// The table object of a spec, made on first use; null when the entity is not
// defined.
ENTQUERY_table* ENTQUERY_table_of(const ENTQUERY_spec* spec);
// Describes the result columns of a prepared "select *" into the table
// object the first time it is used: 1, or 0 when the describe failed (shown).
int ENTQUERY_describe_table(ENTQUERY_table* table, const char* schema, short stmt_id);
// Forgets every table object (they are forgotten too when the project changes).
void ENTQUERY_forget_tables();

// A table instance of a query.
struct ENTQUERY_instance {
  ENTQUERY_spec spec;
  char name[64];  // the entity's name, or name_task_type for a second task or type
  ENTQUERY_table* table;
  ENTQUERY_instance* next;
};

struct ENTQUERY_row_data;

struct ENTQUERY_row_node {
  ENTQUERY_row_data* data;
  ENTQUERY_row_node* next;  // next row of the same query node
  struct ENTQUERY_node* owner;
  ENTQUERY_row_node* next_of_data;  // next node that refers to the same data
};

struct ENTQUERY_row_data {
  ENTQUERY_spec spec;  // the key: spec and unique number
  int32_t unique_no;
  char* bytes;  // one row length
  ENTQUERY_row_node* first_ref;
};

struct ENTQUERY_node {
  ENTQUERY_instance* instance;  // null for ZERO
  ENTQUERY_node* parent;
  int condition_count;  // -1: no condition (every row)
  char** conditions;    // one statement per condition
  int relationship;     // negative entity number for a child of ZERO
  short stmt_id;        // -1 between loads
  int loaded;
  ENTQUERY_row_node* first_row;
  ENTQUERY_row_node* last_row;
  QDLsqlda* descriptor;  // the node's own copy of the table's columns
  ENTQUERY_node* next;   // next node of the query
};

struct ENTQUERY_query {
  ENTQUERY_instance* instances;
  ENTQUERY_node* zero;  // first node; its row list holds the pseudo-row
  ENTQUERY_node* last;
  HASH_table* registry;
};

// Selectors of the row-access table.
enum {
  ENTQUERY_FIRST_ROW = 10003,  // query node -> ENTQUERY_row_node*
  ENTQUERY_LAST_ROW = 10004,   // query node -> ENTQUERY_row_node*
  ENTQUERY_ROW_DATA = 11001,   // row node -> ENTQUERY_row_data*
  ENTQUERY_NEXT_ROW = 11005,   // row node -> ENTQUERY_row_node*
  ENTQUERY_ROW_OWNER = 11006,  // row node -> ENTQUERY_node*
  ENTQUERY_ROW_BYTES = 8002,   // row data -> char*
};
// 1 and the field, or 0 for a null object or a selector of another kind.
int ENTQUERY_node_field(const ENTQUERY_node* node, int selector, void* value);
int ENTQUERY_row_field(const ENTQUERY_row_node* row, int selector, void* value);
int ENTQUERY_data_field(const ENTQUERY_row_data* data, int selector, void* value);

// A new query whose first entity node is the entity spec's entity with the
// condition (null: every row).  Null when the entity is not defined.
ENTQUERY_query* ENTQUERY_new(const ENTQUERY_spec* spec, const char* condition);
// The same with a condition of several clauses: one statement per clause
// loads the same node.  No clause: the node loads nothing.
ENTQUERY_query* ENTQUERY_new(const ENTQUERY_spec* spec, const SQLBLD_text_list& clauses);
// Adds a child of ZERO for the entity spec's entity; the node, or null when the
// entity is not defined.
ENTQUERY_node* ENTQUERY_add_entity(const ENTQUERY_spec* spec, const char* condition, ENTQUERY_query* query);
ENTQUERY_node* ENTQUERY_add_entity(const ENTQUERY_spec* spec, const SQLBLD_text_list& clauses,
                                   ENTQUERY_query* query);
// Loads every node whose parent is loaded until a pass loads nothing.  1 when
// every node loaded.
int ENTQUERY_run(ENTQUERY_query* query);
// Loads one node with its statements: 1, or 0 when a statement failed (its
// error was shown) or the table has no unique-number column.  A task without
// a schema of the entity spec's type ends the run.
int ENTQUERY_load_node(ENTQUERY_query* query, ENTQUERY_node* node, int statement_count, char** statements);
// The first entity node.
ENTQUERY_node* ENTQUERY_root_node(const ENTQUERY_query* query);
// The row data object of the entity spec and unique number, or null.
ENTQUERY_row_data* ENTQUERY_find_row(const ENTQUERY_query* query, const ENTQUERY_spec* spec,
                                     int32_t unique_no);

// The row registry's hash of a key: |(unique number mod 399) + (entity mod 100)|.
int ENTQUERY_row_hash(int16_t entity, int32_t unique_no);
// Buckets of the row registry.
constexpr int ENTQUERY_REGISTRY_BUCKETS = 500;

// Messages.
constexpr int32_t ENTQUERY_MSG_NO_SCHEMA = 173706778;  // "%s%s": task, schema type
