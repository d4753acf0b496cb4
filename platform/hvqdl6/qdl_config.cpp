// The client's configuration.
#include "platform/hvqdl6/qdl_config.h"

#include "platform/hvqdl6/hvqdl6.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qdl {
namespace {

// Turns one text setting into a backend, a target and a busy timeout. QDLCFG_load takes the
// setting from the environment, or else from the file beside the library; both routes end in
// QDLCFG_parse_database, which picks the backend by prefix. Every step fills the same settings
// object, and its origin must be set before the parse because the error texts quote it. Failures
// come back as QDL_E_CONNECT with a text that leaves out the value of a secret.
constexpr const char* conf_name = "hvqdl6.conf";

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "/opt/q/x.conf" gives "/opt/q", "/x.conf" gives "/", and a bare "x.conf" gives ".", so the
// result can always be used as a base folder.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool parse_timeout(const std::string& text, int& out) {
  // Nine digits at most keep the value at or below 999999999, which fits a 32-bit int, so atoi
  // cannot overflow. Signs, blanks and units are refused, and out is then left as it was.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::atoi(text.c_str());
  return true;
}

// libpq marks the options that hold secrets (password, sslpassword) with the
// display character '*'; a URI's password and query options land in the same
// options.
bool secret_option(const PQconninfoOption& o) {
  return (o.dispchar && o.dispchar[0] == '*') || std::strcmp(o.keyword, "password") == 0 ||
         std::strcmp(o.keyword, "sslpassword") == 0;
}

}  // namespace

// Rebuilds the string from libpq's parsed options instead of editing the text, so a URI comes out
// in keyword form too. Options that are unset, empty or secret are left out.
std::string QDLCFG_safe_conninfo(const std::string& conninfo) {
  char* why = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &why);
  PQfreemem(why);
  if (!opts) return "(connection string not shown: it does not parse)";
  std::string out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val || secret_option(*o)) continue;
    std::string v;
    for (const char* c = o->val; *c; ++c) {
      // Inside single quotes libpq reads a backslash as an escape, so a value it's is written as
      // 'it\'s'.
      if (*c == '\'' || *c == '\\') v += '\\';
      v += *c;
    }
    if (!out.empty()) out += ' ';
    out += std::string(o->keyword) + "='" + v + "'";
  }
  PQconninfoFree(opts);
  return out;
}

int QDLCFG_parse_database(const std::string& raw, const std::string& base, QDLCFG_settings& out,
                          std::string& err) {
  const std::string value = trim(raw);
  if (value.compare(0, 7, "sqlite:") == 0) {
    std::string folder = trim(value.substr(7));
    if (folder.empty()) {
      err = "The database setting of " + out.origin + " names no folder after \"sqlite:\".";
      return QDL_E_CONNECT;
    }
    // With base "/opt/q", "sqlite:data" becomes "/opt/q/data".
    if (folder[0] != '/') folder = base + "/" + folder;
    out.backend = QDLCFG_settings::sqlite;
    out.target = folder;
    return 0;
  }
  if (value.compare(0, 11, "postgresql:") == 0) {
    const std::string conninfo = trim(value.substr(11));
    char* why = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &why);
    PQfreemem(why);  // it may quote the text, password and all
    if (!opts) {
      err = "The database setting of " + out.origin + " is not a valid PostgreSQL connection string.";
      return QDL_E_CONNECT;
    }
    // Holds the keyword of the first secret option, never its value, copied before the options are
    // freed. PQconninfoParse reports only what the string itself sets, so a password from
    // PGPASSWORD does not trip this check.
    std::string secret;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
      if (secret.empty() && o->val && *o->val && secret_option(*o)) secret = o->keyword;
    PQconninfoFree(opts);
    if (!secret.empty()) {
      err = "The database setting of " + out.origin + " holds a secret (" + secret +
            "); keep secrets in a PostgreSQL service file, the password file (~/.pgpass) or PGPASSWORD "
            "instead.";
      return QDL_E_CONNECT;
    }
    out.backend = QDLCFG_settings::postgresql;
    out.target = conninfo;
    return 0;
  }
  err = "The database setting of " + out.origin + " must start with \"sqlite:\" or \"postgresql:\".";
  return QDL_E_CONNECT;
}

int QDLCFG_read_file(const std::string& path, QDLCFG_settings& out, std::string& err) {
  std::ifstream in(path);
  if (!in) {
    err = "Cannot read the client configuration " + path + ": " + std::strerror(errno) + ".";
    return QDL_E_CONNECT;
  }
  std::string line, database;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    std::string s = trim(line);
    if (s.empty() || s[0] == '#') continue;
    // Only the first '=' splits the line: "database = postgresql:host=db" keeps "host=db" intact
    // in the value.
    std::size_t eq = s.find('=');
    const std::string where = path + " line " + std::to_string(number);
    if (eq == std::string::npos) {
      err = "The client configuration " + where + " is not of the form key = value.";
      return QDL_E_CONNECT;
    }
    const std::string key = trim(s.substr(0, eq)), value = trim(s.substr(eq + 1));
    if (key == "database") {
      // Parsed only after the loop, so a later database line replaces an earlier one.
      database = value;
    } else if (key == "busy_timeout_ms") {
      if (!parse_timeout(value, out.busy_timeout_ms)) {
        err = "The client configuration " + where + " needs a number of milliseconds.";
        return QDL_E_CONNECT;
      }
    } else {
      err = "The client configuration " + where + " has the unknown key \"" + key + "\".";
      return QDL_E_CONNECT;
    }
  }
  if (database.empty()) {
    err = "The client configuration " + path + " has no database line.";
    return QDL_E_CONNECT;
  }
  out.origin = path;
  return QDLCFG_parse_database(database, parent_of(path), out, err);
}

std::string QDLCFG_library_folder() {
  Dl_info info{};
  // Asks the dynamic loader which object contains this very function, so the answer does not
  // depend on the working directory.
  if (!dladdr(reinterpret_cast<void*>(&QDLCFG_library_folder), &info) || !info.dli_fname) return {};
  // Resolves symbolic links, so the configuration is looked for beside the real library file, not
  // beside a link to it.
  char* real = realpath(info.dli_fname, nullptr);
  std::string path = real ? real : info.dli_fname;
  std::free(real);
  return parent_of(path);
}

int QDLCFG_load(QDLCFG_settings& out, std::string& err) {
  out = QDLCFG_settings{};
  const char* env = std::getenv("QDL_DATABASE");
  int rc;
  // An empty variable counts as unset. When it is set, the file is not read at all, so its
  // busy_timeout_ms has no effect either.
  if (env && *env) {
    out.origin = "QDL_DATABASE";
    rc = QDLCFG_parse_database(env, current_folder(), out, err);
  } else {
    const std::string path = QDLCFG_library_folder() + "/" + conf_name;
    if (access(path.c_str(), F_OK) != 0) {
      err = "No database is configured: set QDL_DATABASE to sqlite:FOLDER or postgresql:CONNINFO, or write "
            "\"database = ...\" into " + path + ".";
      return QDL_E_CONNECT;
    }
    rc = QDLCFG_read_file(path, out, err);
  }
  if (rc) return rc;
  // Comes last so that the variable overrides both the file's timeout and the default.
  const char* timeout = std::getenv("QDL_BUSY_TIMEOUT_MS");
  if (timeout && *timeout && !parse_timeout(timeout, out.busy_timeout_ms)) {
    err = "QDL_BUSY_TIMEOUT_MS must be a number of milliseconds.";
    return QDL_E_CONNECT;
  }
  return 0;
}

}  // namespace qdl
