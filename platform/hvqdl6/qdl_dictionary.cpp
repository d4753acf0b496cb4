// The dictionary views and the column types of query results.
#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvqdl6/qdl_backend.h"

#include <map>

namespace qdl {
namespace {

struct Dictionary_column {
  const char* view;
  const char* name;
  short type;
  short length;
};

// The columns every schema's dictionary views show, on both backends.
const Dictionary_column dictionary[] = {
    {"qdl5tables", "table_name", QDL_TYPE_CHAR, 32},     {"qdl5tables", "table_type", QDL_TYPE_CHAR, 1},
    {"qdl5columns", "table_name", QDL_TYPE_CHAR, 32},    {"qdl5columns", "column_name", QDL_TYPE_CHAR, 32},
    {"qdl5columns", "column_no", QDL_TYPE_SMALLINT, 2},  {"qdl5columns", "column_type", QDL_TYPE_SMALLINT, 2},
    {"qdl5columns", "column_length", QDL_TYPE_SMALLINT, 2}, {"qdl5columns", "nullable", QDL_TYPE_SMALLINT, 2},
    {"qdl5indexes", "table_name", QDL_TYPE_CHAR, 32},    {"qdl5indexes", "index_name", QDL_TYPE_CHAR, 32},
    {"qdl5indexes", "unique_flag", QDL_TYPE_SMALLINT, 2},
};

}  // namespace

bool QDL_is_dictionary_view(const std::string& table) {
  return table == "qdl5tables" || table == "qdl5columns" || table == "qdl5indexes";
}

int QDL_table_columns(QDL_backend& be, const std::string& schema, const std::string& table,
                      std::vector<QDL_column>& out, std::string& err) {
  out.clear();
  if (!QDL_is_dictionary_view(table)) return be.table_columns(schema, table, out, err);
  for (const Dictionary_column& c : dictionary)
    if (table == c.view) out.push_back(QDL_column{c.name, c.type, c.length, 1});
  return 0;
}

void QDL_complete_columns(QDL_backend& be, const QDLSQL_statement& st, const std::string& default_schema,
                          std::vector<QDL_column>& columns) {
  std::map<int, std::vector<QDL_column>> known;  // columns of st.tables[i]
  auto columns_of = [&](int table) -> const std::vector<QDL_column>& {
    auto it = known.find(table);
    if (it != known.end()) return it->second;
    std::vector<QDL_column>& cols = known[table];
    const QDLSQL_table& tb = st.tables[static_cast<std::size_t>(table)];
    std::string ignored;
    QDL_table_columns(be, tb.schema.empty() ? default_schema : tb.schema, tb.name, cols, ignored);
    return cols;
  };
  QDLSQL_lookup lookup = [&](int table, const std::string& name, QDL_column& out) {
    for (int k = 0; k < static_cast<int>(st.tables.size()); ++k) {
      if (table >= 0 && k != table) continue;
      for (const QDL_column& c : columns_of(k))
        if (c.name == name && c.type != 0) {
          out = c;
          return true;
        }
    }
    return false;
  };
  const bool items_match = st.items.size() == columns.size();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    QDL_column& c = columns[i];
    // SQLite names an unnamed call by its text, PostgreSQL by its function:
    // the client names it as PostgreSQL does on both.
    std::string function;
    if (items_match && QDLSQL_item_function(st, i, function)) c.name = function;
    if (c.type != 0) continue;
    QDL_column found;
    bool ok = items_match ? QDLSQL_item_type(st, i, lookup, found) : false;
    if (!ok) {
      // A column of a view: its name is the only handle left.
      for (int k = 0; k < static_cast<int>(st.tables.size()) && !ok; ++k)
        if (QDL_is_dictionary_view(st.tables[static_cast<std::size_t>(k)].name)) ok = lookup(k, c.name, found);
    }
    if (ok) {
      c.type = found.type;
      c.length = found.length;
      c.nullable = found.nullable;
    } else {
      // An expression whose type no declaration gives: its text.
      c.type = QDL_TYPE_CHAR;
      c.length = 254;
      c.nullable = 1;
    }
  }
}

}  // namespace qdl
