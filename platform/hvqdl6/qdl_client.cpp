// The client's exported functions: statement ids, descriptors, status and
// error text, the default schema and the transaction mode, over one backend.
//
// Only the names of hvqdl6.h leave the library; everything else is hidden.
#pragma GCC visibility push(default)
#include "platform/hvqdl6/hvqdl6.h"
#pragma GCC visibility pop

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/hvqdl6/qdl_backend.h"
#include "platform/hvqdl6/qdl_client.h"
#include "platform/hvqdl6/qdl_config.h"

namespace qdl {
namespace {

struct Client_statement {
  QDLSQL_statement sql;
  std::string default_schema;                  // the one the statement was compiled for
  std::unique_ptr<QDL_backend_statement> be;   // none for the client's own statements
  std::vector<QDL_column> params;              // one per `?`
  std::vector<QDL_column> columns;
  bool described = false;
  bool open = false;                           // a query's cursor
  std::vector<QDL_value> in, row;              // kept to spare allocations per row
};

struct Client {
  std::unique_ptr<QDL_backend> be;
  std::string default_schema;
  bool autocommit = true;
  bool in_txn = false;
  std::string spoiled;  // the statement that failed in the open transaction
  std::map<short, std::unique_ptr<Client_statement>> stmts;
  short last_id = 0;
  int sqlcode = 0;
  std::string error;
};

Client g;

void start() {
  g.sqlcode = 0;
  g.error.clear();
}

int fail(int status, std::string text) {
  g.sqlcode = status;
  g.error = std::move(text);
  return status;
}

int done(int status) {
  g.sqlcode = status;
  return status;
}

bool is_dml(QDLSQL_kind k) { return k == QDLSQL_kind::insert || k == QDLSQL_kind::update || k == QDLSQL_kind::del; }

int connect() {
  if (g.be) return 0;
  QDLCFG_settings cfg;
  std::string err;
  int rc = QDLCFG_load(cfg, err);
  if (!rc)
    rc = cfg.backend == QDLCFG_settings::sqlite ? QDL_sqlite_open(cfg.target, cfg.busy_timeout_ms, g.be, err)
                                                : QDL_postgresql_open(cfg.target, cfg.busy_timeout_ms, g.be, err);
  return rc ? fail(rc, err) : 0;
}

Client_statement* find(short id) {
  auto it = g.stmts.find(id);
  if (it != g.stmts.end()) return it->second.get();
  fail(QDL_E_BAD_STATEMENT, "No statement has the id " + std::to_string(id) + ".");
  return nullptr;
}

// The column a marker or a literal stands for, when the statement's tables
// have it.  Each table's columns are read once per statement.
class Column_finder {
 public:
  explicit Column_finder(const Client_statement& s) : s_(s) {}
  const QDL_column* find(const QDLSQL_target& tg) {
    if (tg.table < 0 && tg.column.empty()) return nullptr;
    for (int k = 0; k < static_cast<int>(s_.sql.tables.size()); ++k) {
      if (tg.table >= 0 && k != tg.table) continue;
      const std::vector<QDL_column>& cols = columns(k);
      if (tg.position >= 0) {
        if (tg.position < static_cast<int>(cols.size())) return &cols[static_cast<std::size_t>(tg.position)];
        continue;
      }
      for (const QDL_column& c : cols)
        if (c.name == tg.column) return &c;
    }
    return nullptr;
  }

