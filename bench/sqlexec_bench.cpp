// Rows per second inserted through the SQL layer (SQLEXEC_prepare, then
// SQLEXEC_execute_row for each row of a 10-column row template, all in one
// transaction), against a bare program that inserts the same rows with the
// backend's own interface in the same run: a prepared sqlite3 statement, or
// COPY for PostgreSQL.
//
//   sqlexec_bench [--rows N] [--rounds R] [--only client|bare] [--postgresql CONNINFO | --postgresql-server]
//
// Without --postgresql both sides write SQLite files in a private temporary
// folder, under the same conditions: the table the client made (its very
// definition, read back from the client's file), the client's journal mode
// (read back from its file as well) and SQLite's default synchronous setting,
// which the client keeps.  The bare side opens its file as a plain program
// does, with sqlite3_open_v2 and its default threading mode.
//
// --postgresql-server starts a private server for the run (the test fixture's
// script) and measures over its Unix socket, then over TCP to 127.0.0.1.
//
// Each round runs both sides on fresh files, one right after the other, the
// side that goes first alternating.  On a busy machine the rates of whole
// rounds swing more than the two sides of one round differ, so the ratio
// reported is the median of the rounds' ratios; the best rate and the CPU
// time of each side are shown beside it.
// --only runs one side, for profiling it.  The client is loaded from the
// build tree as the program loads it: through a registry file naming a
// product folder whose lib/ holds it.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/util/calloc.h"

namespace {

namespace fs = std::filesystem;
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

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Wall and CPU time of one timed stretch.
struct stopwatch {
  clock_type::time_point wall = clock_type::now();
  double cpu = cpu_seconds();
  void stop(double* wall_seconds, double* cpu_used) const {
    *wall_seconds = std::chrono::duration<double>(clock_type::now() - wall).count();
    *cpu_used = cpu_seconds() - cpu;
  }
};

bool fail(const char* what, const char* text) {
  std::fprintf(stderr, "sqlexec_bench: %s: %s\n", what, text ? text : "");
  return false;
}

struct run_setup {
  int rows = 1000000;
  std::string conninfo;  // PostgreSQL when not empty
  fs::path work;         // the private temporary folder
  fs::path db_folder() const { return work / "db"; }
};

struct timing {
  double wall = 0, cpu = 0;
};

// SQL run on its own PostgreSQL connection (the tidy-up of the client's
// schemas and the whole COPY side).
struct pg_session {
  PGconn* conn = nullptr;
  explicit pg_session(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn) != CONNECTION_OK) {
      fail("connect", PQerrorMessage(conn));
      return;
    }
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  }
  ~pg_session() { PQfinish(conn); }
  pg_session(const pg_session&) = delete;
  pg_session& operator=(const pg_session&) = delete;
  bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
  bool exec(const std::string& sql, ExecStatusType want = PGRES_COMMAND_OK) {
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == want;
    if (!ok) fail(sql.c_str(), PQerrorMessage(conn));
    PQclear(res);
    return ok;
  }
};

