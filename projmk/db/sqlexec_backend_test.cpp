// The SQL layer over the real client.  Built twice: with DBTEST_POSTGRESQL
// on a fresh database of the PostgreSQL test server (suite SqlexecPostgresql),
// without it on a private SQLite database folder (suite SqlexecSqlite).  The
// same cases run on both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/backend_fixture.h"
#include "projmk/util/calloc.h"
#include "tests/support/shell_standin.h"

namespace {

// Runs the SQL layer against a live database and checks what goes in and comes back: null
// sentinels, blank padding, extreme numbers, error texts and the handling of a missing schema. The
// fixture creates one schema, and the tests create their own tables in it through `run`. Queries
// are read back either row by row through `each_row`, which goes from prepare to close, or by
// fetching a first row, and `value` takes numbers out of the entries. Because fetched NULLs look
// like sentinels, tests that must prove a stored NULL ask the database with "is null".
constexpr const char* schema = "sxt";

// The macro stands before the class so that the fixture and each TEST_F below take the suite name
// of the current build.
#define SqlexecBackend DBTEST_SUITE(Sqlexec)

// The base class receives this class as its template argument and so can reach the static
// `database` and `set_up` by name, without virtual functions.
class SqlexecBackend : public DBTEST_backend_test<SqlexecBackend> {
 public:
  static constexpr const char* database = "sqlexec";
  // Returns an error text, empty on success. The schema is created by the immediate form because
  // the other statement operations first switch to their schema, which does not exist yet at this
  // point.
  static std::string set_up() {
    const char* text = nullptr;
    if (!SQLEXEC_execute_immediate_raw((std::string("create schema ") + schema).c_str(), &text))
      return std::string("create schema: ") + (text ? text : "");
    return "";
  }

 protected:
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // statement.
  static void run(const std::string& statement) { ASSERT_EQ(DBTEST_run(schema, statement), ""); }

  // All rows of a query, each through the descriptor the layer describes.
  template <typename F>
  static int each_row(const std::string& query, F f) {
    // EXPECT is used throughout because ASSERT needs a function returning void. The null test of
    // `out` in the loop keeps a failed describe from leading to a fetch without a descriptor.
    const char* text = nullptr;
    short id = -1;
    EXPECT_EQ(SQLEXEC_prepare_raw(schema, query.c_str(), &id, &text), 1) << (text ? text : "");
    QDLsqlda* out = nullptr;
    EXPECT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_OUTPUT, &out, &text), 1)
        << (text ? text : "");
    EXPECT_EQ(SQLEXEC_open_raw(schema, id, nullptr, &text), 1) << (text ? text : "");
    int rows = 0;
    while (out && SQLEXEC_fetch_raw(schema, id, out, &text)) {
      f(out);
      ++rows;
    }
    // A fetch returns 0 both at the end of the rows and on an error. Only the text tells them
    // apart, so it must be null once the loop has stopped.
    EXPECT_EQ(text, nullptr) << text;
    EXPECT_EQ(SQLEXEC_close_raw(schema, id, &text), 1);
    return rows;
  }

  // Copies sizeof(T) bytes without looking at the entry's type, so T must match the column:
  // int16_t for a smallint, float for a real. Copying also avoids any demand on the alignment of
  // the row buffer.
  template <typename T>
  static T value(const QDLsqlvar& entry) {
    T v;
    std::memcpy(&v, entry.data, sizeof v);
    return v;
  }
};

