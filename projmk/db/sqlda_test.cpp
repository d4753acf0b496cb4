// Column entries and descriptors: selectors, lookup by name, layout, copies,
// indicators and the conversions on the way to and from the client.
#include "projmk/db/sqlda.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/test/db_test_env.h"
#include "projmk/util/calloc.h"

namespace {

class Sqlda : public ::testing::Test {
 protected:
  // Runs once before the first test, because the copies and indicators under test allocate through
  // CALLOC.
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }

  static QDLsqlda* make(const std::vector<std::pair<short, short>>& columns) {
    return DBTEST_descriptor(columns);
  }

  // Takes exactly the entry's length, so padding and embedded zero bytes take part in the
  // comparisons.
  static std::string bytes(const QDLsqlvar& entry) {
    return std::string(static_cast<const char*>(entry.data), entry.length);
  }
};

TEST_F(Sqlda, EntryFieldsBySelector) {
  QDLsqlda* desc = make({{QDL_TYPE_CHAR, 5}, {QDL_TYPE_INTEGER, 4}});
  QDLsqlvar& text = desc->entries[0];
  QDLsqlvar& number = desc->entries[1];

  // The three cases are a text shorter than the slot, one longer and an empty one.
  struct value_case {
    const char* given;
    std::string stored;
  } values[] = {{"AB", "AB   "}, {"ABCDEFG", "ABCDE"}, {"", "     "}};
  for (const value_case& c : values) {
    // The filler shows that the blanks were written by the call and were not there before.
    std::memset(text.data, 'x', 5);
    EXPECT_EQ(SQLDA_set_field(&text, SQLDA_VALUE, c.given), 1);
    EXPECT_EQ(bytes(text), c.stored) << c.given;
    // The sixth byte stays outside the value; SQLDA_get_field adds no terminator, so the check
    // below takes five bytes explicitly.
    char out[6] = {};
    EXPECT_EQ(SQLDA_get_field(&text, SQLDA_VALUE, out), 1);
    EXPECT_EQ(std::string(out, 5), c.stored);
  }
  int32_t n = 123456, back = 0;
  SQLDA_set_field(&number, SQLDA_VALUE, &n);
  SQLDA_get_field(&number, SQLDA_VALUE, &back);
  EXPECT_EQ(back, 123456);

  // Names: at most 18 characters in and out, the rest of the field zero.
  SQLDA_set_field(&text, SQLDA_NAME, "a_name_of_twenty_five_chr");
  char name[19];
  // With the buffer full of 'x', the string compare passes only if the getter ends the name
  // itself.
  std::memset(name, 'x', sizeof name);
  SQLDA_get_field(&text, SQLDA_NAME, name);
  // The 25 characters given are cut to the first 18.
  EXPECT_STREQ(name, "a_name_of_twenty_f");
  EXPECT_EQ(std::string(text.name + 18, sizeof text.name - 18), std::string(sizeof text.name - 18, '\0'));
  const char* name_address = nullptr;
  SQLDA_get_field(&text, SQLDA_NAME_ADDRESS, &name_address);
  EXPECT_EQ(name_address, text.name);
  // The name's address can be read but not set.
  EXPECT_EQ(SQLDA_set_field(&text, SQLDA_NAME_ADDRESS, &name_address), 0);

  // The 16-bit fields and the two addresses.
  for (int selector : {SQLDA_TYPE, SQLDA_LENGTH, SQLDA_NULLABLE}) {
    // Each selector yields a different value, so writing to the wrong field would show. The
    // entry's type and length are nonsense from here on, so only selectors that ignore them may
    // follow.
    short in = static_cast<short>(selector - 2000), out = 0;
    EXPECT_EQ(SQLDA_set_field(&number, selector, &in), 1);
    EXPECT_EQ(SQLDA_get_field(&number, selector, &out), 1);
    EXPECT_EQ(out, in) << selector;
  }
  // Reading the members directly catches a setter and getter that agree with each other on the
  // wrong field. It also pins the selector codes: 62 in type means SQLDA_TYPE is 2062.
  EXPECT_EQ(number.type, 62);
  EXPECT_EQ(number.length, 63);
  EXPECT_EQ(number.nullable, 66);
  int indicator = 0;
  // The selector takes the address of a pointer, not the pointer, so a variable is needed to hold
  // it.
  int* ind_in = &indicator;
  int* ind_out = nullptr;
  SQLDA_set_field(&number, SQLDA_INDICATOR, &ind_in);
  SQLDA_get_field(&number, SQLDA_INDICATOR, &ind_out);
  EXPECT_EQ(ind_out, &indicator);
  void* data_in = &indicator;
  void* data_out = nullptr;
  SQLDA_set_field(&number, SQLDA_DATA, &data_in);
  SQLDA_get_field(&number, SQLDA_DATA, &data_out);
  EXPECT_EQ(data_out, &indicator);

  // Codes outside the block do nothing.
  QDLsqlvar before = number;
  // A nonzero value lets the last check see whether the failed get wrote anything.
  short junk = 1;
  EXPECT_EQ(SQLDA_set_field(&number, 2069, &junk), 0);
  EXPECT_EQ(SQLDA_get_field(&number, 2060, &junk), 0);
  // Comparing the whole entry shows that the refused set changed no member at all.
  EXPECT_EQ(std::memcmp(&before, &number, sizeof number), 0);
  EXPECT_EQ(junk, 1);
}

