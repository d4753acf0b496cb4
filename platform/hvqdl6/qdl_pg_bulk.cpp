// The bulk path of the PostgreSQL backend (see qdl_pg_bulk.h).
//
// COPY's text format stores each value through its column type's input
// routine, as the prepared insert does with its text parameters, so a row
// comes out of either path the same.  COPY was chosen over libpq's pipeline
// mode: with the answers of thousands of inserts in flight the server still
// plans and runs every one of them, and reached about a quarter of COPY's
// rate, short of the half that makes a dump load take seconds.
#include "platform/hvqdl6/qdl_pg_bulk.h"

#include <charconv>
#include <cstdlib>

namespace qdl {
namespace {

// A chunk ends at this many rows or bytes, whichever comes first; its rows go
// to libpq in pieces of `piece_bytes` meanwhile, so that the server works on
// them while the program makes the next ones.  Its COPY starts with its first
// piece.
constexpr long long chunk_row_limit = 16384;
constexpr std::size_t chunk_byte_limit = 4 << 20;
constexpr std::size_t piece_bytes = 64 << 10;

bool is_punct(const QDLSQL_statement& st, std::size_t k, const char* text) {
  return k < st.tokens.size() && st.tokens[k].kind == QDLSQL_token::punct && st.tokens[k].text == text;
}

bool is_name(const QDLSQL_statement& st, std::size_t k) {
  return k < st.tokens.size() &&
         (st.tokens[k].kind == QDLSQL_token::word || st.tokens[k].kind == QDLSQL_token::quoted_name);
}

std::string identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The column names of a plain insert (empty when it names none) and its
// number of values; false for any other statement.
bool plain_insert(const QDLSQL_statement& st, std::vector<std::string>& names, std::size_t& values) {
  if (st.kind != QDLSQL_kind::insert || st.tables.size() != 1) return false;
  std::size_t k = st.tables[0].token + 1;
  names.clear();
  if (is_punct(st, k, "(")) {
    do {
      if (!is_name(st, ++k)) return false;
      names.push_back(st.tokens[k].text);
    } while (is_punct(st, ++k, ","));
    if (!is_punct(st, k++, ")")) return false;
  }
  if (k >= st.tokens.size() || st.tokens[k].kind != QDLSQL_token::word || st.tokens[k].text != "values" ||
      !is_punct(st, ++k, "("))
    return false;
  values = 0;
  do {
    if (++k >= st.tokens.size() || st.tokens[k].kind != QDLSQL_token::marker) return false;
    ++values;
  } while (is_punct(st, ++k, ","));
  return is_punct(st, k, ")") && k + 1 == st.tokens.size() && values == st.markers.size() &&
         (names.empty() || names.size() == values);
}

// Appends a text as a field of COPY's text format.
void append_text(std::string& out, std::string_view s) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char* escape = c == '\\'   ? "\\\\"
                         : c == '\t' ? "\\t"
                         : c == '\n' ? "\\n"
                         : c == '\r' ? "\\r"
                                     : nullptr;
    if (!escape) continue;
    out.append(s.data() + run, i - run);
    out += escape;
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void append_row(std::string& out, const std::vector<QDL_value>& row) {
  char buf[64];
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (k) out += '\t';
    const QDL_value& v = row[k];
    switch (v.kind) {
      case QDL_value::null:
        out += "\\N";
        break;
      case QDL_value::integer:
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v.i).ptr);
        break;
      case QDL_value::real:
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v.d).ptr);
        break;
      case QDL_value::text:
        append_text(out, v.s);
        break;
    }
  }
  out += '\n';
}

// The first field of a line of COPY text, as the program gave it.
std::string first_field(std::string_view line, bool& null) {
  const std::string_view field = line.substr(0, line.find('\t'));
  null = field == "\\N";
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

bool QDLPG_insert_names_columns(const QDLSQL_statement& st) {
  std::vector<std::string> names;
  std::size_t values = 0;
  return plain_insert(st, names, values) && !names.empty();
}

QDLPG_copy QDLPG_copy_for(const QDLSQL_statement& st, const std::string& default_schema,
                          const std::vector<QDL_column>& table_columns) {
  std::vector<std::string> names;
  std::size_t values = 0;
  if (!plain_insert(st, names, values)) return {};
  if (names.empty()) {
    if (values > table_columns.size()) return {};
    for (std::size_t k = 0; k < values; ++k) names.push_back(table_columns[k].name);
  }
  const QDLSQL_table& tb = st.tables[0];
  std::string sql =
      "copy " + identifier(tb.schema.empty() ? default_schema : tb.schema) + "." + identifier(tb.name) + " (";
  for (std::size_t k = 0; k < names.size(); ++k) sql += (k ? ", " : "") + identifier(names[k]);
  return {sql + ") from stdin", tb.name};
}

int QDLPG_bulk::add(const QDL_backend_statement* owner, const std::string& statement, const QDLPG_copy& copy,
                    const std::vector<QDL_value>& row, std::string& err) {
  if (owner_ != owner) {
    std::string ignored;
    if (int rc = flush(owner, ignored, err)) return rc;
    owner_ = owner;
    statement_ = statement;
    copy_ = copy;
  }
  if (chunk_.rows == 0) chunk_.first = batch_rows_;
  append_row(chunk_.text, row);
  ++batch_rows_;
  ++chunk_.rows;
  if (chunk_.rows >= chunk_row_limit || chunk_.text.size() >= chunk_byte_limit) return end_chunk(err);
  // The batch's first COPY starts with its first row (no answer is due
  // then): rows held back never leave the session idle in its transaction.
  const bool piece = chunk_.text.size() - sent_ >= piece_bytes;
  if (!in_copy_ && (piece || batch_rows_ == 1))
    if (int rc = start_copy(err)) return rc;
  if (!piece) return 0;
  return send_pending() == 1 ? 0 : stopped(err);
}

int QDLPG_bulk::flush(const QDL_backend_statement* keep, std::string& statement, std::string& err) {
  if (!owner_ || owner_ == keep) return 0;
  statement = statement_;
  int rc = chunk_.rows ? end_chunk(err) : 0;
  if (rc == 0 && answer_due_) rc = read_answer(ended_, err);
  if (rc == 0) {
    // The statements after the batch are held to the session's timeouts
    // again.  (After a refusal the rollback undoes the settings.)
    PGresult* r = PQexec(conn_, "reset statement_timeout; reset idle_in_transaction_session_timeout");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) rc = failure_(r, statement_, err);
    PQclear(r);
  }
  end_batch();
  return rc;
}

