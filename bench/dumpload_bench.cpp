// The schema dump load (DUMP_load_tables) of an rdbgen tree's dump, against a
// bare loader of the same rows in the same run: a sqlite3 program that parses
// the dump and inserts each table's rows through one prepared statement in one
// transaction, or, on PostgreSQL, COPY of the same rows.
//
//   dumpload_bench [--rows N] [--tables T] [--rounds R] [--postgresql]
//
// --postgresql uses the test server whose connection string is in the file
// TLX_TEST_PG_INFO names (tests/pg/pg_fixture.sh start FILE).  Each round
// empties the tables (untimed) and runs both sides, the side that goes first
// alternating; the ratio reported is the median of the rounds' ratios (bare
// time / load time: 1 means as fast as the bare loader).  The load's peak
// memory (VmHWM, reset before each of its rounds) is shown against the dump's
// size: the load streams the dump and must not hold it.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/db/sqlexec.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/refdata/entdat.h"
#include "projmk/rules/sitemap.h"
#include "projmk/rules/test/rules_env.h"
#include "projmk/seeding/dump.h"
#include "projmk/util/calloc.h"
#include "tools/rdbgen/rdbgen_testing.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

const std::string PROJECT = "bench1";
// Schema the measured load fills. It is emptied before a load, its tables are counted after the
// last one, and on SQLite its file supplies the definitions and journal mode of the bare side.
const std::string TASK_SCHEMA = "tl_" + PROJECT + "_" + RDBGEN_DUMP_TASK;

// Returns false so that a failed step can end a condition chain with "|| fail(...)". In main,
// "return fail(...), 1" uses the comma operator to print the message and exit with status 1.
bool fail(const std::string& what) {
  std::fprintf(stderr, "dumpload_bench: %s\n", what.c_str());
  return false;
}

// The field is matched as a prefix of the line, so it is passed with its colon. From "VmRSS:
// 1234 kB", atol skips the blanks, stops at the unit and gives 1234. The result is -1 when no line
// starts with the field.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// One table block of the dump as the bare loaders see it.
struct bare_block {
  std::string table;
  // Type codes in column order: types[i] describes values[i] of a row and decides how that value
  // is unquoted and bound.
  std::vector<int> types;
};

// A minimal reader of the dump: one value per line, strings in quotes with
// doubled quotes, "***END TABLE***" after the rows.  `row` gets each row's
// values as texts (null for a quoted empty text never happens in rdbgen
// dumps).
template <typename Begin, typename Row, typename End>
bool read_dump(const std::string& path, Begin begin, Row row, End end) {
  // Calls begin once a table's column lines are read, row for each row, and end after the row
  // loop. A false from one of them stops the reading, and end is not called for a table whose
  // begin or row failed.
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) return fail("cannot open " + path);
  // The stream uses this memory until fclose, so the vector has to outlive it. Both ways out after
  // this point close the file before the vector is destroyed.
  std::vector<char> buffer(1 << 20);
  std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
  char line[8192];
  bool ok = true;
  std::vector<std::string> values;
  while (ok && std::fgets(line, sizeof line, in)) {
    bare_block block;
    int entity = 0, columns = 0;
    char table[128];
    // A line that is not a table header ends the loop with ok still true, which is how a dump
    // finishes normally. The width 127 leaves room for the terminating null in the 128 bytes.
    if (std::sscanf(line, "TABLE %d %127s %d", &entity, table, &columns) != 3) break;
    block.table = table;
    // Of a column line's number, name, type and length, just the type is kept, since rows are
    // inserted by position.
    for (int i = 0; i < columns && std::fgets(line, sizeof line, in); ++i) {
      int n = 0, type = 0, length = 0;
      char name[128];
      std::sscanf(line, "%d %127s %d %d", &n, name, &type, &length);
      block.types.push_back(type);
    }
    ok = begin(block);
    values.resize(columns);
    // This fgets has already read either the end marker or the first value of a row, so the loop
    // below reads further lines from i = 1 on. With 3 columns, one line is read here and two
    // there. The marker is looked for just at the start of a row, so a value in a later column
    // cannot be taken for it.
    while (ok && std::fgets(line, sizeof line, in) && std::strncmp(line, "***END TABLE***", 15) != 0) {
      for (int i = 0; i < columns; ++i) {
        if (i > 0 && !std::fgets(line, sizeof line, in)) return std::fclose(in), fail("cut dump");
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
        // The strings are reused from row to row, which spares an allocation per value. A callback
        // that needs a value after it returns must copy it.
        std::string& v = values[i];
        v.assign(line, n);
        // Only type 1 is unquoted. The loop runs between the outer quotes: for 'it''s' (7
        // characters) k goes 1, 2, 3, skips 4, then 5, giving it's. A quoted empty text gives an
        // empty string.
        if (block.types[i] == 1 && v.size() >= 2 && v.front() == '\'') {
          std::string text;
          for (size_t k = 1; k + 1 < v.size(); ++k) {
            text += v[k];
            if (v[k] == '\'' && v[k + 1] == '\'') ++k;
          }
          v = text;
        }
      }
      ok = row(block, values);
    }
    ok = ok && end(block);
  }
  std::fclose(in);
  return ok;
}

