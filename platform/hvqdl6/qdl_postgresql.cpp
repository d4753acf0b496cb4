// The PostgreSQL backend: one libpq connection; schemas are PostgreSQL
// schemas, each with its own dictionary views.
//
// Every table a statement names is qualified with its schema, and the
// connection's search path holds only pg_catalog: no statement depends on
// session state that a rollback could undo.  Queries, inserts, updates and
// deletes run as prepared statements with text parameters; other statements
// run through the extended protocol too, which takes one statement per text.
//
// A statement that fails inside a transaction leaves it unusable until its
// rollback, here as on SQLite (the client core sees to that).  The client's
// own requests inside a transaction (preparing, describing, reading the
// catalogue) run under a savepoint: their failure must not spoil the
// program's transaction.
#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvqdl6/qdl_backend.h"
#include "platform/hvqdl6/qdl_config.h"
#include "platform/hvqdl6/qdl_pg_bulk.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace qdl {
namespace {

// Type OIDs of the PostgreSQL catalogue.
enum : Oid {
  oid_bool = 16, oid_char = 18, oid_name = 19, oid_int8 = 20, oid_int2 = 21, oid_int4 = 23, oid_text = 25,
  oid_float4 = 700, oid_float8 = 701, oid_bpchar = 1042, oid_varchar = 1043, oid_numeric = 1700
};

void column_type(Oid type, int typmod, QDL_column& c) {
  switch (type) {
    case oid_int4:
    case oid_int8:  // counts: the program reads them as integers
      c.type = QDL_TYPE_INTEGER;
      c.length = 4;
      break;
    case oid_int2:
    case oid_bool:
      c.type = QDL_TYPE_SMALLINT;
      c.length = 2;
      break;
    case oid_float4:
      c.type = QDL_TYPE_REAL;
      c.length = 4;
      break;
    case oid_float8:
    case oid_numeric:
      c.type = QDL_TYPE_DOUBLE;
      c.length = 8;
      break;
    case oid_bpchar:
    case oid_varchar:
      c.type = QDL_TYPE_CHAR;
      c.length = static_cast<short>(typmod > 4 && typmod - 4 <= QDL_CHAR_MAX ? typmod - 4 : 254);
      break;
    case oid_char:
      c.type = QDL_TYPE_CHAR;
      c.length = 1;
      break;
    case oid_name:
      c.type = QDL_TYPE_CHAR;
      c.length = 63;
      break;
    default:  // text and anything else: read as text
      c.type = QDL_TYPE_CHAR;
      c.length = 254;
  }
}

std::string schema_sql(const std::string& s) {
  const std::string q = "\"" + s + "\".", lit = "'" + s + "'";
  return "create schema \"" + s + "\";"
         "create view " + q +
         "qdl5tables as select cast(c.relname as char(32)) as table_name,"
         " cast(case c.relkind when 'v' then 'V' else 'T' end as char(1)) as table_type"
         " from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace"
         " where n.nspname = " + lit + " and c.relkind in ('r', 'p', 'v') and c.relname not like 'qdl5%';"
         "create view " + q +
         "qdl5columns as select cast(c.relname as char(32)) as table_name,"
         " cast(a.attname as char(32)) as column_name, cast(a.attnum as smallint) as column_no,"
         " cast(case a.atttypid when 1042 then 1 when 23 then 4 when 21 then 5 when 700 then 7 when 701 then 8"
         " else 0 end as smallint) as column_type,"
         " cast(case when a.atttypid = 1042 then a.atttypmod - 4 else a.attlen end as smallint) as column_length,"
         " cast(case when a.attnotnull then 0 else 1 end as smallint) as nullable"
         " from pg_catalog.pg_attribute a join pg_catalog.pg_class c on c.oid = a.attrelid"
         " join pg_catalog.pg_namespace n on n.oid = c.relnamespace"
         " where n.nspname = " + lit + " and c.relkind in ('r', 'p', 'v') and a.attnum > 0"
         " and not a.attisdropped and c.relname not like 'qdl5%';"
         "create view " + q +
         "qdl5indexes as select cast(t.relname as char(32)) as table_name,"
         " cast(i.relname as char(32)) as index_name,"
         " cast(case when x.indisunique then 1 else 0 end as smallint) as unique_flag"
         " from pg_catalog.pg_index x join pg_catalog.pg_class i on i.oid = x.indexrelid"
         " join pg_catalog.pg_class t on t.oid = x.indrelid join pg_catalog.pg_namespace n on n.oid = t.relnamespace"
         " where n.nspname = " + lit + ";"
         // The program grants its tables to public; public must reach the schema.
         "grant usage on schema \"" + s + "\" to public;"
         "grant select on " + q + "qdl5tables, " + q + "qdl5columns, " + q + "qdl5indexes to public";
}

struct Result {
  PGresult* r = nullptr;
  Result() = default;
  explicit Result(PGresult* p) : r(p) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& o) noexcept {
    std::swap(r, o.r);
    return *this;
  }
  ~Result() { PQclear(r); }
  bool ok() const {
    ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
};

void ignore_notice(void*, const char*) {}

std::string first_line(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

class Pg final : public QDL_backend {
 public:
  ~Pg() override {
    bulk_.reset();  // it may still have to end a COPY on the connection
    PQfinish(conn_);
  }

  QDL_dialect dialect() const override { return QDL_dialect::postgresql; }

  int open(const std::string& conninfo, int busy_timeout_ms, std::string& err) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      err = "Cannot connect to the PostgreSQL server (" + QDLCFG_safe_conninfo(conninfo) +
            "): " + first_line(PQerrorMessage(conn_)) + ".";
      return QDL_E_CONNECT;
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    // The literals the program writes double their quotes and nothing else:
    // they mean what they say only while backslashes are ordinary characters,
    // whatever the role, the database or PGOPTIONS set.  Numbers come back
    // as text: with all their digits only while extra_float_digits is above
    // zero (below it, a real 3.14159 read as 3).
    const std::string setup =
        "set search_path = pg_catalog; set lock_timeout = " + std::to_string(busy_timeout_ms) +
        "; set extra_float_digits = 3; set standard_conforming_strings = on";
    Result r(PQexec(conn_, setup.c_str()));
    if (!r.ok()) return failure(r.r, "set standard_conforming_strings", err);
    if (!conforming()) {
      err = "The PostgreSQL server (" + QDLCFG_safe_conninfo(conninfo) +
            ") keeps standard_conforming_strings off; the client needs it on.";
      return QDL_E_CONNECT;
    }
    bulk_.emplace(conn_, [this](const PGresult* res, const std::string& statement, std::string& text) {
      return failure(res, statement, text);
    });
    return 0;
  }

  // As the server last reported it: it reports every change of the setting.
  bool conforming() const {
    const char* value = PQparameterStatus(conn_, "standard_conforming_strings");
    return value && std::strcmp(value, "on") == 0;
  }

  // A statement of the session may have turned the setting off again
  // (set_config in a select, for the session or its transaction): it is set
  // on before the next text is read by the server, or the text is refused.
  int keep_conforming(const std::string& statement, std::string& err) {
    if (conforming()) return 0;
    Result r;
    if (int rc =
            guarded(statement, r, err, [&] { return PQexec(conn_, "set standard_conforming_strings = on"); }))
      return rc;
    if (conforming()) return 0;
    err = "The statement " + QDLSQL_quote(statement) +
          " is not sent: the PostgreSQL session keeps standard_conforming_strings off.";
    return QDL_E_DATABASE;
  }

  bool in_transaction() const { return in_txn_; }
  QDLPG_bulk& bulk() { return *bulk_; }

  int flush(const QDL_backend_statement* keep, std::string& statement, std::string& err) override {
    return bulk_->flush(keep, statement, err);
  }

  PGconn* conn() const { return conn_; }

  int failure(const PGresult* r, const std::string& statement, std::string& err) const {
    if (PQstatus(conn_) != CONNECTION_OK) {
      err = "The connection to the PostgreSQL server is lost: " + first_line(PQerrorMessage(conn_)) + ".";
      return QDL_E_CONNECT;
    }
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string detail = primary ? primary : first_line(PQerrorMessage(conn_));
    const std::string code = state ? state : "";
    int status = QDL_E_DATABASE;
    if (code == "22001")
      status = QDL_E_VALUE_TOO_LONG;
    else if (code == "3F000")
      status = QDL_E_NO_SCHEMA;
    else if (code == "22P02" || code == "22003" || code == "22018" || code == "42804")
      status = QDL_E_CONVERSION;
    else if (code == "55P03")
      detail = "the table stays locked by another user (" + detail + ")";
    err = "The database refused the statement " + QDLSQL_quote(statement) + ": " + detail + ".";
    return status;
  }

  // Runs one of the program's statements.
  template <class Request>
  int run(const std::string& statement, Result& out, std::string& err, Request request) {
    out = Result(request());
    return out.ok() ? 0 : failure(out.r, statement, err);
  }

  // Runs one request of the client's own, under a savepoint inside a
  // transaction.
  template <class Request>
  int guarded(const std::string& statement, Result& out, std::string& err, Request request) {
    if (in_txn_) {
      Result sp(PQexec(conn_, "savepoint qdl_statement"));
      if (!sp.ok()) return failure(sp.r, statement, err);
    }
    out = Result(request());
    const bool ok = out.ok();
    if (in_txn_) {
      Result end(PQexec(conn_, ok ? "release savepoint qdl_statement"
                                  : "rollback to savepoint qdl_statement; release savepoint qdl_statement"));
      if (ok && !end.ok()) return failure(end.r, statement, err);
    }
    return ok ? 0 : failure(out.r, statement, err);
  }

  int query(const std::string& sql, const std::vector<std::string>& args, Result& out, std::string& err) {
    std::vector<const char*> values;
    for (const std::string& a : args) values.push_back(a.c_str());
    return guarded(sql, out, err, [&] {
      return PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0);
    });
  }