 private:
  const std::vector<QDL_column>& columns(int k) {
    auto it = known_.find(k);
    if (it != known_.end()) return it->second;
    const QDLSQL_table& tb = s_.sql.tables[static_cast<std::size_t>(k)];
    std::vector<QDL_column>& cols = known_[k];
    std::string ignored;  // a table that cannot be read has no columns to offer
    QDL_table_columns(*g.be, tb.schema.empty() ? s_.default_schema : tb.schema, tb.name, cols, ignored);
    return cols;
  }
  const Client_statement& s_;
  std::map<int, std::vector<QDL_column>> known_;
};

// A number written as text: whole (into n) or not (into x).  False when the
// text, blanks aside, is no number.
bool parse_number(std::string_view text, long long& n, double& x, bool& whole) {
  std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string_view::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  auto ri = std::from_chars(first, last, n);
  whole = ri.ec == std::errc() && ri.ptr == last;
  if (whole) {
    x = static_cast<double>(n);
    return true;
  }
  auto rd = std::from_chars(first, last, x);
  return rd.ec == std::errc() && rd.ptr == last;
}

// True when a finite double has no float of its own: it rounds to infinity
// (at or beyond the midpoint between the largest float and 2^128; below it,
// as 3.4028235e38, the text PostgreSQL writes for the largest, it rounds to
// the largest) or to zero without being zero.  PostgreSQL refuses both for a
// real; SQLite would keep the double.
bool beyond_real(double x) {
  return std::isfinite(x) && (std::fabs(x) >= 0x1.ffffffp127 || (x != 0 && static_cast<float>(x) == 0));
}

std::string value_text(std::string_view v) { return QDLSQL_quote(std::string(v.substr(0, 80))); }

// Makes a value fit the column it is stored in or compared with: a number
// column takes numbers (text that reads as one; fractions rounded, as
// PostgreSQL does) within the column's range, char(n) at most n bytes.
// SQLite would store anything anywhere, so the client holds both backends to
// the column types.  `where` names the value's place for the error text.
template <class Where>
int fit_value(QDL_value& v, const QDL_column& c, Where where) {
  if (v.kind == QDL_value::null || c.type == 0) return 0;
  if (c.type == QDL_TYPE_CHAR) {
    if (v.kind == QDL_value::text && v.s.size() > static_cast<std::size_t>(c.length))
      return fail(QDL_E_VALUE_TOO_LONG, "The value " + value_text(v.s) + " is longer than the " +
                                            std::to_string(c.length) + " characters of column " + c.name + " (" +
                                            where() + ").");
    return 0;
  }
  if (v.kind == QDL_value::text) {
    long long n = 0;
    double x = 0;
    bool whole = false;
    if (!parse_number(v.s, n, x, whole))
      return fail(QDL_E_CONVERSION,
                  "The value " + value_text(v.s) + " for column " + c.name + " is not a number (" + where() + ").");
    v.kind = whole ? QDL_value::integer : QDL_value::real;
    v.i = n;
    v.d = x;
  }
  if (c.type == QDL_TYPE_REAL) {
    // A real holds what a float does; SQLite would keep any double there
    // and hand back inf for it.  (Infinities and NaN fit, as on PostgreSQL.)
    const double x = v.kind == QDL_value::integer ? static_cast<double>(v.i) : v.d;
    if (beyond_real(x)) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", x);
      return fail(QDL_E_CONVERSION, std::string("The value ") + shown + " does not fit column " + c.name +
                                        ", a real (" + where() + ").");
    }
    return 0;
  }
  if (c.type != QDL_TYPE_INTEGER && c.type != QDL_TYPE_SMALLINT) return 0;
  if (v.kind == QDL_value::real) {
    if (!std::isfinite(v.d) || std::fabs(v.d) > 9.2e18)
      return fail(QDL_E_CONVERSION, "A value for column " + c.name + " is no integer (" + where() + ").");
    v.kind = QDL_value::integer;
    v.i = std::llround(v.d);
  }
  const long long lo = c.type == QDL_TYPE_INTEGER ? -2147483648LL : -32768;
  const long long hi = c.type == QDL_TYPE_INTEGER ? 2147483647LL : 32767;
  if (v.i < lo || v.i > hi)
    return fail(QDL_E_CONVERSION, "The value " + std::to_string(v.i) + " does not fit column " + c.name + ", " +
                                      (c.type == QDL_TYPE_INTEGER ? "an integer" : "a smallint") + " (" + where() +
                                      ").");
  return 0;
}

// Each `?` takes the type of the column it is compared with or inserted into;
// each literal an insert or update stores must fit its column.
int check_columns(Client_statement& s) {
  Column_finder finder(s);
  for (const QDLSQL_target& tg : s.sql.markers) {
    QDL_column p{"", QDL_TYPE_CHAR, 254, 1};
    if (const QDL_column* c = finder.find(tg)) {
      p.name = c->name;
      if (c->type) {
        p.type = c->type;
        p.length = c->length;
        p.nullable = c->nullable;
      }
    }
    s.params.push_back(std::move(p));
  }
  for (const auto& [token, tg] : s.sql.literals) {
    const QDL_column* c = finder.find(tg);
    if (!c) continue;
    const QDLSQL_token& tk = s.sql.tokens[token];
    QDL_value v;
    v.kind = QDL_value::text;
    std::string number;
    if (tk.kind == QDLSQL_token::number) {
      number = (token > 0 && s.sql.tokens[token - 1].text == "-" ? "-" : "") + tk.text;
      v.s = number;
    } else {
      v.s = tk.text;
      while (!v.s.empty() && v.s.back() == ' ') v.s.remove_suffix(1);
    }
    if (int rc = fit_value(v, *c, [&] { return "in the statement " + QDLSQL_quote(s.sql.text); })) return rc;
  }
  return 0;
}

// A failure inside a transaction spoils it: the backend's transaction is
// rolled back at once, which frees its locks for other users, and the
// program's transaction stays open, refusing every statement, until its
// commit or rollback.
void spoil(const std::string& statement) {
  if (!g.in_txn || !g.spoiled.empty()) return;
  g.spoiled = statement;
  std::string ignored;  // the statement's own error is the one to report
  g.be->rollback(ignored);
}

// Sends the rows that the backend holds back from the executions of an insert
// (PostgreSQL's bulk path) before the connection serves anything else, unless
// they belong to `keep`.  A refused row fails the call that sends it and
// spoils the transaction in the insert's name.
int send_held_rows(const QDL_backend_statement* keep) {
  if (!g.be) return 0;
  std::string statement, err;
  int rc = g.be->flush(keep, statement, err);
  if (rc == 0) return 0;
  spoil(statement);
  return fail(rc, err);
}

// A schema that statements may use: one of ours.  Anything else of its name
// is refused by name and left as it is.  `context` starts the error text.
int require_schema(const std::string& schema, const std::string& context) {
  QDL_schema_kind kind = QDL_schema_kind::absent;
  std::string err;
  if (int rc = g.be->schema_kind(schema, kind, err)) return fail(rc, err);
  if (kind == QDL_schema_kind::foreign) return fail(QDL_E_FOREIGN_SCHEMA, context + err);
  if (kind == QDL_schema_kind::absent)
    return fail(QDL_E_NO_SCHEMA,
                context + (context.empty() ? "Schema " : "schema ") + schema + " does not exist.");
  return 0;
}

int prepare(const char* text, std::unique_ptr<Client_statement>& out) {
  if (!text) return fail(QDL_E_SYNTAX, "No statement text was given.");
  auto s = std::make_unique<Client_statement>();
  std::string err;
  if (int rc = QDLSQL_parse(text, s->sql, err)) return fail(rc, err);
  if (int rc = connect()) return rc;
  s->default_schema = g.default_schema;
  switch (s->sql.kind) {
    case QDLSQL_kind::default_schema:
    case QDLSQL_kind::create_schema:
    case QDLSQL_kind::autocommit:
    case QDLSQL_kind::commit:
    case QDLSQL_kind::rollback:
      break;
    default: {
      if (int rc = send_held_rows(nullptr)) return rc;
      std::string sql;
      if (int rc = QDLSQL_render(s->sql, g.be->dialect(), s->default_schema, sql, err)) return fail(rc, err);
      for (const std::string& schema : QDLSQL_schemas(s->sql, s->default_schema))
        if (int rc = require_schema(schema, "Cannot run the statement " + QDLSQL_quote(s->sql.text) + ": "))
          return rc;
      if (int rc = g.be->prepare(s->sql, sql, s->default_schema, s->be, err)) return fail(rc, err);
      if (int rc = check_columns(*s)) return rc;
    }
  }
  out = std::move(s);
  return 0;
}

// Values in entries need not be aligned.
template <class T>
T load(const void* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
template <class T>
void store(void* p, T x) {
  std::memcpy(p, &x, sizeof x);
}

// Parameter k as error texts name it.
std::string value_place(const Client_statement& s, std::size_t k) {
  return "value " + std::to_string(k + 1) + " of the statement " + QDLSQL_quote(s.sql.text);
}

// Why a parameter entry cannot be read.  Out of the way of the entries that
// can: the error text quotes the statement.
[[gnu::cold, gnu::noinline]] int entry_error(const Client_statement& s, std::size_t k, const QDLsqlvar& e) {
  const std::string which = value_place(s, k);
  if (!e.data) return fail(QDL_E_BAD_DESCRIPTOR, "The descriptor holds no data address for " + which + ".");
  if (e.type == QDL_TYPE_CHAR) return fail(QDL_E_BAD_DESCRIPTOR, "The length of " + which + " is not positive.");
  return fail(QDL_E_UNKNOWN_TYPE, "The type " + std::to_string(e.type) + " of " + which + " is not known.");
}

// True when a value of its entry's type needs no fitting to the column: a
// text no longer than its char column, any number stored in a char or a
// floating column, an integer within the range of an integer column.
bool fits_as_is(const QDL_value& v, const QDL_column& c) {
  switch (c.type) {
    case QDL_TYPE_CHAR: return v.kind != QDL_value::text || v.s.size() <= static_cast<std::size_t>(c.length);
    case QDL_TYPE_REAL:
      return v.kind == QDL_value::integer || (v.kind == QDL_value::real && !beyond_real(v.d));
    case QDL_TYPE_DOUBLE: return v.kind != QDL_value::text;
    case QDL_TYPE_INTEGER: return v.kind == QDL_value::integer && v.i >= -2147483648LL && v.i <= 2147483647LL;
    case QDL_TYPE_SMALLINT: return v.kind == QDL_value::integer && v.i >= -32768 && v.i <= 32767;
    default: return true;
  }
}

// A parameter entry as a backend value, fitted to its column.  It runs for
// every value of every row, so the error texts are made only on an error.
int to_value(const Client_statement& s, std::size_t k, const QDLsqlvar& e, QDL_value& v) {
  if (!e.data) return entry_error(s, k, e);
  if (e.ind && *e.ind < 0) {
    v.kind = QDL_value::null;
    return 0;
  }
  switch (e.type) {
    case QDL_TYPE_CHAR: {
      if (e.length <= 0) return entry_error(s, k, e);
      const char* d = static_cast<const char*>(e.data);
      std::size_t n = strnlen(d, static_cast<std::size_t>(e.length));
      while (n > 0 && d[n - 1] == ' ') --n;  // char(n) ignores trailing blanks
      v.kind = QDL_value::text;
      v.s = std::string_view(d, n);
      break;
    }
    case QDL_TYPE_INTEGER:
      v.kind = QDL_value::integer;
      v.i = load<int>(e.data);
      break;
    case QDL_TYPE_SMALLINT:
      v.kind = QDL_value::integer;
      v.i = load<short>(e.data);
      break;
    case QDL_TYPE_REAL:
      v.kind = QDL_value::real;
      v.d = load<float>(e.data);
      break;
    case QDL_TYPE_DOUBLE:
      v.kind = QDL_value::real;
      v.d = load<double>(e.data);
      break;
    default:
      return entry_error(s, k, e);
  }
  const QDL_column& p = s.params[k];
  if (p.name.empty() || fits_as_is(v, p)) return 0;
  return fit_value(v, p, [&] { return value_place(s, k); });
}

const std::vector<QDL_column>& columns_of(Client_statement& s) {
  if (!s.described && s.be) {
    std::string err;
    if (s.be->describe(s.columns, err)) s.columns.clear();
  }
  s.described = true;
  return s.columns;
}

// A fetched value into its entry: char blank padded, numbers converted.
int from_value(Client_statement& s, std::size_t i, const QDL_value& v, QDLsqlvar& e) {
  auto which = [&] {
    const auto& cols = columns_of(s);
    std::string name = i < cols.size() ? cols[i].name : std::to_string(i + 1);
    return "column " + name + " of the statement " + QDLSQL_quote(s.sql.text);
  };
  if (!e.data) return fail(QDL_E_BAD_DESCRIPTOR, "The descriptor holds no data address for " + which() + ".");
  char* d = static_cast<char*>(e.data);
  if (v.kind == QDL_value::null) {
    // Without an indicator a null reads as blanks or zero.
    if (e.ind) *e.ind = QDL_IND_NULL;
    if (e.type == QDL_TYPE_CHAR && e.length > 0)
      std::memset(d, ' ', static_cast<std::size_t>(e.length));
    else if (e.type == QDL_TYPE_SMALLINT)
      std::memset(d, 0, 2);
    else if (e.type == QDL_TYPE_INTEGER || e.type == QDL_TYPE_REAL)
      std::memset(d, 0, 4);
    else if (e.type == QDL_TYPE_DOUBLE)
      std::memset(d, 0, 8);
    return 0;
  }
  if (e.ind) *e.ind = QDL_IND_NOT_NULL;
  char buf[64];
  std::string_view text = v.s;
  if (v.kind != QDL_value::text) {
    auto r = v.kind == QDL_value::integer ? std::to_chars(buf, buf + sizeof buf, v.i)
                                          : std::to_chars(buf, buf + sizeof buf, v.d);
    text = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  }
  switch (e.type) {
    case QDL_TYPE_CHAR: {
      if (e.length <= 0) return fail(QDL_E_BAD_DESCRIPTOR, "The length of " + which() + " is not positive.");
      const std::size_t len = static_cast<std::size_t>(e.length);
      std::size_t n = text.size();
      while (n > len && text[n - 1] == ' ') --n;
      std::memcpy(d, text.data(), std::min(n, len));
      if (n < len) std::memset(d + n, ' ', len - n);
      if (n > len && e.ind) *e.ind = static_cast<int>(n);  // cut to the entry: the full length
      return 0;
    }
    case QDL_TYPE_INTEGER:
    case QDL_TYPE_SMALLINT:
    case QDL_TYPE_REAL:
    case QDL_TYPE_DOUBLE:
      break;
    default:
      return fail(QDL_E_UNKNOWN_TYPE, "The type " + std::to_string(e.type) + " of " + which() + " is not known.");
  }
  QDL_value num = v;
  const auto& cols = columns_of(s);
  const QDL_column target{i < cols.size() ? cols[i].name : std::to_string(i + 1), e.type, e.length, 1};
  if (int rc = fit_value(num, target, [&] { return "fetched by the statement " + QDLSQL_quote(s.sql.text); }))
    return rc;
  const double x = num.kind == QDL_value::integer ? static_cast<double>(num.i) : num.d;
  if (e.type == QDL_TYPE_REAL)
    store(d, static_cast<float>(x));
  else if (e.type == QDL_TYPE_DOUBLE)
    store(d, x);
  else if (e.type == QDL_TYPE_INTEGER)
    store(d, static_cast<int>(num.i));
  else
    store(d, static_cast<short>(num.i));
  return 0;
}

// Ends the open transaction.  One in which a statement failed has been rolled
// back already, and a commit says so: part of a unit of work is never kept as
// if it were all of it.  (PostgreSQL refuses anything else in such a
// transaction; SQLite would go on, so the client refuses for both.)
//
// A commit sends the rows still held back first; a rollback gives them up.
int end_transaction(bool commit) {
  if (!g.in_txn) return 0;
  const int refused = commit ? send_held_rows(nullptr) : 0;  // its text names the refused row
  g.in_txn = false;
  const std::string failed = std::move(g.spoiled);
  g.spoiled.clear();
  if (!failed.empty()) {
    if (!commit) return 0;
    if (refused) return refused;
    return fail(QDL_E_DATABASE, "The transaction was rolled back: the statement " + QDLSQL_quote(failed) +
                                    " failed in it.");
  }
  std::string err;
  int rc = commit ? g.be->commit(err) : g.be->rollback(err);
  return rc ? fail(rc, err) : 0;
}

int run_client_statement(Client_statement& s) {
  std::string err;
  const QDLSQL_statement& st = s.sql;
  switch (st.kind) {
    case QDLSQL_kind::default_schema: {
      // A failed switch leaves no default schema: the statements that follow
      // fail on their own until a switch succeeds, rather than run in the
      // schema of before.
      g.default_schema.clear();
      if (int rc = require_schema(st.name, "")) return rc;
      if (int rc = g.be->use_schema(st.name, err)) return fail(rc, err);
      g.default_schema = st.name;
      return 0;
    }
    case QDLSQL_kind::create_schema:
      if (g.in_txn)
        return fail(QDL_E_DATABASE, "Cannot create schema " + st.name +
                                        " while a transaction is open; commit or roll it back first.");
      if (int rc = g.be->create_schema(st.name, err)) return fail(rc, err);
      return 0;
    case QDLSQL_kind::autocommit: {
      int rc = st.flag ? end_transaction(true) : 0;
      g.autocommit = st.flag;
      return rc;
    }
    case QDLSQL_kind::commit:
    case QDLSQL_kind::rollback:
      return end_transaction(st.kind == QDLSQL_kind::commit);
    default:
      return 0;
  }
}

bool ends_transaction(QDLSQL_kind k) {
  return k == QDLSQL_kind::commit || k == QDLSQL_kind::rollback || k == QDLSQL_kind::autocommit;
}

int execute(Client_statement& s, const QDLsqlda* in) {
  if (!ends_transaction(s.sql.kind))
    if (int rc = send_held_rows(s.be.get())) return rc;
  const std::size_t markers = s.sql.markers.size();
  const std::size_t given = in ? static_cast<std::size_t>(in->used < 0 ? 0 : in->used) : 0;
  if (given != markers)
    return fail(QDL_E_BAD_DESCRIPTOR, "The statement " + QDLSQL_quote(s.sql.text) + " takes " +
                                          std::to_string(markers) + " values; " + std::to_string(given) +
                                          " were given.");
  if (markers && !in->entries) return fail(QDL_E_BAD_DESCRIPTOR, "The descriptor of the values holds no entries.");
  s.in.resize(markers);
  for (std::size_t k = 0; k < markers; ++k)
    if (int rc = to_value(s, k, in->entries[k], s.in[k])) return rc;
  if (!s.be) return run_client_statement(s);
  if (s.sql.kind == QDLSQL_kind::lock_tables && g.autocommit)
    return fail(QDL_E_DATABASE, "The statement " + QDLSQL_quote(s.sql.text) +
                                    " needs a transaction: set transaction autocommit off first.");
  if (!g.spoiled.empty())
    return fail(QDL_E_DATABASE, "The statement " + QDLSQL_quote(s.sql.text) +
                                    " cannot run: the open transaction failed at the statement " +
                                    QDLSQL_quote(g.spoiled) + "; roll it back.");
  // A query run again gives up the rows of its last run before a transaction
  // can begin around it.
  if (s.open) s.be->close_cursor();
  s.open = false;
  std::string err;
  if (!g.autocommit && !g.in_txn) {
    if (int rc = g.be->begin(err)) return fail(rc, err);
    g.in_txn = true;
  }
  long long changes = 0;
  if (int rc = s.be->execute(s.in, changes, err)) return fail(rc, err);
  if (s.sql.kind == QDLSQL_kind::select) s.open = true;
  if (is_dml(s.sql.kind) && changes == 0) return done(QDL_NO_MORE_ROWS);
  return 0;
}

// Runs a prepared statement; a failure of a backend statement spoils the
// transaction.
int run(Client_statement& s, const QDLsqlda* in) {
  int rc = execute(s, in);
  if (rc != 0 && rc != QDL_NO_MORE_ROWS && s.be) spoil(s.sql.text);
  return rc;
}

}  // namespace

int QDLCLI_not_supported(const char* name) {
  start();
  return fail(QDL_E_NOT_SUPPORTED, std::string(name) + " is not supported by this database client.");
}

}  // namespace qdl

