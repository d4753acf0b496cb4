// Statement translation of the database interface client.
//
// The program speaks one small statement dialect (see README.md).  QDLSQL_parse
// turns a text into a QDLSQL_statement: its kind, its tokens, the tables it
// names and, for every `?` marker, the column the marker is compared with or
// inserted into.  QDLSQL_render writes the text one backend runs: table and
// index names qualified with their schema, unquoted names folded to lower
// case, column types in the backend's words, markers in the backend's form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qdl {

enum class QDL_dialect { sqlite, postgresql };

struct QDLSQL_token {
  enum Kind : unsigned char { word, quoted_name, string, number, marker, punct };
  Kind kind;
  std::size_t pos;   // offset in the statement text
  std::size_t len;   // length in the statement text
  std::string text;  // word: lower case; quoted_name: unquoted name; string: value; else as written
};

enum class QDLSQL_kind {
  default_schema, create_schema, autocommit, commit, rollback,
  lock_tables, grant, create_index, drop_index, create_table, drop_table, alter_add,
  select, insert, update, del
};

// A column as the client describes it.
struct QDL_column {
  std::string name;
  short type = 0;      // QDL_TYPE_*
  short length = 0;    // bytes
  short nullable = 1;
};

// A table named by a statement.  `schema` is empty when the statement leaves
// it to the default schema.
struct QDLSQL_table {
  std::string schema;
  std::string name;
  std::string alias;
  bool quoted = false;
  std::size_t token = 0;  // index of the name token
};

// What a `?` marker stands for: column `column` of table `table` (an index
// into QDLSQL_statement::tables), or the column at `position` of that table's
// column order when an insert names no columns.  table -1: not known.
struct QDLSQL_target {
  int table = -1;
  std::string column;
  int position = -1;
};

struct QDLSQL_statement {
  QDLSQL_kind kind = QDLSQL_kind::select;
  std::string text;                        // as the program sent it
  std::vector<QDLSQL_token> tokens;        // without a closing ';'
  std::vector<QDLSQL_table> tables;        // tables in text order
  std::string name;                        // schema or index name
  bool quoted_name = false;                // the index name was quoted
  bool flag = false;                       // autocommit on; unique index
  std::vector<QDL_column> columns;         // create table, alter add
  std::size_t list_begin = 0, list_end = 0;  // token range: index columns, grant privileges
  std::size_t to_begin = 0;                // grant: first grantee token
  std::vector<QDLSQL_target> markers;      // one per `?`, in text order
  // Literal values that an insert or an update's set list stores in a column:
  // the literal's token (a number may follow a "-" token) and its column.
  std::vector<std::pair<std::size_t, QDLSQL_target>> literals;
  std::vector<std::pair<std::size_t, std::size_t>> items;  // select list, token ranges
};

// A schema name the client accepts: letters, digits, underscore, not starting
// with a digit, at most 18 characters, and none of the names the backends keep
// for themselves.  The name is folded to lower case first.
bool QDLSQL_valid_schema_name(const std::string& lowered);

// Parses `text`.  On failure returns a QDL_E_* status and an error text that
// names the statement.
int QDLSQL_parse(const std::string& text, QDLSQL_statement& out, std::string& error);

// Writes the backend text of a parsed statement, unqualified tables in
// `default_schema`.  0, or QDL_E_NO_SCHEMA when a table has no schema.
int QDLSQL_render(const QDLSQL_statement& st, QDL_dialect dialect, const std::string& default_schema,
                  std::string& out, std::string& error);

// The schemas a statement reads or writes (the default one for unqualified
// tables), each once.
std::vector<std::string> QDLSQL_schemas(const QDLSQL_statement& st, const std::string& default_schema);

// Type code and length of a declared type such as "char(12)", "INTEGER",
// "double precision".  false when the type is not one of the client's.
bool QDLSQL_type_from_decl(const std::string& decl, short& type, short& length);

// The column lookup the inference below uses: table index (or -1 for "any
// table of the statement"), qualifier text and column name -> column.
using QDLSQL_lookup = std::function<bool(int table, const std::string& column, QDL_column& out)>;

// Type of a select-list item that is no plain column: count(...), max(col),
// cast(... as T), a literal.  false when the item gives no type.
bool QDLSQL_item_type(const QDLSQL_statement& st, std::size_t item, const QDLSQL_lookup& lookup,
                      QDL_column& out);

// The function of a select-list item that is one call without an alias,
// such as count(*) or max(a): false for anything else.
bool QDLSQL_item_function(const QDLSQL_statement& st, std::size_t item, std::string& function);

// The statement text shortened for an error text.
std::string QDLSQL_quote(const std::string& text);

}  // namespace qdl
