// The client through its exported functions, on one backend: SQLite in the
// unit build, the PostgreSQL test server in hvqdl6_pg_test.  Every case runs
// on a fresh database.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/hvqdl6/hvqdl6.h"

#ifdef HVQDL6_TEST_POSTGRESQL
#include <libpq-fe.h>

#include "tests/support/pg_test_env.h"
#else
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#endif

extern char** environ;

namespace {

std::string last_error() {
  char* text = nullptr;
  QDLXint_report_error(nullptr, &text);
  return text ? text : "";
}

int exec(const std::string& text) {
  short id = -1;
  return QDLXint_execute_immediate(&id, nullptr, text.c_str(), nullptr, 7, 0, 0);
}

// The entries, indicators and row buffer of one description, as the program
// builds them.
struct Descriptor {
  std::vector<QDLsqlvar> vars;
  std::vector<std::vector<char>> data;
  std::vector<int> inds;
  QDLsqlda da{0, 0, nullptr};

  int describe(short id, int output, bool with_indicators = true) {
    QDLsqlda probe{0, 0, nullptr};
    if (int rc = QDLXint_describe(id, &probe, output)) return rc;
    const std::size_t n = static_cast<std::size_t>(probe.used);
    vars.assign(n, QDLsqlvar{});
    data.assign(n, std::vector<char>(QDL_CHAR_MAX + 1, 0));
    inds.assign(n, 0);
    da = QDLsqlda{probe.used, 0, vars.data()};
    if (int rc = QDLXint_describe(id, &da, output)) return rc;
    for (std::size_t i = 0; i < n; ++i) {
      vars[i].data = data[i].data();
      vars[i].ind = with_indicators ? &inds[i] : nullptr;
    }
    return 0;
  }
  std::string name(std::size_t i) const { return vars[i].name; }
  std::string raw(std::size_t i) const { return std::string(data[i].data(), static_cast<std::size_t>(vars[i].length)); }
  // A value as text: char without its trailing blanks, NULL for an indicator of -1.
  std::string text(std::size_t i) const {
    if (vars[i].ind && *vars[i].ind < 0) return "NULL";
    const char* d = data[i].data();
    switch (vars[i].type) {
      case QDL_TYPE_CHAR: {
        std::string s = raw(i);
        return s.erase(s.find_last_not_of(' ') + 1);
      }
      case QDL_TYPE_INTEGER: { int v; std::memcpy(&v, d, 4); return std::to_string(v); }
      case QDL_TYPE_SMALLINT: { short v; std::memcpy(&v, d, 2); return std::to_string(v); }
      case QDL_TYPE_REAL: { float v; std::memcpy(&v, d, 4); return std::to_string(v); }
      default: { double v; std::memcpy(&v, d, 8); return std::to_string(v); }
    }
  }
  void set_text(std::size_t i, const std::string& s) {
    std::memset(data[i].data(), 0, data[i].size());
    std::memcpy(data[i].data(), s.data(), s.size());
    inds[i] = 0;
  }
  template <class T>
  void set_number(std::size_t i, T v) {
    std::memcpy(data[i].data(), &v, sizeof v);
    inds[i] = 0;
  }
  void set_null(std::size_t i) { inds[i] = QDL_IND_NULL; }
};

// All rows of a query, each value as Descriptor::text gives it.
std::vector<std::vector<std::string>> rows(const std::string& query) {
  std::vector<std::vector<std::string>> out;
  short id = -1;
  Descriptor d;
  if (QDLXint_prepare(&id, query.c_str(), 1, 0) || d.describe(id, 1) || QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0)) {
    ADD_FAILURE() << query << ": " << last_error();
    if (id >= 0) QDLXint_clear(&id, nullptr, 7);
    return out;
  }
  int rc;
  while ((rc = QDLXint_fetch(id, nullptr, &d.da, 0, 7)) == 0) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < d.vars.size(); ++i) row.push_back(d.text(i));
    out.push_back(row);
  }
  EXPECT_EQ(rc, QDL_NO_MORE_ROWS) << query << ": " << last_error();
  QDLXint_clear(&id, nullptr, 7);
  return out;
}

std::string single(const std::string& query) {
  auto r = rows(query);
  return r.size() == 1 && r[0].size() == 1 ? r[0][0] : "(not one value)";
}

// A child process on the worker, with its standard input and output on pipes.
struct Worker {
  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;

  // `through` runs the worker under another program (its path first).
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& through = {}) {
    int to_child[2], from_child[2];
    if (pipe(to_child) || pipe(from_child)) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> all = through;
    all.push_back(HVQDL6_WORKER);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(to_child[0]);
    close(from_child[1]);
    in = to_child[1];
    out = fdopen(from_child[0], "r");
    return rc == 0;
  }
  std::string line() {
    char buf[256];
    if (!out || !std::fgets(buf, sizeof buf, out)) return "(no line)";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void say(const char* text) {
    ssize_t n = write(in, text, std::strlen(text));
    (void)n;
  }
  int wait() {
    if (in >= 0) close(in);
    in = -1;
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    if (out) std::fclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  ~Worker() { wait(); }
};

#ifndef HVQDL6_TEST_POSTGRESQL
// What another process puts at a path just after this process first looks
// at it (stat or lstat): a race made certain.  The stat and lstat of this
// program stand in front of the C library's, which the client calls by name.
struct After_first_look {
  std::string path;
  std::function<void()> put;
  bool looked = false;
} after_first_look;

void looked_at(const char* path) {
  if (!after_first_look.put || !path || after_first_look.path != path) return;
  const int saved = errno;
  const std::function<void()> put = std::move(after_first_look.put);
  after_first_look.put = nullptr;
  after_first_look.looked = true;
  put();
  errno = saved;
}
#endif

}  // namespace

#ifndef HVQDL6_TEST_POSTGRESQL
extern "C" int stat(const char* __restrict path, struct stat* __restrict sb) noexcept {
  static const auto next = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "stat"));
  const int rc = next(path, sb);
  looked_at(path);
  return rc;
}

extern "C" int lstat(const char* __restrict path, struct stat* __restrict sb) noexcept {
  static const auto next = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "lstat"));
  const int rc = next(path, sb);
  looked_at(path);
  return rc;
}
#endif

namespace {

// The suite is named after its backend: both programs' cases sit side by side in ctest.
#ifdef HVQDL6_TEST_POSTGRESQL
#define Backend PostgresqlBackend
#else
#define Backend SqliteBackend
#endif

class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    QDLXterminate();
    unsetenv("QDL_BUSY_TIMEOUT_MS");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#ifdef HVQDL6_TEST_POSTGRESQL
    std::string why;
    std::string conninfo = TLXTEST_postgres_fresh_database("hvqdl6_" + name.substr(0, 40), &why);
    ASSERT_FALSE(conninfo.empty()) << "PostgreSQL test server not reachable: " << why;
    setting_ = "postgresql:" + conninfo;
#else
    char tmpl[] = "/tmp/hvqdl6_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    setting_ = "sqlite:" + folder_ + "/db";
#endif
    setenv("QDL_DATABASE", setting_.c_str(), 1);
  }
  void TearDown() override {
    QDLXterminate();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // A schema with one table of every type.
  void make_schema(const std::string& schema) {
    ASSERT_EQ(exec("create schema " + schema), 0) << last_error();
    ASSERT_EQ(exec("default schema " + schema), 0) << last_error();
    ASSERT_EQ(exec("create table items (no integer, code char (10), small smallint, ratio real, weight double)"), 0)
        << last_error();
  }
  std::string folder_, setting_;
};

