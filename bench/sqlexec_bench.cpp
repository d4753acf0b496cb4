// Rows per second inserted through the SQL layer (SQLEXEC_prepare, then
// SQLEXEC_execute_row for each row of a 10-column row template, all in one
// transaction), against a bare program that inserts the same rows with the
// backend's own interface in the same run: a prepared sqlite3 statement, or
// COPY for PostgreSQL.
//
//   sqlexec_bench [--rows N] [--postgresql CONNINFO]
//
// Without --postgresql both sides write SQLite files in a private temporary
// folder.  The client is loaded from the build tree as the program loads it:
// through a registry file naming a product folder whose lib/ holds it.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/util/calloc.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char* table_columns =
    "(tag char(12), n1 integer, s1 smallint, d1 double, label char(30), n2 integer, r1 real, code char(8), "
    "d2 double, s2 smallint)";
constexpr int column_count = 10;

// One row of values, the same for both sides.  Every 16th row has NULLs.
struct row_values {
  char tag[13], label[31], code[9];
  int32_t n1, n2;
  int16_t s1, s2;
  double d1, d2;
  float r1;
  bool nulls;
};

void make_row(int i, row_values& v) {
  v.nulls = i % 16 == 15;
  std::snprintf(v.tag, sizeof v.tag, "T%d", i);
  std::snprintf(v.label, sizeof v.label, "row %d of the run", i);
  std::snprintf(v.code, sizeof v.code, "%s", v.nulls ? "" : "C7");
  v.n1 = static_cast<int32_t>(i);
  v.n2 = v.nulls ? SQLDA_NULL_INTEGER : static_cast<int32_t>(i * 3);
  v.s1 = static_cast<int16_t>(i % 1000);
  v.s2 = v.nulls ? SQLDA_NULL_SMALLINT : 5;
  v.d1 = i * 0.5;
  v.d2 = v.nulls ? SQLDA_NULL_DOUBLE : 1.0 / (i + 1);
  v.r1 = static_cast<float>(i % 100) * 0.25f;
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

bool fail(const char* what, const char* text) {
  std::fprintf(stderr, "sqlexec_bench: %s: %s\n", what, text ? text : "");
  return false;
}

// The rows through the SQL layer; *elapsed covers prepare to commit.
bool insert_through_client(int rows, double* elapsed) {
  const std::string name = "bench" + std::to_string(getpid());
  const char* schema = name.c_str();
  const char* text = nullptr;
  if (!SQLEXEC_execute_immediate_raw(("create schema " + name).c_str(), &text))
    return fail("create schema", text);
  std::string create = std::string("create table rows10 ") + table_columns;
  if (!SQLEXEC_execute_text_raw(schema, create.c_str(), &text)) return fail("create table", text);

  clock_type::time_point start = clock_type::now();
  if (!SQLEXEC_execute_text_raw(schema, "set transaction autocommit off", &text))
    return fail("autocommit", text);
  short id = -1;
  if (!SQLEXEC_prepare_raw(schema, "insert into rows10 values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", &id, &text))
    return fail("prepare", text);
  QDLsqlda* row = nullptr;
  if (!SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &row, &text) || !row ||
      row->used != column_count)
    return fail("describe", text);
  QDLsqlvar* e = row->entries;
  row_values v;
  for (int i = 0; i < rows; ++i) {
    make_row(i, v);
    SQLDA_set_field(&e[0], SQLDA_VALUE, v.tag);
    SQLDA_set_field(&e[1], SQLDA_VALUE, &v.n1);
    SQLDA_set_field(&e[2], SQLDA_VALUE, &v.s1);
    SQLDA_set_field(&e[3], SQLDA_VALUE, &v.d1);
    SQLDA_set_field(&e[4], SQLDA_VALUE, v.label);
    SQLDA_set_field(&e[5], SQLDA_VALUE, &v.n2);
    SQLDA_set_field(&e[6], SQLDA_VALUE, &v.r1);
    SQLDA_set_field(&e[7], SQLDA_VALUE, v.code);
    SQLDA_set_field(&e[8], SQLDA_VALUE, &v.d2);
    SQLDA_set_field(&e[9], SQLDA_VALUE, &v.s2);
    if (!SQLEXEC_execute_row_raw(schema, id, row, &text)) return fail("execute row", text);
  }
  if (!SQLEXEC_close_raw(schema, id, &text)) return fail("close", text);
  if (!SQLEXEC_execute_text_raw(schema, "commit", &text)) return fail("commit", text);
  *elapsed = seconds_since(start);
  if (!SQLEXEC_execute_text_raw(schema, "set transaction autocommit on", &text)) return fail("autocommit", text);

  // Every row arrived.
  QDLsqlda* last = nullptr;
  if (!SQLEXEC_select_row_raw(schema, "select max(n1) from rows10", &last, &text)) return fail("check", text);
  int32_t largest = 0;
  SQLDA_get_field(&last->entries[0], SQLDA_VALUE, &largest);
  if (largest != rows - 1) return fail("check", "rows are missing");
  return SQLEXEC_execute_text_raw(schema, "drop table rows10", &text) || fail("drop table", text);
}

