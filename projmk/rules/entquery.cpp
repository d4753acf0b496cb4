// Entity row queries: the query tree below ZERO, the loads and the row registry.
#include "projmk/rules/entquery.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/startup/shell.h"
#include "projmk/util/calloc.h"
#include "projmk/util/hash.h"

namespace {

// Builds a query as a chain of nodes below ZERO, runs selects for each node and keeps every
// distinct fetched row once in a hash registry. A caller creates the query, adds further entities
// if needed, runs it, and then walks the row nodes or looks a row up by spec and unique number.
// Nodes with the same spec share an instance, and nodes that load the same row share its data
// object. Pieces come from the current cache through one helper, and the code counts on them being
// zero-filled: pointers and counters that start at zero are not set explicitly.
template <typename T>
T* allocate(size_t count = 1) {
  void* piece = nullptr;
  CALLOC_allocate_current(static_cast<int32_t>(sizeof(T) * count), CALLOC_MARKED, &piece);
  return static_cast<T*>(piece);
}

// Copies the characters without their terminator; the zero-filled extra byte ends the text.
char* keep_text(const char* text) {
  size_t length = std::strlen(text);
  char* copy = allocate<char>(length + 1);
  std::memcpy(copy, text, length);
  return copy;
}

// Reduces strcmp's result to -1, 0 or 1, the values the other comparisons here return. strcmp
// compares as unsigned bytes, so bytes above 127 sort after ASCII.
int compare_bytes(const char* a, const char* b) {
  return std::strcmp(a, b) < 0 ? -1 : std::strcmp(a, b) > 0 ? 1 : 0;
}

// Hashes just part of the key. Rows that differ only in task, schema type or further text share a
// chain, where row_compare tells them apart. Fields that row_compare ignores must not enter the
// hash, or equal keys could land in different buckets.
int row_hash(const void* record) {
  const auto* data = static_cast<const ENTQUERY_row_data*>(record);
  return ENTQUERY_row_hash(data->spec.entity, data->unique_no);
}

// Chains run by unique number, then by entity spec.
int row_compare(const void* a, const void* b) {
  const auto* x = static_cast<const ENTQUERY_row_data*>(a);
  const auto* y = static_cast<const ENTQUERY_row_data*>(b);
  // Compared rather than subtracted, since the difference of two 32-bit numbers can overflow.
  if (x->unique_no != y->unique_no) return x->unique_no < y->unique_no ? -1 : 1;
  return ENTQUERY_compare_specs(&x->spec, &y->spec);
}

// Going through the comparison makes two further texts equal by content, not by address.
bool same_spec(const ENTQUERY_spec& a, const ENTQUERY_spec& b) { return ENTQUERY_compare_specs(&a, &b) == 0; }

// The instance of the entity spec in the query: the one of the same entity spec, else a
// new one named after the entity, or after entity, task and schema type when
// the query has the entity already for another task or type.
ENTQUERY_instance* instance_of(ENTQUERY_query* query, const ENTQUERY_spec& spec) {
  bool entity_seen = false;
  ENTQUERY_instance* last = nullptr;
  for (ENTQUERY_instance* i = query->instances; i; i = i->next) {
    // Two nodes with different conditions on the same spec thus share one instance and one table
    // object.
    if (same_spec(i->spec, spec)) return i;
    if (i->spec.entity == spec.entity) entity_seen = true;
    last = i;
  }
  // Looked up before anything is allocated or linked, so an undefined entity leaves the query's
  // instance list as it was.
  ENTQUERY_table* table = ENTQUERY_table_of(&spec);
  if (!table) return nullptr;
  auto* instance = allocate<ENTQUERY_instance>();
  // Copies the pointer to the further text, not the text itself, so the caller's text must live as
  // long as the query.
  instance->spec = spec;
  instance->table = table;
  std::string name = table->name;
  // With a table named T already present for another task, task A1 and type SP give T_A1_SP. This
  // name serves the instance alone; the statements use the table's own name.
  if (entity_seen) name += std::string("_") + spec.task + "_" + spec.schema_type;
  std::snprintf(instance->name, sizeof instance->name, "%s", name.c_str());
  (last ? last->next : query->instances) = instance;
  return instance;
}

// Appends a child of ZERO, or returns null with the query unchanged when the entity is not
// defined. The conditions must already be copies that live as long as the query, because the node
// keeps the pointer.
ENTQUERY_node* add_node(const ENTQUERY_spec* spec, int condition_count, char** conditions,
                        ENTQUERY_query* query) {
  ENTQUERY_instance* instance = instance_of(query, *spec);
  if (!instance) return nullptr;
  auto* node = allocate<ENTQUERY_node>();
  node->instance = instance;
  node->parent = query->zero;
  node->condition_count = condition_count;
  node->conditions = conditions;
  // Entity 12 gives -12.
  node->relationship = -spec->entity;
  node->stmt_id = -1;
  if (!instance->table->first_node) instance->table->first_node = node;
  // No test for an empty chain is needed, because new_query makes ZERO the last node.
  query->last->next = node;
  query->last = node;
  return node;
}

// The clause list belongs to the caller, so its texts are copied into the query's cache. The extra
// element keeps the allocation above zero bytes when there are no clauses.
char** kept_clauses(const SQLBLD_text_list& clauses) {
  char** texts = allocate<char*>(clauses.count + 1);
  for (int i = 0; i < clauses.count; ++i) texts[i] = keep_text(clauses.texts[i]);
  return texts;
}

ENTQUERY_query* new_query() {
  auto* query = allocate<ENTQUERY_query>();
  auto* zero = allocate<ENTQUERY_node>();
  auto* pseudo_row = allocate<ENTQUERY_row_node>();
  pseudo_row->data = allocate<ENTQUERY_row_data>();
  pseudo_row->owner = zero;
  zero->first_row = zero->last_row = pseudo_row;
  // Without this no node would ever load: the children have ZERO as parent, and ENTQUERY_run
  // starts behind ZERO and skips nodes whose parent is not loaded.
  zero->loaded = 1;
  zero->stmt_id = -1;
  zero->condition_count = -1;
  query->zero = query->last = zero;
  HASH_create(ENTQUERY_REGISTRY_BUCKETS, row_hash, row_compare, &query->registry);
  return query;
}

// The statements of a child of ZERO: one select per clause, or one without a
// condition.
int node_statements(const ENTQUERY_node* node, char*** statements) {
  const char* table = node->instance->table->name;
  if (node->condition_count < 0) {
    *statements = allocate<char*>(1);
    return SQLBLD_select("*", table, nullptr, nullptr, nullptr, nullptr, &(*statements)[0]) ? 1 : -1;
  }
  *statements = allocate<char*>(node->condition_count + 1);
  // With a count of 0 the loop builds nothing and 0 is returned, so the node loads no rows and
  // still succeeds. That differs from a count of -1, which selects every row, and from a result of
  // -1, which reports a failed build.
  for (int i = 0; i < node->condition_count; ++i)
    if (!SQLBLD_select("*", table, node->conditions[i], nullptr, nullptr, nullptr, &(*statements)[i]))
      return -1;
  return node->condition_count;
}

// Records one fetched row: a row node of the query node, and the row data
// object of its key, shared with every other node that loaded the row.
void record_row(ENTQUERY_query* query, ENTQUERY_node* node, int32_t unique_no) {
  ENTQUERY_row_data key{};
  key.spec = node->instance->spec;
  key.unique_no = unique_no;
  void* found = nullptr;
  ENTQUERY_row_data* data = nullptr;
  // A row already in the registry keeps the bytes of its first load. If two clauses of one node
  // both match it, the node gets two row nodes that point to the same data.
  if (HASH_find(query->registry, &key, 0, &found)) {
    data = static_cast<ENTQUERY_row_data*>(found);
  } else {
    data = allocate<ENTQUERY_row_data>();
    *data = key;
    const int length = node->instance->table->row_length;
    data->bytes = allocate<char>(length > 0 ? length : 1);
    // Copies the whole row from the first column's address, which requires the descriptor's
    // columns to lie in one continuous buffer in column order.
    if (length > 0) std::memcpy(data->bytes, node->descriptor->entries[0].data, length);
    HASH_find(query->registry, data, HASH_INSERT, &found);
  }
  auto* row = allocate<ENTQUERY_row_node>();
  row->data = data;
  row->owner = node;
  // References are chained newest first, while the node's own row list below keeps the fetch
  // order.
  row->next_of_data = data->first_ref;
  data->first_ref = row;
  (node->last_row ? node->last_row->next : node->first_row) = row;
  node->last_row = row;
}

// Finds the column by the name of attribute 0. That name may fill its array without a terminator
// and may end in blanks, so its length is bounded and the blanks removed before the search.
bool unique_value(const QDLsqlda* desc, int32_t* value) {
  char name[20];
  RDBATT_get_name_by_no(0, name);
  std::string column(name, strnlen(name, sizeof name));
  while (!column.empty() && column.back() == ' ') column.pop_back();
  QDLsqlvar* entry = nullptr;
  return !column.empty() && SQLDA_find_column(desc, column.c_str(), &entry) &&
         SQLDA_integer_value(entry, value);
}

// Loads the rows of one statement into the node.
bool load_statement(ENTQUERY_query* query, ENTQUERY_node* node, const char* schema, const char* statement) {
  ENTQUERY_table* table = node->instance->table;
  if (!SQLEXEC_prepare(schema, statement, &node->stmt_id)) return false;
  bool ok = ENTQUERY_describe_table(table, schema, node->stmt_id) == 1;
  // Each node fetches into its own copy, so nodes on the same table do not share a row buffer. The
  // copy is kept for the node's further statements.
  if (ok && !node->descriptor) node->descriptor = SQLDA_copy_descriptor(table->descriptor);
  int32_t probe = 0;
  // Nothing has been fetched yet, so the value itself means nothing; the call tests that the
  // column exists and can be read as an integer.
  if (ok && !unique_value(node->descriptor, &probe)) {
    ERRFORM_show_fatal((std::string("Table ") + table->name + " has no unique-number column.").c_str());
    ok = false;
  }
  ok = ok && SQLEXEC_open(schema, node->stmt_id, nullptr);
  while (ok) {
    const char* error_text = nullptr;
    // A false result means either the end of the rows or an error; only an error sets the text.
    if (!SQLEXEC_fetch_raw(schema, node->stmt_id, node->descriptor, &error_text)) {
      if (error_text) {
        ERRFORM_show_fatal(error_text);
        ok = false;
      }
      break;
    }
    int32_t unique_no = 0;
    unique_value(node->descriptor, &unique_no);
    record_row(query, node, unique_no);
  }
  // Reached after a failed describe or open as well, so every prepared statement is closed.
  SQLEXEC_close(schema, node->stmt_id);
  node->stmt_id = -1;
  return ok;
}

}  // namespace