using namespace qdl;

int QDLXint_prepare(short* stmt_id, const char* text, int, int) {
  start();
  if (stmt_id) *stmt_id = -1;
  if (!stmt_id) return fail(QDL_E_BAD_STATEMENT, "No place for the statement id was given.");
  std::unique_ptr<Client_statement> s;
  if (int rc = prepare(text, s)) return rc;
  short id = g.last_id;
  for (int tries = 0; tries < 32767; ++tries) {
    id = static_cast<short>(id % 32767 + 1);
    if (!g.stmts.count(id)) {
      g.last_id = id;
      g.stmts.emplace(id, std::move(s));
      *stmt_id = id;
      return 0;
    }
  }
  return fail(QDL_E_BAD_STATEMENT, "Too many statements are prepared at once.");
}

int QDLXint_describe(short stmt_id, QDLsqlda* desc, int output) {
  start();
  Client_statement* s = find(stmt_id);
  if (!s) return g.sqlcode;
  if (!desc) return fail(QDL_E_BAD_DESCRIPTOR, "No descriptor was given to describe the statement.");
  if (int rc = send_held_rows(nullptr)) return rc;
  const std::vector<QDL_column>& cols = output ? columns_of(*s) : s->params;
  desc->used = static_cast<short>(cols.size());
  if (desc->allocated < desc->used || cols.empty()) return 0;
  if (!desc->entries) return fail(QDL_E_BAD_DESCRIPTOR, "The descriptor holds no entries.");
  for (std::size_t i = 0; i < cols.size(); ++i) {
    QDLsqlvar& e = desc->entries[i];
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, cols[i].name.data(), std::min(cols[i].name.size(), sizeof e.name - 1));
    e.type = cols[i].type;
    e.length = cols[i].length;
    e.nullable = cols[i].nullable;
    e.client = static_cast<int>(i + 1);
  }
  return 0;
}

