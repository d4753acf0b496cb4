// Fixtures of the database-layer tests: a private temporary folder (TMPDIR), a
// registry file written from a few lines, product folders whose lib/ holds a
// given library, and a record of the system boxes shown.
#pragma once

#include <string>
#include <vector>

struct DBTEST_box {
  std::string caption, text;
  int icon;
};

// A fresh private folder, made the temporary folder of the process (TMPDIR);
// the same folder for the whole run.
const std::string& DBTEST_temp_folder();
// Writes `lines` as the registry file, points TLX_REGISTRY at it and reloads it.
void DBTEST_write_registry(const std::vector<std::string>& lines);
// Makes `folder` + "/" + `lib_dir` + "/" + `file_name` a link to `library`;
// returns `folder`.
std::string DBTEST_product_folder(const std::string& folder, const std::string& lib_dir,
                                  const std::string& file_name, const std::string& library);
// The registry lines of a product key "Software\Harvane\QDL\<sub>".
std::vector<std::string> DBTEST_product_key(const std::string& sub, const std::string& version,
                                            const std::string& path);
// The boxes shown since the last call; installs the recording hook on first use.
std::vector<DBTEST_box> DBTEST_take_boxes();
// A descriptor (current cache) over (type, length) columns named col0, col1, ...
// with its own laid-out row buffer.
struct QDLsqlda;
QDLsqlda* DBTEST_descriptor(const std::vector<std::pair<short, short>>& columns);
// Points the SQL layer at a fresh database of one backend through the client
// library at `client_library`: a fresh database `name` on the PostgreSQL test
// server, or else a private SQLite database folder.  Initialises the memory
// pool.  "" on success, else what went wrong.
std::string DBTEST_open_backend(const std::string& client_library, bool postgresql, const std::string& name);
// The setting QDL_DATABASE holds after DBTEST_open_backend.
std::string DBTEST_database_setting();
// Backend tests are built twice, once with DBTEST_POSTGRESQL defined; the
// suite of each build is named after its backend.
#ifdef DBTEST_POSTGRESQL
#define DBTEST_BACKEND_NAME Postgresql
constexpr bool DBTEST_on_postgresql = true;
#else
#define DBTEST_BACKEND_NAME Sqlite
constexpr bool DBTEST_on_postgresql = false;
#endif
#define DBTEST_PASTE(a, b) a##b
#define DBTEST_PASTE_EXPANDED(a, b) DBTEST_PASTE(a, b)
// `base` followed by the backend's name: DBTEST_SUITE(Sqlexec) is SqlexecSqlite or SqlexecPostgresql.
#define DBTEST_SUITE(base) DBTEST_PASTE_EXPANDED(base, DBTEST_BACKEND_NAME)

// Runs one statement in `schema`: "" when it ran, else the statement and the
// client's text.
std::string DBTEST_run(const char* schema, const std::string& statement);
// Every row of a query, each value as DBTEST_shown gives it; a failure puts
// the query and the client's text into *problem.
std::vector<std::vector<std::string>> DBTEST_rows(const char* schema, const std::string& query,
                                                  std::string* problem);
// A fetched value as text: integers in decimal, doubles with %g, chars
// without trailing blanks.
struct QDLsqlvar;
std::string DBTEST_shown(const QDLsqlvar& entry);

// The whole text of a file ("" when it cannot be read).
std::string DBTEST_read_file(const std::string& path);