  // A schema of ours holds the three dictionary views.
  int schema_kind(const std::string& schema, QDL_schema_kind& kind, std::string& err) override {
    Result r;
    if (int rc = query("select (select count(*) from pg_catalog.pg_class c where c.relnamespace = n.oid"
                       " and c.relkind = 'v' and c.relname in ('qdl5tables', 'qdl5columns', 'qdl5indexes'))"
                       " from pg_catalog.pg_namespace n where n.nspname = $1",
                       {schema}, r, err))
      return rc;
    kind = PQntuples(r.r) == 0                     ? QDL_schema_kind::absent
           : std::atoi(PQgetvalue(r.r, 0, 0)) == 3 ? QDL_schema_kind::ours
                                                   : QDL_schema_kind::foreign;
    if (kind == QDL_schema_kind::foreign)
      err = "The PostgreSQL schema " + schema +
            " is not a schema of this product (it has no dictionary views).";
    return 0;
  }

  int use_schema(const std::string&, std::string&) override { return 0; }

  int create_schema(const std::string& schema, std::string& err) override {
    QDL_schema_kind kind = QDL_schema_kind::absent;
    if (int rc = schema_kind(schema, kind, err)) return rc;
    if (kind == QDL_schema_kind::foreign) return QDL_E_FOREIGN_SCHEMA;
    Result r;
    int rc = 0;
    if (kind == QDL_schema_kind::absent) {
      // One simple query runs as one transaction: the schema comes with all
      // its views or not at all, and of two creating it at once one fails.
      const std::string sql = schema_sql(schema);
      rc = guarded("create schema " + schema, r, err, [&] { return PQexec(conn_, sql.c_str()); });
    }
    const char* state = r.r ? PQresultErrorField(r.r, PG_DIAG_SQLSTATE) : nullptr;
    if (kind == QDL_schema_kind::ours ||
        (rc && state && (std::strcmp(state, "42P06") == 0 || std::strcmp(state, "23505") == 0))) {
      // (The second of two concurrent creators meets the first one's
      // catalogue row: a unique violation rather than "already exists".)
      err = "Cannot create schema " + schema + ": it exists already.";
      return QDL_E_DATABASE;
    }
    return rc;
  }