TEST_F(SqlexecBackend, FetchedCharsPaddedAndNullsAsSentinels) {
  // The two rows complement each other: each of c, n, r and d is NULL in one row and set in the
  // other, so both the sentinel and the real value are seen for these columns.
  run("create table fetched (c char(10), n integer, s smallint, r real, d double)");
  run("insert into fetched values ('ab', null, 5, null, 2.5)");
  run("insert into fetched values (null, 7, null, 1.5, null)");
  std::vector<std::string> seen;
  int rows = each_row("select c, n, s, r, d from fetched order by s", [&](QDLsqlda* out) {
    ASSERT_EQ(out->used, 5);
    const short types[] = {QDL_TYPE_CHAR, QDL_TYPE_INTEGER, QDL_TYPE_SMALLINT, QDL_TYPE_REAL,
                           QDL_TYPE_DOUBLE};
    const short lengths[] = {10, 4, 2, 4, 8};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(out->entries[i].type, types[i]);
      EXPECT_EQ(out->entries[i].length, lengths[i]);
      // Every column admits NULL, so each has an indicator, reset after the fetch.
      EXPECT_EQ(out->entries[i].nullable, 1);
      ASSERT_NE(out->entries[i].ind, nullptr);
      EXPECT_EQ(*out->entries[i].ind, QDL_IND_NOT_NULL);
    }
    EXPECT_STREQ(out->entries[0].name, "c");
    // The char value is taken with its explicit length of 10, because the column is blank padded
    // and its end is not marked by a terminator that could be relied on.
    seen.push_back(std::string(static_cast<char*>(out->entries[0].data), 10) + "|" +
                   std::to_string(value<int32_t>(out->entries[1])) + "|" +
                   std::to_string(value<int16_t>(out->entries[2])) + "|" +
                   std::to_string(value<float>(out->entries[3])) + "|" +
                   std::to_string(value<double>(out->entries[4])));
  });
  EXPECT_EQ(rows, 2);
  // Rows come in "order by s"; which end a NULL sorts to is the backend's.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"          |7|-99|1.500000|-9999.000000",
                                            "ab        |-99|5|-9999.000000|2.500000"}));
}

TEST_F(SqlexecBackend, RowsWithSentinelsGoInAsNull) {
  run("create table sent (c char(6), s smallint, n integer, d double)");
  const char* text = nullptr;
  short id = -1;
  ASSERT_EQ(SQLEXEC_prepare_raw(schema, "insert into sent values (?, ?, ?, ?)", &id, &text), 1);
  QDLsqlda* row = nullptr;
  ASSERT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &row, &text), 1) << (text ? text : "");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->used, 4);
  EXPECT_EQ(row->entries[0].type, QDL_TYPE_CHAR);
  EXPECT_EQ(row->entries[0].length, 6);
  EXPECT_EQ(row->entries[1].type, QDL_TYPE_SMALLINT);
  short five = 5;
  double d = 3.25;
  // An empty text leaves the char column blank, and a blank value is sent as NULL. Together with
  // the integer sentinel, this row goes in as (NULL, 5, NULL, 3.25).
  SQLDA_set_field(&row->entries[0], SQLDA_VALUE, "");
  SQLDA_set_field(&row->entries[1], SQLDA_VALUE, &five);
  SQLDA_set_field(&row->entries[2], SQLDA_VALUE, &SQLDA_NULL_INTEGER);
  SQLDA_set_field(&row->entries[3], SQLDA_VALUE, &d);
  EXPECT_EQ(SQLEXEC_execute_row_raw(schema, id, row, &text), 1) << (text ? text : "");
  // Only two entries change before the second execution. The smallint 5 and the null integer stay
  // in the row, so it goes in as ('xy', 5, NULL, NULL).
  SQLDA_set_field(&row->entries[0], SQLDA_VALUE, "xy");
  SQLDA_set_field(&row->entries[3], SQLDA_VALUE, &SQLDA_NULL_DOUBLE);
  EXPECT_EQ(SQLEXEC_execute_row_raw(schema, id, row, &text), 1) << (text ? text : "");
  EXPECT_EQ(SQLEXEC_close_raw(schema, id, &text), 1);

  QDLsqlda* found = nullptr;
  // Fetching alone would prove nothing here, since a stored -99 and a NULL both arrive as -99. The
  // conditions on c and n hold only if real NULLs were stored.
  EXPECT_EQ(
      SQLEXEC_select_row_raw(schema, "select s, d from sent where c is null and n is null", &found, &text), 1)
      << (text ? text : "");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(value<int16_t>(found->entries[0]), 5);
  EXPECT_EQ(value<double>(found->entries[1]), 3.25);
  EXPECT_EQ(SQLEXEC_select_row_raw(schema, "select s from sent where c = 'xy' and d is null", &found, &text),
            1);
  // A query that finds no row returns 0 as a failure does; the null text marks it as an ordinary
  // empty result.
  EXPECT_EQ(SQLEXEC_select_row_raw(schema, "select s from sent where c = 'zz'", &found, &text), 0);
  EXPECT_EQ(text, nullptr);
}

