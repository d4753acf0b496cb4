/*
 * Gives each end-to-end test a scratch site and drives the installed program through it. The
 * constructor lays out the folders and picks the database, whose address run() hands to the
 * program in its environment. run() then writes the script, starts the program as a child process
 * and collects its exit status and output. Afterwards the query methods open their own connection
 * for each call, to PostgreSQL or to one SQLite file per schema, so they see what the run
 * committed. Schema names are lowered on the way in.
 */
#include "tests/projmk_e2e/e2e_support.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "projmk/registry/projfile.h"
#include "tests/support/pg_test_env.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int run_limit_seconds = 60;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Strips blanks only, not tabs or line ends: "AB  " has its last non-blank at 1 and gives
// substr(0, 2), "AB". All-blank text gives "".
std::string trim_right(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

// The backend is part of the path, so the SQLite and PostgreSQL runs of one test name never share
// a folder. On PostgreSQL a failure text lands in problem_, which the fixture checks before using
// the site.
E2E_site::E2E_site(const std::string& name)
    : folder_(fs::path(E2E_BUILD_FOLDER) / "runs" / (E2E_POSTGRESQL ? "postgresql" : "sqlite") / name),
      product_(E2E_PRODUCT) {
  fs::remove_all(folder_);
  for (const char* sub : {"registry", "tmp", "database", "stand-in"}) fs::create_directories(folder_ / sub);
  if (E2E_POSTGRESQL) {
    conninfo_ = TLXTEST_postgres_fresh_database("e2e_" + lower(name), &problem_);
    database_ = "postgresql:" + conninfo_;
  } else {
    database_ = "sqlite:" + (folder_ / "database").string();
  }
}

void E2E_site::reset(const std::vector<std::string>& project_numbers) {
  for (const char* sub : {"registry", "tmp", "database"}) {
    fs::remove_all(folder_ / sub);
    fs::create_directories(folder_ / sub);
  }
  if (E2E_POSTGRESQL)
    for (const std::string& number : project_numbers)
      admin("drop schema if exists " + lower("tl_" + number) + " cascade");
}

// Call it at most once per site: product_ then already names the copy, and fs::copy throws when
// source and target are the same folder.
void E2E_site::use_product_copy() {
  fs::path copy = folder_ / "product";
  fs::copy(product_, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  product_ = copy;
}

E2E_run E2E_site::run(const std::string& script, const std::map<std::string, std::optional<std::string>>& env,
                      const std::string& program, const std::vector<std::string>& wrapper) {
  const fs::path script_file = folder_ / "run.script", out_file = folder_ / "run.out";
  // The temporary stream closes at the end of this statement, so the script is completely written
  // before the child starts.
  std::ofstream(script_file) << script;
  const fs::path bin = product_ / E2E_BIN_DIR;

  // Entries with nullopt still matter: their names are filtered out of the inherited environment
  // below, so a value set in the tester's shell cannot leak into the run.
  std::map<std::string, std::optional<std::string>> values = {
      {"PRO_DD_TLXNUC", product_.string() + "/"},
      {"APP", (product_ / "resources" / "forms").string()},
      {"TLX_LANGUAGE", "english"},
      {"TLX_REGISTRY", (product_ / "registry.reg").string()},
      {"PROJ_FILE", registry_folder().string() + "/"},
      {"PROJ_ADDR", ""},
      {"TMP", (folder_ / "tmp").string()},
      {"QDL_DATABASE", database_},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"PWD", bin.string()},
      {"TLX_FORMS_SCRIPT", script_file.string()},
      {"TLX_CTRLTAB_STANDIN", (folder_ / "stand-in").string()},
      {"TLX_MODE", std::nullopt},
      {"TLX_PROJECT", std::nullopt},
      {"TLX_TASK", std::nullopt},
  };
  for (const auto& [name, value] : env) values[name] = value;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!values.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : values)
    if (value) env_text.push_back(name + "=" + *value);
  // envp points into the strings of env_text, so that vector must have its final content first; a
  // later push_back could move the strings.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string target = program.empty() ? (bin / "projmk").string() : program;
  std::vector<std::string> words = wrapper;
  words.push_back(target);
  // posix_spawn does not search PATH, so the first word of a wrapper must be a path, not a bare
  // command name.
  std::string path = words.front();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of descriptor 1. Sharing one open file keeps both streams in written
  // order instead of overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
  E2E_run result;
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (spawned != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.out = "cannot start " + path + ": " + std::strerror(spawned);
    return result;
  }
  {
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_limit_seconds);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Reaps the killed child and fills wstatus, so a timeout reports 128 + 9 = 137.
        waitpid(pid, &wstatus, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::stringstream text;
  text << std::ifstream(out_file).rdbuf();
  result.out = text.str();
  return result;
}

std::vector<std::vector<std::string>> E2E_site::rows(const std::string& project_no, const std::string& sql,
                                                     std::string* error) const {
  return rows_in("tl_" + project_no, sql, error);
}

std::vector<std::vector<std::string>> E2E_site::rows_in(const std::string& schema_name,
                                                        const std::string& sql, std::string* error) const {
  std::vector<std::vector<std::string>> out;
  const std::string schema = lower(schema_name);
  if (E2E_POSTGRESQL) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    // PQexec returns the result of the last statement, so the status and rows below are the
    // query's, not those of the set.
    PGresult* res = PQexec(conn, ("set search_path to \"" + schema + "\"; " + sql).c_str());
    if (PQresultStatus(res) == PGRES_TUPLES_OK) {
      for (int r = 0; r < PQntuples(res); ++r) {
        std::vector<std::string> row;
        // PQgetvalue gives an empty string for NULL too, so only PQgetisnull can tell the two
        // apart.
        for (int c = 0; c < PQnfields(res); ++c)
          row.push_back(PQgetisnull(res, r, c) ? "<null>" : trim_right(PQgetvalue(res, r, c)));
        out.push_back(row);
      }
    } else if (error) {
      *error = PQerrorMessage(conn);
    }
    PQclear(res);
    PQfinish(conn);
    return out;
  }
  const fs::path file = folder_ / "database" / (schema + ".db");
  sqlite3* db = nullptr;
  if (!fs::exists(file) || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    if (error) *error = "no database file " + file.string();
    // A failed open can still leave a handle to release; closing a null one does nothing.
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // The pointer is valid only until the next step, so the text is copied into the row at
        // once.
        const unsigned char* value = sqlite3_column_text(stmt, c);
        row.push_back(value ? trim_right(reinterpret_cast<const char*>(value)) : "<null>");
      }
      out.push_back(row);
    }
  }
  // The statement goes first, because sqlite3_close refuses while one is open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

