// Values of column entries: by attribute, compared, as statement text; row
// positions; the row reader of table blocks at the ends of a block.
#include "projmk/db/sqlda_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/rowpos.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/db/test/refdata_env.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/util/calloc.h"
#include "projmk/util/lex.h"

namespace {

// Checks column-entry values and row positions against small descriptors built in memory, and the
// table-block reader against text written to a temporary file. A descriptor ties the tests
// together: its entries' data addresses fix where each column lies in a row, and the ROWPOS and
// ROWFILE calls must arrive at the same offsets. The reader test runs as one long sequence over a
// shared line buffer and file, so a line has to be read into the buffer before each new piece of
// text is parsed. Several checks fill a row or cell with a known value first, so that an unwanted
// write shows.
class Values : public DBTEST_refdata_test {
 protected:
  // A descriptor over (type, length) columns with the given names.
  static QDLsqlda* named(const std::vector<std::pair<short, short>>& columns,
                         const std::vector<const char*>& names) {
    // Names go to entries by index, so `names` must not be longer than `columns`; each name then
    // decides which attribute a column answers to.
    QDLsqlda* desc = DBTEST_descriptor(columns);
    for (size_t i = 0; i < names.size(); ++i) SQLDA_set_field(&desc->entries[i], SQLDA_NAME, names[i]);
    return desc;
  }
  // A free-standing entry over `value`.
  static QDLsqlvar entry(short type, short length, void* value, const char* name = "col") {
    // Zeroing the entry first leaves the fields not set here at zero. The entry only points at
    // `value`, so that storage must outlive it, and a test may later point `data` elsewhere.
    QDLsqlvar e = {};
    e.type = type;
    e.length = length;
    e.data = value;
    SQLDA_set_field(&e, SQLDA_NAME, name);
    return e;
  }
};

TEST_F(Values, EqualityOfValues) {
  // The declared length given to `entry` decides how much is compared, not the array size. "ab "
  // against "abc" over 3 characters differs at the blank, while "ab" with length 2 against "abc"
  // compares 2 characters and is equal. `blank_zero10` holds two blanks followed by eight zero
  // bytes.
  char blank3[] = "   ", blank10[] = "          ", ab[] = "ab ", abc[] = "abc", ab2[] = "ab";
  char zeros4[4] = {}, blank_zero10[10] = {' ', ' '}, ab_zero[4] = {'a', 'b'};
  int32_t five = 5, six = 6, other_five = 5;
  double half = 0.5, third = 1.0 / 3;
  struct Case {
    const char* name;
    QDLsqlvar a, b;
    int equal;
  } cases[] = {
      {"blank char(3) and char(10)", entry(1, 3, blank3), entry(1, 10, blank10), 1},
      {"different last letter", entry(1, 3, ab), entry(1, 3, abc), 0},
      {"over the shorter length", entry(1, 2, ab2), entry(1, 3, abc), 1},
      {"blank against letters", entry(1, 3, blank3), entry(1, 3, abc), 0},
      {"equal integers", entry(4, 4, &five), entry(4, 4, &other_five), 1},
      {"different integers", entry(4, 4, &five), entry(4, 4, &six), 0},
      {"different doubles", entry(8, 8, &half), entry(8, 8, &third), 0},
      // Blank up to the terminator is blank: zero bytes end a value.
      {"zero-filled char(4) and blank char(10)", entry(1, 4, zeros4), entry(1, 10, blank10), 1},
      {"blanks then zeros against blanks", entry(1, 10, blank_zero10), entry(1, 3, blank3), 1},
      {"letters then zeros against blanks", entry(1, 4, ab_zero), entry(1, 10, blank10), 0},
  };
  // Subtracting from 1 also requires both functions to return exactly 0 or 1, not just some
  // nonzero value.
  for (const Case& c : cases) {
    EXPECT_EQ(SQLDA_values_equal(&c.a, &c.b), c.equal) << c.name;
    EXPECT_EQ(SQLDA_values_differ(&c.a, &c.b), 1 - c.equal) << c.name;
  }
  // Both pairs of `same` are equal. `changed` keeps the first pair but sets 5 against 6 in the
  // second, so the lists differ with a count of 2 and not with a count of 1, which shows that the
  // count bounds the comparison.
  const QDLsqlvar* left[] = {&cases[0].a, &cases[4].a};
  const QDLsqlvar* same[] = {&cases[0].b, &cases[4].b};
  const QDLsqlvar* changed[] = {&cases[0].b, &cases[5].b};
  EXPECT_EQ(SQLDA_lists_differ(left, same, 2), 0);
  EXPECT_EQ(SQLDA_lists_differ(left, changed, 2), 1);
  EXPECT_EQ(SQLDA_lists_differ(left, changed, 1), 0);

  // A raw text carries no length of its own, so "" and " " both have to match three blanks
  // although they are shorter than the column. "ab " and "abc" then check that a trailing blank
  // still counts against a letter.
  QDLsqlvar text = entry(1, 3, blank3);
  EXPECT_EQ(SQLDA_value_equals(&text, ""), 1);
  EXPECT_EQ(SQLDA_value_equals(&text, " "), 1);
  EXPECT_EQ(SQLDA_value_equals(&text, "a"), 0);
  text.data = ab;
  EXPECT_EQ(SQLDA_value_equals(&text, "ab "), 1);
  EXPECT_EQ(SQLDA_value_equals(&text, "abc"), 0);
  QDLsqlvar number = entry(4, 4, &five);
  EXPECT_EQ(SQLDA_value_equals(&number, &other_five), 1);
  EXPECT_EQ(SQLDA_value_equals(&number, &six), 0);
}

TEST_F(Values, StatementTexts) {
  // The ten characters lose their two trailing blanks and the three quotes are doubled, so 8
  // characters become 11. A value of blanks only is not trimmed to nothing: one blank stays.
  char quoted[] = "it's 'x'  ", blank[] = "    ";
  // Null sentinels get no special treatment in statement text. They come out as their digits, -99
  // and -9999., the double with its decimal point. The last case has a name of 19 characters, of
  // which 18 appear.
  int32_t null_int = SQLDA_NULL_INTEGER;
  int16_t small = -12;
  double size = 12.5, null_double = SQLDA_NULL_DOUBLE;
  struct Case {
    QDLsqlvar e;
    const char *value, *assignment;
  } cases[] = {
      {entry(1, 10, quoted, "tag_no"), "it''s ''x''", "tag_no = 'it''s ''x'''"},
      {entry(1, 4, blank, "remark"), " ", "remark = ' '"},
      {entry(4, 4, &null_int, "seq"), "-99", "seq = -99"},
      {entry(5, 2, &small, "item_count"), "-12", "item_count = -12"},
      {entry(8, 8, &size, "nominal_size"), "12.5", "nominal_size = 12.5"},
      {entry(8, 8, &null_double, "nominal_size"), "-9999.", "nominal_size = -9999."},
      {entry(4, 4, &null_int, "a_name_of_twenty_ch"), "-99", "a_name_of_twenty_c = -99"},
  };
  for (const Case& c : cases) {
    char text[SQLDA_ASSIGNMENT_TEXT_SIZE];
    SQLDA_value_text(&c.e, text, sizeof text);
    EXPECT_STREQ(text, c.value);
    SQLDA_assignment_text(&c.e, text, sizeof text);
    EXPECT_STREQ(text, c.assignment);
  }
  // The same entry pointed at another value.
  int16_t other = 3;
  char text[SQLDA_ASSIGNMENT_TEXT_SIZE];
  // The replacement must have the entry's type, here a 16-bit integer, since only the entry tells
  // how to read it. The check on `small` below shows that the entry's own value was not
  // overwritten.
  SQLDA_assignment_text(&cases[3].e, text, sizeof text, &other);
  EXPECT_STREQ(text, "item_count = 3");
  EXPECT_EQ(small, -12);
}

TEST_F(Values, ColumnsByAttribute) {
  // Each name belongs to one of the attributes used below, which is how an attribute number finds
  // its column. The tag's column stands second, so a lookup that returned the first entry would
  // fail.
  QDLsqlda* desc =
      named({{QDL_TYPE_INTEGER, 4}, {QDL_TYPE_CHAR, 12}, {QDL_TYPE_SMALLINT, 2}, {QDL_TYPE_DOUBLE, 8}},
            {"system_unique_no", "tag_no", "fluid_code", "nominal_size"});
  void* data = nullptr;
  short type = 0, length = 0;
  ASSERT_EQ(SQLDA_attribute_place(desc, DBTEST_ATT_TAG, &data, &type, &length), 1);
  EXPECT_EQ(data, desc->entries[1].data);
  EXPECT_EQ(type, QDL_TYPE_CHAR);
  EXPECT_EQ(length, 12);
  // Two different reasons give 0 here: the count attribute is defined but its column, item_count,
  // is not in this descriptor, while the other number has no attribute at all.
  EXPECT_EQ(SQLDA_attribute_place(desc, DBTEST_ATT_COUNT, &data, &type, &length), 0);
  EXPECT_EQ(SQLDA_attribute_place(desc, DBTEST_ATT_UNDEFINED, &data, &type, &length), 0);

  // The numbers -1 and 5000 must give a plain 0, like the undefined attribute, so a caller may ask
  // about a number without checking it first.
  const std::pair<int, int> has[] = {{DBTEST_ATT_UNIQUE_NO, 1},
                                     {DBTEST_ATT_SIZE, 1},
                                     {DBTEST_ATT_COUNT, 0},
                                     {DBTEST_ATT_UNDEFINED, 0},
                                     {-1, 0},
                                     {5000, 0}};
  for (const auto& [attribute, expected] : has)
    EXPECT_EQ(SQLDA_has_attribute(desc, attribute), expected) << attribute;

  // The fluid code's attribute carries code list 120. The tag's has none and gives 0, which
  // differs from the -1 reserved for attributes that were not loaded.
  EXPECT_EQ(SQLDA_code_list_of(&desc->entries[2]), 120);
  EXPECT_EQ(SQLDA_code_list_of(&desc->entries[1]), 0);

  // The attributes' current values, at each column's offset of a row.
  std::vector<char> row(SQLDA_row_size(desc), 'x');
  // The row starts out as 'x' bytes, so a column left unfilled would not pass for a value. The
  // positions looked up next count from the first entry's data address, as the fill does, so both
  // must agree on where a value lies.
  SQLDA_fill_from_attributes(desc, row.data());
  ROWPOS tag = ROWPOS_for_attribute(DBTEST_ATT_TAG, desc), size = ROWPOS_for_attribute(DBTEST_ATT_SIZE, desc),
         fluid = ROWPOS_for_attribute(DBTEST_ATT_FLUID, desc);
  EXPECT_EQ(std::string(row.data() + tag.offset, 12), "TAG-1       ");
  double d = 0;
  // The bytes are copied out rather than read through a cast pointer, because a column's place in
  // the character buffer need not be aligned for its type.
  std::memcpy(&d, row.data() + size.offset, sizeof d);
  EXPECT_EQ(d, 2.5);
  int16_t code = 0;
  std::memcpy(&code, row.data() + fluid.offset, sizeof code);
  EXPECT_EQ(code, 3);
}

TEST_F(Values, RowPositions) {
  QDLsqlda* desc = named({{QDL_TYPE_CHAR, 3},
                          {QDL_TYPE_INTEGER, 4},
                          {QDL_TYPE_SMALLINT, 2},
                          {QDL_TYPE_DOUBLE, 8},
                          {QDL_TYPE_REAL, 4}},
                         {"tag_no", "system_unique_no", "item_count", "nominal_size", "ratio"});
  // The bitwise OR is 0 only when type, length and offset are each 0. The offset alone cannot tell
  // a miss, since the first column also has offset 0.
  ROWPOS position;
  EXPECT_EQ(ROWPOS_for_column("missing", desc, &position), 0);
  EXPECT_EQ(position.type | position.length | position.offset, 0);
  ROWPOS zero = ROWPOS_for_attribute(DBTEST_ATT_REMARK, desc);
  EXPECT_EQ(zero.type | zero.length | zero.offset, 0);

  // Positions come back in the order asked for, from 16-bit numbers in one call and int numbers in
  // the other. `positions` then puts the results of the three lookups back into column order, so
  // that index i means the same column in each array below.
  const int16_t key[] = {DBTEST_ATT_UNIQUE_NO, DBTEST_ATT_COUNT};
  ROWPOS* keyed = nullptr;
  ASSERT_EQ(ROWPOS_for_key(desc, 2, key, &keyed), 2);
  const int numbers[] = {DBTEST_ATT_TAG, DBTEST_ATT_SIZE};
  ROWPOS* listed = ROWPOS_for_attributes(desc, 2, numbers);
  ROWPOS ratio;
  ASSERT_EQ(ROWPOS_for_column("ratio", desc, &ratio), 1);
  const ROWPOS positions[] = {listed[0], keyed[0], keyed[1], listed[1], ratio};
  for (int i = 0; i < 5; ++i) {
    // The expected offset comes from the data addresses, not from summed lengths, so gaps between
    // columns for alignment are allowed for.
    int offset = static_cast<char*>(desc->entries[i].data) - static_cast<char*>(desc->entries[0].data);
    EXPECT_EQ(positions[i].type, desc->entries[i].type) << i;
    EXPECT_EQ(positions[i].length, desc->entries[i].length) << i;
    EXPECT_EQ(positions[i].offset, offset) << i;
  }

  int size = SQLDA_row_size(desc);
  std::vector<char> a(size, 0), b(size, 0);
  const char tag_a[] = "abc", tag_b[] = "abd";
  // These two are 4000000000 apart, more than 32 bits can hold. A comparison by 32-bit subtraction
  // would wrap to +294967296 and report the smaller number as the larger.
  int32_t unique_a = -2000000000, unique_b = 2000000000;
  int16_t count_a = 4, count_b = 4;
  double size_a = 2.5, size_b = 1.5;
  float ratio_a = 1, ratio_b = 2;
  const void* values_a[] = {tag_a, &unique_a, &count_a, &size_a, &ratio_a};
  const void* values_b[] = {tag_b, &unique_b, &count_b, &size_b, &ratio_b};
  const int signs[] = {-1, -1, 0, 1, 0};  // a against b; reals compare equal
  for (int i = 0; i < 5; ++i) {
    ROWPOS_copy_in(positions[i], values_a[i], a.data());
    ROWPOS_copy_in(positions[i], values_b[i], b.data());
    int compared = ROWPOS_compare(positions[i], a.data(), b.data());
    // Only the sign of the comparison is fixed, so the result is reduced to -1, 0 or 1 first. For
    // example, 7 gives 1 - 0 = 1.
    EXPECT_EQ((compared > 0) - (compared < 0), signs[i]) << i;
    short type = 0, length = 0;
    // Eight bytes hold the longest value here, the double. Only the reported length is compared,
    // so the three tag characters need no terminator.
    char out[8] = {};
    ROWPOS_copy_out(positions[i], a.data(), out, &type, &length);
    EXPECT_EQ(std::memcmp(out, values_a[i], length), 0) << i;
    EXPECT_EQ(ROWPOS_value_address(positions[i], a.data(), &type, &length), a.data() + positions[i].offset);
    EXPECT_EQ(type, desc->entries[i].type);
  }
  // An offset of -1 marks a column to be skipped: its address is null and copying in changes
  // nothing, which the comparison of the whole row confirms.
  ROWPOS skipped = {QDL_TYPE_INTEGER, 4, -1};
  short type = 0, length = 0;
  EXPECT_EQ(ROWPOS_value_address(skipped, a.data(), &type, &length), nullptr);
  std::vector<char> before = a;
  ROWPOS_copy_in(skipped, &unique_b, a.data());
  EXPECT_EQ(a, before);
}

// Rows of wide tables pass 32 KiB: every position still points at its own
// column, so a value written through one lands there and nowhere else.
TEST_F(Values, RowPositionsOfRowsPastThirtyTwoKilobytes) {
  // Seventy columns of 1000 bytes take at least 70000 bytes, beyond the signed and the unsigned
  // 16-bit range. The column at index 33 already starts past 32767 and the one at index 66 past
  // 65535, so an offset kept in 16 bits would point into another column.
  std::vector<std::pair<short, short>> columns(70, {QDL_TYPE_CHAR, 1000});
  columns.push_back({QDL_TYPE_INTEGER, 4});
  QDLsqlda* desc = DBTEST_descriptor(columns);
  const int size = SQLDA_row_size(desc);
  ASSERT_GT(size, 65536);
  for (int i = 0; i < desc->used; ++i) {
    const QDLsqlvar& column = desc->entries[i];
    const ptrdiff_t offset = static_cast<char*>(column.data) - static_cast<char*>(desc->entries[0].data);
    ROWPOS position;
    ASSERT_EQ(ROWPOS_for_column(column.name, desc, &position), 1) << column.name;
    EXPECT_EQ(position.offset, offset) << column.name;

    // A fresh row for each column lets the comparison catch bytes written outside it as well as
    // missing ones. EXPECT_TRUE keeps a failure from printing two rows of some 70000 bytes.
    std::vector<char> row(size, 'x');
    std::vector<char> value(column.length, 'v');
    ROWPOS_copy_in(position, value.data(), row.data());
    std::vector<char> expected(size, 'x');
    std::memset(expected.data() + offset, 'v', column.length);
    EXPECT_TRUE(row == expected) << column.name;
  }
}

// The row reader at the ends of a block and on tokens of the wrong kind.
TEST_F(Values, RowReaderStopsAtTheEndLineAndAtTheEndOfTheFile) {
  QDLsqlda* desc = named({{QDL_TYPE_CHAR, 4}, {QDL_TYPE_INTEGER, 4}}, {"tag_no", "system_unique_no"});
  FILE* dump = std::tmpfile();
  // The text holds two column lines, a good row, a row with its kinds swapped, the end line, the
  // next block's heading, and a last row that lacks its number.
  std::fputs("0 tag_no 1 4\n0 system_unique_no 4 4\n'ab'\n-17\n12\n'cd'\n***END TABLE***\nTABLE next\n'ef'\n",
             dump);
  // A stream open for both writing and reading must be repositioned between the two, so each write
  // in this test is followed by a rewind.
  std::rewind(dump);
  char line[256];
  ROWFILE_source source{dump, line, sizeof line};
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
  ROWPOS* positions = nullptr;
  ASSERT_EQ(ROWFILE_read_columns(source, "t", 2, desc, nullptr, &positions), 1);

  int size = SQLDA_row_size(desc);
  std::vector<char> row(size, 0);
  // Both helpers capture `positions` by reference and so follow its later reassignment. Once the
  // smallint block below has read its single column, they no longer fit the array.
  auto tag = [&] { return std::string(row.data() + positions[0].offset, 4); };
  auto unique = [&] {
    int32_t v = 0;
    std::memcpy(&v, row.data() + positions[1].offset, sizeof v);
    return v;
  };
  ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
  EXPECT_EQ(tag(), "ab  ");
  EXPECT_EQ(unique(), -17);
  // A number where a string belongs and a string where a number belongs
  // leave the row's bytes as they were.
  ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
  EXPECT_EQ(tag(), "ab  ");
  EXPECT_EQ(unique(), -17);
  EXPECT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 0);
  EXPECT_EQ(LEX_match_word("TABLE"), 1) << "the line after the end line is current";
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
  // A block cut off without its end line ends at the end of the file.
  ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
  EXPECT_EQ(tag(), "ef  ");
  EXPECT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 0);
  EXPECT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 0);

  // The end line where a row's second value belongs: the row is cut (reading
  // on would take the next block's lines for its values).
  std::rewind(dump);
  std::fputs("'gh'\n***END TABLE***\nTABLE 11 drawing 2\n", dump);
  std::rewind(dump);
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
  // An end line inside a row is reported differently from the end of the file, where the row 'ef'
  // without its number still counted as read.
  EXPECT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), ROWFILE_ROW_CUT);

  // An integer beyond 32 bits leaves the row's bytes as they were (the
  // field reader held it at 2147483647); the bounds themselves are stored.
  {
    std::rewind(dump);
    std::fputs("'ij'\n3000000000\n'kl'\n-2147483648\n'mn'\n-3000000000\n'op'\n2147483647\n", dump);
    std::rewind(dump);
    ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
    // The starting value 5 differs from the limit 2147483647, so storing the held number instead
    // of leaving the cell alone would show.
    const int32_t before = 5;
    std::memcpy(row.data() + positions[1].offset, &before, sizeof before);
    ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
    EXPECT_EQ(unique(), 5);
    ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
    EXPECT_EQ(unique(), INT32_MIN);
    ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
    EXPECT_EQ(unique(), INT32_MIN);
    ASSERT_EQ(ROWFILE_read_row(source, 2, positions, row.data()), 1);
    EXPECT_EQ(unique(), INT32_MAX);
  }

  // A number outside a smallint column's range is logged and leaves the
  // row's bytes as they were (it was cut: 70000 became 4464).
  {
    QDLsqlda* small = named({{QDL_TYPE_SMALLINT, 2}}, {"item_count"});
    std::rewind(dump);
    std::fputs("0 item_count 5 2\n70000\n-32768\n-40000\n***END TABLE***\n", dump);
    std::rewind(dump);
    FILE* log = std::tmpfile();
    ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
    // ROWFILE_read_row takes no log of its own; the one handed over here goes along in `source` to
    // the row reads that follow.
    ASSERT_EQ(ROWFILE_read_columns(source, "t", 1, small, log, &positions), 1);
    std::vector<char> cells(static_cast<size_t>(SQLDA_row_size(small)), 0);
    auto value = [&] {
      int16_t v = 0;
      std::memcpy(&v, cells.data() + positions[0].offset, sizeof v);
      return v;
    };
    const int16_t before = -99;
    std::memcpy(cells.data() + positions[0].offset, &before, sizeof before);
    ASSERT_EQ(ROWFILE_read_row(source, 1, positions, cells.data()), 1);
    EXPECT_EQ(value(), -99);
    ASSERT_EQ(ROWFILE_read_row(source, 1, positions, cells.data()), 1);
    EXPECT_EQ(value(), -32768);
    ASSERT_EQ(ROWFILE_read_row(source, 1, positions, cells.data()), 1);
    EXPECT_EQ(value(), -32768);
    EXPECT_EQ(ROWFILE_read_row(source, 1, positions, cells.data()), 0);
    std::rewind(log);
    std::string logged;
    for (int ch; (ch = std::fgetc(log)) != EOF;) logged += static_cast<char>(ch);
    std::fclose(log);
    EXPECT_NE(logged.find("70000"), std::string::npos) << logged;
    EXPECT_NE(logged.find("-40000"), std::string::npos) << logged;
    // `source` is used again below and must not keep a pointer to the log just closed.
    source.log = nullptr;
  }

  // A column line without all its fields fails the block.
  std::rewind(dump);
  std::fputs("0 tag_no 1\n", dump);
  std::rewind(dump);
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, dump), 1);
  EXPECT_EQ(ROWFILE_read_columns(source, "t", 1, desc, nullptr, &positions), 0);
  // The lexer works on the local `line` buffer, so its source is popped before that buffer goes
  // out of scope.
  LEX_pop_source();
  std::fclose(dump);
}

}  // namespace
