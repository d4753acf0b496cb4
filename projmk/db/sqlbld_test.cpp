// Statement builders: create, insert, update, select, combined conditions and
// the compressed conditions over lists of unique numbers.
#include "projmk/db/sqlbld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "projmk/db/sqlda.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/db/test/refdata_env.h"
#include "projmk/util/calloc.h"

namespace {

// Checks the builders' texts against written-out statements, and long number conditions by reading
// the numbers back out of the clauses. The fixture's helpers turn a text list into a vector of
// strings, so a whole list compares in one step. selected_by parses clauses on its own, which lets
// a large scattered list be checked as a set. The tests of the in-list and of the updates take the
// output of clauses() as their expected text, so they rely on the tests that check that output
// directly.
class Sqlbld : public DBTEST_refdata_test {
 protected:
  // Copies the texts out of the cache. A count of 0 gives an empty vector, even when the array is
  // null.
  static std::vector<std::string> texts(const SQLBLD_text_list& list) {
    return std::vector<std::string>(list.texts, list.texts + list.count);
  }
  // Takes the vector by value because SQLBLD_number_clauses sorts in place; the caller's list
  // keeps its order.
  static std::vector<std::string> clauses(std::vector<int32_t> numbers, const char* column = "col") {
    SQLBLD_text_list list;
    EXPECT_EQ(SQLBLD_number_clauses(column, static_cast<int>(numbers.size()), numbers.data(), &list), 1);
    return texts(list);
  }
};

// A whole decimal number, nothing else.
bool number_of(const std::string& text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, *value);
  // from_chars accepts a leading minus but no blank or plus sign, and `at == end` refuses anything
  // after the digits: "-3" passes, "3 " does not.
  return error == std::errc() && at == end && !text.empty();
}

// The numbers a clause of the builder selects, read back from its text: the
// builder writes only "col between a and b" and "col in (n,...)" terms,
// joined by " or " inside one pair of parentheses.
std::set<int64_t> selected_by(const std::string& clause, const std::string& column) {
  std::set<int64_t> numbers;
  EXPECT_EQ(clause.front(), '(');
  EXPECT_EQ(clause.back(), ')');
  const std::string body = clause.substr(1, clause.size() - 2);
  const std::string between = column + " between ", in = column + " in (";
  // Walks the terms: "col between 1 and 3 or col in (7)" yields "col between 1 and 3", then "col
  // in (7)", and the result is 1, 2, 3 and 7.
  for (size_t at = 0; at < body.size();) {
    // For the last term find returns npos, and min turns that into the end of the body.
    size_t end = std::min(body.find(" or ", at), body.size());
    std::string term = body.substr(at, end - at);
    // Skips the four characters of " or "; after the last term this passes the end and stops the
    // loop.
    at = end + 4;
    int64_t low = 0, high = 0;
    size_t and_at = term.find(" and ");
    // rfind with position 0 matches only at the start of the term. A bound that is not a whole
    // number makes the test fail, and the term ends up at the failure below.
    if (term.rfind(between, 0) == 0 && and_at != std::string::npos &&
        number_of(term.substr(between.size(), and_at - between.size()), &low) &&
        number_of(term.substr(and_at + 5), &high)) {
      for (int64_t n = low; n <= high; ++n) numbers.insert(n);
      continue;
    }
    if (term.rfind(in, 0) == 0 && term.back() == ')') {
      // The added comma ends the last value like the others, so the loop needs no special case for
      // it.
      std::string list = term.substr(in.size(), term.size() - in.size() - 1) + ",";
      size_t values = 0;
      for (size_t from = 0, comma; (comma = list.find(',', from)) != std::string::npos;
           from = comma + 1, ++values) {
        int64_t n = 0;
        EXPECT_TRUE(number_of(list.substr(from, comma - from), &n)) << term.substr(0, 60);
        numbers.insert(n);
      }
      // Counts the values as written, so a repeated number would count towards the limit too.
      EXPECT_LE(values, static_cast<size_t>(SQLBLD_IN_LIST_MAX));
      continue;
    }
    // Only the start of the term is shown, since an in-list can hold hundreds of values.
    ADD_FAILURE() << "not a term of the builder: " << term.substr(0, 60);
  }
  return numbers;
}