// The bare sqlite3 side: its own file, the client's table definitions and
// journal mode.
bool bare_sqlite(const std::string& dump, const fs::path& file, const std::vector<std::string>& creates,
                 const std::string& journal, double* seconds) {
  // A file left by an earlier round would make the create statements fail.
  fs::remove(file);
  sqlite3* db = nullptr;
  auto exec = [&](const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || fail(sqlite3_errmsg(db));
  };
  bool ok =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
      exec("pragma journal_mode = " + journal);
  // Tables are created before the clock starts, because the load it is compared with also finds
  // its tables in place.
  for (const std::string& create : creates) ok = ok && exec(create);
  // Shared by the three callbacks: prepared in begin, run for each row, finalized in end, then
  // prepared anew for the next table.
  sqlite3_stmt* insert = nullptr;
  // The timed span includes reading and parsing the dump, as it does for the load.
  const auto start = clock_type::now();
  ok = ok &&
       read_dump(
           dump,
           [&](const bare_block& b) {
             // A table of three columns gives "insert into NAME values (?, ?, ?)". The values
             // match the columns by position, so the dump's column order must be that of the
             // table.
             std::string sql = "insert into " + b.table + " values (";
             for (size_t i = 0; i < b.types.size(); ++i) sql += i ? ", ?" : "?";
             return exec("begin") &&
                    sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &insert, nullptr) == SQLITE_OK;
           },
           [&](const bare_block& b, const std::vector<std::string>& v) {
             for (size_t i = 0; i < v.size(); ++i) {
               // SQLite numbers parameters from 1.
               int at = static_cast<int>(i) + 1;
               // SQLITE_STATIC makes SQLite use the string's own memory without a copy. That holds
               // because the row's values stay unchanged until the step below has run, and the
               // next row binds each parameter again.
               if (b.types[i] == 1)
                 sqlite3_bind_text(insert, at, v[i].c_str(), static_cast<int>(v[i].size()), SQLITE_STATIC);
               else if (b.types[i] == 8 || b.types[i] == 7)
                 sqlite3_bind_double(insert, at, std::strtod(v[i].c_str(), nullptr));
               else
                 sqlite3_bind_int(insert, at, std::atoi(v[i].c_str()));
             }
             // A statement must be reset after its step before new values can be bound to it.
             return sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
           },
           [&](const bare_block&) {
             sqlite3_finalize(insert);
             insert = nullptr;
             return exec("commit");
           });
  *seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  sqlite3_close(db);
  // The -wal and -shm files exist just in WAL mode. Removing a missing file is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return ok;
}