// One row of the big round trip below: texts with everything that a text
// format of the backend might mistake for its own, every type's extremes and
// the null sentinels (n of -99, s of -99, r and d of -9999 are nulls).
struct bulk_row {
  int32_t id, n;
  int16_t s;
  float r;
  double d;
  std::string t, w;
};

// The row depends on `i` alone, so the test can build it once for the insert and again for the
// check without keeping the rows. The divisors 7, 9, 11 and 13 share no factor, so the combination
// of number cases repeats only after 9009 rows.
bulk_row make_bulk_row(int i) {
  static const char* const texts[] = {"it's",
                                      "back\\slash",
                                      "tab\there",
                                      "line\nend",
                                      "cr\rlf\r\n",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e \xc3\xb8 \xe6\x97\xa5\xe6\x9c\xac",
                                      "\"quoted\"",
                                      "\\N",
                                      "\\.",
                                      "",
                                      "  leading blanks",
                                      "forty characters, the column's full widt",
                                      "semi;colon,comma|bar",
                                      "\x7f del and \x01 control"};
  // Besides the limits, each list holds its type's null sentinel, so NULLs are mixed in among the
  // extreme values. The smallest denormal numbers and 0.1 would change if the backend's format
  // dropped digits.
  static const int32_t ints[] = {INT32_MIN, INT32_MAX, 0, -1, SQLDA_NULL_INTEGER};
  static const int16_t smalls[] = {INT16_MIN, INT16_MAX, SQLDA_NULL_SMALLINT, 0};
  static const float reals[] = {FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, SQLDA_NULL_REAL, 0.1f, -3.5e-30f};
  static const double doubles[] = {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, SQLDA_NULL_DOUBLE, 0.1, 1e-300};
  bulk_row v;
  v.id = i;
  // The first five remainders take a listed value and the others a computed one: i = 4 gives the
  // sentinel -99, and i = 5 gives 15. The next three lines work the same way with their own
  // divisors.
  v.n = i % 7 < 5 ? ints[i % 7] : i * 3;
  v.s = i % 9 < 4 ? smalls[i % 9] : static_cast<int16_t>(i % 1000);
  v.r = i % 11 < 7 ? reals[i % 11] : static_cast<float>(i) * 0.25f;
  v.d = i % 13 < 7 ? doubles[i % 13] : 1.0 / (i + 1);
  v.t = texts[i % (sizeof texts / sizeof *texts)];
  // Each fifth row fills the column's whole width of 1023 with one letter, i = 5 with 'f'. The
  // others stay short, such as "row 7", so long and short values alternate within the run.
  v.w = i % 5 == 0 ? std::string(1023, static_cast<char>('a' + i % 26)) : "row " + std::to_string(i);
  return v;
}

// A char column as the layer hands it back: blank padded; a null, and a text
// of blanks only, as blanks.
std::string padded(std::string text, std::size_t width) {
  // Trailing blanks are cut first, then the text is filled up to `width`: "ab" with width 4
  // becomes "ab" and two blanks. The trimmed text must not be longer than `width`, since the
  // unsigned subtraction would wrap to a huge count. Sizes are in bytes, also for texts with
  // multi-byte characters.
  text.erase(text.find_last_not_of(' ') == std::string::npos ? 0 : text.find_last_not_of(' ') + 1);
  return text + std::string(width - text.size(), ' ');
}