  int schema_names(std::vector<std::string>& out, std::string& err) override {
    out.clear();
    Result r;
    if (int rc = query("select n.nspname from pg_catalog.pg_namespace n where exists (select 1 from "
                       "pg_catalog.pg_class c where c.relnamespace = n.oid and c.relname = 'qdl5tables') order by 1",
                       {}, r, err))
      return rc;
    for (int i = 0; i < PQntuples(r.r); ++i) out.emplace_back(PQgetvalue(r.r, i, 0));
    return 0;
  }

  int table_columns(const std::string& schema, const std::string& table, std::vector<QDL_column>& out,
                    std::string& err) override {
    out.clear();
    Result r;
    if (int rc = query("select a.attname, a.atttypid, a.atttypmod, a.attnotnull from pg_catalog.pg_attribute a"
                       " join pg_catalog.pg_class c on c.oid = a.attrelid"
                       " join pg_catalog.pg_namespace n on n.oid = c.relnamespace"
                       " where n.nspname = $1 and c.relname = $2 and a.attnum > 0 and not a.attisdropped"
                       " order by a.attnum",
                       {schema, table}, r, err))
      return rc;
    for (int i = 0; i < PQntuples(r.r); ++i) {
      QDL_column c;
      c.name = PQgetvalue(r.r, i, 0);
      column_type(static_cast<Oid>(std::strtoul(PQgetvalue(r.r, i, 1), nullptr, 10)),
                  std::atoi(PQgetvalue(r.r, i, 2)), c);
      c.nullable = PQgetvalue(r.r, i, 3)[0] == 't' ? 0 : 1;
      out.push_back(std::move(c));
    }
    return 0;
  }