// The COPY side: its own connection and schema, the same tables.
bool bare_copy(const std::string& dump, const std::string& conninfo, const std::vector<std::string>& creates,
               double* seconds) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  // "drop schema if exists" raises a notice when the schema is absent, which libpq would otherwise
  // print among the results.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // The expected status is a parameter because a successful "copy ... from stdin" answers
  // PGRES_COPY_IN, not PGRES_COMMAND_OK.
  auto exec = [&](const std::string& sql, ExecStatusType want = PGRES_COMMAND_OK) {
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == want;
    PQclear(res);
    return ok || fail(sql + ": " + PQerrorMessage(conn));
  };
  // The search path puts the unqualified names of the create and copy statements into bare_copy,
  // apart from the client's tables of the same names.
  bool ok = PQstatus(conn) == CONNECTION_OK && exec("drop schema if exists bare_copy cascade") &&
            exec("create schema bare_copy") && exec("set search_path to bare_copy");
  for (const std::string& create : creates) ok = ok && exec(create);
  // Gathers rows across calls, so that data goes to libpq in pieces of about 64 KiB and not row by
  // row. It must be empty again when a table ends, or its rows would go into the next table's
  // COPY.
  std::string chunk;
  const auto start = clock_type::now();
  ok = ok && read_dump(
                 dump,
                 [&](const bare_block& b) {
                   return exec("begin") && exec("copy " + b.table + " from stdin", PGRES_COPY_IN);
                 },
                 [&](const bare_block&, const std::vector<std::string>& v) {
                   for (size_t i = 0; i < v.size(); ++i) {
                     if (i) chunk += '\t';
                     for (char c : v[i]) {
                       // In COPY's text format a tab separates columns and a backslash starts an
                       // escape, so both get a backslash in front: a\b is sent as a\\b. A line
                       // break needs no such care, since read_dump takes one line per value.
                       if (c == '\\' || c == '\t') chunk += '\\';
                       chunk += c;
                     }
                   }
                   chunk += '\n';
                   if (chunk.size() < 65536) return true;
                   bool sent = PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
                   chunk.clear();
                   return sent;
                 },
                 [&](const bare_block&) {
                   // Sends the rows left below the 64 KiB limit. The chunk is empty when the table
                   // has no rows or the last row has just triggered a send.
                   bool sent = chunk.empty() ||
                               PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1;
                   chunk.clear();
                   sent = sent && PQputCopyEnd(conn, nullptr) == 1;
                   // PQputCopyEnd just ends the data. Whether the server accepted the rows is
                   // known from this result, so it is checked before the commit.
                   PGresult* res = PQgetResult(conn);
                   sent = sent && PQresultStatus(res) == PGRES_COMMAND_OK;
                   PQclear(res);
                   return (sent || fail(PQerrorMessage(conn))) && exec("commit");
                 });
  *seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  // The drop stands before "&& ok" so that it is tried even when an earlier step failed.
  ok = exec("drop schema bare_copy cascade") && ok;
  PQfinish(conn);
  return ok;
}

// The client's definition of every table of the dump, as the backend holds
// it, and (SQLite) the journal mode of the task schema's file.
bool client_tables(bool postgresql, const std::string& conninfo, const fs::path& db_folder,
                   std::vector<std::string>* creates, std::string* journal) {
  if (postgresql) {
    // The client creates them with standard types; the same text serves COPY's side.
    for (int t = 0; t < ENTDAT_SLOTS; ++t) {
      const entity_slot* slot = ENTDAT_get_entity_by_no(t);
      // Keeps the entities that belong to the dump's task; the tree has others that the dump does
      // not load.
      if (!slot || !ENTDAT_has_class(slot, RDBGEN_DUMP_TASK)) continue;
      std::string create = "create table " + std::string(slot->name) + " (";
      for (int i = 0; i < slot->row_descriptor->used; ++i) {
        const QDLsqlvar& e = slot->row_descriptor->entries[i];
        // The name is measured with strnlen because it may fill its field without a terminating
        // null. The pieces add up to text such as "create table T (A char(12), B integer)".
        create += (i ? ", " : "") + std::string(e.name, strnlen(e.name, QDL_NAME_MAX)) + " " +
                  (e.type == QDL_TYPE_CHAR       ? "char(" + std::to_string(e.length) + ")"
                   : e.type == QDL_TYPE_SMALLINT ? "smallint"
                   : e.type == QDL_TYPE_DOUBLE   ? "double precision"
                   : e.type == QDL_TYPE_REAL     ? "real"
                                                 : "integer");
      }
      creates->push_back(create + ")");
    }
    (void)conninfo;
    return true;
  }
  fs::path file;
  for (const auto& entry : fs::directory_iterator(db_folder)) {
    std::string name = entry.path().filename().string();
    std::string lower = name;
    // Both names are lowered before they are compared, so the file is found whatever case it was
    // created in. The cast is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wanted = TASK_SCHEMA + ".db";
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == wanted) file = entry.path();
  }
  // Opened read-only, so that looking up the definitions cannot create or change the client's
  // file.
  sqlite3* db = nullptr;
  if (file.empty() || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail("cannot open the client's file of " + TASK_SCHEMA);
  sqlite3_stmt* st = nullptr;
  // An underscore is a wildcard in LIKE, so it is escaped to match names that really start with
  // "ent_".
  sqlite3_prepare_v2(db,
                     "select sql from sqlite_master where type = 'table' and name like 'ent\\_%' escape '\\'",
                     -1, &st, nullptr);
  // The text from sqlite3_column_text lasts until the next step; push_back copies it into a string
  // first.
  while (st && sqlite3_step(st) == SQLITE_ROW)
    creates->push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  // WAL mode is recorded in the database file, so this separate connection sees it too.
  sqlite3_prepare_v2(db, "pragma journal_mode", -1, &st, nullptr);
  if (st && sqlite3_step(st) == SQLITE_ROW)
    *journal = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return !creates->empty() || fail("the client's tables were not found");
}