// Many executions of one insert in a transaction (on PostgreSQL a bulk of
// COPY chunks) store exactly the rows given.
TEST_F(SqlexecBackend, HundredThousandInsertedRowsReadBackIdentical) {
  run("create table bulk (id integer, n integer, s smallint, r real, d double, t char(40), w char(1023))");
  const int rows = 100000;
  const char* text = nullptr;
  // With autocommit off, the inserts form one unit of work. The commit below has to come before
  // autocommit is switched back on and the rows are read.
  ASSERT_EQ(SQLEXEC_execute_text_raw(schema, "set transaction autocommit off", &text), 1) << text;
  short id = -1;
  ASSERT_EQ(SQLEXEC_prepare_raw(schema, "insert into bulk values (?, ?, ?, ?, ?, ?, ?)", &id, &text), 1)
      << text;
  QDLsqlda* row = nullptr;
  ASSERT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &row, &text), 1) << text;
  ASSERT_EQ(row->used, 7);
  for (int i = 0; i < rows; ++i) {
    // `v` lives through the execution in the same pass, so the pointers given to SQLDA_set_field
    // stay valid until the row has been sent.
    const bulk_row v = make_bulk_row(i);
    QDLsqlvar* e = row->entries;
    SQLDA_set_field(&e[0], SQLDA_VALUE, &v.id);
    SQLDA_set_field(&e[1], SQLDA_VALUE, &v.n);
    SQLDA_set_field(&e[2], SQLDA_VALUE, &v.s);
    SQLDA_set_field(&e[3], SQLDA_VALUE, &v.r);
    SQLDA_set_field(&e[4], SQLDA_VALUE, &v.d);
    SQLDA_set_field(&e[5], SQLDA_VALUE, v.t.c_str());
    SQLDA_set_field(&e[6], SQLDA_VALUE, v.w.c_str());
    ASSERT_EQ(SQLEXEC_execute_row_raw(schema, id, row, &text), 1) << "row " << i << ": " << text;
  }
  ASSERT_EQ(SQLEXEC_close_raw(schema, id, &text), 1) << text;
  ASSERT_EQ(SQLEXEC_execute_text_raw(schema, "commit", &text), 1) << text;
  ASSERT_EQ(SQLEXEC_execute_text_raw(schema, "set transaction autocommit on", &text), 1) << text;

  int next = 0, wrong = 0;
  std::string first_wrong;
  each_row("select id, n, s, r, d, t, w from bulk order by id", [&](QDLsqlda* out) {
    // The expected row is chosen by counting, so the query has to be ordered by id. A lost or
    // doubled row shifts the count and makes the rows after it mismatch as well.
    const bulk_row v = make_bulk_row(next++);
    const QDLsqlvar* e = out->entries;
    const std::string t(static_cast<char*>(e[5].data), 40), w(static_cast<char*>(e[6].data), 1023);
    float r = value<float>(e[3]);
    double d = value<double>(e[4]);
    // The floating-point numbers are compared bit for bit, so a value off by its last digit counts
    // as wrong even where it would print the same.
    const bool same = value<int32_t>(e[0]) == v.id && value<int32_t>(e[1]) == v.n &&
                      value<int16_t>(e[2]) == v.s && std::memcmp(&r, &v.r, sizeof r) == 0 &&
                      std::memcmp(&d, &v.d, sizeof d) == 0 && t == padded(v.t, 40) && w == padded(v.w, 1023);
    // Only the first mismatch is described and the rest are counted, which keeps one systematic
    // error from producing up to 100000 messages.
    if (!same && wrong++ == 0)
      first_wrong = "row " + std::to_string(v.id) + " reads back as " + std::to_string(value<int32_t>(e[0])) +
                    " " + std::to_string(value<int32_t>(e[1])) + " " + std::to_string(value<int16_t>(e[2])) +
                    " " + std::to_string(r) + " " + std::to_string(d) + " [" + t + "]";
  });
  EXPECT_EQ(next, rows);
  EXPECT_EQ(wrong, 0) << first_wrong;
}