int QDLXint_execute(short* stmt_id, void*, QDLsqlda* in, char, int, int) {
  start();
  if (!stmt_id) return fail(QDL_E_BAD_STATEMENT, "No statement id was given.");
  Client_statement* s = find(*stmt_id);
  return s ? run(*s, in) : g.sqlcode;
}

int QDLXint_fetch(short stmt_id, void*, QDLsqlda* out, int, char) {
  start();
  Client_statement* s = find(stmt_id);
  if (!s) return g.sqlcode;
  if (s->sql.kind != QDLSQL_kind::select)
    return fail(QDL_E_BAD_STATEMENT, "The statement " + QDLSQL_quote(s->sql.text) + " is no query.");
  if (!s->open)
    return fail(QDL_E_BAD_STATEMENT, "The query " + QDLSQL_quote(s->sql.text) + " has not been executed.");
  if (!out || (out->used > 0 && !out->entries))
    return fail(QDL_E_BAD_DESCRIPTOR, "No descriptor was given for the row of " + QDLSQL_quote(s->sql.text) + ".");
  if (int rc = send_held_rows(nullptr)) return rc;
  std::string err;
  int rc = s->be->fetch(s->row, err);
  if (rc == QDL_NO_MORE_ROWS) return done(rc);
  if (rc) return fail(rc, err);
  if (out->used > static_cast<int>(s->row.size()))
    return fail(QDL_E_BAD_DESCRIPTOR, "The descriptor has " + std::to_string(out->used) + " entries; the query " +
                                          QDLSQL_quote(s->sql.text) + " gives " + std::to_string(s->row.size()) +
                                          " columns.");
  for (int i = 0; i < out->used; ++i)
    if ((rc = from_value(*s, static_cast<std::size_t>(i), s->row[static_cast<std::size_t>(i)], out->entries[i])))
      return rc;
  return 0;
}