int usage() {
  std::fprintf(stderr, "usage: dumpload_bench [--rows N] [--tables T] [--rounds R] [--postgresql]\n");
  return 2;
}

}  // namespace

// Writes and loads the tree, opens the backend, makes the project and its tables, numbers the
// sites, then takes the table definitions, which on SQLite can be read just after the client has
// created them. The rounds follow, then a count of the loaded rows and the report. Exit status 2
// means wrong arguments, 1 a failed step.
int main(int argc, char** argv) {
  int rows = 1000000, tables = 50, rounds = 5;
  bool postgresql = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--postgresql") {
      postgresql = true;
    } else if (i + 1 < argc && (arg == "--rows" || arg == "--tables" || arg == "--rounds")) {
      // atoi gives 0 for text that is no number, so "--rows abc" is turned down by the range check
      // after the loop.
      int value = std::atoi(argv[++i]);
      (arg == "--rows" ? rows : arg == "--tables" ? tables : rounds) = value;
    } else {
      return usage();
    }
  }
  if (rows <= 0 || tables <= 0 || tables > 200 || rounds <= 0) return usage();

  // The tree and its dump.
  const std::string work = DBTEST_temp_folder();
  const std::string tree = work + "/tree";
  RDBGEN_sizes sizes;
  sizes.attributes = 400;
  // The dump's tables are entities 1, 6, 11 and so on, or 1 + 5 * t. With 50 tables the last is
  // 246, within the 250 entities made here.
  sizes.entities = 5 * tables;
  sizes.entity_attributes = 10;
  sizes.relationships = 50;
  sizes.correlations = 50;
  sizes.code_lists = 4;
  sizes.codes = 5;
  sizes.dump_tables = tables;
  sizes.dump_rows = rows;
  RDBGEN_totals totals;
  std::string reason;
  if (!RDBGEN_write_tree(tree, sizes, totals, reason)) return fail(reason), 1;
  const std::string dump = tree + "/archret/" + RDBGEN_DUMP_TASK + "/schema.dmp";
  const auto dump_bytes = fs::file_size(dump);
  std::vector<std::string> faults;
  if (!RDBGEN_load_tree(tree + "/", faults))
    return fail("the tree did not load: " + RDBGEN_joined(faults)), 1;

  // The project, its task schema and the tables, through the client.
  std::string problem =
      DBTEST_open_backend(QDL_CLIENT_LIBRARY, postgresql, "dumpload" + std::to_string(getpid()));
  if (!problem.empty()) return fail(problem), 1;
  std::string conninfo = DBTEST_database_setting();
  // libpq expects the connection string without the backend prefix.
  if (postgresql) conninfo = conninfo.substr(std::strlen("postgresql:"));
  problem = RULESTEST_make_project(PROJECT, "Home office", RDBGEN_DUMP_TASK);
  RULESTEST_set_project(PROJECT);
  // Stops at the first problem. A failure of RULESTEST_make_project also skips the loop and is
  // reported by the check after it.
  for (int t = 0; problem.empty() && t < tables; ++t)
    problem = RULESTEST_create_entity_table(TASK_SCHEMA, 1 + 5 * t);
  if (!problem.empty()) return fail(problem), 1;
  // The generated tree's entity 88 is not the site table: the project's own
  // site is put into the map here, and the dump's sites get numbers after it.
  SITEMAP_map map;
  SITEMAP_append(&map, "Home office", 0, -1);
  const std::string import = tree + "/archret/" + RDBGEN_DUMP_TASK + "/import";
  if (!SITEMAP_read_import_list(import.c_str(), &map, stderr)) return fail("the dump's sites"), 1;
  int32_t next_site = 1;
  // Sites still at -1 are numbered in list order: three of them get 1, 2 and 3.
  for (site_map_entry* e = map.first; e; e = e->next)
    if (e->project_number == -1) e->project_number = next_site++;
  std::vector<std::string> creates;
  std::string journal = "delete";
  if (!client_tables(postgresql, conninfo, work + "/db", &creates, &journal)) return 1;

  std::printf("%s: %d rows in %d tables, dump of %.1f MB, %d rounds, %ld cores\n",
              postgresql ? "postgresql" : "sqlite", rows, tables, dump_bytes / 1e6, rounds,
              sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<double> ratios;
  // Larger than a real time, so the first round replaces both.
  double best_load = 1e300, best_bare = 1e300;
  long peak_growth = 0;
  char line[8192];
  for (int round = 1; round <= rounds; ++round) {
    double load_seconds = 0, bare_seconds = 0;
    auto load_round = [&] {
      // Clearing comes before the clock starts. Without it the rows of the previous round would
      // still be in the tables.
      DUMP_clear_tables(RDBGEN_DUMP_TASK, TASK_SCHEMA.c_str());
      FILE* in = std::fopen(dump.c_str(), "r");
      FILE* log = std::fopen((work + "/loadschema.log").c_str(), "w");
      // Writing 5 resets VmHWM to the current resident size. The temporary stream is closed at the
      // end of this statement, so the reset is done before the next line reads the status.
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = status_kib("VmRSS:");
      const auto start = clock_type::now();
      int loaded = DUMP_load_tables(&map, RDBGEN_DUMP_TASK, "T", in, line, sizeof line, log);
      load_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
      // Growth is the peak during the load less the resident size just before it, both in KiB. The
      // largest of the rounds is kept.
      peak_growth = std::max(peak_growth, status_kib("VmHWM:") - before);
      std::fclose(in);
      std::fclose(log);
      return loaded == 1 || fail("the load failed; see " + work + "/loadschema.log");
    };
    auto bare_round = [&] {
      return postgresql ? bare_copy(dump, conninfo, creates, &bare_seconds)
                        : bare_sqlite(dump, work + "/bare.db", creates, journal, &bare_seconds);
    };
    // Odd rounds start with the load, even ones with the bare side, so that neither gains
    // regularly from what the other left in the caches. A failed first side keeps the second from
    // running.
    bool ok = round % 2 ? load_round() && bare_round() : bare_round() && load_round();
    if (!ok) return 1;
    // Bare time over load time: 2.0 s against 2.5 s gives 0.80.
    ratios.push_back(bare_seconds / load_seconds);
    best_load = std::min(best_load, load_seconds);
    best_bare = std::min(best_bare, bare_seconds);
    std::printf("  round %d: load %.0f rows/s, bare %.0f rows/s, ratio %.2f\n", round, rows / load_seconds,
                rows / bare_seconds, ratios.back());
  }
  // Every row arrived in the last load.
  long counted = 0;
  for (int t = 0; t < tables; ++t) {
    std::string problem_text;
    auto found = DBTEST_rows(TASK_SCHEMA.c_str(),
                             "select count(*) from " + std::string(ENTDAT_get_entity_by_no(1 + 5 * t)->name),
                             &problem_text);
    // A query that returns nothing adds nothing, so the total falls short and the check below
    // reports it.
    if (!found.empty()) counted += std::atol(found[0][0].c_str());
  }
  if (counted != rows) return fail("the load left " + std::to_string(counted) + " rows"), 1;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  // With 5 rounds this is the middle ratio, with 4 the mean of the second and third.
  const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  // The target just chooses between "met" and "missed" in the report; a missed one still exits
  // with 0.
  const double target = postgresql ? 0.5 : 0.8;
  if (!postgresql)
    std::printf("  both sides: journal_mode=%s, synchronous SQLite's default, one transaction per table\n",
                journal.c_str());
  // The rates come from the best round of each side while the ratio is a median, so dividing the
  // two rates need not give the printed ratio.
  std::printf("  DUMP_load_tables: %.0f rows/s (best %.2f s)\n", rows / best_load, best_load);
  std::printf("  bare %s: %.0f rows/s (best %.2f s)\n", postgresql ? "COPY" : "sqlite3 prepared insert",
              rows / best_bare, best_bare);
  std::printf("  ratio load/bare: %.2f, median of the rounds, target %.2f %s\n", median, target,
              median >= target ? "met" : "missed");
  std::printf("  peak memory of the load: %.1f MB above its start, dump %.1f MB (%.1f%%)\n",
              peak_growth / 1024.0, dump_bytes / 1e6,
              100.0 * peak_growth * 1024.0 / static_cast<double>(dump_bytes));
  QDLXterminate();
  // With an error code remove_all does not throw, so a failed cleanup does not spoil a finished
  // run.
  std::error_code ignored;
  fs::remove_all(tree, ignored);
  return 0;
}