TEST_F(Sqlda, HeaderBySelectorAndEntryWalk) {
  QDLsqlda* desc = make({{QDL_TYPE_CHAR, 1}, {QDL_TYPE_CHAR, 1}, {QDL_TYPE_CHAR, 1}});
  short used = 0, allocated = 0;
  QDLsqlvar* entries = nullptr;
  SQLDA_get_header(desc, SQLDA_USED, &used);
  SQLDA_get_header(desc, SQLDA_ALLOCATED, &allocated);
  SQLDA_get_header(desc, SQLDA_ENTRIES, &entries);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(allocated, 3);
  EXPECT_EQ(entries, desc->entries);
  // Only used drops to 2; allocated stays 3, which the walk below depends on.
  short two = 2;
  EXPECT_EQ(SQLDA_set_header(desc, SQLDA_USED, &two), 1);
  EXPECT_EQ(desc->used, 2);
  EXPECT_EQ(SQLDA_set_header(desc, 2404, &two), 0);
  EXPECT_EQ(SQLDA_get_header(desc, 2400, &two), 0);

  // The walk follows the allocated count and ends with next index 0.
  std::vector<int> nexts;
  int next = 0, i = 0;
  // The test sits at the end because index 0 is both the start and the end mark; a leading test
  // would never enter the loop.
  do {
    EXPECT_EQ(SQLDA_entry_at(desc, i, &next), &desc->entries[i]);
    nexts.push_back(next);
    i = next;
  } while (next != 0);
  EXPECT_EQ(nexts, (std::vector<int>{1, 2, 0}));
}

TEST_F(Sqlda, FindColumnByName) {
  QDLsqlda* desc =
      make({{QDL_TYPE_CHAR, 2}, {QDL_TYPE_INTEGER, 4}, {QDL_TYPE_DOUBLE, 8}, {QDL_TYPE_SMALLINT, 2}});
  SQLDA_set_field(&desc->entries[1], SQLDA_NAME, "eighteen_chars_abc");
  // This name is cut to the same 18 characters as the one before, so entries 1 and 2 share a name
  // and the lookup has to choose the first.
  SQLDA_set_field(&desc->entries[2], SQLDA_NAME, "eighteen_chars_abc_again");
  // The misses cover a name one character short, a bare prefix and a difference in case: "col"
  // fails against "col0" because its terminator is compared with the '0'.
  struct find_case {
    const char* wanted;
    int found;  // entry index, -1 when none
  } cases[] = {
      {"col0", 0},
      {"eighteen_chars_abc", 1},
      {"eighteen_chars_abcXY", 1},  // 20 characters: the first 18 decide, the first match wins
      {"eighteen_chars_ab", -1},
      {"col3", 3},
      {"col", -1},
      {"COL0", -1},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.wanted);
    QDLsqlvar* found = nullptr;
    EXPECT_EQ(SQLDA_find_column(desc, c.wanted, &found), c.found >= 0 ? 1 : 0);
    if (c.found >= 0) {
      EXPECT_EQ(found, &desc->entries[c.found]);
    }
    short type = 0, length = 0;
    // Starts at a value no match can give, as the offset of the first column is 0.
    int offset = -1;
    void* data = nullptr;
    EXPECT_EQ(SQLDA_column_position(desc, c.wanted, &type, &length, &offset), c.found >= 0 ? 1 : 0);
    EXPECT_EQ(SQLDA_column_place(desc, c.wanted, &data, &type, &length), c.found >= 0 ? 1 : 0);
    // On a miss the outputs hold nothing to compare.
    if (c.found < 0) continue;
    const QDLsqlvar& e = desc->entries[c.found];
    EXPECT_EQ(offset, static_cast<char*>(e.data) - static_cast<char*>(desc->entries[0].data));
    EXPECT_EQ(data, e.data);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(length, e.length);
  }
  // Zero means equal here: both names were cut to the same text. The next check relies on "col0"
  // sorting before "col3".
  EXPECT_EQ(SQLDA_same_name(&desc->entries[1], &desc->entries[2]), 0);
  EXPECT_LT(SQLDA_same_name(&desc->entries[0], &desc->entries[3]), 0);
}