bool bare_sqlite(const std::string& file, int rows, double* elapsed) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return fail("sqlite3_open", sqlite3_errmsg(db));
  std::string create = std::string("create table rows10 ") + table_columns;
  // The client's types as SQLite spells them.
  for (auto [from, to] : {std::pair{"double", "real"}, std::pair{"smallint", "integer"}})
    for (size_t at; (at = create.find(from)) != std::string::npos;) create.replace(at, std::strlen(from), to);
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  clock_type::time_point start = clock_type::now();
  ok = ok && sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, "insert into rows10 values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                          nullptr) == SQLITE_OK;
  row_values v;
  for (int i = 0; ok && i < rows; ++i) {
    make_row(i, v);
    sqlite3_bind_text(insert, 1, v.tag, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, v.n1);
    sqlite3_bind_int(insert, 3, v.s1);
    sqlite3_bind_double(insert, 4, v.d1);
    sqlite3_bind_text(insert, 5, v.label, -1, SQLITE_STATIC);
    if (v.nulls) {
      sqlite3_bind_null(insert, 6);
      sqlite3_bind_null(insert, 8);
      sqlite3_bind_null(insert, 9);
      sqlite3_bind_null(insert, 10);
    } else {
      sqlite3_bind_int(insert, 6, v.n2);
      sqlite3_bind_text(insert, 8, v.code, -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 9, v.d2);
      sqlite3_bind_int(insert, 10, v.s2);
    }
    sqlite3_bind_double(insert, 7, v.r1);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
  *elapsed = seconds_since(start);
  if (!ok) fail("bare sqlite", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

bool bare_postgresql(const std::string& conninfo, int rows, double* elapsed) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    fail("connect", PQerrorMessage(conn));
    PQfinish(conn);
    return false;
  }
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  auto exec = [&](const std::string& sql, ExecStatusType want) {
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == want;
    if (!ok) fail(sql.c_str(), PQerrorMessage(conn));
    PQclear(res);
    return ok;
  };
  std::string create = std::string("create table bare_bench.rows10 ") + table_columns;
  for (size_t at; (at = create.find("double,")) != std::string::npos;)
    create.replace(at, 6, "double precision");
  for (size_t at; (at = create.find("double)")) != std::string::npos;)
    create.replace(at, 6, "double precision");
  bool ok = exec("drop schema if exists bare_bench cascade", PGRES_COMMAND_OK) &&
            exec("create schema bare_bench", PGRES_COMMAND_OK) && exec(create, PGRES_COMMAND_OK);
  clock_type::time_point start = clock_type::now();
  ok = ok && exec("begin", PGRES_COMMAND_OK) && exec("copy bare_bench.rows10 from stdin", PGRES_COPY_IN);
  std::string chunk;
  row_values v;
  char line[256];
  for (int i = 0; ok && i < rows; ++i) {
    make_row(i, v);
    if (v.nulls)
      std::snprintf(line, sizeof line, "%s\t%d\t%d\t%.17g\t%s\t\\N\t%.9g\t\\N\t\\N\t\\N\n", v.tag, v.n1, v.s1,
                    v.d1, v.label, v.r1);
    else
      std::snprintf(line, sizeof line, "%s\t%d\t%d\t%.17g\t%s\t%d\t%.9g\t%s\t%.17g\t%d\n", v.tag, v.n1, v.s1,
                    v.d1, v.label, v.n2, v.r1, v.code, v.d2, v.s2);
    chunk += line;
    if (chunk.size() > 65536 || i + 1 == rows) {
      ok = PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
      chunk.clear();
    }
  }
  ok = ok && PQputCopyEnd(conn, nullptr) == 1;
  PGresult* res = PQgetResult(conn);
  ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) fail("copy", PQerrorMessage(conn));
  PQclear(res);
  ok = ok && exec("commit", PGRES_COMMAND_OK);
  *elapsed = seconds_since(start);
  ok = ok && exec("drop schema bare_bench cascade", PGRES_COMMAND_OK);
  PQfinish(conn);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 1000000;
  std::string conninfo;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0)
      rows = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--postgresql") == 0)
      conninfo = argv[i + 1];
  }
  if (rows <= 0) {
    std::fprintf(stderr, "usage: %s [--rows N] [--postgresql CONNINFO]\n", argv[0]);
    return 2;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "sqlexec_bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    fail("mkdtemp", std::strerror(errno));
    return 1;
  }
  const std::filesystem::path work = pattern;
  std::filesystem::create_directories(work / "qdl/lib");
  std::filesystem::create_directories(work / "db");
  std::filesystem::create_symlink(QDL_CLIENT_LIBRARY, work / "qdl/lib/libhvqdl6.so");
  std::ofstream(work / "registry.reg") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDL\\05.03]\n"
                                       << "\"Version\"=\"5.3.1.25\"\n"
                                       << "\"PathName\"=\"" << (work / "qdl").string() << "\"\n";
  SYSENV_set("TLX_REGISTRY", (work / "registry.reg").string());
  SYSENV_set("TMPDIR", work.string());
  bool pg = !conninfo.empty();
  SYSENV_set("QDL_DATABASE", pg ? "postgresql:" + conninfo : "sqlite:" + (work / "db").string());
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);

  double client_seconds = 0, bare_seconds = 0;
  bool ok = insert_through_client(rows, &client_seconds);
  QDLXterminate();
  ok = ok && (pg ? bare_postgresql(conninfo, rows, &bare_seconds)
                 : bare_sqlite((work / "bare.db").string(), rows, &bare_seconds));
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  if (!ok) return 1;

  double client_rate = rows / client_seconds, bare_rate = rows / bare_seconds;
  std::printf("%s: %d rows of %d columns in one transaction\n", pg ? "postgresql" : "sqlite", rows,
              column_count);
  std::printf("  SQLEXEC_execute_row: %12.0f rows/s (%.2f s)\n", client_rate, client_seconds);
  std::printf("  bare %-15s %12.0f rows/s (%.2f s)\n", pg ? "COPY:" : "sqlite3:", bare_rate, bare_seconds);
  std::printf("  ratio client/bare: %.2f%s\n", client_rate / bare_rate,
              pg ? "" : (client_rate / bare_rate >= 0.8 ? " (target 0.80 met)" : " (target 0.80 missed)"));
  return 0;
}