void QDLPG_bulk::discard() {
  if (in_copy_) PQputCopyEnd(conn_, "the transaction is rolled back");
  if (in_copy_ || answer_due_)
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  end_batch();
}

// Starts the COPY of the open chunk once the answer of the chunk before it
// is in.  A COPY stays open while the program makes its rows, and between
// two a chunk's rows are made without a word to the server, however long
// the program takes: the batch runs without the session's statement_timeout
// and idle_in_transaction_session_timeout, which were meant for statements
// of one row each, sent as they came (lock_timeout still bounds its wait for
// the table).
int QDLPG_bulk::start_copy(std::string& err) {
  if (answer_due_)
    if (int rc = read_answer(ended_, err)) return rc;
  const std::string sql =
      "set statement_timeout = 0; set idle_in_transaction_session_timeout = 0; " + copy_.sql;
  PGresult* r = PQexec(conn_, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
  const int rc = ok ? 0 : failure_(r, statement_, err);
  PQclear(r);
  if (!ok) {
    while ((r = PQgetResult(conn_))) PQclear(r);
    end_batch();
    return rc;
  }
  in_copy_ = true;
  return 0;
}

// 1 when libpq took the rows not yet handed over.
int QDLPG_bulk::send_pending() {
  const int rc =
      PQputCopyData(conn_, chunk_.text.data() + sent_, static_cast<int>(chunk_.text.size() - sent_));
  sent_ = chunk_.text.size();
  return rc;
}

// Sends the rest of the open chunk and ends its COPY.  Its answer is read
// when the next chunk starts or the batch is flushed: meanwhile the program
// makes the next rows while the server stores these.
int QDLPG_bulk::end_chunk(std::string& err) {
  if (!in_copy_)
    if (int rc = start_copy(err)) return rc;
  if (send_pending() != 1 || PQputCopyEnd(conn_, nullptr) != 1) return stopped(err);
  in_copy_ = false;
  std::swap(ended_, chunk_);
  chunk_.text.clear();
  chunk_.rows = 0;
  sent_ = 0;
  answer_due_ = true;
  return 0;
}

// libpq refused more of the stream: the server has refused a row of the open
// chunk and stopped reading, or the connection is lost.  The answer says why.
int QDLPG_bulk::stopped(std::string& err) {
  in_copy_ = false;
  const int rc = read_answer(chunk_, err);
  end_batch();
  return rc ? rc : failure_(nullptr, statement_, err);
}

// The answer to the COPY of `chunk`; a refusal gives up the batch.
int QDLPG_bulk::read_answer(const QDLPG_chunk& chunk, std::string& err) {
  answer_due_ = false;
  PGresult* r = PQgetResult(conn_);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  int rc = 0;
  if (!ok) {
    rc = failure_(r, statement_, err);
    err += refused_row(r, chunk);
  }
  PQclear(r);
  while ((r = PQgetResult(conn_))) PQclear(r);
  if (!ok) end_batch();
  return rc;
}

// Which row of the batch the server refused, from the line number of its
// COPY context ("COPY items, line 7..." in any language: the number follows
// the table name).  The first context line that starts so is COPY's own: the
// refused line's values, which the server quotes after it, may hold the
// same words.
std::string QDLPG_bulk::refused_row(const PGresult* r, const QDLPG_chunk& chunk) const {
  const char* context = r ? PQresultErrorField(r, PG_DIAG_CONTEXT) : nullptr;
  const std::string text = context ? context : "";
  const std::string lead = "COPY " + copy_.table + ",";
  long long line = 0;
  std::size_t at = text.find(lead);
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find(lead, at + 1);
  if (at != std::string::npos) {
    const std::size_t digits = text.find_first_of("0123456789", at + lead.size());
    if (digits != std::string::npos) std::from_chars(text.data() + digits, text.data() + text.size(), line);
  }
  if (line < 1 || line > chunk.rows)
    return " The refused row is one of rows " + std::to_string(chunk.first + 1) + " to " +
           std::to_string(chunk.first + chunk.rows) + " of the batch.";
  const std::string_view rows = chunk.text;
  std::size_t begin = 0;
  for (long long n = 1; n < line; ++n) begin = rows.find('\n', begin) + 1;
  bool null = false;
  const std::string first = first_field(rows.substr(begin, rows.find('\n', begin) - begin), null);
  return " The refused row is row " + std::to_string(chunk.first + line) +
         " of the batch; its first value is " + (null ? "null" : QDLSQL_quote(first.substr(0, 80))) + ".";
}

void QDLPG_bulk::end_batch() {
  owner_ = nullptr;
  in_copy_ = answer_due_ = false;
  batch_rows_ = 0;
  chunk_ = ended_ = QDLPG_chunk{};
  sent_ = 0;
}

}  // namespace qdl