int QDLXint_clear(short* stmt_id, void*, char) {
  start();
  if (!stmt_id) return fail(QDL_E_BAD_STATEMENT, "No statement id was given.");
  if (!find(*stmt_id)) return g.sqlcode;
  // The statement goes even when the rows it held back are refused.
  const int rc = send_held_rows(nullptr);
  g.stmts.erase(*stmt_id);
  *stmt_id = -1;
  return rc;
}

int QDLXint_execute_immediate(short* stmt_id, void*, const char* text, void*, int, int, int) {
  start();
  if (stmt_id) *stmt_id = -1;
  std::unique_ptr<Client_statement> s;
  if (int rc = prepare(text, s)) return rc;
  if (s->sql.kind == QDLSQL_kind::select)
    return fail(QDL_E_BAD_STATEMENT, "The query " + QDLSQL_quote(s->sql.text) +
                                         " cannot run in one step; prepare and fetch it.");
  return run(*s, nullptr);
}

int QDLXint_report_error(void*, char** text) {
  if (text) *text = g.error.data();
  return g.sqlcode;
}

int QDLXget_sqlcode(void) { return g.sqlcode; }

int QDLXint_set_sqlcode(int code) {
  g.sqlcode = code;
  if (code == 0) g.error.clear();
  return code;
}