// A blank char value goes in as NULL, also when its slot ends in zero bytes
// (a row fresh from describe is zero-filled) and also when the same row is
// executed again after the layer trimmed it.
TEST_F(SqlexecBackend, BlankCharsGoInAsNullEveryTime) {
  run("create table blanks (k integer, c char(4))");
  // `slot` is built with an explicit length because its zero bytes would end an ordinary C string.
  // A null `stored` means that the value must arrive as NULL.
  struct Case {
    std::string slot;
    const char* stored;
  };
  const Case table[] = {
      {std::string("    ", 4), nullptr},   {std::string("\0\0\0\0", 4), nullptr},
      {std::string("  \0\0", 4), nullptr}, {std::string("ab  ", 4), "ab"},
      {std::string("ab\0\0", 4), "ab"},    {std::string("a \0 ", 4), "a"},
  };
  const char* text = nullptr;
  short id = -1;
  ASSERT_EQ(SQLEXEC_prepare_raw(schema, "insert into blanks values (?, ?)", &id, &text), 1);
  QDLsqlda* row = nullptr;
  ASSERT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &row, &text), 1) << (text ? text : "");
  ASSERT_EQ(row->entries[1].length, 4);
  for (int k = 0; k < static_cast<int>(std::size(table)); ++k) {
    SQLDA_set_field(&row->entries[0], SQLDA_VALUE, &k);
    // The four bytes are copied directly into the row, so that zero bytes get there exactly as the
    // table gives them.
    std::memcpy(row->entries[1].data, table[k].slot.data(), 4);
    // The row is not refilled between the two executions, so the second one sends whatever the
    // first left in the buffer.
    for (int twice = 0; twice < 2; ++twice)
      ASSERT_EQ(SQLEXEC_execute_row_raw(schema, id, row, &text), 1) << (text ? text : "");
  }
  EXPECT_EQ(SQLEXEC_close_raw(schema, id, &text), 1);
  for (int k = 0; k < static_cast<int>(std::size(table)); ++k) {
    SCOPED_TRACE(k);
    const std::string where = " from blanks where k = " + std::to_string(k);
    QDLsqlda* found = nullptr;
    // An equality test is never true for NULL, so null cases need their own condition. The count
    // must be 2, once for each execution; had one of them stored something else, it would be 1.
    const std::string test = table[k].stored ? std::string("c = '") + table[k].stored + "'" : "c is null";
    ASSERT_EQ(
        SQLEXEC_select_row_raw(schema, ("select count(*)" + where + " and " + test).c_str(), &found, &text),
        1)
        << (text ? text : "");
    EXPECT_EQ(value<int32_t>(found->entries[0]), 2);
  }
}

TEST_F(SqlexecBackend, ExecuteTextOfAnUpdateThatMatchesNoRow) {
  run("create table upd (c char(4), n integer)");
  run("insert into upd values ('a', 1)");
  // The reporting form returns 0 because no row was touched. With no error text there is nothing
  // to show, so the list of shell events must stay empty.
  EXPECT_EQ(SQLEXEC_execute_text(schema, "update upd set n = 2 where c = 'none'"), 0);
  EXPECT_TRUE(SHELLSTANDIN_events().empty());
  EXPECT_EQ(SQLEXEC_execute_text(schema, "update upd set n = 3 where c = 'a'"), 1);
  QDLsqlda* found = nullptr;
  EXPECT_EQ(SQLEXEC_select_row(schema, "select n from upd", &found), 1);
  EXPECT_EQ(value<int32_t>(found->entries[0]), 3);
  // A statement the client cannot run is a failure with a text.
  const char* text = nullptr;
  EXPECT_EQ(SQLEXEC_execute_text_raw(schema, "update nosuchtable set n = 1", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text), "");
}