TEST_F(Backend, PreparedStatementsRoundTripEveryTypeWithPaddingAndNulls) {
  make_schema("tl_round");
  short ins = -1;
  ASSERT_EQ(QDLXint_prepare(&ins, "insert into items  values (?, ?, ?, ?, ?)", 1, 0), 0) << last_error();
  ASSERT_GT(ins, 0);
  Descriptor in;
  ASSERT_EQ(in.describe(ins, 0), 0) << last_error();
  ASSERT_EQ(in.vars.size(), 5u);
  struct Row { int no; const char* code; short small; float ratio; double weight; bool null_code, null_small; };
  const Row table[] = {
      {1, "ab", 5, 0.5f, 1.25, false, false},
      {2, "abcdefghij", -32768, -1.5f, 1e100, false, false},
      {3, "", 0, 0, 0, true, true},
      {4, "x   ", 7, 2, -3, false, false},  // trailing blanks are not part of a char value
  };
  for (const Row& r : table) {
    in.set_number(0, r.no);
    r.null_code ? in.set_null(1) : in.set_text(1, r.code);
    r.null_small ? in.set_null(2) : in.set_number(2, r.small);
    in.set_number(3, r.ratio);
    in.set_number(4, r.weight);
    ASSERT_EQ(QDLXint_execute(&ins, nullptr, &in.da, 7, 1, 0), 0) << last_error();
  }
  ASSERT_EQ(QDLXint_clear(&ins, nullptr, 7), 0);
  EXPECT_EQ(ins, -1);

  short sel = -1;
  ASSERT_EQ(QDLXint_prepare(&sel, "select no, code, small, ratio, weight from items where no >= ? order by no", 1, 0),
            0) << last_error();
  Descriptor param, out;
  ASSERT_EQ(param.describe(sel, 0), 0);
  ASSERT_EQ(param.vars.size(), 1u);
  EXPECT_EQ(param.vars[0].type, QDL_TYPE_INTEGER);
  ASSERT_EQ(out.describe(sel, 1), 0);
  const short types[] = {QDL_TYPE_INTEGER, QDL_TYPE_CHAR, QDL_TYPE_SMALLINT, QDL_TYPE_REAL, QDL_TYPE_DOUBLE};
  const short lengths[] = {4, 10, 2, 4, 8};
  ASSERT_EQ(out.vars.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(out.vars[i].type, types[i]) << i;
    EXPECT_EQ(out.vars[i].length, lengths[i]) << i;
    EXPECT_EQ(out.vars[i].nullable, 1) << i;
  }
  EXPECT_EQ(out.name(1), "code");
  param.set_number(0, 1);
  ASSERT_EQ(QDLXint_execute(&sel, nullptr, &param.da, 7, 1, 0), 0) << last_error();
  for (const Row& r : table) {
    ASSERT_EQ(QDLXint_fetch(sel, nullptr, &out.da, 0, 7), 0) << last_error();
    EXPECT_EQ(out.text(0), std::to_string(r.no));
    if (r.null_code) {
      EXPECT_EQ(out.inds[1], QDL_IND_NULL);
    } else {
      std::string code = r.code;
      code = code.erase(code.find_last_not_of(' ') + 1);
      EXPECT_EQ(out.raw(1), code + std::string(10 - code.size(), ' '));  // blank padded to the column
      EXPECT_EQ(out.inds[1], 0);
    }
    EXPECT_EQ(out.text(2), r.null_small ? "NULL" : std::to_string(r.small));
    float ratio;
    double weight;
    std::memcpy(&ratio, out.data[3].data(), 4);
    std::memcpy(&weight, out.data[4].data(), 8);
    EXPECT_EQ(ratio, r.ratio);
    EXPECT_EQ(weight, r.weight);
  }
  EXPECT_EQ(QDLXint_fetch(sel, nullptr, &out.da, 0, 7), QDL_NO_MORE_ROWS);
  EXPECT_EQ(QDLXget_sqlcode(), QDL_NO_MORE_ROWS);

  // Executed again, the query starts over; a null without an indicator reads
  // as blanks or zero.
  Descriptor bare;
  ASSERT_EQ(bare.describe(sel, 1, false), 0);
  param.set_number(0, 3);
  ASSERT_EQ(QDLXint_execute(&sel, nullptr, &param.da, 7, 1, 0), 0) << last_error();
  std::memset(bare.data[1].data(), 'z', 10);
  std::memset(bare.data[2].data(), 0x7f, 2);
  ASSERT_EQ(QDLXint_fetch(sel, nullptr, &bare.da, 0, 7), 0) << last_error();
  EXPECT_EQ(bare.text(0), "3");
  EXPECT_EQ(bare.raw(1), std::string(10, ' '));
  EXPECT_EQ(bare.text(2), "0");
  ASSERT_EQ(QDLXint_clear(&sel, nullptr, 7), 0);
  short gone = 0;
  EXPECT_EQ(QDLXint_fetch(gone, nullptr, &bare.da, 0, 7), QDL_E_BAD_STATEMENT);
  EXPECT_EQ(QDLXint_clear(&sel, nullptr, 7), QDL_E_BAD_STATEMENT);
}

TEST_F(Backend, ParametersTakeTheTypeOfTheirColumn) {
  make_schema("tl_params");
  struct Case { const char* statement; std::vector<std::pair<std::string, short>> params; };
  const Case table[] = {
      {"insert into items  values (?, ?, ?, ?, ?)",
       {{"no", QDL_TYPE_INTEGER}, {"code", QDL_TYPE_CHAR}, {"small", QDL_TYPE_SMALLINT}, {"ratio", QDL_TYPE_REAL},
        {"weight", QDL_TYPE_DOUBLE}}},
      {"insert into items (weight, code) values (?, ?)", {{"weight", QDL_TYPE_DOUBLE}, {"code", QDL_TYPE_CHAR}}},
      {"select no from items where code = ? and ? < small", {{"code", QDL_TYPE_CHAR}, {"small", QDL_TYPE_SMALLINT}}},
      {"select no from items i where i.ratio between ? and ? or i.no in (?, ?)",
       {{"ratio", QDL_TYPE_REAL}, {"ratio", QDL_TYPE_REAL}, {"no", QDL_TYPE_INTEGER}, {"no", QDL_TYPE_INTEGER}}},
      {"update items set weight = ? where code like ?", {{"weight", QDL_TYPE_DOUBLE}, {"code", QDL_TYPE_CHAR}}},
      {"delete from items where no = ?", {{"no", QDL_TYPE_INTEGER}}},
      {"select index_name from qdl5indexes where table_name = ?", {{"table_name", QDL_TYPE_CHAR}}},
      {"select no from items", {}},
  };
  for (const Case& c : table) {
    short id = -1;
    ASSERT_EQ(QDLXint_prepare(&id, c.statement, 1, 0), 0) << c.statement << ": " << last_error();
    Descriptor d;
    ASSERT_EQ(d.describe(id, 0), 0) << c.statement;
    ASSERT_EQ(d.vars.size(), c.params.size()) << c.statement;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(d.name(i), c.params[i].first) << c.statement << " #" << i;
      EXPECT_EQ(d.vars[i].type, c.params[i].second) << c.statement << " #" << i;
      if (c.params[i].second == QDL_TYPE_CHAR) {
        EXPECT_EQ(d.vars[i].length, c.params[i].first == "code" ? 10 : 32) << c.statement;
      }
    }
    QDLXint_clear(&id, nullptr, 7);
  }
}

TEST_F(Backend, BadInputGivesAStatusAndATextThatNamesIt) {
  make_schema("tl_bad");
  struct Case { const char* statement; int status; const char* named; };
  const Case table[] = {
      {"frobnicate the tables", QDL_E_SYNTAX, "frobnicate"},
      {"select * from items where code = 'open", QDL_E_SYNTAX, "not closed"},
      {"default schema tl_nowhere", QDL_E_NO_SCHEMA, "tl_nowhere"},
      {"select * from tl_nowhere.items", QDL_E_NO_SCHEMA, "tl_nowhere"},
      {"create table odd (a varchar (3))", QDL_E_UNKNOWN_TYPE, "varchar"},
      {"alter table items add extra money", QDL_E_UNKNOWN_TYPE, "money"},
      {"insert into items (no, code) values (1, 'abcdefghijk')", QDL_E_VALUE_TOO_LONG, "abcdefghijk"},
      {"insert into items (no, small) values (1, 40000)", QDL_E_CONVERSION, "40000"},
      {"insert into missing values (1)", QDL_E_DATABASE, "missing"},
      {"create schema tl_bad", QDL_E_DATABASE, "tl_bad"},
      {"create schema 9lives", QDL_E_SYNTAX, "9lives"},
      {"lock tables items in exclusive mode", QDL_E_DATABASE, "autocommit off"},
      {"select 1; select 2", QDL_E_SYNTAX, "one statement"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(exec(c.statement), c.status) << c.statement << ": " << last_error();
    EXPECT_EQ(QDLXget_sqlcode(), c.status) << c.statement;
    EXPECT_NE(last_error().find(c.named), std::string::npos) << c.statement << ": " << last_error();
    EXPECT_EQ(exec("default schema tl_bad"), 0);  // the client goes on after every one
    EXPECT_EQ(last_error(), "");
  }
  // A parameter value too long for its column names the value.
  short id = -1;
  ASSERT_EQ(QDLXint_prepare(&id, "insert into items (no, code) values (?, ?)", 1, 0), 0) << last_error();
  Descriptor in;
  ASSERT_EQ(in.describe(id, 0), 0);
  in.set_number(0, 9);
  in.vars[1].length = 20;
  in.set_text(1, "TOO-LONG-FOR-TEN");
  EXPECT_EQ(QDLXint_execute(&id, nullptr, &in.da, 7, 1, 0), QDL_E_VALUE_TOO_LONG);
  EXPECT_NE(last_error().find("TOO-LONG-FOR-TEN"), std::string::npos) << last_error();
  in.vars[1].type = 42;
  EXPECT_EQ(QDLXint_execute(&id, nullptr, &in.da, 7, 1, 0), QDL_E_UNKNOWN_TYPE);
  in.da.used = 1;
  EXPECT_EQ(QDLXint_execute(&id, nullptr, &in.da, 7, 1, 0), QDL_E_BAD_DESCRIPTOR);
  EXPECT_EQ(QDLXint_clear(&id, nullptr, 7), 0);
  EXPECT_EQ(single("select count(*) from items"), "0");
  // Not a number in a number column of the result.
  ASSERT_EQ(exec("create table texts (t char (8))"), 0) << last_error();
  ASSERT_EQ(exec("insert into texts values ('twelve')"), 0) << last_error();
  ASSERT_EQ(QDLXint_prepare(&id, "select t from texts", 1, 0), 0);
  Descriptor out;
  ASSERT_EQ(out.describe(id, 1), 0);
  out.vars[0].type = QDL_TYPE_INTEGER;
  out.vars[0].length = 4;
  ASSERT_EQ(QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0), 0);
  EXPECT_EQ(QDLXint_fetch(id, nullptr, &out.da, 0, 7), QDL_E_CONVERSION);
  EXPECT_NE(last_error().find("twelve"), std::string::npos) << last_error();
  QDLXint_clear(&id, nullptr, 7);
}