  // Nullable flags of the columns of one table, by column number.
  void not_null_columns(Oid table, std::map<int, bool>& out) {
    const std::string id = std::to_string(table);
    Result r;
    std::string ignored;
    if (query("select attnum, attnotnull from pg_catalog.pg_attribute where attrelid = $1 and attnum > 0", {id}, r,
              ignored))
      return;
    for (int i = 0; i < PQntuples(r.r); ++i)
      out[std::atoi(PQgetvalue(r.r, i, 0))] = PQgetvalue(r.r, i, 1)[0] == 't';
  }

  int begin(std::string& err) override {
    Result r(PQexec(conn_, "begin"));
    if (!r.ok()) return failure(r.r, "set transaction autocommit off", err);
    in_txn_ = true;
    return 0;
  }

  int commit(std::string& err) override {
    in_txn_ = false;
    Result r(PQexec(conn_, "commit"));
    if (!r.ok()) return failure(r.r, "commit", err);
    if (std::strcmp(PQcmdStatus(r.r), "ROLLBACK") == 0) {
      err = "The database rolled the transaction back instead of committing it.";
      return QDL_E_DATABASE;
    }
    return 0;
  }

  int rollback(std::string& err) override {
    in_txn_ = false;
    bulk_->discard();
    Result r(PQexec(conn_, "rollback"));
    return r.ok() ? 0 : failure(r.r, "rollback", err);
  }

  std::string next_name() { return "qdl_" + std::to_string(++statements_); }

  int prepare(const QDLSQL_statement& st, const std::string& sql, const std::string& default_schema,
              std::unique_ptr<QDL_backend_statement>& out, std::string& err) override;

 private:
  PGconn* conn_ = nullptr;
  bool in_txn_ = false;
  unsigned long statements_ = 0;
  std::optional<QDLPG_bulk> bulk_;  // the rows of an insert on their way
};

class Pg_statement final : public QDL_backend_statement {
 public:
  Pg_statement(Pg& be, const QDLSQL_statement& st, std::string sql, std::string default_schema)
      : be_(be), st_(st), sql_(std::move(sql)), default_schema_(std::move(default_schema)) {}
  ~Pg_statement() override {
    if (name_.empty() || PQstatus(be_.conn()) != CONNECTION_OK) return;
    Result r;
    std::string ignored;
    const std::string sql = "deallocate " + name_;
    be_.guarded(sql, r, ignored, [&] { return PQexec(be_.conn(), sql.c_str()); });
  }

  int compile(std::string& err) {
    const QDLSQL_kind k = st_.kind;
    if (k != QDLSQL_kind::select && k != QDLSQL_kind::insert && k != QDLSQL_kind::update && k != QDLSQL_kind::del)
      return 0;
    const std::string name = be_.next_name();
    Result r;
    if (int rc = be_.guarded(st_.text, r, err, [&] { return PQprepare(be_.conn(), name.c_str(), sql_.c_str(), 0, nullptr); }))
      return rc;
    name_ = name;
    if (int rc =
            be_.guarded(st_.text, shape_, err, [&] { return PQdescribePrepared(be_.conn(), name_.c_str()); }))
      return rc;
    return k == QDLSQL_kind::insert ? bulk_copy(err) : 0;
  }

  // The COPY that carries the rows of a plain insert inside a transaction.
  // COPY stores into tables only: an insert into a view that takes inserts
  // keeps going row by row.
  int bulk_copy(std::string& err) {
    std::vector<QDL_column> columns;
    const QDLSQL_table& tb = st_.tables[0];
    const std::string& schema = tb.schema.empty() ? default_schema_ : tb.schema;
    if (!QDLPG_insert_names_columns(st_))
      if (int rc = be_.table_columns(schema, tb.name, columns, err)) return rc;
    copy_ = QDLPG_copy_for(st_, default_schema_, columns);
    if (copy_.sql.empty()) return 0;
    Result r;
    if (int rc = be_.query("select 1 from pg_catalog.pg_class c join pg_catalog.pg_namespace n"
                           " on n.oid = c.relnamespace where n.nspname = $1 and c.relname = $2"
                           " and c.relkind in ('r', 'p')",
                           {schema, tb.name}, r, err))
      return rc;
    if (PQntuples(r.r) == 0) copy_ = QDLPG_copy{};
    return 0;
  }