// The numbers from, from + step and so on: joined(1, 2, 254, ",") runs from 1 to 507.
std::string joined(int from, int step, int count, const char* separator) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? separator : "") + std::to_string(from + i * step);
  return out;
}

TEST_F(Sqlbld, NumberClausesCompressRunsAndLists) {
  std::vector<int32_t> isolated_254, isolated_255, run_600;
  // Odd numbers are two apart, so none of them form a run. The first 254 (1 to 507) go to one list
  // and only 509 to the other, which gets the rest put in front of it next.
  for (int i = 0; i < 255; ++i) (i < 254 ? isolated_254 : isolated_255).push_back(1 + 2 * i);
  isolated_255.insert(isolated_255.begin(), isolated_254.begin(), isolated_254.end());
  for (int i = 1; i <= 600; ++i) run_600.push_back(i);
  // In the first case 7 ends the run 1 to 3, which is written at once, while 7 itself waits in the
  // pending in-list. The last run, 9 and 10, becomes a range, and the in-list is written after it,
  // so "in (7)" stands last although 7 is smaller.
  struct Case {
    const char* name;
    std::vector<int32_t> numbers;
    std::vector<std::string> expected;
  } cases[] = {
      {"ranges, a last run of two, a single",
       {1, 2, 3, 7, 9, 10},
       {"(col between 1 and 3 or col between 9 and 10 or col in (7))"}},
      {"a run of two inside the walk goes to the in-list", {1, 2, 5}, {"(col in (1,2,5))"}},
      {"unsorted with repeats", {5, 3, 3, 4}, {"(col between 3 and 5)"}},
      {"negative numbers", {-3, -2, -1, 4}, {"(col between -3 and -1 or col in (4))"}},
      {"one run", run_600, {"(col between 1 and 600)"}},
      {"254 singles close one in-list", isolated_254, {"(col in (" + joined(1, 2, 254, ",") + "))"}},
      {"a 255th single starts another in-list",
       isolated_255,
       {"(col in (" + joined(1, 2, 254, ",") + ") or col in (509))"}},
      {"no numbers", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(clauses(c.numbers), c.expected) << c.name;
}

TEST_F(Sqlbld, ScatteredNumbersSplitAtTheLengthLimitAndKeepEveryNumber) {
  // Mostly singles and pairs, with a few runs: the in-lists carry over from
  // clause to clause and the ranges land in whichever clause is open.
  std::mt19937 random(5);
  std::vector<int32_t> numbers;
  // The C++ standard fixes the engine's output for a seed, and % is used instead of a
  // distribution, so each run builds the same list.
  for (int32_t n = 100000; numbers.size() < 10000;) {
    // `n` is already one past the last number, so adding at least 1 leaves a number out: after 100
    // the next is 102 or higher. Neighbouring groups therefore never merge into one run.
    n += 1 + static_cast<int32_t>(random() % 40);
    // About one group in ten is a run, of 2 to 7 numbers.
    int32_t run = random() % 10 == 0 ? 2 + static_cast<int32_t>(random() % 6) : 1;
    for (int32_t i = 0; i < run && numbers.size() < 10000; ++i) numbers.push_back(n++);
  }
  std::set<int64_t> wanted(numbers.begin(), numbers.end());
  std::vector<std::string> result = clauses(numbers, "system_unique_no");
  // All numbers have six digits, so each costs seven characters in an in-list, about 70,000 for
  // ten thousand. Range terms change that total, hence bounds and not an exact count.
  EXPECT_GE(result.size(), 3u);
  EXPECT_LE(result.size(), 6u);
  std::set<int64_t> found;
  for (size_t i = 0; i < result.size(); ++i) {
    // Every clause but the last has reached the limit; none is much longer.
    if (i + 1 < result.size()) {
      EXPECT_GE(result[i].size(), static_cast<size_t>(SQLBLD_CLAUSE_LIMIT)) << i;
    }
    // The length is tested only after a whole term is added. The longest term is a full in-list,
    // 254 values of seven characters or about 1,800 with the column name, and the last clause may
    // take a range as well.
    EXPECT_LT(result[i].size(), static_cast<size_t>(SQLBLD_CLAUSE_LIMIT + 4000)) << i;
    std::set<int64_t> part = selected_by(result[i], "system_unique_no");
    for (int64_t n : part) EXPECT_TRUE(found.insert(n).second) << n << " is in two clauses";
  }
  // With the check for repeats above, equality means each number is selected exactly once; a range
  // reaching over a missing number would show up as an extra one.
  EXPECT_EQ(found, wanted);
}

TEST_F(Sqlbld, NumberInListUsesTheUniqueNumberColumn) {
  SQLBLD_text_list list;
  const int32_t few[] = {5, 3, 9};
  ASSERT_EQ(SQLBLD_number_in_list(3, few, &list), 1);
  // A plain in-list keeps the given order and has no outer parentheses, unlike the compressed
  // clauses.
  EXPECT_EQ(texts(list), std::vector<std::string>{"system_unique_no in (5,3,9)"});

  // From 250 numbers on, the compressed clauses of a sorted copy.
  std::vector<int32_t> many;
  // Descending from 1000 to 502, so sorting in place would change the caller's list visibly.
  for (int i = 0; i < 250; ++i) many.push_back(1000 - 2 * i);
  std::vector<int32_t> given = many;
  ASSERT_EQ(SQLBLD_number_in_list(250, given.data(), &list), 1);
  EXPECT_EQ(given, many) << "the caller's list is left as it was";
  std::vector<int32_t> sorted = many;
  EXPECT_EQ(texts(list), clauses(sorted, "system_unique_no"));

  // `list` still holds the clause of the call before, so a count of 0 also shows that it was
  // reset.
  ASSERT_EQ(SQLBLD_number_in_list(0, few, &list), 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(SQLBLD_number_clauses("col; drop table x", 3, sorted.data(), &list), 0);
}

TEST_F(Sqlbld, CreateTableAndInsert) {
  QDLsqlda* desc = DBTEST_descriptor({{QDL_TYPE_CHAR, 12},
                                      {QDL_TYPE_INTEGER, 4},
                                      {QDL_TYPE_SMALLINT, 2},
                                      {QDL_TYPE_DOUBLE, 8},
                                      {QDL_TYPE_REAL, 4}});
  char* text = nullptr;
  ASSERT_EQ(SQLBLD_create_table(desc, "pipe_run", &text), 1);
  EXPECT_STREQ(text,
               "create table pipe_run (col0 char (12), col1 integer, col2 smallint, col3 double, col4 real)");
  // The count passed in decides here, not the descriptor's used count.
  ASSERT_EQ(SQLBLD_column_list(desc->entries, 2, &text), 1);
  EXPECT_STREQ(text, "col0 char (12), col1 integer");
  desc->used = 3;
  ASSERT_EQ(SQLBLD_insert_placeholders("pipe_run", desc, &text), 1);
  EXPECT_STREQ(text, "insert into pipe_run  values (?, ?, ?)");

  // Names from the reference data become statement text only when plain.
  EXPECT_EQ(SQLBLD_create_table(desc, "pipe_run (x int); drop table y", &text), 0);
  // `text` held the insert statement until now; null shows that the builder clears it before
  // checking the name.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(SQLBLD_insert_placeholders("a-b", desc, &text), 0);
  SQLDA_set_field(&desc->entries[1], SQLDA_NAME, "x int, y");
  EXPECT_EQ(SQLBLD_create_table(desc, "pipe_run", &text), 0);
  // One entry stops short of the bad name in the second, so this succeeds where two entries fail.
  EXPECT_EQ(SQLBLD_column_list(desc->entries, 1, &text), 1);
  EXPECT_EQ(SQLBLD_column_list(desc->entries, 2, &text), 0);
}

TEST_F(Sqlbld, SelectAndCombine) {
  // A null `expected` marks a call that must return 0 and leave no text. Empty optional parts must
  // vanish just like null ones.
  struct SelectCase {
    const char *columns, *table, *where, *order, *group, *having, *expected;
  } selects[] = {
      {"*", "pipe_run", nullptr, nullptr, nullptr, nullptr, "select * from pipe_run"},
      {"a, b", "t", "a = 1", "b", "a, b", "count(*) > 1",
       "select a, b from t where a = 1 order by b group by a, b having count(*) > 1"},
      {"a", "t", "", "b", "", nullptr, "select a from t order by b"},
      {"", "t", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"a", nullptr, "a = 1", nullptr, nullptr, nullptr, nullptr},
  };
  for (const SelectCase& c : selects) {
    char* text = nullptr;
    EXPECT_EQ(SQLBLD_select(c.columns, c.table, c.where, c.order, c.group, c.having, &text),
              c.expected ? 1 : 0);
    EXPECT_EQ(text ? std::string(text) : "<none>", c.expected ? c.expected : "<none>");
  }
  // The second and fourth cases differ only in the right side: a missing operator is accepted with
  // one text and refused with two.
  struct CombineCase {
    const char *left, *op, *right, *expected;
  } combines[] = {
      {"a = 1", " and ", "b = 2", "(a = 1) and (b = 2)"},
      {"a = 1", nullptr, nullptr, "a = 1"},
      {"", " or ", "b = 2", "b = 2"},
      {"a = 1", nullptr, "b = 2", nullptr},
      {nullptr, " and ", "", nullptr},
  };
  for (const CombineCase& c : combines) {
    char* text = nullptr;
    EXPECT_EQ(SQLBLD_combine(c.left, c.op, c.right, &text), c.expected ? 1 : 0);
    EXPECT_EQ(text ? std::string(text) : "<none>", c.expected ? c.expected : "<none>");
  }
}

TEST_F(Sqlbld, UpdateByNumbersAssignsQuotedValuesPerClause) {
  // Twelve characters with blank padding, as a char value is held in a row. The expected literal
  // has its quotes doubled and the trailing blanks gone.
  char tag[13] = "O'Neil's    ";
  double size = 12.75;
  int16_t count = -4;
  const int attributes[] = {DBTEST_ATT_TAG, DBTEST_ATT_SIZE, DBTEST_ATT_COUNT};
  // Matches `attributes` by index, and each address must point to a value of its column's type.
  void* const values[] = {tag, &size, &count};
  const int32_t numbers[] = {8, 2};
  SQLBLD_text_list statements;
  ASSERT_EQ(SQLBLD_update_by_numbers(DBTEST_ENTITY, 2, numbers, 3, attributes, values, &statements), 1);
  EXPECT_EQ(texts(statements),
            std::vector<std::string>{"update item_list set tag_no = 'O''Neil''s', nominal_size = 12.75, "
                                     "item_count = -4 where system_unique_no in (8,2)"});

  // A list long enough for several clauses gives one statement per clause.
  std::vector<int32_t> scattered;
  // Multiples of 7 form no runs, so all 9000 go to in-lists: over 50,000 characters, more than
  // twice the clause limit.
  for (int i = 0; i < 9000; ++i) scattered.push_back(7 * i);
  ASSERT_EQ(
      SQLBLD_update_by_numbers(DBTEST_ENTITY, 9000, scattered.data(), 1, attributes, values, &statements), 1);
  std::vector<std::string> expected = clauses(scattered, "system_unique_no");
  // Without this the loop below could pass on a single statement and prove nothing about
  // splitting.
  ASSERT_GT(expected.size(), 1u);
  ASSERT_EQ(statements.count, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(statements.texts[i], "update item_list set tag_no = 'O''Neil''s' where " + expected[i]);

  const int undefined[] = {DBTEST_ATT_UNDEFINED};
  EXPECT_EQ(SQLBLD_update_by_numbers(DBTEST_ENTITY, 2, numbers, 1, undefined, values, &statements), 0);
  EXPECT_EQ(SQLBLD_update_by_numbers(DBTEST_ENTITY + 1, 2, numbers, 1, attributes, values, &statements), 0);
  // The list held several statements before the refused calls, so this shows that a failure leaves
  // none of them behind.
  EXPECT_EQ(statements.count, 0);
}

TEST_F(Sqlbld, LiteralsDoubleTheirQuotes) {
  // Only the quote character is doubled; a backslash passes through unchanged. Two quotes become
  // six: four from doubling and two around them.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "'plain'"}, {"", "''"}, {"it's", "'it''s'"}, {"''", "''''''"}, {"a\\'b", "'a\\''b'"}};
  for (const auto& [text, literal] : cases) EXPECT_EQ(SQLBLD_literal(text), literal) << text;
}

}  // namespace