TEST_F(Sqlda, LayoutAlignsEachType) {
  // In the first case CHAR 3 ends at 3, INTEGER moves up to 4, SMALLINT follows at 8 and CHAR at
  // 10 needs no alignment. DOUBLE moves from 11 to 16, and REAL at 24 ends at 28, so the row is
  // 32. In the second, CHAR 5 ends at 9 and REAL moves up to 12.
  struct layout_case {
    std::vector<std::pair<short, short>> columns;
    std::vector<int> offsets;
    int row_size;
  } cases[] = {
      {{{QDL_TYPE_CHAR, 3},
        {QDL_TYPE_INTEGER, 4},
        {QDL_TYPE_SMALLINT, 2},
        {QDL_TYPE_CHAR, 1},
        {QDL_TYPE_DOUBLE, 8},
        {QDL_TYPE_REAL, 4}},
       {0, 4, 8, 10, 16, 24},
       32},
      {{{QDL_TYPE_CHAR, 1}, {QDL_TYPE_SMALLINT, 2}, {QDL_TYPE_CHAR, 5}, {QDL_TYPE_REAL, 4}},
       {0, 2, 4, 12},
       16},
      {{{QDL_TYPE_DOUBLE, 8}, {QDL_TYPE_CHAR, 8}}, {0, 8}, 16},
      {{{QDL_TYPE_CHAR, 9}}, {0}, 16},
      {{}, {}, 0},
  };
  for (const layout_case& c : cases) {
    QDLsqlda* desc = make(c.columns);
    std::vector<int> offsets;
    for (int i = 0; i < desc->used; ++i)
      offsets.push_back(static_cast<int>(static_cast<char*>(desc->entries[i].data) -
                                         static_cast<char*>(desc->entries[0].data)));
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(SQLDA_row_size(desc), c.row_size);
    // Pointing start at itself makes it non-null, so the empty descriptor passes only if the call
    // really stores nullptr.
    void* start = &start;
    int size = -1;
    SQLDA_row_start(desc, &start, &size);
    EXPECT_EQ(start, desc->used ? desc->entries[0].data : nullptr);
    EXPECT_EQ(size, c.row_size);
  }
}

TEST_F(Sqlda, CopiesAndRebase) {
  QDLsqlda* desc = make({{QDL_TYPE_CHAR, 3}, {QDL_TYPE_DOUBLE, 8}, {QDL_TYPE_SMALLINT, 2}});
  // "xyz" fills its three bytes exactly, so no padding is involved in the comparisons.
  SQLDA_set_field(&desc->entries[0], SQLDA_VALUE, "xyz");
  double d = 2.5;
  short s = 7;
  SQLDA_set_field(&desc->entries[1], SQLDA_VALUE, &d);
  SQLDA_set_field(&desc->entries[2], SQLDA_VALUE, &s);

  QDLsqlda* copy = SQLDA_copy_descriptor(desc);
  ASSERT_EQ(copy->used, 3);
  EXPECT_NE(copy->entries, desc->entries);
  // Changing the source after the copy shows that the copy has a row of its own.
  SQLDA_set_field(&desc->entries[0], SQLDA_VALUE, "abc");
  EXPECT_EQ(bytes(copy->entries[0]), "xyz");
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(copy->entries[i].name, desc->entries[i].name);
    // The rows are at different addresses, so the layouts are compared by distance from the first
    // value.
    EXPECT_EQ(static_cast<char*>(copy->entries[i].data) - static_cast<char*>(copy->entries[0].data),
              static_cast<char*>(desc->entries[i].data) - static_cast<char*>(desc->entries[0].data));
  }
  EXPECT_EQ(*static_cast<double*>(copy->entries[1].data), 2.5);
  EXPECT_EQ(*static_cast<short*>(copy->entries[2].data), 7);

  // Rebasing turns offsets held in the data addresses into addresses in a row.
  QDLsqlda offsets = *desc;
  // A separate entry list lets the test put offsets into the data pointers without disturbing
  // desc, which is used again further down.
  std::vector<QDLsqlvar> entries(desc->entries, desc->entries + 3);
  // These are the aligned places of CHAR 3, DOUBLE and SMALLINT. The row is only used for its
  // address and never read.
  const uintptr_t held[] = {0, 8, 16};
  for (int i = 0; i < 3; ++i) entries[i].data = reinterpret_cast<void*>(held[i]);
  offsets.entries = entries.data();
  char row[24];
  QDLsqlda* rebased = SQLDA_rebase_descriptor(&offsets, row);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rebased->entries[i].data, row + held[i]);
  // The source must still hold the offset 8, as rebasing works on a copy.
  EXPECT_EQ(entries[1].data, reinterpret_cast<void*>(8));

  QDLsqlvar one, two;
  // Three bytes are just enough for the CHAR 3 value, since no terminator is copied.
  char storage[3];
  SQLDA_copy_entry_into(&desc->entries[0], storage, &one);
  EXPECT_EQ(one.data, storage);
  EXPECT_EQ(bytes(one), "abc");
  SQLDA_copy_entry_alloc(&desc->entries[1], CALLOC_PERMANENT, &two);
  EXPECT_NE(two.data, desc->entries[1].data);
  EXPECT_EQ(*static_cast<double*>(two.data), 2.5);
  EXPECT_EQ(two.type, QDL_TYPE_DOUBLE);
}

