// PostgreSQL's bulk path: the executions of one plain insert inside a
// transaction go to the server as COPY streams instead of one round trip per
// row.
//
// The rows of consecutive executions of one insert form a batch.  It is sent
// in chunks of a few thousand rows, each one COPY whose answer is read before
// the next begins, and flushed (its last chunk sent and answered) whenever the
// connection is needed for anything else.  A refused row fails the call that
// sends its chunk; the error text names the insert, the row's place in the
// batch and its first value, beside the database's own text.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hvqdl6/qdl_backend.h"

namespace qdl {

// The COPY that stores the rows of a plain insert, `insert into T [(c, ...)]
// values (?, ...)` with one marker per value and nothing else, and the table
// as the server's messages name it.
struct QDLPG_copy {
  std::string sql;  // empty for any other statement
  std::string table;
};

// `table_columns` (the table's columns in table order) name the columns of an
// insert that names none.
QDLPG_copy QDLPG_copy_for(const QDLSQL_statement& st, const std::string& default_schema,
                          const std::vector<QDL_column>& table_columns);

// True when the statement is an insert that names its table's columns.
bool QDLPG_insert_names_columns(const QDLSQL_statement& st);

// The backend's words for a failed result: status and error text.
using QDLPG_failure = std::function<int(const PGresult* r, const std::string& statement, std::string& err)>;

class QDLPG_bulk {
 public:
  QDLPG_bulk(PGconn* conn, QDLPG_failure failure) : conn_(conn), failure_(std::move(failure)) {}
  QDLPG_bulk(const QDLPG_bulk&) = delete;
  QDLPG_bulk& operator=(const QDLPG_bulk&) = delete;
  ~QDLPG_bulk() { discard(); }

  // Adds one row of `owner`, whose rows go through `copy`.  The rows of
  // another insert are flushed first.  Fails when the chunk this row completes
  // (or the COPY it begins) is refused; the batch is then given up.
  int add(const QDL_backend_statement* owner, const std::string& statement, const QDLPG_copy& copy,
          const std::vector<QDL_value>& row, std::string& err);
  // Sends and ends the batch unless it belongs to `keep`.  On a refusal: its
  // status, the insert's text in `statement`, the error text in `err`.
  int flush(const QDL_backend_statement* keep, std::string& statement, std::string& err);
  // Gives up the rows not yet stored, before the transaction is rolled back.
  void discard();

 private:
  int start_chunk(std::string& err);
  int send_pending();
  int finish_chunk(std::string& err);
  std::string refused_row(const PGresult* r) const;
  void end_batch();

  PGconn* conn_;
  QDLPG_failure failure_;
  const QDL_backend_statement* owner_ = nullptr;  // of the open batch, if any
  std::string statement_;
  QDLPG_copy copy_;
  long long batch_rows_ = 0;   // rows of the batch so far
  long long chunk_first_ = 0;  // batch rows before the open chunk
  long long chunk_rows_ = 0;
  bool in_copy_ = false;  // a COPY of the open chunk is running
  std::string chunk_;     // the chunk's rows in COPY text form, kept to name a refused one
  std::size_t sent_ = 0;  // bytes of chunk_ handed to libpq
};

}  // namespace qdl
