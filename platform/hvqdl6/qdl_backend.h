// The two database backends of the client behind one interface.
//
// The client core (qdl_client.cpp) keeps statement ids, descriptors, the
// default schema and the transaction mode; a backend runs translated
// statements on its database.  Every routine returns 0 or a QDL_E_* status
// with an error text in `err`.
#pragma once

#include "platform/hvqdl6/qdl_sql.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qdl {

// One value on its way to or from a backend.  Text points into memory that
// stays valid until the next call on the same statement.
struct QDL_value {
  enum Kind : unsigned char { null, integer, real, text } kind = null;
  long long i = 0;
  double d = 0;
  std::string_view s;
};

class QDL_backend_statement {
 public:
  virtual ~QDL_backend_statement() = default;
  // The result columns of a query (none for other statements).
  virtual int describe(std::vector<QDL_column>& out, std::string& err) = 0;
  // Runs the statement; a query opens its cursor.  `changes` receives the rows
  // an insert, update or delete touched.
  virtual int execute(const std::vector<QDL_value>& params, long long& changes, std::string& err) = 0;
  // The next row of an open query: 0, or QDL_NO_MORE_ROWS at the end.
  virtual int fetch(std::vector<QDL_value>& row, std::string& err) = 0;
  // Gives up the rows of an open query that are still to be fetched.  A
  // backend whose rows are in memory already needs to do nothing.
  virtual void close_cursor() {}
};

enum class QDL_schema_kind { absent, ours, foreign };

class QDL_backend {
 public:
  virtual ~QDL_backend() = default;
  virtual QDL_dialect dialect() const = 0;
  // Whether a schema is there and is one of this client's, that is, holds its
  // dictionary views.  For a foreign one `err` gets the text that refuses it
  // by name.  Looking never changes what it looks at.
  virtual int schema_kind(const std::string& schema, QDL_schema_kind& kind, std::string& err) = 0;
  // Makes the schema ready for the statements that follow.
  virtual int use_schema(const std::string& schema, std::string& err) = 0;
  // Creates a schema with its dictionary views, all at once: another user
  // sees it complete or not at all, and of two creating it one fails with
  // "exists already", touching nothing of the other's.
  virtual int create_schema(const std::string& schema, std::string& err) = 0;
  // Folds whatever the database keeps beside a schema's file into it (the
  // WAL of SQLite), so that a copy of the file alone holds everything.
  virtual void fold_logs() {}
  virtual int schema_names(std::vector<std::string>& out, std::string& err) = 0;
  // Columns of a table or view, in table order; an empty list when the table
  // does not exist.
  virtual int table_columns(const std::string& schema, const std::string& table, std::vector<QDL_column>& out,
                            std::string& err) = 0;
  // Transactions of autocommit-off mode.
  virtual int begin(std::string& err) = 0;
  virtual int commit(std::string& err) = 0;
  virtual int rollback(std::string& err) = 0;
  // Sends the rows a backend holds back from the executions of an insert
  // (PostgreSQL's bulk path), unless they belong to `keep`.  When the
  // database refuses one: the status, the insert's text in `statement` and
  // the error text.
  virtual int flush(const QDL_backend_statement*, std::string&, std::string&) { return 0; }
  // Compiles a parsed statement whose backend text is `sql`; its schemas exist.
  virtual int prepare(const QDLSQL_statement& st, const std::string& sql, const std::string& default_schema,
                      std::unique_ptr<QDL_backend_statement>& out, std::string& err) = 0;
};

// Columns of a table, the dictionary views included (their columns are the
// same on both backends).
int QDL_table_columns(QDL_backend& be, const std::string& schema, const std::string& table,
                      std::vector<QDL_column>& out, std::string& err);

// True when the name is one of the dictionary views.
bool QDL_is_dictionary_view(const std::string& table);

// Result columns of a query on SQLite, where only table columns carry a
// declared type: `declared` holds what the backend knows (type 0 when
// nothing); the rest comes from the dictionary views and the select list.
void QDL_complete_columns(QDL_backend& be, const QDLSQL_statement& st, const std::string& default_schema,
                          std::vector<QDL_column>& columns);

// Connection of each backend; `target` is the folder or the connection string.
int QDL_sqlite_open(const std::string& folder, int busy_timeout_ms, std::unique_ptr<QDL_backend>& out,
                    std::string& err);
int QDL_postgresql_open(const std::string& conninfo, int busy_timeout_ms, std::unique_ptr<QDL_backend>& out,
                        std::string& err);

}  // namespace qdl