TEST_F(Sqlda, Indicators) {
  QDLsqlda* desc = make({{QDL_TYPE_CHAR, 2}, {QDL_TYPE_INTEGER, 4}});
  // The entry already has an indicator, so adding indicators must keep this pointer and fill in
  // only the missing one.
  int kept = 5;
  desc->entries[1].ind = &kept;
  SQLDA_add_indicators(desc);
  ASSERT_NE(desc->entries[0].ind, nullptr);
  EXPECT_EQ(*desc->entries[0].ind, 0);
  EXPECT_EQ(desc->entries[1].ind, &kept);
  SQLDA_drop_indicators(desc);
  EXPECT_EQ(desc->entries[0].ind, nullptr);
  EXPECT_EQ(desc->entries[1].ind, nullptr);
  SQLDA_make_nullable(desc);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(desc->entries[i].nullable, 1);
    ASSERT_NE(desc->entries[i].ind, nullptr);
    EXPECT_EQ(*desc->entries[i].ind, 0);
  }
  // Each column needs its own integer; with a shared one, a null in one column would mark both.
  EXPECT_NE(desc->entries[0].ind, desc->entries[1].ind);
}

TEST_F(Sqlda, CharConversions) {
  // Trim and pad both start from before. An inner blank stays, bytes behind a zero are lost, an
  // all-blank or all-zero value trims to one blank, and a full slot is unchanged.
  struct char_case {
    std::string before, trimmed, padded;
  } cases[] = {
      {"AB   ", std::string("AB\0\0\0", 5), "AB   "},
      {"A B  ", std::string("A B\0\0", 5), "A B  "},
      {"     ", std::string(" \0\0\0\0", 5), "     "},
      {std::string(5, '\0'), std::string(" \0\0\0\0", 5), "     "},
      {"ABCDE", "ABCDE", "ABCDE"},
      {std::string("AB\0yz", 5), std::string("AB\0\0\0", 5), "AB   "},
  };
  for (const char_case& c : cases) {
    SCOPED_TRACE(c.padded);
    QDLsqlda* desc = make({{QDL_TYPE_CHAR, 5}, {QDL_TYPE_INTEGER, 4}});
    // Four blank bytes would be cleared by a trim that ignored the type.
    int32_t spaces = 0x20202020;  // not a char: never touched
    std::memcpy(desc->entries[1].data, &spaces, 4);
    std::memcpy(desc->entries[0].data, c.before.data(), 5);
    SQLDA_trim_char_values(desc);
    EXPECT_EQ(bytes(desc->entries[0]), c.trimmed);
    // The original bytes are put back so that padding is tested on them and not on the trimmed
    // result.
    std::memcpy(desc->entries[0].data, c.before.data(), 5);
    SQLDA_pad_char_values(desc);
    EXPECT_EQ(bytes(desc->entries[0]), c.padded);
    EXPECT_EQ(std::memcmp(desc->entries[1].data, &spaces, 4), 0);
  }
}