int E2E_site::change(const std::string& schema_name, const std::string& sql, std::string* error) const {
  const std::string schema = lower(schema_name);
  if (E2E_POSTGRESQL) return admin("set search_path to \"" + schema + "\"; " + sql, error);
  sqlite3* db = nullptr;
  const fs::path file = folder_ / "database" / (schema + ".db");
  int ok =
      fs::exists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  char* message = nullptr;
  if (ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) ok = 0;
  // message stays null when the file is absent or did not open, which selects the second text.
  if (!ok && error) *error = message ? message : "no database file " + file.string();
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

int E2E_site::admin(const std::string& sql, std::string* error) const {
  PGconn* conn = PQconnectdb(conninfo_.c_str());
  PGresult* res = PQexec(conn, sql.c_str());
  // A statement that returns rows ends in PGRES_TUPLES_OK and so counts as failed here; use
  // rows_in() for queries.
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok && error) *error = PQerrorMessage(conn);
  PQclear(res);
  PQfinish(conn);
  return ok ? 1 : 0;
}

std::vector<std::string> E2E_site::registered() const {
  std::vector<std::string> numbers;
  int count = 0;
  PROJFILE_list((registry_folder() / "proj_file").string(), count, numbers);
  return numbers;
}

// One forward pass: the search for each wanted line resumes after the previous match. With output
// a, b, c, wanting a, c gives "", while wanting b, a returns "a".
std::string E2E_missing_line(const std::string& out, const std::vector<std::string>& lines) {
  std::vector<std::string> seen;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  size_t at = 0;
  for (const std::string& want : lines) {
    while (at < seen.size() && seen[at] != want) ++at;
    if (at == seen.size()) return want;
    // Steps past the match, so a line wanted twice must appear twice.
    ++at;
  }
  return {};
}

bool E2E_is_png(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  // A missing file or one under 8 bytes fails the read, which makes the stream false.
  return in && std::string(magic, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}