int QDLXget_schema_names(char* names, int* count) {
  start();
  if (!count) return fail(QDL_E_BAD_DESCRIPTOR, "No place for the schema count was given.");
  if (int rc = connect()) return rc;
  if (int rc = send_held_rows(nullptr)) return rc;
  std::vector<std::string> list;
  std::string err;
  if (int rc = g.be->schema_names(list, err)) return fail(rc, err);
  if (!names) {
    *count = static_cast<int>(list.size());
    return 0;
  }
  const std::size_t slots = *count > 0 ? static_cast<std::size_t>(*count) : 0;
  std::memset(names, 0, slots * QDL_SCHEMA_SLOT);
  const std::size_t n = std::min(slots, list.size());
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(names + i * QDL_SCHEMA_SLOT, list[i].data(), std::min<std::size_t>(list[i].size(), QDL_SCHEMA_SLOT - 1));
  *count = static_cast<int>(n);
  return 0;
}

int QDLXterminate(void) {
  start();
  if (g.be && g.in_txn) {
    std::string ignored;
    g.be->rollback(ignored);  // an unfinished unit of work is not kept
  }
  if (g.be) {
    g.stmts.clear();
    g.be->fold_logs();  // each schema's file holds everything, a copy of it alone included
  }
  g.stmts.clear();
  g.be.reset();
  g.default_schema.clear();
  g.autocommit = true;
  g.in_txn = false;
  g.spoiled.clear();
  return 0;
}