// Entity 12 with number 1000 gives 202 + 12 = 214, and with -1000 it gives |-202 + 12| = 190. The
// largest result is 398 + 99 = 497, which stays below the 500 buckets of the registry.
int ENTQUERY_row_hash(int16_t entity, int32_t unique_no) {
  // Each remainder takes the sign of its dividend, as C's % does.
  return std::abs(unique_no % 399 + entity % 100);
}

int ENTQUERY_set_spec_field(ENTQUERY_spec* spec, int selector, const void* value) {
  switch (selector) {
    case ENTQUERY_SPEC_ENTITY:
      std::memcpy(&spec->entity, value, sizeof spec->entity);
      return 1;
    case ENTQUERY_SPEC_TASK:
      std::snprintf(spec->task, sizeof spec->task, "%s", static_cast<const char*>(value));
      return 1;
    case ENTQUERY_SPEC_TYPE:
      std::snprintf(spec->schema_type, sizeof spec->schema_type, "%s", static_cast<const char*>(value));
      return 1;
    default:
      return 0;
  }
}

// The table store and the row registry both rely on this order, so a new key field must be
// compared here to keep specs apart.
int ENTQUERY_compare_specs(const ENTQUERY_spec* a, const ENTQUERY_spec* b) {
  if (a->entity != b->entity) return a->entity < b->entity ? -1 : 1;
  if (int c = compare_bytes(a->task, b->task)) return c;
  // True when exactly one spec has a further text. After it both have one or neither has, which is
  // why testing a alone is enough below. An empty text still differs from null.
  if (!a->extra != !b->extra) return a->extra ? 1 : -1;
  if (a->extra)
    if (int c = compare_bytes(a->extra, b->extra)) return c;
  return compare_bytes(a->schema_type, b->schema_type);
}