  int describe(std::vector<QDL_column>& out, std::string&) override {
    out.clear();
    if (!shape_.r) return 0;
    std::map<Oid, std::map<int, bool>> not_null;
    for (int i = 0; i < PQnfields(shape_.r); ++i) {
      QDL_column c;
      c.name = PQfname(shape_.r, i);
      column_type(PQftype(shape_.r, i), PQfmod(shape_.r, i), c);
      const Oid table = PQftable(shape_.r, i);
      c.nullable = 1;
      if (table != InvalidOid) {
        if (!not_null.count(table)) be_.not_null_columns(table, not_null[table]);
        if (not_null[table][PQftablecol(shape_.r, i)]) c.nullable = 0;
      }
      out.push_back(std::move(c));
    }
    return 0;
  }

  int execute(const std::vector<QDL_value>& params, long long& changes, std::string& err) override {
    changes = 0;
    result_ = Result();
    row_ = 0;
    if (!copy_.sql.empty() && be_.in_transaction()) {
      changes = 1;  // a plain insert stores its row, or its batch fails
      return be_.bulk().add(this, st_.text, copy_, params, err);
    }
    if (name_.empty()) {
      // The extended protocol runs one statement and refuses a text of more.
      Result r;
      return be_.run(st_.text, r, err, [&] {
        return PQexecParams(be_.conn(), sql_.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
      });
    }
    texts_.resize(params.size());
    ptrs_.resize(params.size());
    for (std::size_t k = 0; k < params.size(); ++k) {
      const QDL_value& v = params[k];
      char buf[64];
      std::to_chars_result r{buf, std::errc()};
      switch (v.kind) {
        case QDL_value::null: break;
        case QDL_value::integer: r = std::to_chars(buf, buf + sizeof buf, v.i); break;
        case QDL_value::real: r = std::to_chars(buf, buf + sizeof buf, v.d); break;
        case QDL_value::text: texts_[k].assign(v.s.data(), v.s.size()); break;
      }
      if (v.kind == QDL_value::integer || v.kind == QDL_value::real) texts_[k].assign(buf, r.ptr);
      ptrs_[k] = v.kind == QDL_value::null ? nullptr : texts_[k].c_str();
    }
    if (int rc = be_.run(st_.text, result_, err, [&] {
          return PQexecPrepared(be_.conn(), name_.c_str(), static_cast<int>(ptrs_.size()), ptrs_.data(), nullptr,
                                nullptr, 0);
        }))
      return rc;
    if (PQresultStatus(result_.r) == PGRES_COMMAND_OK) {
      changes = std::atoll(PQcmdTuples(result_.r));
      result_ = Result();
    }
    return 0;
  }

  int fetch(std::vector<QDL_value>& row, std::string&) override {
    if (!result_.r || row_ >= PQntuples(result_.r)) return QDL_NO_MORE_ROWS;
    const int n = PQnfields(result_.r);
    row.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      QDL_value& v = row[static_cast<std::size_t>(i)];
      if (PQgetisnull(result_.r, row_, i)) {
        v.kind = QDL_value::null;
      } else {
        v.kind = QDL_value::text;
        v.s = std::string_view(PQgetvalue(result_.r, row_, i), static_cast<std::size_t>(PQgetlength(result_.r, row_, i)));
      }
    }
    ++row_;
    return 0;
  }

 private:
  Pg& be_;
  const QDLSQL_statement& st_;
  std::string sql_;
  std::string default_schema_;
  std::string name_;  // of the prepared statement, if any
  QDLPG_copy copy_;   // for the rows of a plain insert
  Result shape_;      // its description
  Result result_;     // the rows of an executed query
  int row_ = 0;
  std::vector<std::string> texts_;
  std::vector<const char*> ptrs_;
};

int Pg::prepare(const QDLSQL_statement& st, const std::string& sql, const std::string& default_schema,
                std::unique_ptr<QDL_backend_statement>& out, std::string& err) {
  if (int rc = keep_conforming(st.text, err)) return rc;
  auto stmt = std::make_unique<Pg_statement>(*this, st, sql, default_schema);
  if (int rc = stmt->compile(err)) return rc;
  out = std::move(stmt);
  return 0;
}

}  // namespace

int QDL_postgresql_open(const std::string& conninfo, int busy_timeout_ms, std::unique_ptr<QDL_backend>& out,
                        std::string& err) {
  auto be = std::make_unique<Pg>();
  if (int rc = be->open(conninfo, busy_timeout_ms, err)) return rc;
  out = std::move(be);
  return 0;
}

}  // namespace qdl
