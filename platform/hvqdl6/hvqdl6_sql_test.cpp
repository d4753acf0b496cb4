// Statement translation: what each backend runs, what fails and why, and the
// column each `?` stands for.
#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvqdl6/qdl_sql.h"

#include <gtest/gtest.h>

namespace qdl {
namespace {

std::string render(const std::string& text, QDL_dialect d, const std::string& schema = "tl_s") {
  QDLSQL_statement st;
  std::string err, out;
  if (int rc = QDLSQL_parse(text, st, err)) return "parse " + std::to_string(rc) + ": " + err;
  if (int rc = QDLSQL_render(st, d, schema, out, err)) return "render " + std::to_string(rc) + ": " + err;
  return out;
}

TEST(QdlSqlRender, EachBackendGetsQualifiedFoldedText) {
  struct Case { const char* in; const char* sqlite; const char* postgresql; };
  const Case table[] = {
      {"select * from T where a = ? and b = ?", "select * from \"tl_s\".t where a = ? and b = ?",
       "select * from \"tl_s\".t where a = $1 and b = $2"},
      {"insert into T  values (?, ?)", "insert into \"tl_s\".t values (?, ?)",
       "insert into \"tl_s\".t values ($1, $2)"},
      {"delete from mscatalog;", "delete from \"tl_s\".mscatalog", "delete from \"tl_s\".mscatalog"},
      {"select a.x, b.y from t1 a, Other.t2 b where a.k = b.k",
       "select a.x, b.y from \"tl_s\".t1 a, other.t2 b where a.k = b.k",
       "select a.x, b.y from \"tl_s\".t1 a, other.t2 b where a.k = b.k"},
      {"select x from t where y in (select y from u) and z = 'From v ?'",
       "select x from \"tl_s\".t where y in (select y from \"tl_s\".u) and z = 'From v ?'",
       "select x from \"tl_s\".t where y in (select y from \"tl_s\".u) and z = 'From v ?'"},
      {"update Task_Schema set schema_type = 'T'", "update \"tl_s\".task_schema set schema_type = 'T'",
       "update \"tl_s\".task_schema set schema_type = 'T'"},
      {"select count(*) from qdl5tables t join qdl5columns c on c.table_name = t.table_name",
       "select count(*) from \"tl_s\".qdl5tables t join \"tl_s\".qdl5columns c on c.table_name = "
       "t.table_name",
       "select count(*) from \"tl_s\".qdl5tables t join \"tl_s\".qdl5columns c on c.table_name = "
       "t.table_name"},
      {"create table T (A char (12), b int not null, c smallint, d real, e double)",
       "create table \"tl_s\".t (\"a\" char(12) collate rtrim, \"b\" integer not null, \"c\" smallint, \"d\" "
       "real, "
       "\"e\" double)",
       "create table \"tl_s\".t (\"a\" char(12), \"b\" integer not null, \"c\" smallint, \"d\" real, "
       "\"e\" double precision)"},
      {"alter table mscatalog add tablename char (32)",
       "alter table \"tl_s\".mscatalog add column \"tablename\" char(32) collate rtrim",
       "alter table \"tl_s\".mscatalog add column \"tablename\" char(32)"},
      {"create unique index ndx97_1 on mscatalog (entity_no)",
       "create unique index \"tl_s\".ndx97_1 on mscatalog (entity_no)",
       "create unique index ndx97_1 on \"tl_s\".mscatalog (entity_no)"},
      {"create index ndx5_1 on pipe (a, B desc)", "create index \"tl_s\".ndx5_1 on pipe (a, b desc)",
       "create index ndx5_1 on \"tl_s\".pipe (a, b desc)"},
      {"drop index ndx97_1", "drop index \"tl_s\".ndx97_1", "drop index \"tl_s\".ndx97_1"},
      {"drop table pipe", "drop table \"tl_s\".pipe", "drop table \"tl_s\".pipe"},
      {"lock tables mscatalog in exclusive mode", "lock table \"tl_s\".mscatalog in exclusive mode",
       "lock table \"tl_s\".mscatalog in exclusive mode"},
      {"grant all on tltable_101 to public", "grant all on \"tl_s\".tltable_101 to public",
       "grant all on \"tl_s\".tltable_101 to public"},
      {"select \"Odd\" from \"Quoted\"", "select \"Odd\" from \"tl_s\".\"Quoted\"",
       "select \"Odd\" from \"tl_s\".\"Quoted\""},
  };
  for (const Case& c : table) {
    EXPECT_EQ(render(c.in, QDL_dialect::sqlite), c.sqlite) << c.in;
    EXPECT_EQ(render(c.in, QDL_dialect::postgresql), c.postgresql) << c.in;
  }
  EXPECT_EQ(render("select * from t", QDL_dialect::sqlite, "").rfind("render ", 0), 0u);
  EXPECT_EQ(render("select * from other.t", QDL_dialect::sqlite, ""), "select * from other.t");
}

// The backend gets the checked tokens and nothing else: no comment, no text
// between tokens, no tokens run together that the backend would read as
// another one.  Before, a comment ended only at a line feed and the gaps
// between tokens went to the backend as they stood.
TEST(QdlSqlRender, OnlyTheCheckedTokensReachTheBackend) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case table[] = {
      {"select a /* x; drop table t */ from t -- y", "select a from \"tl_s\".t"},
      {"select a from t where b = 'x' --\r union select usename from pg_user",
       "select a from \"tl_s\".t where b = 'x' union select usename from \"tl_s\".pg_user"},
      {"select a from t where b = 'it''s -- no comment'",
       "select a from \"tl_s\".t where b = 'it''s -- no comment'"},
      {"select a from t where b = E'x'", "select a from \"tl_s\".t where b = e 'x'"},
      {"select a from t where b = U&'x'", "select a from \"tl_s\".t where b = u & 'x'"},
      {"select a from t where b = $$x$$", "select a from \"tl_s\".t where b = $ $ x$$"},
      {"select \"A\"\"b\" from t", "select \"A\"\"b\" from \"tl_s\".t"},
      {"select -1 - -2 from t", "select - 1 - - 2 from \"tl_s\".t"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(render(c.in, QDL_dialect::sqlite), c.out) << c.in;
    EXPECT_EQ(render(c.in, QDL_dialect::postgresql), c.out) << c.in;
  }
  // A comment that the server ends at a carriage return hid a second
  // statement from the client: now the client sees it and refuses.
  const char* hidden =
      "create index i1 on t (a --\r); drop table tl_s.victim; create index i2 on tl_s.t (a \n, b)";
  EXPECT_EQ(render(hidden, QDL_dialect::postgresql).rfind("parse ", 0), 0u)
      << render(hidden, QDL_dialect::postgresql);
}

TEST(QdlSqlParse, StatementsOutsideTheDialectFailWithTheirStatusAndText) {
  struct Case { const char* in; int status; const char* named; };
  const Case table[] = {
      {"", QDL_E_SYNTAX, "empty"},
      {"   ;", QDL_E_SYNTAX, "empty"},
      {"frob the table", QDL_E_SYNTAX, "\"frob\""},
      {"select * from t where a = 'x", QDL_E_SYNTAX, "string literal is not closed"},
      {"select * from \"t", QDL_E_SYNTAX, "quoted name is not closed"},
      {"select /* x from t", QDL_E_SYNTAX, "comment is not closed"},
      {"select * from", QDL_E_SYNTAX, "a table name"},
      {"select (a from t", QDL_E_SYNTAX, "not closed"},
      {"select 1; select 2", QDL_E_SYNTAX, "one statement"},
      {"create table t (a varchar(3))", QDL_E_UNKNOWN_TYPE, "varchar"},
      {"create table t (a)", QDL_E_UNKNOWN_TYPE, "column a has no type"},
      {"create table t (a char (0))", QDL_E_UNKNOWN_TYPE, "between 1 and 1023"},
      {"create table t (a char (2000))", QDL_E_UNKNOWN_TYPE, "between 1 and 1023"},
      {"alter table t add c blob", QDL_E_UNKNOWN_TYPE, "blob"},
      {"default schema 1abc", QDL_E_SYNTAX, "a schema name"},
      {"default schema a_name_of_nineteen_", QDL_E_SYNTAX, "not a valid schema name"},
      {"create schema main", QDL_E_SYNTAX, "not a valid schema name"},
      {"create schema pg_x", QDL_E_SYNTAX, "not a valid schema name"},
      {"default schema", QDL_E_SYNTAX, "a schema name"},
      {"set transaction autocommit maybe", QDL_E_SYNTAX, "\"on\" or \"off\""},
      {"lock tables t in exclusive", QDL_E_SYNTAX, "\"mode\""},
      {"grant on t to public", QDL_E_SYNTAX, "a privilege"},
      {"commit now", QDL_E_SYNTAX, "nothing more"},
  };
  for (const Case& c : table) {
    QDLSQL_statement st;
    std::string err;
    int rc = QDLSQL_parse(c.in, st, err);
    EXPECT_EQ(rc, c.status) << c.in << ": " << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << c.in << ": " << err;
    EXPECT_NE(err.find(std::string("\"") + c.in), std::string::npos) << "names the statement: " << err;
  }
}

TEST(QdlSqlParse, ClientStatementsCarryTheirArguments) {
  struct Case { const char* in; QDLSQL_kind kind; const char* name; bool flag; };
  const Case table[] = {
      {"default schema TL_P1", QDLSQL_kind::default_schema, "tl_p1", false},
      {"create schema tl_x2", QDLSQL_kind::create_schema, "tl_x2", false},
      {"set transaction autocommit off", QDLSQL_kind::autocommit, "", false},
      {"SET TRANSACTION AUTOCOMMIT ON", QDLSQL_kind::autocommit, "", true},
      {"commit work", QDLSQL_kind::commit, "", false},
      {"rollback;", QDLSQL_kind::rollback, "", false},
      {"lock table a, b in share mode", QDLSQL_kind::lock_tables, "", false},
      {"create unique index ndx1 on t (a)", QDLSQL_kind::create_index, "ndx1", true},
  };
  for (const Case& c : table) {
    QDLSQL_statement st;
    std::string err;
    ASSERT_EQ(QDLSQL_parse(c.in, st, err), 0) << c.in << ": " << err;
    EXPECT_EQ(st.kind, c.kind) << c.in;
    EXPECT_EQ(st.name, c.name) << c.in;
    EXPECT_EQ(st.flag, c.flag) << c.in;
  }
}

TEST(QdlSqlParse, EachMarkerKnowsItsColumn) {
  // table index, column name, or column position (-1: by name)
  struct Target { int table; const char* column; int position; };
  struct Case { const char* in; std::vector<Target> targets; };
  const Case table[] = {
      {"insert into t (a, b, c) values (?, 5, ?)", {{0, "a", -1}, {0, "c", -1}}},
      {"insert into t  values (?, ?, ?)", {{0, "", 0}, {0, "", 1}, {0, "", 2}}},
      {"insert into t values (?, ?), (?, 1)", {{0, "", 0}, {0, "", 1}, {0, "", 0}}},
      {"select x from t where a = ? and ? <> b", {{-1, "a", -1}, {-1, "b", -1}}},
      {"select x from t1 p, t2 q where q.a >= ? and p.b like ?", {{1, "a", -1}, {0, "b", -1}}},
      {"select x from t where a between ? and ? and b not in (?, 3, ?)",
       {{-1, "a", -1}, {-1, "a", -1}, {-1, "b", -1}, {-1, "b", -1}}},
      {"update t set a = ?, b = ? where c = ?", {{-1, "a", -1}, {-1, "b", -1}, {-1, "c", -1}}},
      {"select x from t where a = ? + 1 or length(?) > 2", {{-1, "a", -1}, {-1, "", -1}}},
  };
  for (const Case& c : table) {
    QDLSQL_statement st;
    std::string err;
    ASSERT_EQ(QDLSQL_parse(c.in, st, err), 0) << c.in << ": " << err;
    ASSERT_EQ(st.markers.size(), c.targets.size()) << c.in;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      EXPECT_EQ(st.markers[i].table, c.targets[i].table) << c.in << " #" << i;
      EXPECT_EQ(st.markers[i].column, c.targets[i].column) << c.in << " #" << i;
      EXPECT_EQ(st.markers[i].position, c.targets[i].position) << c.in << " #" << i;
    }
  }
}

TEST(QdlSqlParse, StoredLiteralsKnowTheirColumn) {
  struct Literal { const char* value; const char* column; int position; };
  struct Case { const char* in; std::vector<Literal> literals; };
  const Case table[] = {
      {"insert into t (a, b, c) values ('x', ?, -5)", {{"x", "a", -1}, {"5", "c", -1}}},
      {"insert into t  values (1.5, 'it''s', upper('y'))", {{"1.5", "", 0}, {"it's", "", 1}}},
      {"update t set a = 'new', b = b + 1, c = 7 where d = 'old'", {{"new", "a", -1}, {"7", "c", -1}}},
      {"delete from t where a = 'x'", {}},
  };
  for (const Case& c : table) {
    QDLSQL_statement st;
    std::string err;
    ASSERT_EQ(QDLSQL_parse(c.in, st, err), 0) << c.in << ": " << err;
    ASSERT_EQ(st.literals.size(), c.literals.size()) << c.in;
    for (std::size_t i = 0; i < c.literals.size(); ++i) {
      EXPECT_EQ(st.tokens[st.literals[i].first].text, c.literals[i].value) << c.in << " #" << i;
      EXPECT_EQ(st.literals[i].second.table, 0) << c.in << " #" << i;
      EXPECT_EQ(st.literals[i].second.column, c.literals[i].column) << c.in << " #" << i;
      EXPECT_EQ(st.literals[i].second.position, c.literals[i].position) << c.in << " #" << i;
    }
  }
}

TEST(QdlSqlTypes, DeclaredTypesAndSelectItems) {
  struct Decl { const char* decl; bool ok; short type, length; };
  const Decl decls[] = {
      {"char(12)", true, QDL_TYPE_CHAR, 12},  {"CHARACTER (3)", true, QDL_TYPE_CHAR, 3},
      {"char", true, QDL_TYPE_CHAR, 1},       {"INTEGER", true, QDL_TYPE_INTEGER, 4},
      {"int", true, QDL_TYPE_INTEGER, 4},     {"smallint", true, QDL_TYPE_SMALLINT, 2},
      {"real", true, QDL_TYPE_REAL, 4},       {"double precision", true, QDL_TYPE_DOUBLE, 8},
      {"text", false, 0, 0},                  {"char(1024)", false, 0, 0},
      {"char(x)", false, 0, 0},               {"varchar(3)", false, 0, 0},
  };
  for (const Decl& d : decls) {
    short type = 0, length = 0;
    EXPECT_EQ(QDLSQL_type_from_decl(d.decl, type, length), d.ok) << d.decl;
    if (d.ok) {
      EXPECT_EQ(type, d.type) << d.decl;
      EXPECT_EQ(length, d.length) << d.decl;
    }
  }

  QDLSQL_statement st;
  std::string err;
  ASSERT_EQ(QDLSQL_parse("select count(*), max(t.n), min(code) as m, cast(n as char (7)), 42, 'abc', 1.5, code, "
                         "n + 1 from items t",
                         st, err),
            0)
      << err;
  QDLSQL_lookup lookup = [](int table, const std::string& column, QDL_column& out) {
    if (table > 0) return false;
    if (column == "n") out = QDL_column{"n", QDL_TYPE_SMALLINT, 2, 0};
    else if (column == "code") out = QDL_column{"code", QDL_TYPE_CHAR, 9, 1};
    else return false;
    return true;
  };
  struct Item { bool ok; short type, length; };
  const Item items[] = {{true, QDL_TYPE_INTEGER, 4}, {true, QDL_TYPE_SMALLINT, 2}, {true, QDL_TYPE_CHAR, 9},
                        {true, QDL_TYPE_CHAR, 7},    {true, QDL_TYPE_INTEGER, 4},  {true, QDL_TYPE_CHAR, 3},
                        {true, QDL_TYPE_DOUBLE, 8},  {true, QDL_TYPE_CHAR, 9},     {false, 0, 0}};
  ASSERT_EQ(st.items.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    QDL_column c;
    EXPECT_EQ(QDLSQL_item_type(st, i, lookup, c), items[i].ok) << i;
    if (!items[i].ok) continue;
    EXPECT_EQ(c.type, items[i].type) << i;
    EXPECT_EQ(c.length, items[i].length) << i;
  }
}

TEST(QdlSqlNames, SchemaNames) {
  struct Case { const char* name; bool ok; };
  const Case table[] = {{"tl_p1", true},      {"_x", true},          {"abcdefghijklmnopqr", true},
                        {"abcdefghijklmnopqrs", false}, {"1x", false}, {"tl-p", false},
                        {"", false},          {"temp", false},       {"sqlite_master", false},
                        {"public", false},    {"pg_catalog", false}, {"Upper", false}};
  for (const Case& c : table) EXPECT_EQ(QDLSQL_valid_schema_name(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace qdl