TEST_F(Sqlda, NullSentinelsAndIndicators) {
  QDLsqlda* desc = make({{QDL_TYPE_CHAR, 3},
                         {QDL_TYPE_INTEGER, 4},
                         {QDL_TYPE_SMALLINT, 2},
                         {QDL_TYPE_REAL, 4},
                         {QDL_TYPE_DOUBLE, 8},
                         {QDL_TYPE_CHAR, 3},
                         {QDL_TYPE_SMALLINT, 2}});
  QDLsqlvar* e = desc->entries;
  // The first five entries receive their type's null sentinel, the empty text becoming blanks; the
  // last two receive ordinary values.
  auto set_values = [&] {
    SQLDA_set_field(&e[0], SQLDA_VALUE, "");
    SQLDA_set_field(&e[1], SQLDA_VALUE, &SQLDA_NULL_INTEGER);
    SQLDA_set_field(&e[2], SQLDA_VALUE, &SQLDA_NULL_SMALLINT);
    SQLDA_set_field(&e[3], SQLDA_VALUE, &SQLDA_NULL_REAL);
    SQLDA_set_field(&e[4], SQLDA_VALUE, &SQLDA_NULL_DOUBLE);
    SQLDA_set_field(&e[5], SQLDA_VALUE, "x");
    short five = 5;
    SQLDA_set_field(&e[6], SQLDA_VALUE, &five);
  };
  set_values();
  // Only entry 1 starts with an indicator, so both the reuse and the allocation of one are
  // exercised.
  int existing = 0;
  e[1].ind = &existing;
  SQLDA_nulls_to_indicators(desc);
  const bool null[] = {true, true, true, true, true, false, false};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SQLDA_is_null_value(&e[i]), null[i] ? 1 : 0);
    EXPECT_EQ(e[i].nullable, 1);
    if (null[i]) {
      ASSERT_NE(e[i].ind, nullptr);
      EXPECT_EQ(*e[i].ind, QDL_IND_NULL);
    } else {
      // A value that is not null gets no indicator, though its entry is still marked nullable.
      EXPECT_EQ(e[i].ind, nullptr);
    }
  }
  EXPECT_EQ(e[1].ind, &existing);

  // Back from the client: indicator -1 puts the sentinel in, whatever the value.
  std::memset(desc->entries[0].data, 'q', SQLDA_row_size(desc));
  SQLDA_indicators_to_nulls(desc);
  // Entries 0 to 4 had indicators set to null above, so the sentinels must replace the 'q' bytes
  // and the indicators must be reset.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SQLDA_is_null_value(&e[i]), 1);
    EXPECT_EQ(*e[i].ind, QDL_IND_NOT_NULL);
  }
  EXPECT_EQ(bytes(e[0]), "   ");
  // Without an indicator the entry is skipped, and the bytes from the client stay.
  EXPECT_EQ(bytes(e[5]), "qqq");
}

// A char value is blank, and so the null sentinel, when it is blank up to its
// terminator or over its length, whether it ends in blanks, zero bytes or
// both.  (Only a slot of blanks counted before: a zero-filled row stored ''
// and a trimmed one '' where it had stored NULL.)
TEST_F(Sqlda, BlankCharsUpToTheirTerminator) {
  // The field blank is the expected null answer, checked both before and after the trim.
  struct Case {
    std::string slot;
    bool blank;
    std::string trimmed;
  };
  // What stands behind the first zero byte does not count: "  \0x" is blank despite its 'x'. A
  // leading blank is kept by the trim, as in " a".
  const Case table[] = {
      {std::string("    ", 4), true, std::string(" \0\0\0", 4)},
      {std::string("\0\0\0\0", 4), true, std::string(" \0\0\0", 4)},
      {std::string(" \0\0\0", 4), true, std::string(" \0\0\0", 4)},
      {std::string("  \0x", 4), true, std::string(" \0\0\0", 4)},
      {std::string("ab  ", 4), false, std::string("ab\0\0", 4)},
      {std::string("ab\0\0", 4), false, std::string("ab\0\0", 4)},
      {std::string("a \0 ", 4), false, std::string("a\0\0\0", 4)},
      {std::string(" a\0\0", 4), false, std::string(" a\0\0", 4)},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(testing::PrintToString(c.slot));
    QDLsqlda* desc = make({{QDL_TYPE_CHAR, 4}});
    QDLsqlvar& e = desc->entries[0];
    std::memcpy(e.data, c.slot.data(), 4);
    EXPECT_EQ(SQLDA_is_null_value(&e), c.blank ? 1 : 0);
    SQLDA_trim_char_values(desc);
    EXPECT_EQ(bytes(e), c.trimmed);
    // Trimming leaves one blank in a blank value, so it must not change whether the value counts
    // as null.
    EXPECT_EQ(SQLDA_is_null_value(&e), c.blank ? 1 : 0) << "the same after the trim";
  }
}

}  // namespace