TEST_F(Backend, SchemasKeepTheirOwnTablesAndDictionaries) {
  make_schema("tl_one");
  ASSERT_EQ(exec("create unique index ndx1_0 on items (no)"), 0) << last_error();
  ASSERT_EQ(exec("create index ndx1_1 on items (code, small)"), 0) << last_error();
  ASSERT_EQ(exec("grant all on items to public"), 0) << last_error();
  ASSERT_EQ(exec("insert into items (no, code) values (1, 'one')"), 0) << last_error();
  make_schema("tl_two");
  ASSERT_EQ(exec("create table extra (e int)"), 0) << last_error();
  ASSERT_EQ(exec("insert into items (no, code) values (2, 'two')"), 0) << last_error();

  int count = 0;
  ASSERT_EQ(QDLXget_schema_names(nullptr, &count), 0) << last_error();
  ASSERT_EQ(count, 2);
  std::vector<char> names(static_cast<std::size_t>(count) * QDL_SCHEMA_SLOT, 'x');
  ASSERT_EQ(QDLXget_schema_names(names.data(), &count), 0);
  EXPECT_STREQ(names.data(), "tl_one");
  EXPECT_STREQ(names.data() + QDL_SCHEMA_SLOT, "tl_two");
  EXPECT_EQ(names[QDL_SCHEMA_SLOT - 1], '\0');

  struct Case { const char* schema; const char* query; std::vector<std::vector<std::string>> expected; };
  const Case table[] = {
      {"tl_one", "select code from items", {{"one"}}},
      {"tl_two", "select code from items", {{"two"}}},
      {"tl_two", "select code from tl_one.items", {{"one"}}},
      {"tl_one", "select table_name, table_type from qdl5tables", {{"items", "T"}}},
      {"tl_two", "select table_name from qdl5tables order by table_name", {{"extra"}, {"items"}}},
      {"tl_one", "select count(*) from qdl5tables where table_name in ('items', 'nothing')", {{"1"}}},
      {"tl_one",
       "select column_name, column_no, column_type, column_length, nullable from qdl5columns"
       " where table_name = 'items' order by column_no",
       {{"no", "1", "4", "4", "1"},
        {"code", "2", "1", "10", "1"},
        {"small", "3", "5", "2", "1"},
        {"ratio", "4", "7", "4", "1"},
        {"weight", "5", "8", "8", "1"}}},
      {"tl_one", "select index_name, unique_flag from qdl5indexes where table_name = 'items' order by index_name",
       {{"ndx1_0", "1"}, {"ndx1_1", "0"}}},
      {"tl_two", "select index_name from qdl5indexes", {}},
  };
  for (const Case& c : table) {
    ASSERT_EQ(exec(std::string("default schema ") + c.schema), 0) << last_error();
    EXPECT_EQ(rows(c.query), c.expected) << c.schema << ": " << c.query;
  }
  ASSERT_EQ(exec("default schema tl_one"), 0);
  ASSERT_EQ(exec("drop index ndx1_1"), 0) << last_error();
  ASSERT_EQ(exec("alter table items add added char (4)"), 0) << last_error();
  EXPECT_EQ(rows("select index_name from qdl5indexes"), (std::vector<std::vector<std::string>>{{"ndx1_0"}}));
  EXPECT_EQ(single("select column_length from qdl5columns where column_name = 'added'"), "4");
  EXPECT_EQ(exec("insert into items (no) values (1)"), QDL_E_DATABASE) << "the unique index holds";
  // Unquoted names fold to lower case.
  ASSERT_EQ(exec("create table MixedCase (Value int)"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from qdl5columns where table_name = 'mixedcase' and column_name = 'value'"), "1");
  ASSERT_EQ(exec("drop table mixedCASE"), 0) << last_error();
}

TEST_F(Backend, MoreSchemasThanOneConnectionHoldsAtOnce) {
  const int count = 14;  // SQLite attaches ten files at a time
  for (int i = 0; i < count; ++i) {
    const std::string schema = "tl_m" + std::to_string(i);
    ASSERT_EQ(exec("create schema " + schema), 0) << last_error();
    ASSERT_EQ(exec("default schema " + schema), 0) << last_error();
    ASSERT_EQ(exec("create table t (n integer)"), 0) << last_error();
    ASSERT_EQ(exec("insert into t values (" + std::to_string(i) + ")"), 0) << last_error();
  }
  short held = -1;  // a prepared statement keeps its schema open
  ASSERT_EQ(QDLXint_prepare(&held, "select n from tl_m0.t", 1, 0), 0) << last_error();
  for (int round = 0; round < 2; ++round) {
    for (int i = count - 1; i >= 0; --i) {
      ASSERT_EQ(exec("default schema tl_m" + std::to_string(i)), 0) << last_error();
      EXPECT_EQ(single("select n from t"), std::to_string(i));
      EXPECT_EQ(single("select n from tl_m" + std::to_string((i + 7) % count) + ".t"), std::to_string((i + 7) % count));
    }
  }
  Descriptor d;
  ASSERT_EQ(d.describe(held, 1), 0);
  ASSERT_EQ(QDLXint_execute(&held, nullptr, nullptr, 7, 1, 0), 0) << last_error();
  ASSERT_EQ(QDLXint_fetch(held, nullptr, &d.da, 0, 7), 0) << last_error();
  EXPECT_EQ(d.text(0), "0");
  QDLXint_clear(&held, nullptr, 7);
  int n = 0;
  ASSERT_EQ(QDLXget_schema_names(nullptr, &n), 0);
  EXPECT_EQ(n, count);
  // One statement over ten schemas, whichever are open, runs; over eleven
  // SQLite cannot attach them all, and says so (it dropped one of the
  // statement's own schemas for the next and gave "no such table").
  for (int first : {0, 3, 1}) {
    std::string from;
    for (int i = first; i < first + 11; ++i) {
      from += (from.empty() ? " from " : ", ") + std::string("tl_m") + std::to_string(i) + ".t t" +
              std::to_string(i);
      const std::string query = "select count(*)" + from;
      if (i < first + 9) continue;
      SCOPED_TRACE(query);
      short id = -1;
      const int rc = QDLXint_prepare(&id, query.c_str(), 1, 0);
#ifndef HVQDL6_TEST_POSTGRESQL
      if (i == first + 10) {
        EXPECT_EQ(rc, QDL_E_DATABASE);
        EXPECT_NE(last_error().find("too many schemas"), std::string::npos) << last_error();
        continue;
      }
#endif
      ASSERT_EQ(rc, 0) << last_error();
      QDLXint_clear(&id, nullptr, 7);
      EXPECT_EQ(single(query), "1");
    }
  }
}

TEST_F(Backend, AutocommitOffKeepsWorkUntilCommitAcrossSchemas) {
  make_schema("tl_a");
  make_schema("tl_b");
  ASSERT_EQ(exec("create unique index ndx_b on items (no)"), 0) << last_error();
  struct Step { const char* schema; const char* statement; int status; };
  const Step steps[] = {
      {"tl_a", "set transaction autocommit off", 0},
      {"tl_a", "commit", 0},  // nothing open: nothing to do
      {"tl_a", "insert into items (no) values (1)", 0},
      {"tl_b", "insert into items (no) values (2)", 0},
      {"tl_b", "rollback", 0},  // both gone
      {"tl_a", "insert into items (no) values (3)", 0},
      {"tl_b", "insert into items (no) values (4)", 0},
      {"tl_b", "commit", 0},  // both kept
      {"tl_b", "insert into items (no) values (5)", 0},
      {"tl_b", "insert into items (no, small) values (6, 99999)", QDL_E_CONVERSION},  // refused before it ran
      {"tl_b", "insert into items (no) values (4)", QDL_E_DATABASE},  // ran and failed: the transaction is spoiled
      {"tl_a", "insert into items (no) values (7)", QDL_E_DATABASE},
      {"tl_a", "commit", QDL_E_DATABASE},  // rolled back, and said so
      {"tl_a", "insert into items (no) values (8)", 0},
      {"tl_a", "set transaction autocommit on", 0},  // commits what is open
      {"tl_a", "insert into items (no) values (9)", 0},
      {"tl_a", "rollback", 0},  // nothing open in autocommit mode
  };
  for (const Step& s : steps) {
    ASSERT_EQ(exec(std::string("default schema ") + s.schema), 0) << last_error();
    EXPECT_EQ(exec(s.statement), s.status) << s.statement << ": " << last_error();
  }
  ASSERT_EQ(exec("default schema tl_a"), 0);
  EXPECT_EQ(rows("select no from items order by no"), (std::vector<std::vector<std::string>>{{"3"}, {"8"}, {"9"}}));
  EXPECT_EQ(rows("select no from tl_b.items order by no"), (std::vector<std::vector<std::string>>{{"4"}}));
  // The end of the client gives up an open transaction.
  ASSERT_EQ(exec("set transaction autocommit off"), 0);
  ASSERT_EQ(exec("delete from items"), 0);
  ASSERT_EQ(QDLXterminate(), 0);
  ASSERT_EQ(exec("default schema tl_a"), 0);
  EXPECT_EQ(single("select count(*) from items"), "3");
}

TEST_F(Backend, ExecuteImmediateAndStatementStatuses) {
  make_schema("tl_imm");
  struct Case { const char* statement; int status; };
  const Case table[] = {
      {"insert into items (no, code) values (1, 'it''s');", 0},
      {"update items set code = 'x' where no = 99", QDL_NO_MORE_ROWS},
      {"delete from items where no = 99;", QDL_NO_MORE_ROWS},
      {"update items set small = 3 where no = 1", 0},
      {"select * from items", QDL_E_BAD_STATEMENT},
      {"insert into items (no) values (?)", QDL_E_BAD_DESCRIPTOR},
  };
  for (const Case& c : table) {
    EXPECT_EQ(exec(c.statement), c.status) << c.statement << ": " << last_error();
    if (c.status == QDL_NO_MORE_ROWS) {
      EXPECT_EQ(last_error(), "") << c.statement;
    }
  }
  EXPECT_EQ(rows("select code, small from items"), (std::vector<std::vector<std::string>>{{"it's", "3"}}));
  EXPECT_EQ(single("select max(no) from items"), "1");
  QDLXint_set_sqlcode(0);
  EXPECT_EQ(QDLXget_sqlcode(), 0);
  EXPECT_EQ(QDLXget_autocommit_mode(), QDL_E_NOT_SUPPORTED);
  EXPECT_NE(last_error().find("QDLXget_autocommit_mode"), std::string::npos);
}

TEST_F(Backend, TableLockKeepsOtherProcessesFromWritingUntilCommit) {
  make_schema("tl_lock");
  ASSERT_EQ(exec("create table counter (n integer)"), 0) << last_error();
  QDLXterminate();
  Worker holder;
  ASSERT_TRUE(holder.start({"hold-lock", "tl_lock", "counter"}));
  ASSERT_EQ(holder.line(), "locked");
  setenv("QDL_BUSY_TIMEOUT_MS", "200", 1);  // this process gives up quickly
  ASSERT_EQ(exec("default schema tl_lock"), 0) << last_error();
  // The lock alone keeps this process from writing; reading goes on.
  EXPECT_EQ(exec("insert into counter values (1)"), QDL_E_DATABASE);
  EXPECT_NE(last_error().find("locked"), std::string::npos) << last_error();
  EXPECT_EQ(single("select count(*) from counter"), "0");
  holder.say("insert\n");
  ASSERT_EQ(holder.line(), "inserted");
  EXPECT_EQ(single("select count(*) from counter"), "0") << "nothing uncommitted is seen";
  EXPECT_EQ(exec("update counter set n = 5"), QDL_E_DATABASE);
  holder.say("commit\n");
  EXPECT_EQ(holder.line(), "done");
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(exec("insert into counter values (1)"), 0) << last_error();
  EXPECT_EQ(rows("select n from counter order by n"), (std::vector<std::vector<std::string>>{{"-1"}, {"1"}}));
}

// Executions of one prepared insert of an integer and a char(10) value.
struct Inserter {
  short id = -1;
  Descriptor in;
  ~Inserter() {
    if (id >= 0) QDLXint_clear(&id, nullptr, 7);
  }
  void prepare(const std::string& text) {
    ASSERT_EQ(QDLXint_prepare(&id, text.c_str(), 1, 0), 0) << last_error();
    ASSERT_EQ(in.describe(id, 0), 0) << last_error();
    ASSERT_EQ(in.vars.size(), 2u);
    in.vars[1].length = 20;  // room for a value too long for the column
  }
  int row(int no, const char* code) {
    in.set_number(0, no);
    code ? in.set_text(1, code) : in.set_null(1);
    return QDLXint_execute(&id, nullptr, &in.da, 7, 1, 0);
  }
  int rows(int first, int count) {
    for (int no = first; no < first + count; ++no)
      if (int rc = row(no, ("c" + std::to_string(no)).c_str())) return rc;
    return 0;
  }
};

// A row the database refuses in the middle of many executions of one insert
// fails the call that sends it at the latest (on PostgreSQL the rows go in
// batches; on SQLite each row at its execution), that call's text names the
// row and gives the database's reason, and nothing of the transaction is
// kept.  The refused row lies in the second chunk of a batch (PostgreSQL's
// chunks hold 16,384 rows): with 30,000 rows the call after them sends it,
// with 50,000 a later execution reads its refusal.
TEST_F(Backend, RefusedRowInABatchFailsTheCallThatSendsItAndKeepsNothing) {
  make_schema("tl_refuse");
  ASSERT_EQ(exec("create table refused (no integer, code char (10) not null)"), 0) << last_error();
  ASSERT_EQ(exec("create unique index ndx_refused on refused (no)"), 0) << last_error();
  ASSERT_EQ(exec("insert into refused values (-7, 'kept')"), 0) << last_error();
  enum Flusher { commit, query, clear, autocommit_on, rollback };
  struct Kind {
    const char* what;
    int no;
    const char* code;
    std::vector<std::string> named;  // in the text of the failing call
  };
  const int at = 20000;
  const Kind kinds[] = {
#ifdef HVQDL6_TEST_POSTGRESQL
      {"unique",
       -7,
       "dup",
       {"duplicate key value violates unique constraint", "row 20001 of the batch", "first value is \"-7\""}},
      {"not null",
       at,
       nullptr,
       {"null value in column", "row 20001 of the batch", "first value is \"20000\""}},
#else
      {"unique", -7, "dup", {"UNIQUE constraint failed"}},
      {"not null", at, nullptr, {"NOT NULL constraint failed"}},
#endif
      {"too long", at, "much-too-long", {"much-too-long", "longer than the 10 characters"}},
  };
  for (const Kind& kind : kinds) {
    const std::pair<int, Flusher> runs[] = {{30000, commit},        {30000, query},    {30000, clear},
                                            {30000, autocommit_on}, {30000, rollback}, {50000, commit}};
    for (const auto& [count, flusher] : runs) {
      SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(count) + " rows, flushed by call " +
                   std::to_string(flusher));
      ASSERT_EQ(exec("set transaction autocommit off"), 0);
      Inserter ins;
      ASSERT_NO_FATAL_FAILURE(ins.prepare("insert into refused (no, code) values (?, ?)"));
      int failed_at = -1, rc = 0;
      for (int i = 0; i < count && rc == 0; ++i) {
        rc = i == at ? ins.row(kind.no, kind.code) : ins.row(i, "c");
        if (rc) failed_at = i;
      }
      std::string text = last_error();
      if (rc == 0) {
        switch (flusher) {
          case commit:
            rc = exec("commit");
            break;
          case query: {
            short id = -1;
            rc = QDLXint_prepare(&id, "select count(*) from refused", 1, 0);
            if (rc == 0) rc = QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0);
            text = last_error();
            if (id >= 0) QDLXint_clear(&id, nullptr, 7);
            break;
          }
          case clear:
            rc = QDLXint_clear(&ins.id, nullptr, 7);
            break;
          case autocommit_on:
            rc = exec("set transaction autocommit on");
            break;
          case rollback:
            rc = exec("rollback");
            break;
        }
        if (flusher != query) text = last_error();
        if (flusher == rollback) {
          EXPECT_EQ(rc, 0) << "a rollback gives the held rows up quietly: " << text;
        } else {
          EXPECT_NE(rc, 0) << "the call that sends the batch fails";
        }
      } else {
        EXPECT_GE(failed_at, at) << "a row fails no earlier than where it is refused";
      }
      if (flusher != rollback || failed_at >= 0) {
        for (const std::string& part : kind.named) EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_NE(text.find("insert into refused"), std::string::npos) << text;
      }
      // Whatever was said before, a commit never reports a failed
      // transaction as done.
      const int committed = exec("commit");
      if (flusher != commit && flusher != autocommit_on && flusher != rollback) {
        EXPECT_EQ(committed, QDL_E_DATABASE) << last_error();
      }
      ASSERT_EQ(exec("set transaction autocommit on"), 0) << last_error();
      EXPECT_EQ(rows("select no, code from refused"),
                (std::vector<std::vector<std::string>>{{"-7", "kept"}}));
    }
  }
  // The client goes on: a good batch after them all is kept.
  ASSERT_EQ(exec("set transaction autocommit off"), 0);
  Inserter ins;
  ASSERT_NO_FATAL_FAILURE(ins.prepare("insert into refused values (?, ?)"));
  ASSERT_EQ(ins.rows(0, 10), 0) << last_error();
  ASSERT_EQ(exec("commit"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from refused"), "11");
}

// The connection serves other statements in the middle of a batch: each sees
// the rows executed before it, whether the batch is sent by a query, by the
// insert of another table or by a table lock; a rollback gives up the rows
// never sent.
TEST_F(Backend, StatementsBetweenInsertsSeeTheRowsBeforeThem) {
  make_schema("tl_between");
  ASSERT_EQ(exec("create table one (no integer, code char (10))"), 0) << last_error();
  ASSERT_EQ(exec("create table two (no integer, code char (10))"), 0) << last_error();
  ASSERT_EQ(exec("set transaction autocommit off"), 0);
  Inserter a, b;
  ASSERT_NO_FATAL_FAILURE(a.prepare("insert into one values (?, ?)"));
  ASSERT_NO_FATAL_FAILURE(b.prepare("insert into tl_between.two (code, no) values (?, ?)"));
  b.in.vars[0].type = QDL_TYPE_CHAR;  // (code, no): the entries' types follow the columns
  b.in.vars[1].type = QDL_TYPE_INTEGER;
  ASSERT_EQ(a.rows(0, 5000), 0) << last_error();
  EXPECT_EQ(single("select count(*) from one"), "5000");
  ASSERT_EQ(a.rows(5000, 7), 0) << last_error();
  short query = -1;
  ASSERT_EQ(QDLXint_prepare(&query, "select max(no) from one", 1, 0), 0) << last_error();
  Descriptor out;
  ASSERT_EQ(out.describe(query, 1), 0);
  ASSERT_EQ(QDLXint_execute(&query, nullptr, nullptr, 7, 1, 0), 0) << last_error();
  ASSERT_EQ(a.rows(5007, 3), 0) << last_error();
  ASSERT_EQ(QDLXint_fetch(query, nullptr, &out.da, 0, 7), 0) << last_error();
  EXPECT_EQ(out.text(0), "5006") << "a query sees what was there when it ran";
  QDLXint_clear(&query, nullptr, 7);
  for (int no = 0; no < 3; ++no) {  // the two inserts take turns
    b.in.set_text(0, "b");
    b.in.set_number(1, 100 + no);
    ASSERT_EQ(QDLXint_execute(&b.id, nullptr, &b.in.da, 7, 1, 0), 0) << last_error();
    ASSERT_EQ(a.row(9000 + no, "a"), 0) << last_error();
  }
  ASSERT_EQ(exec("lock tables one in exclusive mode"), 0) << last_error();
  EXPECT_EQ(rows("select count(*), max(no) from one"),
            (std::vector<std::vector<std::string>>{{"5013", "9002"}}));
  EXPECT_EQ(rows("select no, code from two order by no"),
            (std::vector<std::vector<std::string>>{{"100", "b"}, {"101", "b"}, {"102", "b"}}));
  ASSERT_EQ(exec("commit"), 0) << last_error();
  ASSERT_EQ(a.rows(20000, 300), 0) << last_error();
  ASSERT_EQ(exec("rollback"), 0) << last_error();
  ASSERT_EQ(exec("set transaction autocommit on"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from one"), "5013");
  // Outside a transaction every row is stored at its execution.
  ASSERT_EQ(a.row(30000, "auto"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from one where no = 30000"), "1");
}

#ifndef HVQDL6_TEST_POSTGRESQL
// On SQLite a transaction holds the write lock of a schema from its first
// statement there on, a query too.  A statement prepared once takes the lock
// again in every later transaction that runs it, and runs afresh there even
// when its last run was left in the middle of its rows.
TEST_F(Backend, PreparedQueryTakesTheSchemaLockInEveryTransaction) {
  make_schema("tl_again");
  ASSERT_EQ(exec("create table rows (worker integer, seq integer)"), 0) << last_error();
  setenv("QDL_BUSY_TIMEOUT_MS", "50", 1);  // the workers give up quickly
  auto worker_inserts = [] {
    Worker w;
    return w.start({"inserts", "tl_again", "1", "1", "9"}) ? w.wait() : -1;
  };
  short id = -1;
  ASSERT_EQ(QDLXint_prepare(&id, "select count(*) from rows", 1, 0), 0) << last_error();
  Descriptor d;
  ASSERT_EQ(d.describe(id, 1), 0) << last_error();
  ASSERT_EQ(exec("set transaction autocommit off"), 0);
  for (int transaction = 0; transaction < 3; ++transaction) {
    ASSERT_EQ(QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0), 0) << last_error();
    ASSERT_EQ(QDLXint_fetch(id, nullptr, &d.da, 0, 7), 0) << last_error();  // the rest is never fetched
    EXPECT_EQ(d.text(0), std::to_string(transaction)) << "the query ran afresh";
    EXPECT_EQ(worker_inserts(), 1) << "transaction " << transaction << " holds the write lock";
    ASSERT_EQ(exec(transaction == 1 ? "rollback" : "commit"), 0) << last_error();
    EXPECT_EQ(worker_inserts(), 0) << "the lock ends with the transaction";
  }
  ASSERT_EQ(exec("set transaction autocommit on"), 0);
  EXPECT_EQ(QDLXint_clear(&id, nullptr, 7), 0);
}
#endif

TEST_F(Backend, TwoProcessesInTransactionsLoseNoRow) {
  make_schema("tl_race");
  ASSERT_EQ(exec("create table counter (n integer)"), 0) << last_error();
  ASSERT_EQ(exec("insert into counter values (0)"), 0) << last_error();
  ASSERT_EQ(exec("create table counted (n integer)"), 0) << last_error();
  ASSERT_EQ(exec("create table rows (worker integer, seq integer)"), 0) << last_error();
  QDLXterminate();
  const int rounds = 25, per_round = 4;
  {
    Worker a, b, c, d;
    ASSERT_TRUE(a.start({"counter", "tl_race", std::to_string(rounds)}));
    ASSERT_TRUE(b.start({"counter", "tl_race", std::to_string(rounds)}));
    ASSERT_TRUE(c.start({"inserts", "tl_race", std::to_string(rounds), std::to_string(per_round), "1"}));
    ASSERT_TRUE(d.start({"inserts", "tl_race", std::to_string(rounds), std::to_string(per_round), "2"}));
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(d.wait(), 0);
  }
  ASSERT_EQ(exec("default schema tl_race"), 0);
  // Every increment came from a fresh read under the lock: no number twice.
  EXPECT_EQ(single("select n from counter"), std::to_string(2 * rounds));
  EXPECT_EQ(rows("select count(*), count(distinct n), min(n), max(n) from counted"),
            (std::vector<std::vector<std::string>>{
                {std::to_string(2 * rounds), std::to_string(2 * rounds), "1", std::to_string(2 * rounds)}}));
  for (const char* worker : {"1", "2"})
    EXPECT_EQ(single(std::string("select count(distinct seq) from rows where worker = ") + worker),
              std::to_string(rounds * per_round));
}

// Two processes, each executing one prepared insert many times in a few
// transactions, at once: every row of both arrives once.
TEST_F(Backend, TwoProcessesInsertingInBatchesLoseNoRow) {
  make_schema("tl_batches");
  ASSERT_EQ(exec("create table rows (worker integer, seq integer)"), 0) << last_error();
  ASSERT_EQ(exec("create unique index ndx_rows on rows (worker, seq)"), 0) << last_error();
  QDLXterminate();
  const int count = 30000;
  {
    Worker a, b;
    ASSERT_TRUE(a.start({"batch", "tl_batches", std::to_string(count), "1"}));
    ASSERT_TRUE(b.start({"batch", "tl_batches", std::to_string(count), "2"}));
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
  }
  ASSERT_EQ(exec("default schema tl_batches"), 0);
  EXPECT_EQ(rows("select worker, count(*), count(distinct seq), min(seq), max(seq) from rows group by worker"
                 " order by worker"),
            (std::vector<std::vector<std::string>>{
                {"1", std::to_string(count), std::to_string(count), "0", std::to_string(count - 1)},
                {"2", std::to_string(count), std::to_string(count), "0", std::to_string(count - 1)}}));
}

// Processes creating one schema at once: exactly one creates it, the others
// fail with "exists already", and nothing of the winner's is lost.  (Before,
// a loser's failure path removed the winner's file, WAL and all.)
TEST_F(Backend, RacingCreatorsOfOneSchemaLeaveTheWinnersWorkWhole) {
  const int workers = 6, rows_each = 20;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string schema = "tl_rc" + std::to_string(round);
    std::vector<Worker> racers(workers);
    for (int w = 0; w < workers; ++w)
      ASSERT_TRUE(racers[w].start({"create", schema, std::to_string(w), std::to_string(rows_each)}));
    for (Worker& r : racers) ASSERT_EQ(r.line(), "ready");
    for (Worker& r : racers) r.say("go\n");  // all at once
    int won = 0;
    for (int w = 0; w < workers; ++w) {
      const std::string said = racers[w].line();
      if (said == "won") {
        ++won;
      } else {
        EXPECT_NE(said.find("exists already"), std::string::npos) << said;
      }
      EXPECT_EQ(racers[w].wait(), 0) << "worker " << w;
    }
    EXPECT_EQ(won, 1);
    ASSERT_EQ(exec("default schema " + schema), 0) << last_error();
    for (int w = 0; w < workers; ++w)
      EXPECT_EQ(single("select count(*) from w" + std::to_string(w)), std::to_string(rows_each))
          << "worker " << w;
    QDLXterminate();
  }
#ifndef HVQDL6_TEST_POSTGRESQL
  // No build file of a creator is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(folder_ + "/db"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
#endif
}

#ifndef HVQDL6_TEST_POSTGRESQL
// A creator whose first look at the schema's name finds it free, and another
// process takes the name just after that look (the race of the case above,
// made certain): a schema of a racing creator gets "exists already" and is
// kept whole, anything else "is not a schema of this product" and is left as
// it was.  Before, a schema put in place between the look that follows links
// and the one that does not read as a link that leads nowhere.
TEST_F(Backend, ANameTakenJustAfterACreatorsFirstLookIsRefusedForWhatTookIt) {
  const std::string db = folder_ + "/db/";
  std::string foreign_bytes;
  auto bytes = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    for (int c; f && (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    if (f) std::fclose(f);
    return out;
  };
  struct Case {
    const char* schema;
    std::function<void(const std::string& path)> put;
    int status;
    const char* said;
  };
  const Case table[] = {
      {"tl_won",
       [](const std::string&) {
         Worker winner;
         ASSERT_TRUE(winner.start({"create", "tl_won", "9", "2"}));
         ASSERT_EQ(winner.line(), "ready");
         winner.say("go\n");
         EXPECT_EQ(winner.line(), "won");
         EXPECT_EQ(winner.wait(), 0);
       },
       QDL_E_DATABASE, "Cannot create schema tl_won: it exists already."},
      {"tl_cust",
       [&](const std::string& path) {
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(other, "create table customers (name text)", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(other);
         foreign_bytes = bytes(path);
       },
       QDL_E_FOREIGN_SCHEMA, "tl_cust.db is not a schema of this product"},
      {"tl_gone",
       [&](const std::string& path) {
         ASSERT_EQ(symlink((folder_ + "/nowhere/tl_gone.db").c_str(), path.c_str()), 0);
       },
       QDL_E_FOREIGN_SCHEMA, "tl_gone.db is not a schema of this product"},
  };
  int count = 0;
  ASSERT_EQ(QDLXget_schema_names(nullptr, &count), 0) << last_error();  // connected, the folder made
  for (const Case& c : table) {
    SCOPED_TRACE(c.schema);
    const std::string path = db + c.schema + ".db";
    after_first_look = {path, [&] { c.put(path); }};
    EXPECT_EQ(exec(std::string("create schema ") + c.schema), c.status) << last_error();
    EXPECT_NE(last_error().find(c.said), std::string::npos) << last_error();
    EXPECT_TRUE(after_first_look.looked) << "the creator never looked at " << path;
    after_first_look = {};
  }
  ASSERT_EQ(exec("default schema tl_won"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from w9"), "2") << "the winner's schema is whole";
  EXPECT_EQ(bytes(db + "tl_cust.db"), foreign_bytes) << "the foreign file is as it was";
  QDLXterminate();
  for (const auto& e : std::filesystem::directory_iterator(db))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a build left behind: " << e.path();
}
#endif

// A value beyond the range of a real is a conversion error on both backends
// (SQLite stored 1e300 and gave back inf).
TEST_F(Backend, RealColumnsTakeOnlyValuesInTheirRange) {
  make_schema("tl_real");
  struct Case {
    double value;
    int status;
  };
  // A float's edges: values that round to its largest or to a subnormal fit
  // (3.4028235e38 is how PostgreSQL writes the largest); one that rounds to
  // infinity or to a zero it is not does not (PostgreSQL refuses both).
  const Case table[] = {{1e300, QDL_E_CONVERSION},
                        {-4e38, QDL_E_CONVERSION},
                        {3.4e38, 0},
                        {-1.5, 0},
                        {1e-30, 0},
                        {std::numeric_limits<float>::max(), 0},
                        {3.4028235e38, 0},
                        {-3.4028235e38, 0},
                        {3.4028236e38, QDL_E_CONVERSION},
                        {1e-45, 0},
                        {-0.0, 0},
                        {1e-46, QDL_E_CONVERSION},
                        {-1e-50, QDL_E_CONVERSION}};
  short id = -1;
  ASSERT_EQ(QDLXint_prepare(&id, "insert into items (no, ratio) values (?, ?)", 1, 0), 0) << last_error();
  Descriptor in;
  ASSERT_EQ(in.describe(id, 0), 0);
  in.vars[1].type = QDL_TYPE_DOUBLE;  // the program's value is a double
  in.vars[1].length = 8;
  int stored = 0;
  for (const Case& c : table) {
    in.set_number(0, 1);
    in.set_number(1, c.value);
    EXPECT_EQ(QDLXint_execute(&id, nullptr, &in.da, 7, 1, 0), c.status) << c.value << ": " << last_error();
    if (c.status) {
      EXPECT_NE(last_error().find("ratio"), std::string::npos) << last_error();
    } else {
      ++stored;
    }
  }
  QDLXint_clear(&id, nullptr, 7);
  for (const char* literal :
       {"insert into items (no, ratio) values (2, 1e300)", "update items set ratio = -1e39"}) {
    EXPECT_EQ(exec(literal), QDL_E_CONVERSION) << literal << ": " << last_error();
    EXPECT_NE(last_error().find("1e+"), std::string::npos) << last_error();
  }
  EXPECT_EQ(single("select count(*) from items"), std::to_string(stored));
  EXPECT_EQ(single("select count(*) from items where ratio > 1e38 or ratio < -1e38"), "4");
  // What was stored comes back into a real entry, the largest included.
  EXPECT_EQ(rows("select ratio from items").size(), static_cast<std::size_t>(stored));
  for (const char* literal : {"insert into items (no, ratio) values (4, 3.4028235e38)",
                              "insert into items (no, ratio) values (4, 1e-45)"})
    EXPECT_EQ(exec(literal), 0) << literal << ": " << last_error();
  EXPECT_EQ(exec("insert into items (no, ratio) values (5, 1e-50)"), QDL_E_CONVERSION) << last_error();
  // A double too large for a real entry does not come back as inf either.
  ASSERT_EQ(exec("insert into items (no, weight) values (3, 1e300)"), 0) << last_error();
  ASSERT_EQ(QDLXint_prepare(&id, "select weight from items where no = 3", 1, 0), 0) << last_error();
  Descriptor out;
  ASSERT_EQ(out.describe(id, 1), 0);
  out.vars[0].type = QDL_TYPE_REAL;
  out.vars[0].length = 4;
  ASSERT_EQ(QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0), 0) << last_error();
  EXPECT_EQ(QDLXint_fetch(id, nullptr, &out.da, 0, 7), QDL_E_CONVERSION) << last_error();
  QDLXint_clear(&id, nullptr, 7);
}

// Texts that hid a second statement or a part of one behind a comment that
// the server ends at a carriage return: the client sees all of it, refuses
// what is not one statement of its dialect, and nothing else runs.
TEST_F(Backend, CommentsHideNothingFromTheClient) {
  make_schema("tl_h");
  ASSERT_EQ(exec("create table victim (n integer)"), 0) << last_error();
  ASSERT_EQ(exec("insert into items (no, code) values (1, 'one')"), 0) << last_error();
  const char* hostile[] = {
      "create index i1 on items (no --\r); drop table tl_h.victim; create index i2 on tl_h.items (no \n, "
      "code)",
      "grant select on items to public --\r; drop table tl_h.victim --\n",
  };
  for (const char* text : hostile) {
    exec(text);
    EXPECT_EQ(single("select count(*) from qdl5tables where table_name = 'victim'"), "1") << text;
    EXPECT_EQ(single("select count(*) from items"), "1") << text;
  }
  EXPECT_NE(exec(hostile[0]), 0);
  EXPECT_NE(exec(hostile[1]), 0);
  // A union that a comment hid reads from the schema, never the catalogue.
  for (const char* text :
       {"select code from items where no = 1 --\r union select usename from pg_user --\n",
        "select code from items where no = 1 --\r union select usename from pg_catalog.pg_user"
        " --\n where 1 = 1"}) {
    short id = -1;
    EXPECT_NE(QDLXint_prepare(&id, text, 1, 0), 0) << text;
    EXPECT_NE(last_error().find("pg_"), std::string::npos) << last_error();
  }
}

// A failed default-schema switch leaves no default schema: a statement that
// follows fails on its own, it does not run in the schema of before.
TEST_F(Backend, FailedSchemaSwitchLeavesNoSchemaInForce) {
  make_schema("tl_before");
  ASSERT_EQ(exec("insert into items (no) values (1)"), 0) << last_error();
  EXPECT_EQ(exec("default schema tl_missing"), QDL_E_NO_SCHEMA);
  short id = -1;
  EXPECT_EQ(QDLXint_prepare(&id, "select no from items", 1, 0), QDL_E_NO_SCHEMA);
  EXPECT_NE(last_error().find("no default schema"), std::string::npos) << last_error();
  EXPECT_EQ(exec("insert into items (no) values (2)"), QDL_E_NO_SCHEMA);
  ASSERT_EQ(exec("default schema tl_before"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from items"), "1");
#ifndef HVQDL6_TEST_POSTGRESQL
  // SQLite attaches ten files at most: with statements holding ten schemas
  // open, a switch to another one fails cleanly, and leaves none either.
  std::vector<short> held;
  for (int i = 0; i < 10; ++i) {
    const std::string schema = "tl_h" + std::to_string(i);
    make_schema(schema);
    short h = -1;
    ASSERT_EQ(QDLXint_prepare(&h, ("select no from " + schema + ".items").c_str(), 1, 0), 0) << last_error();
    held.push_back(h);
  }
  EXPECT_EQ(exec("default schema tl_before"), QDL_E_DATABASE);
  EXPECT_NE(last_error().find("too many schemas"), std::string::npos) << last_error();
  EXPECT_EQ(QDLXint_prepare(&id, "select no from items", 1, 0), QDL_E_NO_SCHEMA);
  for (short& h : held) QDLXint_clear(&h, nullptr, 7);
  ASSERT_EQ(exec("default schema tl_before"), 0) << last_error();
  EXPECT_EQ(single("select count(*) from items"), "1");
#endif
}

// Result columns of aggregates are named by their function on both
// backends (PostgreSQL's naming; SQLite named them by their text).
TEST_F(Backend, AggregateColumnsAreNamedByTheirFunction) {
  make_schema("tl_agg");
  short id = -1;
  ASSERT_EQ(
      QDLXint_prepare(&id,
                      "select count(*), max(no), min(code), sum(small), avg(weight), count(code) as n, no"
                      " from items group by no",
                      1, 0),
      0)
      << last_error();
  Descriptor out;
  ASSERT_EQ(out.describe(id, 1), 0);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < out.vars.size(); ++i) names.push_back(out.name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"count", "max", "min", "sum", "avg", "n", "no"}));
  QDLXint_clear(&id, nullptr, 7);
}

#ifdef HVQDL6_TEST_POSTGRESQL
// Runs statements on the test database outside the client, as its owner.
void admin(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}

// With standard_conforming_strings off a backslash before a doubled quote
// ended the literal: `nobody\' or 1=1 --` read every row.  The client pins
// the setting on whatever the role, the database or PGOPTIONS say.
TEST_F(Backend, LiteralsHoldWhateverTheServerSaysOfBackslashes) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_scs");
  ASSERT_EQ(exec("insert into items (no, code) values (1, 'alice')"), 0) << last_error();
  ASSERT_EQ(exec("insert into items (no, code) values (2, 'bob')"), 0) << last_error();
  QDLXterminate();
  admin(conninfo,
        "do $$ begin execute format('alter role %I in database %I set standard_conforming_strings = off',"
        " current_user, current_database()); end $$");
  struct Case {
    const char* pgoptions;
  };
  for (const Case& c : {Case{nullptr}, Case{"-c standard_conforming_strings=off"}}) {
    SCOPED_TRACE(c.pgoptions ? c.pgoptions : "role setting");
    if (c.pgoptions) setenv("PGOPTIONS", c.pgoptions, 1);
    ASSERT_EQ(exec("default schema tl_scs"), 0) << last_error();
    // What SQLBLD_literal makes of the value: its quote doubled.
    EXPECT_EQ(single("select count(*) from items where code = 'nobody\\'' or 1=1 --'"), "0");
    EXPECT_EQ(single("select count(*) from items where code like 'a\\%'"), "0")
        << "a backslash is a character";
    ASSERT_EQ(exec("insert into items (no, code) values (3, 'c:\\tmp')"), 0) << last_error();
    EXPECT_EQ(single("select code from items where no = 3"), "c:\\tmp");
    ASSERT_EQ(exec("delete from items where no = 3"), 0) << last_error();
    QDLXterminate();
    unsetenv("PGOPTIONS");
  }
  admin(conninfo,
        "do $$ begin execute format('alter role %I in database %I reset standard_conforming_strings',"
        " current_user, current_database()); end $$");
  // A statement of the session may turn it off again (set_config in a
  // select, for the session or the transaction): the literals after it
  // still mean what they say.
  struct Switch {
    const char* off;
    bool in_transaction;
  };
  for (const Switch& c : {Switch{"select set_config('standard_conforming_strings', 'off', false)", false},
                          Switch{"select set_config('standard_conforming_strings', 'off', true)", true},
                          Switch{"select set_config('standard_conforming_strings', 'off', false)", true}}) {
    SCOPED_TRACE(c.off);
    ASSERT_EQ(exec("default schema tl_scs"), 0) << last_error();
    if (c.in_transaction) {
      ASSERT_EQ(exec("set transaction autocommit off"), 0) << last_error();
    }
    EXPECT_EQ(single(c.off), "off");
    EXPECT_EQ(single("select count(*) from items where code = 'nobody\\'' or 1=1 --'"), "0");
    ASSERT_EQ(exec("insert into items (no, code) values (3, 'c:\\tmp')"), 0) << last_error();
    EXPECT_EQ(single("select code from items where no = 3"), "c:\\tmp");
    ASSERT_EQ(exec("delete from items where no = 3"), 0) << last_error();
    if (c.in_transaction) {
      ASSERT_EQ(exec("rollback"), 0) << last_error();
    }
    EXPECT_EQ(single("select count(*) from items where code = 'nobody\\'' or 1=1 --'"), "0");
    QDLXterminate();
  }
}

// With extra_float_digits below zero (for the role, or in PGOPTIONS) the
// server wrote numbers with fewer digits: a real 3.14159 came back as 3 and
// a double lost its last digits.  The client pins the setting.
TEST_F(Backend, NumbersComeBackWholeWhateverTheServerSaysOfDigits) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_digits");
  ASSERT_EQ(exec("insert into items (no, ratio, weight) values (1, 3.14159, 0.30000000000000004)"), 0)
      << last_error();
  QDLXterminate();
  admin(conninfo,
        "do $$ begin execute format('alter role %I in database %I set extra_float_digits = -15',"
        " current_user, current_database()); end $$");
  for (const char* pgoptions : {static_cast<const char*>(nullptr), "-c extra_float_digits=-15"}) {
    SCOPED_TRACE(pgoptions ? pgoptions : "role setting");
    if (pgoptions) setenv("PGOPTIONS", pgoptions, 1);
    ASSERT_EQ(exec("default schema tl_digits"), 0) << last_error();
    short id = -1;
    ASSERT_EQ(QDLXint_prepare(&id, "select ratio, weight from items where no = 1", 1, 0), 0) << last_error();
    Descriptor out;
    ASSERT_EQ(out.describe(id, 1), 0);
    ASSERT_EQ(QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0), 0) << last_error();
    ASSERT_EQ(QDLXint_fetch(id, nullptr, &out.da, 0, 7), 0) << last_error();
    float ratio;
    double weight;
    std::memcpy(&ratio, out.data[0].data(), sizeof ratio);
    std::memcpy(&weight, out.data[1].data(), sizeof weight);
    EXPECT_EQ(ratio, 3.14159f);
    EXPECT_EQ(weight, 0.30000000000000004);
    QDLXint_clear(&id, nullptr, 7);
    QDLXterminate();
    unsetenv("PGOPTIONS");
  }
  admin(conninfo,
        "do $$ begin execute format('alter role %I in database %I reset extra_float_digits',"
        " current_user, current_database()); end $$");
}

// A row refused by a check constraint anywhere in a batch (its first row, the
// last of a chunk, the first of the next, its last row) is named by its place
// and its first value, also when a value of the refused line itself reads like
// the server's context ("COPY checked, line 2").
TEST_F(Backend, RefusedRowIsNamedWhereverItLiesInTheBatch) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_where");
  ASSERT_EQ(exec("create table checked (no integer, code char (40))"), 0) << last_error();
  const int count = 40000;
  for (int refused : {0, 16383, 16384, 20000, count - 1}) {
    SCOPED_TRACE("refused row " + std::to_string(refused + 1));
    admin(conninfo,
          "alter table tl_where.checked drop constraint if exists c_no; alter table tl_where.checked"
          " add constraint c_no check (no <> " +
              std::to_string(refused) + ")");
    ASSERT_EQ(exec("set transaction autocommit off"), 0);
    Inserter ins;
    ASSERT_NO_FATAL_FAILURE(ins.prepare("insert into checked values (?, ?)"));
    int rc = 0;
    for (int i = 0; i < count && rc == 0; ++i) rc = ins.row(i, i == refused ? "COPY checked, line 2" : "c");
    if (rc == 0) rc = exec("commit");
    const std::string text = last_error();
    EXPECT_NE(rc, 0);
    EXPECT_NE(text.find("row " + std::to_string(refused + 1) + " of the batch; its first value is \"" +
                        std::to_string(refused) + "\""),
              std::string::npos)
        << text;
    exec("rollback");
    ASSERT_EQ(exec("set transaction autocommit on"), 0) << last_error();
    EXPECT_EQ(single("select count(*) from checked"), "0");
  }
}

// The server's statement_timeout and idle_in_transaction_session_timeout
// limit each statement of the program and each pause between them; rows made
// slowly (the program busy between them) meet them in a batch as they did
// row by row: a long pause between two groups of rows, and many short ones
// (each within the limit, all together beyond it).  The statements between
// batches keep the settings.
TEST_F(Backend, SlowBatchOutlivesNoServerTimeout) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_slow");
  struct Slow {
    const char* setting;
    int groups, rows_each, pause_ms;
  };
  int no = 0;
  for (const Slow& slow :
       {Slow{"statement_timeout", 2, 10000, 600}, Slow{"idle_in_transaction_session_timeout", 20, 1, 50}}) {
    SCOPED_TRACE(slow.setting);
    admin(conninfo, std::string("do $$ begin execute format('alter database %I set ") + slow.setting +
                        " = 300', current_database()); end $$");
    QDLXterminate();
    ASSERT_EQ(exec("default schema tl_slow"), 0) << last_error();
    ASSERT_EQ(exec("set transaction autocommit off"), 0);
    Inserter ins;
    ASSERT_NO_FATAL_FAILURE(ins.prepare("insert into items (no, code) values (?, ?)"));
    const std::string setting =
        std::string("select current_setting('") + slow.setting + "') from items where no = 0";
    for (int group = 0; group < slow.groups; ++group) {
      ASSERT_EQ(ins.rows(no, slow.rows_each), 0) << last_error();
      no += slow.rows_each;
      usleep(slow.pause_ms * 1000);
      if (group == 0) {
        EXPECT_EQ(single(setting), "300ms") << "a statement between batches";
      }
    }
    EXPECT_EQ(exec("commit"), 0) << last_error();
    ASSERT_EQ(exec("set transaction autocommit on"), 0) << last_error();
    EXPECT_EQ(single("select count(*) from items"), std::to_string(no));
    EXPECT_EQ(single(setting), "300ms");
  }
}

// The connection lost in the middle of a batch (its backend ended by the
// server): the commit reports the failure and nothing is kept.

// An insert into a view that takes inserts, or into a partitioned table,
// stores its rows inside a transaction as it does outside one.  (COPY, which
// carries the rows of a table, refuses a view: the commit failed with
// "cannot copy to view".)
TEST_F(Backend, InsertsIntoAViewOrAPartitionedTableStoreEveryRow) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_view");
  admin(
      conninfo,
      "create view tl_view.shown as select no, code from tl_view.items;"
      " create table tl_view.parted (no integer, code char (10)) partition by range (no);"
      " create table tl_view.parted_low partition of tl_view.parted for values from (minvalue) to (10000);"
      " create table tl_view.parted_high partition of tl_view.parted for values from (10000) to (maxvalue)");
  for (const char* target : {"shown (no, code)", "parted"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(exec("set transaction autocommit off"), 0);
    {
      Inserter ins;
      ASSERT_NO_FATAL_FAILURE(ins.prepare(std::string("insert into ") + target + " values (?, ?)"));
      ASSERT_EQ(ins.rows(0, 20000), 0) << last_error();
      EXPECT_EQ(exec("commit"), 0) << last_error();
    }
    ASSERT_EQ(exec("set transaction autocommit on"), 0) << last_error();
  }
  EXPECT_EQ(rows("select count(*), min(no), max(no) from items"),
            (std::vector<std::vector<std::string>>{{"20000", "0", "19999"}}));
  EXPECT_EQ(rows("select count(*), min(no), max(no) from parted"),
            (std::vector<std::vector<std::string>>{{"20000", "0", "19999"}}));
}

TEST_F(Backend, ConnectionLostInABatchFailsItsCommit) {
  const std::string conninfo = setting_.substr(std::strlen("postgresql:"));
  make_schema("tl_lost");
  for (int before : {10, 5000, 16384, 16390, 40000}) {
    SCOPED_TRACE(std::to_string(before) + " rows before the loss");
    ASSERT_EQ(exec("default schema tl_lost"), 0) << last_error();
    ASSERT_EQ(exec("set transaction autocommit off"), 0);
    int rc = 0;
    {
      Inserter ins;
      ASSERT_NO_FATAL_FAILURE(ins.prepare("insert into items (no, code) values (?, ?)"));
      ASSERT_EQ(ins.rows(0, before), 0) << last_error();
      admin(conninfo,
            "do $$ begin perform pg_terminate_backend(pid) from pg_stat_activity where datname ="
            " current_database() and pid <> pg_backend_pid(); end $$");
      usleep(100 * 1000);
      rc = ins.rows(before, 100);
      if (rc == 0) rc = exec("commit");
      EXPECT_NE(rc, 0) << "commit after the loss";
      EXPECT_NE(last_error().find("connection"), std::string::npos) << last_error();
    }
    QDLXterminate();
    ASSERT_EQ(exec("default schema tl_lost"), 0) << last_error();
    EXPECT_EQ(single("select count(*) from items"), "0");
  }
}
#endif

// A schema name taken by something the client did not make (a foreign
// database file or schema, an empty file, a folder, a FIFO) is refused by
// name, left as it was, and listed as no schema.  Before, it counted as an
// empty schema: tables went into the foreign file, and looking at it switched
// its journal mode.
TEST_F(Backend, ForeignSchemasAreRefusedByNameAndLeftAsTheyAre) {
  make_schema("tl_ours");
  QDLXterminate();
  std::vector<std::string> foreign = {"tl_cust"};
#ifdef HVQDL6_TEST_POSTGRESQL
  admin(setting_.substr(std::strlen("postgresql:")),
        "create schema tl_cust; create table tl_cust.customers (name text); insert into tl_cust.customers "
        "values ('x')");
  const char* refusal = " is not a schema of this product";
#else
  const std::string db = folder_ + "/db/";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((db + "tl_cust.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "create table customers (name text); insert into customers values ('x')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  std::FILE* empty = std::fopen((db + "tl_empty.db").c_str(), "w");
  ASSERT_NE(empty, nullptr);
  std::fclose(empty);
  ASSERT_EQ(mkdir((db + "tl_dir.db").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((db + "tl_fifo.db").c_str(), 0600), 0);
  // A link that leads nowhere: "does not exist", and then "exists already"
  // for its creation, before.
  ASSERT_EQ(symlink((folder_ + "/nowhere/tl_gone.db").c_str(), (db + "tl_gone.db").c_str()), 0);
  foreign.insert(foreign.end(), {"tl_empty", "tl_dir", "tl_fifo", "tl_gone"});
  auto bytes = [&](const std::string& name) {
    std::FILE* f = std::fopen((db + name).c_str(), "rb");
    std::string out;
    for (int c; f && (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    if (f) std::fclose(f);
    return out;
  };
  const std::string before = bytes("tl_cust.db");
  ASSERT_EQ(before[18], 1) << "made in rollback-journal mode";
  const char* refusal = ".db is not a schema of this product";
#endif
  for (const std::string& name : foreign) {
    SCOPED_TRACE(name);
    for (const std::string& statement :
         {"default schema " + name, "create schema " + name, "select name from " + name + ".customers"}) {
      EXPECT_EQ(exec(statement), QDL_E_FOREIGN_SCHEMA) << statement << ": " << last_error();
      EXPECT_NE(last_error().find(name + refusal), std::string::npos) << last_error();
    }
  }
  int count = 0;
  ASSERT_EQ(QDLXget_schema_names(nullptr, &count), 0) << last_error();
  EXPECT_EQ(count, 1) << "only tl_ours is a schema";
  QDLXterminate();
#ifndef HVQDL6_TEST_POSTGRESQL
  EXPECT_EQ(bytes("tl_cust.db"), before) << "the foreign file is as it was";
  EXPECT_FALSE(std::filesystem::exists(db + "tl_cust.db-wal"));
  // A build that a killed creator left behind is no schema, and the next
  // creation clears it away.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  for (char* c = host; *c; ++c)
    if (*c == '/' || *c == '.') *c = '_';
  const std::string left = db + ".tl_half.db." + host + "." + std::to_string(gone) + ".1";
  std::filesystem::copy_file(db + "tl_ours.db", left);
  EXPECT_EQ(exec("default schema tl_half"), QDL_E_NO_SCHEMA) << last_error();
  ASSERT_EQ(exec("create schema tl_half"), 0) << last_error();
  EXPECT_FALSE(std::filesystem::exists(left));
  // Also when another creator has won meanwhile: the attempt that finds the
  // schema there clears the dead one's build (they stayed for good).
  for (const char* suffix : {"", "-journal", "-wal"})
    std::filesystem::copy_file(db + "tl_ours.db", left + suffix);
  EXPECT_EQ(exec("create schema tl_half"), QDL_E_DATABASE);
  EXPECT_NE(last_error().find("exists already"), std::string::npos) << last_error();
  for (const char* suffix : {"", "-journal", "-wal"})
    EXPECT_FALSE(std::filesystem::exists(left + suffix)) << suffix;
#endif
}

#ifndef HVQDL6_TEST_POSTGRESQL
// After QDLXterminate a schema's file alone holds all of it, even while
// another process still has it open (its WAL is folded in; closing folds it
// only for the last user).  Before, a copy of the file lost the project.
TEST_F(Backend, TerminateFoldsEachSchemasLogIntoItsFile) {
  make_schema("tl_wal");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(exec("insert into items (no) values (" + std::to_string(i) + ")"), 0);
  Worker reader;
  ASSERT_TRUE(reader.start({"idle", "tl_wal"}));
  ASSERT_EQ(reader.line(), "open");
  ASSERT_EQ(QDLXterminate(), 0);
  const std::string copy = folder_ + "/copy.db";
  std::filesystem::copy_file(folder_ + "/db/tl_wal.db", copy);
  sqlite3* alone = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &alone, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(alone, "select count(*) from items", -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(alone);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 50);
  sqlite3_finalize(st);
  sqlite3_close(alone);
  reader.say("end\n");
  EXPECT_EQ(reader.wait(), 0);
}
#endif

#ifndef HVQDL6_TEST_POSTGRESQL
// A creator killed at each write, sync and rename of its run (strace kills it
// at the N-th call of one kind, for every N up to the run's count): the
// schema is then absent or whole, never a file that a second run could only
// refuse, and a second run creates it or finds it and writes to it.
TEST_F(Backend, CreatorKilledAtAnyWriteLeavesTheSchemaWholeOrAbsent) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  int kills = 0;
  for (const char* call : {"pwrite64", "fdatasync", "fsync", "renameat2"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
      QDLXterminate();
      std::filesystem::remove_all(folder_ + "/db");
      const std::string inject = std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n);
      Worker victim;
      ASSERT_TRUE(
          victim.start({"create", "tl_k", "1", "3"},
                       // (LeakSanitizer cannot run under ptrace: off in the sanitizer build)
                       {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                        "ASAN_OPTIONS=detect_leaks=0", "-e", std::string("trace=") + call, "-e", inject}));
      victim.line();  // "ready", or nothing when it died before
      victim.say("go\n");
      const int status = victim.wait();
      if (status == 0) break;  // the run has fewer such calls: every point was tried
      ASSERT_EQ(status, 128 + SIGKILL);
      ++kills;
      // What the killed run left: nothing, or a whole schema.
      const int state = exec("default schema tl_k");
      ASSERT_TRUE(state == 0 || state == QDL_E_NO_SCHEMA) << last_error();
      if (state == 0) {
        EXPECT_NE(single("select count(*) from qdl5tables"), "(not one value)");
      }
      // A second run finishes the work.
      const int again = exec("create schema tl_k");
      ASSERT_TRUE(again == 0 || last_error().find("exists already") != std::string::npos) << last_error();
      ASSERT_EQ(exec("default schema tl_k"), 0) << last_error();
      ASSERT_EQ(exec("create table after (n integer)"), 0) << last_error();
      ASSERT_EQ(exec("insert into after values (1)"), 0) << last_error();
      EXPECT_EQ(single("select count(*) from after"), "1");
      QDLXterminate();
      for (const auto& e : std::filesystem::directory_iterator(folder_ + "/db"))
        EXPECT_NE(e.path().filename().string()[0], '.') << "a build left behind: " << e.path();
    }
  }
  RecordProperty("kill_points", kills);
  EXPECT_GT(kills, 20);
}
#endif

}  // namespace