// The value argument must point to a pointer variable of the selected field's type. It is left
// untouched when 0 is returned, which holds for the two accessors below as well.
int ENTQUERY_node_field(const ENTQUERY_node* node, int selector, void* value) {
  if (!node) return 0;
  switch (selector) {
    case ENTQUERY_FIRST_ROW:
      *static_cast<ENTQUERY_row_node**>(value) = node->first_row;
      return 1;
    case ENTQUERY_LAST_ROW:
      *static_cast<ENTQUERY_row_node**>(value) = node->last_row;
      return 1;
    default:
      return 0;
  }
}

int ENTQUERY_row_field(const ENTQUERY_row_node* row, int selector, void* value) {
  if (!row) return 0;
  switch (selector) {
    case ENTQUERY_ROW_DATA:
      *static_cast<ENTQUERY_row_data**>(value) = row->data;
      return 1;
    case ENTQUERY_NEXT_ROW:
      *static_cast<ENTQUERY_row_node**>(value) = row->next;
      return 1;
    case ENTQUERY_ROW_OWNER:
      *static_cast<ENTQUERY_node**>(value) = row->owner;
      return 1;
    default:
      return 0;
  }
}

int ENTQUERY_data_field(const ENTQUERY_row_data* data, int selector, void* value) {
  if (!data || selector != ENTQUERY_ROW_BYTES) return 0;
  *static_cast<char**>(value) = data->bytes;
  return 1;
}