// The table as the client defined it, read from its schema file, and the
// journal mode the file keeps.
bool client_table_definition(const fs::path& file, std::string* create, std::string* journal) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  auto one_text = [&](const char* sql, std::string* out) {
    sqlite3_stmt* st = nullptr;
    bool found = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
                 sqlite3_column_text(st, 0);
    if (found) *out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return found;
  };
  ok = ok && one_text("select sql from sqlite_master where name = 'rows10'", create) &&
       one_text("pragma journal_mode", journal);
  if (!ok) fail("client table definition", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

// One round through the SQL layer in a new schema.  For SQLite it also hands
// back the table definition and journal mode the client used.
bool insert_through_client(const run_setup& setup, int round, timing* t, std::string* create_sql,
                           std::string* journal) {
  const std::string name = "bench" + std::to_string(getpid()) + "r" + std::to_string(round);
  const char* schema = name.c_str();
  const char* text = nullptr;
  if (!SQLEXEC_execute_immediate_raw(("create schema " + name).c_str(), &text))
    return fail("create schema", text);
  std::string create = std::string("create table rows10 ") + table_columns;
  if (!SQLEXEC_execute_text_raw(schema, create.c_str(), &text)) return fail("create table", text);

  stopwatch watch;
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
  for (int i = 0; i < setup.rows; ++i) {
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
  watch.stop(&t->wall, &t->cpu);
  if (!SQLEXEC_execute_text_raw(schema, "set transaction autocommit on", &text)) return fail("autocommit", text);

  // Every row arrived.
  QDLsqlda* last = nullptr;
  if (!SQLEXEC_select_row_raw(schema, "select max(n1) from rows10", &last, &text)) return fail("check", text);
  int32_t largest = 0;
  SQLDA_get_field(&last->entries[0], SQLDA_VALUE, &largest);
  if (largest != setup.rows - 1) return fail("check", "rows are missing");
  QDLXterminate();  // lets go of the schema's file

  if (!setup.conninfo.empty()) {
    pg_session pg(setup.conninfo);
    return pg.ok() && pg.exec("drop schema " + name + " cascade");
  }
  const fs::path file = setup.db_folder() / (name + ".db");
  bool ok = client_table_definition(file, create_sql, journal);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return ok;
}

// Binds one row's values to the bare insert.
void bind_row(sqlite3_stmt* insert, const row_values& v) {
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
}

// One round of the bare program on a new file: the client's table and
// journal mode, everything else as a plain program leaves it.
bool bare_sqlite(const run_setup& setup, int round, const std::string& create, const std::string& journal,
                 timing* t, int* synchronous) {
  const fs::path file = setup.work / ("bare" + std::to_string(round) + ".db");
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  auto exec = [&](const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; };
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            exec("pragma journal_mode = " + journal) && exec(create);
  sqlite3_stmt* sync = nullptr;
  if (ok && sqlite3_prepare_v2(db, "pragma synchronous", -1, &sync, nullptr) == SQLITE_OK &&
      sqlite3_step(sync) == SQLITE_ROW)
    *synchronous = sqlite3_column_int(sync, 0);
  sqlite3_finalize(sync);

  stopwatch watch;
  ok = ok && exec("begin") &&
       sqlite3_prepare_v2(db, "insert into rows10 values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr) ==
           SQLITE_OK;
  row_values v;
  for (int i = 0; ok && i < setup.rows; ++i) {
    make_row(i, v);
    bind_row(insert, v);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && exec("commit");
  watch.stop(&t->wall, &t->cpu);
  if (!ok) fail("bare sqlite", sqlite3_errmsg(db));
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return ok;
}

bool bare_postgresql(const run_setup& setup, timing* t) {
  pg_session pg(setup.conninfo);
  std::string create = std::string("create table bare_bench.rows10 ") + table_columns;
  for (size_t at; (at = create.find("double,")) != std::string::npos;) create.replace(at, 6, "double precision");
  for (size_t at; (at = create.find("double)")) != std::string::npos;) create.replace(at, 6, "double precision");
  bool ok = pg.ok() && pg.exec("drop schema if exists bare_bench cascade") && pg.exec("create schema bare_bench") &&
            pg.exec(create);
  stopwatch watch;
  ok = ok && pg.exec("begin") && pg.exec("copy bare_bench.rows10 from stdin", PGRES_COPY_IN);
  std::string chunk;
  row_values v;
  char line[256];
  for (int i = 0; ok && i < setup.rows; ++i) {
    make_row(i, v);
    if (v.nulls)
      std::snprintf(line, sizeof line, "%s\t%d\t%d\t%.17g\t%s\t\\N\t%.9g\t\\N\t\\N\t\\N\n", v.tag, v.n1, v.s1,
                    v.d1, v.label, v.r1);
    else
      std::snprintf(line, sizeof line, "%s\t%d\t%d\t%.17g\t%s\t%d\t%.9g\t%s\t%.17g\t%d\n", v.tag, v.n1, v.s1,
                    v.d1, v.label, v.n2, v.r1, v.code, v.d2, v.s2);
    chunk += line;
    if (chunk.size() > 65536 || i + 1 == setup.rows) {
      ok = PQputCopyData(pg.conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
      chunk.clear();
    }
  }
  ok = ok && PQputCopyEnd(pg.conn, nullptr) == 1;
  PGresult* res = PQgetResult(pg.conn);
  ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) fail("copy", PQerrorMessage(pg.conn));
  PQclear(res);
  ok = ok && pg.exec("commit");
  watch.stop(&t->wall, &t->cpu);
  return pg.exec("drop schema bare_bench cascade") && ok;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--rows N] [--rounds R] [--only client|bare] [--postgresql CONNINFO | "
               "--postgresql-server]\n",
               program);
  return 2;
}

void print_side(const char* name, const timing& best, int rows) {
  std::printf("  %-22s %10.0f rows/s (%.2f s, CPU %.2f s)\n", name, rows / best.wall, best.wall, best.cpu);
}

// The rounds on one database (SQLite, or PostgreSQL through one connection
// string) and their summary.  False when a round failed.
bool run_rounds(run_setup& setup, int rounds, bool run_client, bool run_bare, const char* title) {
  const bool pg = !setup.conninfo.empty();
  SYSENV_set("QDL_DATABASE", pg ? "postgresql:" + setup.conninfo : "sqlite:" + setup.db_folder().string());
  // The bare side needs the client's table; a run of only the bare side makes
  // it with a client round of one row.
  std::string create_sql, journal;
  int synchronous = -1;
  bool ok = true;
  if (!pg && !run_client) {
    run_setup one = setup;
    one.rows = 1;
    timing ignored;
    ok = insert_through_client(one, 0, &ignored, &create_sql, &journal);
  }
  const double huge = 1e300;
  timing best_client{huge, huge}, best_bare{huge, huge};
  auto keep_best = [](timing& best, const timing& t) {
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  };
  std::vector<double> ratios;
  std::printf("%s: %d rows of %d columns in one transaction, %d rounds\n", title, setup.rows, column_count,
              rounds);
  for (int round = 1; ok && round <= rounds; ++round) {
    timing client, bare;
    // SQLite's bare side copies the client's table, so the first round starts
    // with the client there.
    const bool bare_first = round % 2 == 0 && (pg || !create_sql.empty());
    auto bare_round = [&] {
      return pg ? bare_postgresql(setup, &bare) : bare_sqlite(setup, round, create_sql, journal, &bare, &synchronous);
    };
    if (run_bare && bare_first) ok = bare_round();
    if (ok && run_client) ok = insert_through_client(setup, round, &client, &create_sql, &journal);
    if (ok && run_bare && !bare_first) ok = bare_round();
    if (!ok) break;
    std::printf("  round %d (%s first):", round, run_bare && bare_first ? "bare" : "client");
    if (run_client) std::printf(" client %.0f rows/s", setup.rows / client.wall);
    if (run_bare) std::printf(" bare %.0f rows/s", setup.rows / bare.wall);
    if (run_client && run_bare) {
      ratios.push_back(bare.wall / client.wall);
      std::printf(" ratio %.2f", ratios.back());
    }
    std::printf("\n");
    keep_best(best_client, client);
    keep_best(best_bare, bare);
  }
  if (!ok) return false;

  if (pg) {
    std::printf(
        "  client: its PostgreSQL connection, one prepared insert executed per row (inside the\n"
        "          transaction the client sends the rows in COPY chunks)\n"
        "  bare:   its own libpq connection, COPY from stdin\n");
  } else {
    std::printf("  client: schema file attached to its connection, journal_mode=%s, synchronous SQLite's default\n",
                journal.c_str());
    if (run_bare)
      std::printf("  bare:   sqlite3_open_v2 on its own file, journal_mode=%s, synchronous=%d (the default), "
                  "the client's table:\n          %s\n",
                  journal.c_str(), synchronous, create_sql.c_str());
  }
  if (run_client) print_side("SQLEXEC_execute_row:", best_client, setup.rows);
  if (run_bare) print_side(pg ? "bare COPY:" : "bare sqlite3:", best_bare, setup.rows);
  if (run_client && run_bare) {
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    const double target = pg ? 0.5 : 0.8;
    std::printf(
        "  ratio client/bare: %.2f, median of the rounds, target %.2f %s (best rates %.2f, best CPU times "
        "%.2f)\n",
        median, target, median >= target ? "met" : "missed", best_bare.wall / best_client.wall,
        best_bare.cpu / best_client.cpu);
  }
  return true;
}

// A private PostgreSQL server for the run, from the test fixture's script:
// one Unix socket in its own folder and a port on 127.0.0.1 only.
struct private_server {
  std::string info, socket_conninfo, tcp_conninfo;
  explicit private_server(const fs::path& work) : info((work / "pgserver").string()) {
    if (std::system((std::string(TLX_PG_FIXTURE) + " start " + info + " tcp >&2").c_str()) != 0) return;
    std::ifstream in(info);
    std::getline(in, socket_conninfo);
    std::getline(in, tcp_conninfo);
  }
  ~private_server() {
    if (std::system((std::string(TLX_PG_FIXTURE) + " stop " + info).c_str()) != 0)
      fail("stop the server", info.c_str());
  }
  private_server(const private_server&) = delete;
  private_server& operator=(const private_server&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  run_setup setup;
  int rounds = 5;
  bool run_client = true, run_bare = true, own_server = false;
  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], "--postgresql-server") == 0) {
      own_server = true;
      --i;
      continue;
    }
    if (i + 1 == argc) return usage(argv[0]);
    const std::string value = argv[i + 1];
    if (std::strcmp(argv[i], "--rows") == 0)
      setup.rows = std::atoi(value.c_str());
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(value.c_str());
    else if (std::strcmp(argv[i], "--postgresql") == 0)
      setup.conninfo = value;
    else if (std::strcmp(argv[i], "--only") == 0 && (value == "client" || value == "bare"))
      (value == "client" ? run_bare : run_client) = false;
    else
      return usage(argv[0]);
  }
  if (setup.rows <= 0 || rounds <= 0 || (own_server && !setup.conninfo.empty())) return usage(argv[0]);

  std::string pattern = (fs::temp_directory_path() / "sqlexec_bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    fail("mkdtemp", std::strerror(errno));
    return 1;
  }
  setup.work = pattern;
  fs::create_directories(setup.work / "qdl/lib");
  fs::create_directories(setup.db_folder());
  fs::create_symlink(QDL_CLIENT_LIBRARY, setup.work / "qdl/lib/libhvqdl6.so");
  std::ofstream(setup.work / "registry.reg") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDL\\05.03]\n"
                                             << "\"Version\"=\"5.3.1.25\"\n"
                                             << "\"PathName\"=\"" << (setup.work / "qdl").string() << "\"\n";
  SYSENV_set("TLX_REGISTRY", (setup.work / "registry.reg").string());
  SYSENV_set("TMPDIR", setup.work.string());
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);

  bool ok = true;
  if (own_server) {
    private_server server(setup.work);
    ok = !server.tcp_conninfo.empty() || fail("start a server", "see above");
    setup.conninfo = server.socket_conninfo;
    ok = ok && run_rounds(setup, rounds, run_client, run_bare, "postgresql over its Unix socket");
    setup.conninfo = server.tcp_conninfo;
    ok = ok && run_rounds(setup, rounds, run_client, run_bare, "postgresql over TCP to 127.0.0.1");
  } else {
    ok = run_rounds(setup, rounds, run_client, run_bare, setup.conninfo.empty() ? "sqlite" : "postgresql");
  }
  std::error_code ignored;
  fs::remove_all(setup.work, ignored);
  return ok ? 0 : 1;
}
