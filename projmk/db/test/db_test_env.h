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
// The whole text of a file ("" when it cannot be read).
std::string DBTEST_read_file(const std::string& path);
