// The SQLite backend: a database folder with one file per schema.
//
// The connection's own main database is an empty in-memory one; each schema
// is the file FOLDER/NAME.db, attached under its name when a statement first
// needs it, and every table a statement names is qualified with its schema.
// The files run in WAL mode, so readers never wait for a writer.
//
// Writers wait for each other through SQLite's file lock, with a busy timeout.
// In autocommit-off mode a transaction takes the write lock of every schema it
// touches before its first statement there runs (a write of the schema's
// user_version).  So `lock tables` keeps other processes from writing until
// the commit, and no transaction ever has to upgrade a read to a write, which
// SQLite would refuse without waiting.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvqdl6/qdl_backend.h"

namespace qdl {
namespace {

// Marks a schema file as made by this client; written again to take the lock.
constexpr const char* schema_format = "1";

std::string qualifier(const std::string& schema) { return "\"" + schema + "\"."; }

// The views name sqlite_master without a schema: inside a view that means
// the view's own file, whatever name it is attached under.  Only the
// table-valued pragmas need the schema name itself.
std::string dictionary_views(const std::string& s) {
  const std::string q = qualifier(s);
  return "create view " + q +
         "qdl5tables as select name as table_name, case type when 'view' then 'V' else 'T' end as table_type"
         " from sqlite_master where type in ('table', 'view') and name not like 'sqlite%'"
         " and name not like 'qdl5%';"
         "create view " + q +
         "qdl5columns as select m.name as table_name, p.name as column_name, p.cid + 1 as column_no,"
         " case when lower(p.type) like 'char%' then 1 when lower(p.type) in ('int', 'integer') then 4"
         " when lower(p.type) = 'smallint' then 5 when lower(p.type) = 'real' then 7"
         " when lower(p.type) like 'double%' then 8 else 0 end as column_type,"
         " case when lower(p.type) like 'char(%' then cast(substr(p.type, instr(p.type, '(') + 1) as integer)"
         " when lower(p.type) like 'char%' then 1 when lower(p.type) in ('int', 'integer', 'real') then 4"
         " when lower(p.type) = 'smallint' then 2 when lower(p.type) like 'double%' then 8 else 0 end"
         " as column_length, case when p.\"notnull\" then 0 else 1 end as nullable"
         " from sqlite_master m join pragma_table_info(m.name, '" + s + "') p"
         " where m.type in ('table', 'view') and m.name not like 'sqlite%' and m.name not like 'qdl5%';"
         "create view " + q +
         "qdl5indexes as select m.tbl_name as table_name, m.name as index_name,"
         " coalesce((select l.\"unique\" from pragma_index_list(m.tbl_name, '" + s +
         "') l where l.name = m.name), 0) as unique_flag"
         " from sqlite_master m where m.type = 'index' and m.name not like 'sqlite%';";
}

std::string uri_of(const std::string& path, const char* mode) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/-_.~", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "?mode=" + mode;
}

struct Stmt_handle {
  sqlite3_stmt* p = nullptr;
  Stmt_handle() = default;
  Stmt_handle(const Stmt_handle&) = delete;
  Stmt_handle& operator=(const Stmt_handle&) = delete;
  ~Stmt_handle() { sqlite3_finalize(p); }
};

class Sqlite final : public QDL_backend {
 public:
  ~Sqlite() override { sqlite3_close_v2(db_); }

  int open(const std::string& folder, int busy_timeout_ms, std::string& err) {
    folder_ = folder;
    struct stat sb {};
    if (stat(folder.c_str(), &sb) != 0 && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      err = "Cannot create the database folder " + folder + ": " + std::strerror(errno) + ".";
      return QDL_E_CONNECT;
    }
    if (stat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
      err = "The database folder " + folder + " is not a folder.";
      return QDL_E_CONNECT;
    }
    // One thread uses the connection (the program is single-threaded): no
    // mutex around every call.
    int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      err = std::string("Cannot open SQLite: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + ".";
      return QDL_E_CONNECT;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    busy_timeout_ms_ = busy_timeout_ms;
    attach_limit_ = static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, -1));
    return 0;
  }

