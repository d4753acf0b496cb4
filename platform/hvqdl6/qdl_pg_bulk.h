// PostgreSQL's bulk path: the executions of one plain insert inside a
// transaction go to the server as COPY streams instead of one round trip per
// row.
//
// The rows of consecutive executions of one insert form a batch.  It is sent
// in chunks of thousands of rows, each one COPY whose answer is read when
// the next one starts, and flushed (its last chunk sent and every answer
// read) whenever the connection is needed for anything else.  A refused row
// fails the call that reads its chunk's answer; the error text names the
// insert, the row's place in the batch and its first value, beside the
// database's own text.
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

// Rows of a batch in COPY text form, kept until their answer is in, to name a
// refused one.
struct QDLPG_chunk {
  std::string text;
  long long first = 0;  // batch rows before it
  long long rows = 0;
};

class QDLPG_bulk {
 public:
  QDLPG_bulk(PGconn* conn, QDLPG_failure failure) : conn_(conn), failure_(std::move(failure)) {}
  QDLPG_bulk(const QDLPG_bulk&) = delete;
  QDLPG_bulk& operator=(const QDLPG_bulk&) = delete;
  ~QDLPG_bulk() { discard(); }

  // Adds one row of `owner`, whose rows go through `copy`.  The rows of
  // another insert are flushed first.  Fails when the answer it reads (that of
  // the chunk before, when this row starts a COPY) is a refusal, or the COPY
  // cannot start; the batch is then given up.
  int add(const QDL_backend_statement* owner, const std::string& statement, const QDLPG_copy& copy,
          const std::vector<QDL_value>& row, std::string& err);
  // Sends and ends the batch unless it belongs to `keep`.  On a refusal: its
  // status, the insert's text in `statement`, the error text in `err`.
  int flush(const QDL_backend_statement* keep, std::string& statement, std::string& err);
  // Gives up the rows not yet stored, before the transaction is rolled back.
  void discard();

 private:
  int start_copy(std::string& err);
  int send_pending();
  int end_chunk(std::string& err);
  int stopped(std::string& err);
  int read_answer(const QDLPG_chunk& chunk, std::string& err);
  std::string refused_row(const PGresult* r, const QDLPG_chunk& chunk) const;
  void end_batch();

  PGconn* conn_;
  QDLPG_failure failure_;
  const QDL_backend_statement* owner_ = nullptr;  // of the open batch, if any
  std::string statement_;
  QDLPG_copy copy_;
  long long batch_rows_ = 0;  // rows of the batch so far
  QDLPG_chunk chunk_;         // the open chunk
  std::size_t sent_ = 0;      // bytes of it handed to libpq
  bool in_copy_ = false;      // its COPY is running
  QDLPG_chunk ended_;         // the chunk before, whose COPY has ended
  bool answer_due_ = false;   // and whose answer is still to be read
};

}  // namespace qdl