TEST_F(SqlexecBackend, NextUniqueNumber) {
  run("create table numbered (system_unique_no integer, x char(2))");
  const char* text = nullptr;
  int next = 0;
  // An empty table starts at 1. After 41 and then 7 are inserted the answer is 42, so it follows
  // the largest number and not the latest one.
  EXPECT_EQ(SQLEXEC_next_unique_no(schema, "numbered", &next, &text), 1) << (text ? text : "");
  EXPECT_EQ(next, 1);
  run("insert into numbered values (41, 'a')");
  run("insert into numbered values (7, 'b')");
  EXPECT_EQ(SQLEXEC_next_unique_no(schema, "numbered", &next, &text), 1) << (text ? text : "");
  EXPECT_EQ(next, 42);
  // A failed call leaves `next` as it was; the 42 from the previous success is still there, both
  // here and after the overflow case below.
  EXPECT_EQ(SQLEXEC_next_unique_no(schema, "nosuchtable", &next, &text), 0);
  EXPECT_NE(text, nullptr);
  EXPECT_EQ(next, 42);
  // The largest number has no next one (it overflowed to a negative number).
  run("insert into numbered values (2147483647, 'c')");
  EXPECT_EQ(SQLEXEC_next_unique_no(schema, "numbered", &next, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("largest unique number"), std::string::npos) << text;
  EXPECT_EQ(next, 42);
}

TEST_F(SqlexecBackend, DescribeInputWithoutMarkers) {
  run("create table plain (c char(3))");
  const char* text = nullptr;
  short id = -1;
  ASSERT_EQ(SQLEXEC_prepare_raw(schema, "select c from plain", &id, &text), 1);
  // The pointer starts out as a non-null dummy that is never followed. Finding null afterwards
  // proves that the call stored it, rather than leaving the variable alone.
  QDLsqlda* desc = reinterpret_cast<QDLsqlda*>(&id);
  EXPECT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_INPUT, &desc, &text), 1);
  EXPECT_EQ(desc, nullptr);
  // The same prepared statement can be described again for its result columns, without being
  // opened in between.
  EXPECT_EQ(SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_OUTPUT, &desc, &text), 1);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->used, 1);
  EXPECT_EQ(SQLEXEC_close_raw(schema, id, &text), 1);
}

TEST_F(SqlexecBackend, MissingSchemaRunsNothing) {
  run("create table guarded (n integer)");
  const char* text = nullptr;
  // The failing switch of schema is reported twice: the text comes back through the argument, and
  // one message box is shown although this is the raw form.
  EXPECT_EQ(SQLEXEC_execute_text_raw("nosuchschema", "insert into guarded values (1)", &text), 0);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(SHELLSTANDIN_events().size(), 1u);
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "msgbox");
  // The default schema is still the old one, and the row was not written there.
  EXPECT_EQ(each_row("select n from guarded", [](QDLsqlda*) {}), 0);
}

TEST_F(SqlexecBackend, SchemaNames) {
  char* names = nullptr;
  int count = 0;
  ASSERT_EQ(SQLEXEC_get_schema_names(&names, &count), 1);
  bool found = false;
  // Names lie in slots of fixed size, so name i starts at i * QDL_SCHEMA_SLOT and its NUL padding
  // ends the string. The backend may define other schemas too, so the test asks only whether its
  // own is among them.
  for (int i = 0; i < count; ++i) found = found || std::string(names + i * QDL_SCHEMA_SLOT) == schema;
  EXPECT_TRUE(found);
  // The list was allocated with malloc and belongs to the caller, so it is released with free.
  std::free(names);
}

}  // namespace