  QDL_dialect dialect() const override { return QDL_dialect::sqlite; }
  sqlite3* db() const { return db_; }

  // The status and error text of a failed call on the connection.
  int failure(const std::string& statement, std::string& err) const {
    const int code = sqlite3_extended_errcode(db_);
    std::string detail = sqlite3_errmsg(db_);
    int status = QDL_E_DATABASE;
    if (code == SQLITE_CONSTRAINT_CHECK) {
      std::size_t at;
      if ((at = detail.find("qdl_len_")) != std::string::npos) {
        status = QDL_E_VALUE_TOO_LONG;
        detail = "a value is longer than column " + detail.substr(at + 8) + " holds";
      } else if ((at = detail.find("qdl_type_")) != std::string::npos) {
        status = QDL_E_CONVERSION;
        detail = "a value does not fit the type of column " + detail.substr(at + 9);
      }
    } else if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
      detail = "the schema stays locked by another user (" + detail + ")";
    }
    err = "The database refused the statement " + QDLSQL_quote(statement) + ": " + detail + ".";
    return status;
  }

  int exec(const std::string& sql, const std::string& statement, std::string& err) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return 0;
    return failure(statement, err);
  }

  std::string path_of(const std::string& schema) const { return folder_ + "/" + schema + ".db"; }

  std::string foreign_text(const std::string& schema) const {
    return schema + ".db is not a schema of this product (in the database folder " + folder_ + ").";
  }

  // A schema file is ours when it holds the dictionary views.  Whether it
  // does is read through a read-only connection of its own: a foreign file
  // is left exactly as it was (no journal mode set, nothing written).  The
  // answer is kept for the file (device and inode) that gave it.
  int schema_kind(const std::string& schema, QDL_schema_kind& kind, std::string& err) override {
    const std::string path = path_of(schema);
    // The name is looked at without following a link, and a link alone is
    // followed then: after a first look that found nothing, a second look
    // could find the schema that a racing creator put in place in between,
    // and take it for a link that leads nowhere.
    struct stat sb {};
    kind = QDL_schema_kind::absent;
    if (lstat(path.c_str(), &sb) != 0) {
      if (errno == ENOENT) return 0;
      err = "Cannot look at schema file " + path + ": " + std::strerror(errno) + ".";
      return QDL_E_DATABASE;
    }
    if (S_ISLNK(sb.st_mode) && stat(path.c_str(), &sb) != 0) {
      // A link that leads nowhere takes the name all the same: no schema can
      // be put there.
      if (errno == ENOENT) {
        kind = QDL_schema_kind::foreign;
        err = foreign_text(schema);
        return 0;
      }
      err = "Cannot look at schema file " + path + ": " + std::strerror(errno) + ".";
      return QDL_E_DATABASE;
    }
    const std::pair<dev_t, ino_t> file{sb.st_dev, sb.st_ino};
    auto known = ours_.find(schema);
    if (known != ours_.end() && known->second == file) {
      kind = QDL_schema_kind::ours;
      return 0;
    }
    bool dictionary = false;
    if (S_ISREG(sb.st_mode))
      if (int rc = has_dictionary(path, dictionary, err)) return rc;
    if (!dictionary) {
      kind = QDL_schema_kind::foreign;
      err = foreign_text(schema);
      return 0;
    }
    ours_[schema] = file;
    kind = QDL_schema_kind::ours;
    return 0;
  }

  int has_dictionary(const std::string& path, bool& found, std::string& err) const {
    found = false;
    sqlite3* probe = nullptr;
    int rc = sqlite3_open_v2(uri_of(path, "ro").c_str(), &probe,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    Stmt_handle st;
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(probe, busy_timeout_ms_);
      rc = sqlite3_prepare_v2(probe,
                              "select count(*) from sqlite_master where type = 'view' and name in "
                              "('qdl5tables', 'qdl5columns', 'qdl5indexes')",
                              -1, &st.p, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(st.p);
    if (rc == SQLITE_ROW) found = sqlite3_column_int(st.p, 0) == 3;
    const int code = probe ? sqlite3_errcode(probe) : rc;
    std::string why = probe ? sqlite3_errmsg(probe) : sqlite3_errstr(rc);
    sqlite3_finalize(st.p);
    st.p = nullptr;
    sqlite3_close_v2(probe);
    if (rc == SQLITE_ROW || code == SQLITE_NOTADB) return 0;  // not a database at all: not ours
    err = "Cannot read schema file " + path + ": " + why + ".";
    return QDL_E_DATABASE;
  }

  // `keep`: the other schemas of the statement being prepared, which it
  // needs attached as well.
  int attach(const std::string& schema, std::string& err, const std::vector<std::string>& keep = {}) {
    auto it = std::find(attached_.begin(), attached_.end(), schema);
    if (it != attached_.end()) {
      attached_.erase(it);
      attached_.push_back(schema);
      return 0;
    }
    if (attached_.size() >= attach_limit_) {
      // Make room: the least recently used schema that no statement holds.
      auto idle = std::find_if(attached_.begin(), attached_.end(), [&](const std::string& s) {
        return refs_[s] == 0 && std::find(touched_.begin(), touched_.end(), s) == touched_.end() &&
               std::find(keep.begin(), keep.end(), s) == keep.end();
      });
      if (idle == attached_.end() || exec("detach database \"" + *idle + "\"", "default schema " + schema, err) != 0) {
        err = "Cannot open schema " + schema + ": too many schemas are in use at once.";
        return QDL_E_DATABASE;
      }
      attached_.erase(idle);
    }
    Stmt_handle st;
    std::string sql = "attach database ?1 as \"" + schema + "\"";
    const std::string uri = uri_of(path_of(schema), "rw");
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.p, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(st.p, 1, uri.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(st.p) != SQLITE_DONE) {
      err = "Cannot open schema " + schema + " (" + path_of(schema) + "): " + sqlite3_errmsg(db_) + ".";
      return QDL_E_NO_SCHEMA;
    }
    attached_.push_back(schema);
    // WAL is a property of the file; a schema file made by an older client
    // gets it here.  A file that others hold open keeps its mode, which works
    // as well.  (Only schemas of ours are attached: the callers have asked
    // schema_kind.)
    sqlite3_exec(db_, ("pragma " + qualifier(schema) + "journal_mode = wal").c_str(), nullptr, nullptr, nullptr);
    return 0;
  }

  int use_schema(const std::string& schema, std::string& err) override { return attach(schema, err); }

  // The schema file is built complete under a name of its own in the folder
  // (a dot name, which no schema has) and then put in place under its name
  // in one step that fails when the name is taken: another process sees the
  // schema whole or not at all, and of two creating it at once the second
  // fails without touching the first one's file.  A failure removes only
  // what this process made.
  int create_schema(const std::string& schema, std::string& err) override {
    // Builds of dead creators go first, also when another creator has won.
    remove_abandoned_builds(schema);
    QDL_schema_kind kind = QDL_schema_kind::absent;
    if (int rc = schema_kind(schema, kind, err)) return rc;
    if (kind == QDL_schema_kind::foreign) return QDL_E_FOREIGN_SCHEMA;
    if (kind == QDL_schema_kind::ours) return exists_already(schema, err);
    std::string temp;
    if (int rc = build_schema_file(schema, temp, err)) {
      remove_build(temp);
      return rc;
    }
    const std::string path = path_of(schema);
    int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link fails on a
      // taken name as well.
      rc = link(temp.c_str(), path.c_str());
      if (rc == 0) unlink(temp.c_str());
    }
    const int why = errno;
    if (rc != 0) {
      remove_build(temp);
      if (why == EEXIST) return taken_meanwhile(schema, err);
      err = "Cannot create schema " + schema + ": its file " + path +
            " cannot be put in place: " + std::strerror(why) + ".";
      return QDL_E_DATABASE;
    }
    sync_folder();
    return 0;
  }

  static int exists_already(const std::string& schema, std::string& err) {
    err = "Cannot create schema " + schema + ": it exists already.";
    return QDL_E_DATABASE;
  }

  // The name was taken while this process built its file: by a racing
  // creator, whose schema is whole since it is put in place in one step, or
  // by something foreign, which is refused as such.
  int taken_meanwhile(const std::string& schema, std::string& err) {
    QDL_schema_kind kind = QDL_schema_kind::absent;
    if (schema_kind(schema, kind, err) == 0 && kind == QDL_schema_kind::foreign) return QDL_E_FOREIGN_SCHEMA;
    return exists_already(schema, err);
  }

  // Names of the files a build makes: ".S.db.HOST.PID.N" and SQLite's own
  // files beside it.
  std::string build_prefix(const std::string& schema) const {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    for (char* c = host; *c; ++c)
      if (*c == '/' || *c == '.') *c = '_';
    return "." + schema + ".db." + host + ".";
  }

  int build_schema_file(const std::string& schema, std::string& temp, std::string& err) {
    for (int tries = 0;; ++tries) {
      temp =
          folder_ + "/" + build_prefix(schema) + std::to_string(getpid()) + "." + std::to_string(++builds_);
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        close(fd);
        break;
      }
      if (errno != EEXIST || tries > 100) {
        err = "Cannot create schema " + schema + " in " + folder_ + ": " + std::strerror(errno) + ".";
        temp.clear();
        return QDL_E_DATABASE;
      }
    }
    // A connection of its own attaches the new file under the schema's name,
    // which the views' table-valued pragmas name.  Closing it folds the WAL
    // into the file and removes it: the file alone then holds the schema.
    sqlite3* build = nullptr;
    const std::string statement = "create schema " + schema;
    int rc = sqlite3_open_v2(":memory:", &build,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string sql = "attach database '" + uri_of(temp, "rw") + "' as \"" + schema + "\";pragma " +
                      qualifier(schema) + "journal_mode = wal;begin;" + dictionary_views(schema) + "pragma " +
                      qualifier(schema) + "user_version = " + schema_format + ";commit;detach database \"" +
                      schema + "\"";
    if (rc == SQLITE_OK) rc = sqlite3_exec(build, sql.c_str(), nullptr, nullptr, nullptr);
    const std::string why = build ? sqlite3_errmsg(build) : sqlite3_errstr(rc);
    if (sqlite3_close(build) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_BUSY;
    struct stat sb {};
    if (rc == SQLITE_OK && stat((temp + "-wal").c_str(), &sb) == 0) rc = SQLITE_BUSY;
    if (rc != SQLITE_OK) {
      err = "The database refused the statement " + QDLSQL_quote(statement) + ": " + why + ".";
      return QDL_E_DATABASE;
    }
    return 0;
  }

  static void remove_build(const std::string& temp) {
    if (temp.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((temp + suffix).c_str());
  }

  // A build of this host whose process has died (killed while building) is
  // of no use to anyone: its files go.
  void remove_abandoned_builds(const std::string& schema) {
    const std::string prefix = build_prefix(schema);
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return;
    std::vector<std::string> dead;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        dead.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : dead) unlink((folder_ + "/" + name).c_str());
  }

  // The new name reaches the disk with the folder.
  void sync_folder() const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
  }

  // Folds each attached schema's WAL into its file.  A checkpoint waits for
  // other users' open transactions; at the end of a run it waits a second at
  // most: what another user still holds back is folded in by the last user
  // of the file when it closes it.
  void fold_logs() override {
    sqlite3_busy_timeout(db_, std::min(busy_timeout_ms_, 1000));
    for (const std::string& schema : attached_)
      sqlite3_wal_checkpoint_v2(db_, schema.c_str(), SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
  }

  int schema_names(std::vector<std::string>& out, std::string& err) override {
    out.clear();
    DIR* dir = opendir(folder_.c_str());
    if (!dir) {
      err = "Cannot list the database folder " + folder_ + ": " + std::strerror(errno) + ".";
      return QDL_E_DATABASE;
    }
    std::vector<std::string> named;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
        name.resize(name.size() - 3);
        if (QDLSQL_valid_schema_name(name)) named.push_back(name);
      }
    }
    closedir(dir);
    // Only schemas of ours are schemas: a foreign file of such a name is not.
    for (const std::string& name : named) {
      QDL_schema_kind kind = QDL_schema_kind::absent;
      std::string ignored;
      if (schema_kind(name, kind, ignored) == 0 && kind == QDL_schema_kind::ours) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return 0;
  }

  int table_columns(const std::string& schema, const std::string& table, std::vector<QDL_column>& out,
                    std::string& err) override {
    out.clear();
    QDL_schema_kind kind = QDL_schema_kind::absent;
    if (int rc = schema_kind(schema, kind, err)) return rc;
    if (kind != QDL_schema_kind::ours) return 0;
    if (int rc = attach(schema, err)) return rc;
    Stmt_handle st;
    if (sqlite3_prepare_v2(db_, "select name, type, \"notnull\" from pragma_table_info(?1, ?2)", -1, &st.p,
                           nullptr) != SQLITE_OK)
      return failure("pragma table_info", err);
    sqlite3_bind_text(st.p, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st.p, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st.p)) == SQLITE_ROW) {
      QDL_column c;
      c.name = reinterpret_cast<const char*>(sqlite3_column_text(st.p, 0));
      const unsigned char* decl = sqlite3_column_text(st.p, 1);
      if (!decl || !QDLSQL_type_from_decl(reinterpret_cast<const char*>(decl), c.type, c.length)) c.type = 0;
      c.nullable = sqlite3_column_int(st.p, 2) ? 0 : 1;
      out.push_back(std::move(c));
    }
    return rc == SQLITE_DONE ? 0 : failure("pragma table_info", err);
  }

  int begin(std::string& err) override {
    if (int rc = exec("begin", "set transaction autocommit off", err)) return rc;
    touched_.clear();
    ++transaction_serial_;
    return 0;
  }

  // Tells the transactions of a connection apart: 0 while none is open, else a
  // number no earlier transaction had.  A statement that has locked its
  // schemas in the open transaction need not look at the locks again.
  unsigned long long open_transaction() const { return sqlite3_get_autocommit(db_) ? 0 : transaction_serial_; }

  int commit(std::string& err) override {
    int rc = exec("commit", "commit", err);
    if (rc != 0 && !sqlite3_get_autocommit(db_)) {
      sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
      err += " The transaction was rolled back.";
    }
    touched_.clear();
    return rc;
  }

  int rollback(std::string& err) override {
    touched_.clear();
    if (sqlite3_get_autocommit(db_)) return 0;  // SQLite ended it after an error
    return exec("rollback", "rollback", err);
  }

  // Takes the write lock of a schema for the open transaction.
  int touch(const std::string& schema, const std::string& statement, std::string& err) {
    if (sqlite3_get_autocommit(db_) || std::find(touched_.begin(), touched_.end(), schema) != touched_.end())
      return 0;
    if (int rc = exec("pragma " + qualifier(schema) + "user_version = " + schema_format, statement, err)) return rc;
    touched_.push_back(schema);
    return 0;
  }

  void hold(const std::string& schema, int delta) { refs_[schema] += delta; }

  int prepare(const QDLSQL_statement& st, const std::string& sql, const std::string& default_schema,
              std::unique_ptr<QDL_backend_statement>& out, std::string& err) override;

 private:
  sqlite3* db_ = nullptr;
  std::string folder_;
  int busy_timeout_ms_ = 0;
  std::size_t attach_limit_ = 10;
  std::map<std::string, std::pair<dev_t, ino_t>> ours_;  // schema files seen to hold the dictionary
  unsigned long builds_ = 0;
  std::vector<std::string> attached_;  // least recently used first
  std::vector<std::string> touched_;   // write-locked by the open transaction
  std::map<std::string, int> refs_;    // live statements per schema
  unsigned long long transaction_serial_ = 0;
};