// A null condition becomes a count of -1 and any other text a count of 1. For an undefined entity
// the pieces already allocated stay in the cache until the caller releases it.
ENTQUERY_query* ENTQUERY_new(const ENTQUERY_spec* spec, const char* condition) {
  ENTQUERY_query* query = new_query();
  char** conditions = nullptr;
  if (condition) {
    conditions = allocate<char*>(1);
    conditions[0] = keep_text(condition);
  }
  return add_node(spec, condition ? 1 : -1, conditions, query) ? query : nullptr;
}

ENTQUERY_query* ENTQUERY_new(const ENTQUERY_spec* spec, const SQLBLD_text_list& clauses) {
  ENTQUERY_query* query = new_query();
  return add_node(spec, clauses.count, kept_clauses(clauses), query) ? query : nullptr;
}

// Adding a spec that the query already has makes a second node and does not widen the first one's
// condition.
ENTQUERY_node* ENTQUERY_add_entity(const ENTQUERY_spec* spec, const char* condition, ENTQUERY_query* query) {
  char** conditions = nullptr;
  if (condition) {
    conditions = allocate<char*>(1);
    conditions[0] = keep_text(condition);
  }
  return add_node(spec, condition ? 1 : -1, conditions, query);
}

ENTQUERY_node* ENTQUERY_add_entity(const ENTQUERY_spec* spec, const SQLBLD_text_list& clauses,
                                   ENTQUERY_query* query) {
  return add_node(spec, clauses.count, kept_clauses(clauses), query);
}

int ENTQUERY_run(ENTQUERY_query* query) {
  int result = 1;
  for (bool loaded_some = true; loaded_some;) {
    loaded_some = false;
    for (ENTQUERY_node* node = query->zero->next; node; node = node->next) {
      // Skipping loaded nodes lets a query be run again after more entities were added: only the
      // new ones are fetched.
      if (node->loaded || !node->parent->loaded) continue;
      char** statements = nullptr;
      int count = node_statements(node, &statements);
      if (count < 0 || !ENTQUERY_load_node(query, node, count, statements)) result = 0;
      // Set after a failure too, so the node is not tried again and the passes come to an end; the
      // failure survives in the result while the other nodes still load.
      node->loaded = 1;
      loaded_some = true;
    }
  }
  return result;
}

int ENTQUERY_load_node(ENTQUERY_query* query, ENTQUERY_node* node, int statement_count, char** statements) {
  const ENTQUERY_spec& spec = node->instance->spec;
  const char* schema = nullptr;
  if (!TASKCACHE_schema_of_task(spec.task, spec.schema_type, &schema)) {
    char text[512] = "";
    HVMSG_get_text(text, sizeof text, ENTQUERY_MSG_NO_SCHEMA, "%s%s", spec.task, spec.schema_type);
    // Ends the run, so the loop below is not reached without a schema.
    ERRMSG_process_message(0, "ENTQUERY_load_node", text);
  }
  // The first failing statement stops the node, but rows recorded by earlier statements stay in
  // it.
  for (int i = 0; i < statement_count; ++i)
    if (!load_statement(query, node, schema, statements[i])) return 0;
  return 1;
}

ENTQUERY_node* ENTQUERY_root_node(const ENTQUERY_query* query) { return query ? query->zero->next : nullptr; }

ENTQUERY_row_data* ENTQUERY_find_row(const ENTQUERY_query* query, const ENTQUERY_spec* spec,
                                     int32_t unique_no) {
  if (!query) return nullptr;
  // Spec and number are enough for a key, since hash and comparison read nothing else.
  ENTQUERY_row_data key{};
  key.spec = *spec;
  key.unique_no = unique_no;
  void* found = nullptr;
  return HASH_find(query->registry, &key, 0, &found) ? static_cast<ENTQUERY_row_data*>(found) : nullptr;
}
