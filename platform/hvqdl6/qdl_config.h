// Where the client's database is: one setting, `sqlite:FOLDER` or
// `postgresql:CONNINFO`, from QDL_DATABASE or else from hvqdl6.conf in the
// folder of the library itself.
#pragma once

#include <string>

namespace qdl {

struct QDLCFG_settings {
  enum Backend { sqlite, postgresql } backend = sqlite;
  std::string target;            // absolute folder, or the connection string
  int busy_timeout_ms = 30000;   // how long a writer waits for another
  std::string origin;            // where the setting came from, for error texts
};

// The settings of this process.  0, or QDL_E_CONNECT with an error text.
int QDLCFG_load(QDLCFG_settings& out, std::string& err);

// One database setting; a relative folder is taken relative to `base`.
int QDLCFG_parse_database(const std::string& value, const std::string& base, QDLCFG_settings& out,
                          std::string& err);

// A configuration file: `key = value` lines, `#` comments.  Keys: database,
// busy_timeout_ms.
int QDLCFG_read_file(const std::string& path, QDLCFG_settings& out, std::string& err);

// A connection string fit to show: without its password, if it had one.
std::string QDLCFG_safe_conninfo(const std::string& conninfo);

// The folder that holds this library ("" when unknown).
std::string QDLCFG_library_folder();

}  // namespace qdl