class Sqlite_statement final : public QDL_backend_statement {
 public:
  Sqlite_statement(Sqlite& be, const QDLSQL_statement& st, std::string default_schema)
      : be_(be), st_(st), default_(std::move(default_schema)), schemas_(QDLSQL_schemas(st, default_)) {
    for (const std::string& s : schemas_) be_.hold(s, 1);
  }
  ~Sqlite_statement() override {
    sqlite3_finalize(stmt_);
    for (const std::string& s : schemas_) be_.hold(s, -1);
  }

  int compile(const std::string& sql, std::string& err) {
    if (st_.kind == QDLSQL_kind::lock_tables || st_.kind == QDLSQL_kind::grant) return 0;
    if (sqlite3_prepare_v2(be_.db(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      return be_.failure(st_.text, err);
    query_ = sqlite3_column_count(stmt_) > 0;
    return 0;
  }

  int describe(std::vector<QDL_column>& out, std::string&) override {
    out.clear();
    if (!stmt_) return 0;
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      QDL_column c;
      c.name = sqlite3_column_name(stmt_, i);
      const char* decl = sqlite3_column_decltype(stmt_, i);
      if (decl && QDLSQL_type_from_decl(decl, c.type, c.length)) {
        int not_null = 0;
        const char* db = sqlite3_column_database_name(stmt_, i);
        const char* table = sqlite3_column_table_name(stmt_, i);
        const char* origin = sqlite3_column_origin_name(stmt_, i);
        if (db && table && origin)
          sqlite3_table_column_metadata(be_.db(), db, table, origin, nullptr, nullptr, &not_null, nullptr, nullptr);
        c.nullable = not_null ? 0 : 1;
      }
      out.push_back(std::move(c));
    }
    QDL_complete_columns(be_, st_, default_, out);
    return 0;
  }

  int execute(const std::vector<QDL_value>& params, long long& changes, std::string& err) override {
    changes = 0;
    close_cursor();
    if (locked_in_ != be_.open_transaction()) {
      for (const std::string& s : schemas_)
        if (int rc = be_.touch(s, st_.text, err)) return rc;
      locked_in_ = be_.open_transaction();
    }
    if (!stmt_) return check_tables(err);
    // A query keeps reading its parameters while it is fetched: copy them.
    auto life = query_ ? SQLITE_TRANSIENT : SQLITE_STATIC;
    for (std::size_t k = 0; k < params.size(); ++k) {
      const QDL_value& v = params[k];
      const int at = static_cast<int>(k + 1);
      int rc = v.kind == QDL_value::null      ? sqlite3_bind_null(stmt_, at)
               : v.kind == QDL_value::integer ? sqlite3_bind_int64(stmt_, at, v.i)
               : v.kind == QDL_value::real    ? sqlite3_bind_double(stmt_, at, v.d)
                                              : sqlite3_bind_text(stmt_, at, v.s.data(), static_cast<int>(v.s.size()), life);
      if (rc != SQLITE_OK) return be_.failure(st_.text, err);
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      state_ = query_ ? row_ready : idle;
      if (!query_) sqlite3_reset(stmt_);
      return 0;
    }
    if (rc != SQLITE_DONE) {
      int status = be_.failure(st_.text, err);
      sqlite3_reset(stmt_);
      return status;
    }
    if (st_.kind == QDLSQL_kind::insert || st_.kind == QDLSQL_kind::update || st_.kind == QDLSQL_kind::del)
      changes = sqlite3_changes64(be_.db());
    sqlite3_reset(stmt_);  // lets go of the read snapshot at once
    state_ = done;
    return 0;
  }

  // A query still being fetched lets go of its rows, and with them of the
  // snapshot they are read from: a transaction begun while that snapshot is
  // held keeps it, and SQLite refuses the transaction's write lock at once
  // when another user has written since.  Every other statement has been
  // reset when it finished.
  void close_cursor() override {
    if (state_ == row_ready || state_ == stepping) sqlite3_reset(stmt_);
    state_ = idle;
  }

  int fetch(std::vector<QDL_value>& row, std::string& err) override {
    if (state_ == done || state_ == idle) return QDL_NO_MORE_ROWS;
    if (state_ == stepping) {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        state_ = done;
        return QDL_NO_MORE_ROWS;
      }
      if (rc != SQLITE_ROW) {
        int status = be_.failure(st_.text, err);
        sqlite3_reset(stmt_);
        state_ = done;
        return status;
      }
    }
    state_ = stepping;
    const int n = sqlite3_column_count(stmt_);
    row.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      QDL_value& v = row[static_cast<std::size_t>(i)];
      switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL: v.kind = QDL_value::null; break;
        case SQLITE_INTEGER:
          v.kind = QDL_value::integer;
          v.i = sqlite3_column_int64(stmt_, i);
          break;
        case SQLITE_FLOAT:
          v.kind = QDL_value::real;
          v.d = sqlite3_column_double(stmt_, i);
          break;
        default: {
          const unsigned char* text = sqlite3_column_text(stmt_, i);
          v.kind = QDL_value::text;
          v.s = std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
        }
      }
    }
    return 0;
  }

 private:
  // `lock tables` and `grant`: the tables must exist; the lock itself is the
  // schema's write lock taken above, and grants mean nothing to a file.
  int check_tables(std::string& err) {
    for (const QDLSQL_table& tb : st_.tables) {
      std::vector<QDL_column> cols;
      const std::string schema = tb.schema.empty() ? default_ : tb.schema;
      if (int rc = be_.table_columns(schema, tb.name, cols, err)) return rc;
      if (cols.empty()) {
        err = "The database refused the statement " + QDLSQL_quote(st_.text) + ": table " + tb.name +
              " does not exist in schema " + schema + ".";
        return QDL_E_DATABASE;
      }
    }
    return 0;
  }

  enum State { idle, row_ready, stepping, done };
  Sqlite& be_;
  const QDLSQL_statement& st_;
  std::string default_;
  std::vector<std::string> schemas_;
  sqlite3_stmt* stmt_ = nullptr;
  bool query_ = false;
  State state_ = idle;
  unsigned long long locked_in_ = 0;  // the transaction whose schema locks this statement holds
};

int Sqlite::prepare(const QDLSQL_statement& st, const std::string& sql, const std::string& default_schema,
                    std::unique_ptr<QDL_backend_statement>& out, std::string& err) {
  const std::vector<std::string> schemas = QDLSQL_schemas(st, default_schema);
  for (const std::string& s : schemas)
    if (int rc = attach(s, err, schemas)) return rc;
  auto stmt = std::make_unique<Sqlite_statement>(*this, st, default_schema);
  if (int rc = stmt->compile(sql, err)) return rc;
  out = std::move(stmt);
  return 0;
}

}  // namespace

int QDL_sqlite_open(const std::string& folder, int busy_timeout_ms, std::unique_ptr<QDL_backend>& out,
                    std::string& err) {
  auto be = std::make_unique<Sqlite>();
  if (int rc = be->open(folder, busy_timeout_ms, err)) return rc;
  out = std::move(be);
  return 0;
}

}  // namespace qdl
