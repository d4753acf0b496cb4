// Table objects: one per entity spec, with the result columns of the entity's
// table as the database describes them.
//
// Queries are released with the marked cache, table objects are not: their
// descriptors live in a cache of their own.  They belong to the project they
// were described in; a change of project (another schema, perhaps other
// columns) forgets them.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/relations.h"
#include "projmk/rules/entquery.h"
#include "projmk/util/calloc.h"

namespace {

struct spec_less {
  bool operator()(const ENTQUERY_spec& a, const ENTQUERY_spec& b) const {
    return ENTQUERY_compare_specs(&a, &b) < 0;
  }
};

struct table_store {
  std::map<ENTQUERY_spec, std::unique_ptr<ENTQUERY_table>, spec_less> tables;
  std::map<std::string, std::string> extras;  // own copies of the specs' further texts
  std::string project_schema;
  int cache = -1;  // the cache the descriptors live in
};

table_store& store() {
  static table_store s;
  return s;
}

void forget(table_store& s) {
  // The relationship views must not keep pointing at them.
  for (auto& [spec, table] : s.tables)
    if (entity_slot* slot = ENTDAT_get_entity_by_no(spec.entity))
      for (RELATIONS_view* view = slot->views; view; view = view->next)
        if (view->table == table.get()) view->table = nullptr;
  if (s.cache >= 0) ALLOC_delete_cache(s.cache);
  s.cache = -1;
  s.tables.clear();
  s.extras.clear();
}

}  // namespace

ENTQUERY_table* ENTQUERY_table_of(const ENTQUERY_spec* spec) {
  table_store& s = store();
  std::string project = DBDICT_project_schema();
  if (project != s.project_schema) {
    forget(s);
    s.project_schema = project;
  }
  auto found = s.tables.find(*spec);
  if (found != s.tables.end()) return found->second.get();
  const char* name = nullptr;
  if (!ENTDAT_get_name(spec->entity, &name)) return nullptr;
  // The entity's relationship view for the task is where the rest of the
  // program finds the table object (building it tells the user so).
  RELATIONS_view* view = RELATIONS_get_view(spec->entity, spec->task);
  auto table = std::make_unique<ENTQUERY_table>();
  *table = {};
  table->spec = *spec;
  if (spec->extra) table->spec.extra = s.extras.try_emplace(spec->extra, spec->extra).first->second.c_str();
  std::snprintf(table->name, sizeof table->name, "%s", name);
  ENTQUERY_table* result = table.get();
  s.tables.emplace(table->spec, std::move(table));
  if (view && !view->table) view->table = result;
  return result;
}

int ENTQUERY_describe_table(ENTQUERY_table* table, const char* schema, short stmt_id) {
  if (table->descriptor) return 1;
  table_store& s = store();
  int previous = -1;
  ALLOC_get_cache(&previous);
  if (s.cache < 0) {
    if (!ALLOC_create_cache(ALLOC_CHUNK_UNIT, &s.cache)) {
      ALLOC_set_cache(previous);
      return 0;
    }
  } else {
    ALLOC_set_cache(s.cache);
  }
  QDLsqlda* desc = nullptr;
  int described = SQLEXEC_describe(schema, stmt_id, SQLEXEC_DESCRIBE_OUTPUT, &desc);
  ALLOC_set_cache(previous);
  if (!described || !desc || desc->used <= 0) return 0;
  table->descriptor = desc;
  table->row_length = SQLDA_row_size(desc);
  table->row_buffer = desc->entries[0].data;
  return 1;
}

void ENTQUERY_forget_tables() {
  forget(store());
  store().project_schema.clear();
}
