/*
 * Checks the formats.h functions against expected texts and values, mostly through tables of cases
 * that are walked in a loop, with SCOPED_TRACE naming the case in a failure. The value tests hand
 * their typed data over as a type code and an untyped address, as the functions take them. Date
 * expectations come from the C library's mktime, so the module's own calendar arithmetic is
 * compared with an independent one. Both sides depend on the process time zone, which some tests
 * set for their duration. The fixture prepares the allocator before a test and removes the
 * installed attribute-format source after it.
 */
#include "projmk/util/formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "projmk/util/calloc.h"

namespace {

// The attribute-format source is set through a function without a handle, so it outlives the test
// that installs it. Clearing it in TearDown keeps format_of from shaping number texts in a later
// test, also when a test stops early at a failed ASSERT.
class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  void TearDown() override { FMT_set_attribute_format_source(nullptr); }
};

// Runs the body under the time zone `tz`, restoring the previous one.
class TimeZone {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv may no
  // longer be valid once the environment changes. tzset then makes the C library take up the new
  // zone.
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts back the old zone, or removes TZ when there was none. Objects of this class must be
  // destroyed in reverse order of creation, as nested scopes do, or an inner zone would be
  // restored last.
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty text; the two can mean different zones.
  bool had_ = false;
  std::string old_;
};

// What the C library's calendar makes of a local date at 06:00.
uint32_t c_library_date(int year, int month, int day) {
  // mktime normalises fields out of range, and DayOffsetsCountFromToday relies on it: day 35 of a
  // 31-day month becomes day 4 of the next. The result is unsigned because dates from 2038 on pass
  // 2147483647, while 2069 still fits in 32 bits.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 6;
  // -1 lets mktime decide whether daylight saving time holds on that date; 0 would shift summer
  // dates by an hour in the zones that have it.
  t.tm_isdst = -1;
  return static_cast<uint32_t>(std::mktime(&t));
}

// Builds the input of FMT_packed_to_time, with the minutes fixed at 00. For 25 December 1997 at
// hour 6 it gives "122506001997" with four year digits and "1225060097" with any other digit
// count.
std::string packed_text(int month, int day, int hour, int year_digits, int year) {
  char text[64];
  if (year_digits == 4)
    std::snprintf(text, sizeof text, "%02d%02d%02d00%04d", month, day, hour, year);
  else
    std::snprintf(text, sizeof text, "%02d%02d%02d00%02d", month, day, hour, year % 100);
  return text;
}

TEST_F(FormatsTest, SplitItemsOfADisplayFormat) {
  struct Case {
    const char* format;
    std::vector<std::string> items;
  };
  // A comma inside apostrophes does not split, and a literal that is never closed is returned as
  // it stands. Blanks before an item go, blanks after it stay: " , ,A1 ,  I2" gives "A1 " and then
  // "I2".
  for (const Case& c : {Case{"A20, I5", {"A20", "I5"}}, Case{"'x''y'", {"'x'y'"}},
                        Case{" , ,A1 ,  I2", {"A1 ", "I2"}}, Case{"'a,b', F 8.2 ", {"'a,b'", "F 8.2 "}},
                        Case{"", {}}, Case{" ,, ", {}}, Case{"'open", {"'open"}}}) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> items;
    // Carries the place reached from one call to the next, so it must start at 0 for a new format
    // text and stay untouched inside the loop.
    int position = 0;
    char item[64];
    while (FMT_split_items(c.format, &position, item, sizeof item)) items.push_back(item);
    EXPECT_EQ(items, c.items);
  }
}

TEST_F(FormatsTest, ParseItemGivesKindAndFormatText) {
  struct Case {
    const char* item;
    short kind;
    const char* text;
  };
  // Letters count in either case and blanks around the width are ignored; D is an exponent format
  // like E. Only the outer apostrophes of a literal are removed, so 'x'y' gives x'y: the doubled
  // ones have already been reduced by FMT_split_items.
  for (Case c : {Case{"A20", FMT_KIND_TEXT, "%-.20s"}, Case{"a20", FMT_KIND_TEXT, "%-.20s"},
                 Case{"C10", FMT_KIND_CODE, "%-.10s"}, Case{"u5", FMT_KIND_UPPER, "%-.5s"},
                 Case{"I5", FMT_KIND_INTEGER, "%5d"}, Case{"F10.2", FMT_KIND_REAL, "%10.2f"},
                 Case{"F  10.2  ", FMT_KIND_REAL, "%10.2f"}, Case{"E12.4", FMT_KIND_REAL, "%12.4e"},
                 Case{"D8", FMT_KIND_REAL, "%8e"}, Case{"G", FMT_KIND_REAL, "%g"},
                 Case{"#1", FMT_KIND_DATE1, "%m-%d-%Y"}, Case{"#4", FMT_KIND_DATE4, "%b %d, %Y"},
                 Case{"#9", FMT_KIND_DATE9, "%y.%m.%d"}, Case{"'x'y'", FMT_KIND_LITERAL, "x'y"},
                 Case{"Z9", FMT_KIND_NONE, "%"}, Case{"", FMT_KIND_NONE, "%"}}) {
    SCOPED_TRACE(c.item);
    char* text = nullptr;
    // Starts at a value that no case expects, so a kind left unwritten shows up, also where
    // FMT_KIND_NONE (0) is expected.
    short kind = -1;
    FMT_parse_item(c.item, CALLOC_MARKED, &text, &kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_STREQ(text, c.text);
  }
  char* text = nullptr;
  short kind = 123;
  FMT_parse_item("#0", CALLOC_MARKED, &text, &kind);
  EXPECT_EQ(kind, 123);  // an unknown date style leaves the kind
  EXPECT_STREQ(text, "%");
}

// A value of any type for the case tables: `type` says which field counts. The field order
// matters, since the helpers below fill the fields by position.
struct Value {
  int type;
  int32_t i = 0;
  int16_t s = 0;
  float r = 0;
  double d = 0;
  const char* c = "";
  // For numbers the pointer leads into this object, so the object must outlive its use. A char
  // value gives the text itself, and so does an unknown type: Value{99} yields the address of an
  // empty text rather than null.
  const void* address() const {
    switch (type) {
      case FMT_TYPE_INTEGER: return &i;
      case FMT_TYPE_SMALLINT: return &s;
      case FMT_TYPE_REAL: return &r;
      case FMT_TYPE_DOUBLE: return &d;
    }
    return c;
  }
};
// The helpers put zeros in the fields before their own; double_value(2.5) sets i, s and r to 0 and
// d to 2.5.
Value int_value(int32_t v) { return {FMT_TYPE_INTEGER, v}; }
Value small_value(int16_t v) { return {FMT_TYPE_SMALLINT, 0, v}; }
Value real_value(float v) { return {FMT_TYPE_REAL, 0, 0, v}; }
Value double_value(double v) { return {FMT_TYPE_DOUBLE, 0, 0, 0, v}; }
Value char_value(const char* v) { return {FMT_TYPE_CHAR, 0, 0, 0, 0, v}; }

TEST_F(FormatsTest, ValueToTextUnderTheFormat) {
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* format;
    short kind;
    Value value;
    const char* text;
  };
  // The zone must already be set here, because c_library_date and FMT_value_to_text both go
  // through local time.
  const int32_t christmas = static_cast<int32_t>(c_library_date(1997, 12, 25));
  // 1 July 2069 lies beyond 2147483647 seconds, so this cast gives a negative number. The case
  // with "69.07.01" therefore shows that a date is read back as unsigned, not taken for a time
  // before 1970.
  const int32_t far_date = static_cast<int32_t>(c_library_date(2069, 7, 1));
  // 2.25 lies exactly between 2.2 and 2.3 and is held exactly in binary, so printf rounds it to
  // the even digit, "2.2". The null test for doubles has a tolerance: -9999.000001 counts as null,
  // -9999.1 does not.
  for (const Case& c : {
           Case{"%5d", FMT_KIND_INTEGER, int_value(-99), ""},
           Case{"%5d", FMT_KIND_INTEGER, int_value(42), "   42"},
           Case{"%-8d", FMT_KIND_INTEGER, int_value(42), "42"},  // trailing blanks cut
           Case{"%5d", FMT_KIND_INTEGER, small_value(-99), ""},
           Case{"%5d", FMT_KIND_INTEGER, small_value(7), "    7"},
           Case{"%.1f", FMT_KIND_REAL, real_value(-9999.0f), ""},
           Case{"%.1f", FMT_KIND_REAL, real_value(2.25f), "2.2"},
           Case{"%.1f", FMT_KIND_REAL, double_value(-9999.000001), ""},
           Case{"%.1f", FMT_KIND_REAL, double_value(-9999.1), "-9999.1"},
           Case{"%-.10s", FMT_KIND_CODE, char_value("2=  Pump"), "Pump"},
           Case{"%-.10s", FMT_KIND_TEXT, char_value("2=Pump"), "2=Pump"},
           Case{"%-.3s", FMT_KIND_TEXT, char_value("abcdef"), "abc"},
           Case{"%-.10s", FMT_KIND_UPPER, char_value("pump  "), "PUMP"},
           Case{"%m-%d-%Y", FMT_KIND_DATE1, int_value(christmas), "12-25-1997"},
           Case{"%d-%b-%Y", FMT_KIND_DATE2, int_value(christmas), "25-Dec-1997"},
           Case{"%b %d, %Y", FMT_KIND_DATE4, int_value(christmas), "Dec 25, 1997"},
           Case{"%y.%m.%d", FMT_KIND_DATE9, int_value(far_date), "69.07.01"},
           Case{"%m-%d-%Y", FMT_KIND_DATE1, int_value(0), ""},
           // Format texts from reference data that do not fit the value.
           Case{"%n", FMT_KIND_INTEGER, int_value(42), "42"},
           Case{"%-.20s", FMT_KIND_TEXT, int_value(42), "42"},
           Case{"%5d", FMT_KIND_INTEGER, char_value("text"), "text"},
           Case{"%ld", FMT_KIND_INTEGER, int_value(5), "5"},
           Case{"%99999d", FMT_KIND_INTEGER, int_value(5), "5"},
           Case{"%", FMT_KIND_NONE, real_value(1.5f), "1.5"},
           Case{"%5d", FMT_KIND_INTEGER, Value{99}, ""},
       }) {
    SCOPED_TRACE(std::string(c.format) + " " + c.text);
    char text[64] = "";
    FMT_value_to_text(c.format, c.kind, c.value.type, c.value.address(), text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(FormatsTest, TextToValueStoresWhatTheFormatShows) {
  float r = 0;
  double d = 0;
  int32_t i = 0;
  int16_t s = 0;
  char text[64];
  // The number is formatted first and the value taken from the shown text: 3.14159 under "%.2f"
  // shows "3.14", and 3.14 is stored, not the digits typed.
  ASSERT_EQ(FMT_text_to_value("%.2f", FMT_KIND_REAL, FMT_TYPE_REAL, "3.14159", &r, sizeof r, text, sizeof text), 1);
  EXPECT_EQ(r, 3.14f);
  EXPECT_STREQ(text, "3.14");
  // Reading stops at the first character that is no part of the number. 1234 under "%.1e" shows
  // "1.2e+03", which reads back as 1200.
  ASSERT_EQ(FMT_text_to_value("%.1e", FMT_KIND_REAL, FMT_TYPE_DOUBLE, " 1234 rest", &d, sizeof d, text, sizeof text),
            1);
  EXPECT_EQ(d, 1200);
  EXPECT_STREQ(text, "1.2e+03");
  ASSERT_EQ(FMT_text_to_value("%5d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "  42abc", &i, sizeof i, text, sizeof text),
            1);
  EXPECT_EQ(i, 42);
  EXPECT_STREQ(text, "   42");
  ASSERT_EQ(FMT_text_to_value("%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "-17", &s, sizeof s, text, sizeof text), 1);
  EXPECT_EQ(s, -17);

  // All-blank inputs are nulls.
  ASSERT_EQ(FMT_text_to_value("%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "   ", &i, sizeof i, text, sizeof text), 1);
  EXPECT_EQ(i, FMT_NULL_INTEGER);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(FMT_text_to_value("%f", FMT_KIND_REAL, FMT_TYPE_DOUBLE, "", &d, sizeof d, text, sizeof text), 1);
  EXPECT_EQ(d, FMT_NULL_REAL);
  // Room for a column of five characters and the terminator; a null char value fills it with five
  // blanks.
  char value[6];
  ASSERT_EQ(FMT_text_to_value("%-.5s", FMT_KIND_TEXT, FMT_TYPE_CHAR, "  ", value, sizeof value, text, sizeof text), 1);
  EXPECT_STREQ(value, "     ");

  // Characters: formatted into the value, code kind keeps the whole input.
  ASSERT_EQ(FMT_text_to_value("%-.3s", FMT_KIND_UPPER, FMT_TYPE_CHAR, "pump", value, sizeof value, text, sizeof text),
            1);
  EXPECT_STREQ(value, "PUM");
  EXPECT_STREQ(text, "PUM");
  // The format would cut at three characters, yet all five of "1=abc" are stored, so the code
  // before the "=" and the part after it both survive.
  ASSERT_EQ(FMT_text_to_value("%-.3s", FMT_KIND_CODE, FMT_TYPE_CHAR, "1=abc", value, sizeof value, text, sizeof text),
            1);
  EXPECT_STREQ(value, "1=abc");
}

// The stored value is what the format shows: a shown number the type cannot
// hold is no value (the null value, no text, 0), never a wrapped one.
TEST_F(FormatsTest, TextToValueRefusesWhatTheTypeCannotHold) {
  struct Case {
    const char* format;
    short kind;
    int type;
    const char* input;
    int converted;
    const char* shown;
  };
  // The limits themselves are accepted and the first integer above is refused. 99999999999 and
  // 99999999999999999999 also pass the range of 32 and 64 bits. 1e39 is a finite double but
  // exceeds the largest real, about 3.4e38, so it is refused for that type only.
  const Case cases[] = {
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "32767", 1, "32767"},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "-32768", 1, "-32768"},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "70000", 0, ""},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "-40000", 0, ""},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_SMALLINT, "99999999999", 0, ""},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "2147483647", 1, "2147483647"},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "-2147483648", 1, "-2147483648"},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "2147483648", 0, ""},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "-3000000000", 0, ""},
      {"%d", FMT_KIND_INTEGER, FMT_TYPE_INTEGER, "99999999999999999999", 0, ""},
      {"%f", FMT_KIND_REAL, FMT_TYPE_DOUBLE, "1e400", 0, ""},
      {"%f", FMT_KIND_REAL, FMT_TYPE_DOUBLE, "-1e400", 0, ""},
      {"%g", FMT_KIND_REAL, FMT_TYPE_REAL, "1e39", 0, ""},
      {"%g", FMT_KIND_REAL, FMT_TYPE_REAL, "1e38", 1, "1e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Serves as storage for all types of the table: a double is large enough and suitably aligned
    // for the smaller ones.
    double value = 0;
    // Filled beforehand, so that an empty text afterwards proves the call cleared it.
    char text[64] = "x";
    EXPECT_EQ(FMT_text_to_value(c.format, c.kind, c.type, c.input, &value, sizeof value, text, sizeof text),
              c.converted);
    EXPECT_STREQ(text, c.shown);
    if (c.converted) continue;
    int indicator = 0;
    // Reads the storage as the case's own type, so the sentinel must have been written in that
    // type. The length plays no part for numbers.
    FMT_null_indicator(c.type, 0, &value, &indicator);
    EXPECT_EQ(indicator, -1) << "the value is not the null value";
  }
}

TEST_F(FormatsTest, DateTextsInEveryStyle) {
  TimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    short kind;
    const char* input;
    int year, month, day;
    const char* shown;
  };
  // The same text "12/05/97" is 5 December in style #7 and 12 May in style #8. 30 February is not
  // refused: 1997 has 28 days in February, so it becomes 2 March, and the shown text follows the
  // value rather than the input.
  for (Case c : {Case{FMT_KIND_DATE1, "12-25-1997", 1997, 12, 25, "12-25-1997"},
                 Case{FMT_KIND_DATE2, "25-Dec-1997", 1997, 12, 25, "25-Dec-1997"},
                 Case{FMT_KIND_DATE2, "5-DEC-1997", 1997, 12, 5, "05-Dec-1997"},
                 Case{FMT_KIND_DATE3, "25.12.1997", 1997, 12, 25, "25.12.1997"},
                 Case{FMT_KIND_DATE4, "dec 25, 1997", 1997, 12, 25, "Dec 25, 1997"},
                 Case{FMT_KIND_DATE4, "Jul 4, 2001", 2001, 7, 4, "Jul 04, 2001"},
                 Case{FMT_KIND_DATE5, "25.12.97", 1997, 12, 25, "25.12.97"},
                 Case{FMT_KIND_DATE6, "12-25-69", 2069, 12, 25, "12-25-69"},
                 Case{FMT_KIND_DATE7, "12/05/97", 1997, 12, 5, "12/05/97"},
                 Case{FMT_KIND_DATE8, "12/05/97", 1997, 5, 12, "12/05/97"},
                 Case{FMT_KIND_DATE9, "70.01.02", 1970, 1, 2, "70.01.02"},
                 Case{FMT_KIND_DATE1, "02-30-1997", 1997, 3, 2, "03-02-1997"}}) {
    SCOPED_TRACE(c.input);
    int32_t value = 0;
    char text[FMT_DATE_TEXT_SIZE];
    ASSERT_EQ(FMT_text_to_value(FMT_date_layout(c.kind), c.kind, FMT_TYPE_INTEGER, c.input, &value, sizeof value,
                                text, sizeof text),
              1);
    // Compared as unsigned because the 2069 case is stored as a negative integer.
    EXPECT_EQ(static_cast<uint32_t>(value), c_library_date(c.year, c.month, c.day));
    EXPECT_STREQ(text, c.shown);
  }
  // In turn: month 13, day 32, a letter within the month, an unknown month name, and a missing
  // year. A day of 32 is refused, unlike the 30 February above, which merely rolls over.
  for (const char* bad : {"13-25-1997", "12-32-1997", "1x-25-1997", "Foo 25, 1997", "12-25"}) {
    SCOPED_TRACE(bad);
    int32_t value = 0;
    char text[FMT_DATE_TEXT_SIZE] = "junk";
    // Only "Foo 25, 1997" holds an F, so it alone is read in the style with month names; the
    // others use style #1.
    short kind = std::strchr(bad, 'F') ? FMT_KIND_DATE4 : FMT_KIND_DATE1;
    EXPECT_EQ(FMT_text_to_value(FMT_date_layout(kind), kind, FMT_TYPE_INTEGER, bad, &value, sizeof value, text,
                                sizeof text),
              0);
    EXPECT_EQ(value, FMT_NULL_INTEGER);
    EXPECT_STREQ(text, "");
  }
}

TEST_F(FormatsTest, DetectDateKind) {
  struct Case {
    const char* text;
    short attribute_kind;
    int found;
    short kind;
  };
  // The attribute's kind counts only where the text allows it. "13/05/97" cannot start with a
  // month, so it is style #8 even for a style #7 attribute, and "25.12.97" cannot end in day 97,
  // so it is style #5. With neither slash style as the attribute's kind, "12/05/97" is read month
  // first. Short numbers are day offsets and give style #1.
  for (Case c : {Case{"12/05/97", FMT_KIND_DATE7, 1, FMT_KIND_DATE7}, Case{"12/05/97", FMT_KIND_DATE8, 1, FMT_KIND_DATE8},
                 Case{"12/05/97", FMT_KIND_DATE1, 1, FMT_KIND_DATE7}, Case{"13/05/97", FMT_KIND_DATE7, 1, FMT_KIND_DATE8},
                 Case{"05/13/97", FMT_KIND_DATE8, 1, FMT_KIND_DATE7}, Case{"25-Dec-1997", 0, 1, FMT_KIND_DATE2},
                 Case{"Dec 25, 1997", 0, 1, FMT_KIND_DATE4}, Case{"12-25-1997", 0, 1, FMT_KIND_DATE1},
                 Case{"12-25-97", 0, 1, FMT_KIND_DATE6}, Case{"25.12.1997", 0, 1, FMT_KIND_DATE3},
                 Case{"97.12.25", 0, 1, FMT_KIND_DATE9}, Case{"25.12.97", FMT_KIND_DATE9, 1, FMT_KIND_DATE5},
                 Case{"12.11.10", FMT_KIND_DATE9, 1, FMT_KIND_DATE9}, Case{"12.11.10", FMT_KIND_DATE3, 1, FMT_KIND_DATE5},
                 Case{"7", FMT_KIND_DATE3, 1, FMT_KIND_DATE1}, Case{"-1", 0, 1, FMT_KIND_DATE1},
                 Case{"12345", 0, 0, 0}, Case{"1-2", 0, 0, 0}, Case{"12-5-1997", 0, 0, 0}}) {
    SCOPED_TRACE(c.text);
    short kind = 0;
    EXPECT_EQ(FMT_detect_date_kind(c.text, c.attribute_kind, &kind), c.found);
    if (c.found) {
      EXPECT_EQ(kind, c.kind);
    }
  }
}

TEST_F(FormatsTest, DayOffsetsCountFromToday) {
  for (int offset : {7, -1, 0}) {
    SCOPED_TRACE(offset);
    // Today before and after the call: a run across midnight accepts either.
    auto expected = [offset]() {
      time_t now = std::time(nullptr);
      struct tm t;
      localtime_r(&now, &t);
      return c_library_date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + offset);
    };
    uint32_t before = expected();
    // Larger than the offset needs, because FMT_pack_date rewrites it as a ten-character date plus
    // terminator.
    char input[16];
    std::snprintf(input, sizeof input, "%d", offset);
    char packed[FMT_PACKED_SIZE];
    // Style #8 is passed on purpose with a day offset: the rewritten text must be read as style
    // #1, month first, or day and month would be swapped.
    FMT_pack_date(FMT_KIND_DATE8, input, sizeof input, packed);
    int32_t value = 0;
    ASSERT_EQ(FMT_packed_to_time(packed, &value), 1);
    uint32_t after = expected();
    EXPECT_TRUE(static_cast<uint32_t>(value) == before || static_cast<uint32_t>(value) == after);
    // Ten characters with a "-" in third place rule out style #8, which has eight characters and
    // slashes.
    EXPECT_EQ(std::strlen(input), 10u);  // rewritten as a date of style #1
    EXPECT_EQ(input[2], '-');
  }
}

TEST_F(FormatsTest, PackedTextsAndTheirChecks) {
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  time_t now = std::time(nullptr);
  struct tm today;
  // Read after the zone is set, since the eight-character case takes its year from the current
  // local date.
  localtime_r(&now, &today);
  struct Case {
    const char* packed;
    int valid;
    int year, month, day, hour;
  };
  // Years 69 and 70 sit on either side of the century change: 2069 and 1970. Days are checked only
  // against 31, so "0230" passes and rolls into March, while month 0 or 13, day 0 and minute 60
  // are refused. Hour 24 passes on 30 December but is refused on 31 December.
  for (Case c : {Case{"1225060097", 1, 1997, 12, 25, 6}, Case{"0230060097", 1, 1997, 3, 2, 6},
                 Case{"0229060000", 1, 2000, 2, 29, 6}, Case{"1231240097", 0, 0, 0, 0, 0},
                 Case{"1230240097", 1, 1997, 12, 31, 0} /* hour 24: next day */, Case{"1325060097", 0, 0, 0, 0, 0},
                 Case{"0025060097", 0, 0, 0, 0, 0}, Case{"1200060097", 0, 0, 0, 0, 0},
                 Case{"1225066097", 0, 0, 0, 0, 0}, Case{"122506001997", 1, 1997, 12, 25, 6},
                 Case{"12250600", 1, today.tm_year + 1900, 12, 25, 6}, Case{"122506", 0, 0, 0, 0, 0},
                 Case{"1225060069", 1, 2069, 12, 25, 6}, Case{"1225060070", 1, 1970, 12, 25, 6}}) {
    SCOPED_TRACE(c.packed);
    int32_t value = 0;
    EXPECT_EQ(FMT_packed_to_time(c.packed, &value), c.valid);
    if (!c.valid) continue;
    struct tm t = {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_isdst = -1;
    EXPECT_EQ(static_cast<uint32_t>(value), static_cast<uint32_t>(std::mktime(&t)));
  }
}

// Every date of 1970 to 2069 at 06:00, in zones with and without daylight
// saving time, gives the value of the C library's calendar.
TEST_F(FormatsTest, DatesOf1970To2069MatchTheCLibraryCalendar) {
  // The zones lie on both sides of UTC, and one is half an hour off the full hours. In that one, 1
  // January 1970 at 06:00 is 00:30 UTC, or 1800, so even the earliest date does not collide with
  // 0, which means no date.
  for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"}) {
    SCOPED_TRACE(tz);
    TimeZone zone(tz);
    int mismatches = 0;
    // These hundred years are exactly those that two digits can express (70-99, then 00-69), so
    // both lengths of packed text must give the same value. That makes 36525 dates and 73050
    // conversions for each zone.
    for (int year = 1970; year <= 2069; ++year)
      for (int month = 1; month <= 12; ++month) {
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Division by 4 is enough here: the only century year in the range is 2000, and it is a
        // leap year.
        int days = lengths[month - 1] + (month == 2 && year % 4 == 0);
        for (int day = 1; day <= days; ++day) {
          uint32_t expected = c_library_date(year, month, day);
          for (int digits : {2, 4}) {
            int32_t value = 0;
            std::string packed = packed_text(month, day, 6, digits, year);
            if (!FMT_packed_to_time(packed.c_str(), &value) || static_cast<uint32_t>(value) != expected) {
              // Reports the first five mismatches of a zone in detail and only counts the rest, so
              // a general error does not flood the output.
              if (++mismatches <= 5) ADD_FAILURE() << packed << " gives " << value << ", not " << expected;
            }
          }
        }
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(FormatsTest, MonthNumbers) {
  struct Case {
    const char* name;
    const char* month;
  };
  // "ANF" lies across the end of JAN and the start of FEB, so a bare search in a joined list of
  // names would wrongly find it. "dEC" is none of the three accepted spellings.
  for (Case c : {Case{"JAN", "01"}, Case{"Feb", "02"}, Case{"dec", "12"}, Case{"Sep", "09"}, Case{"dEC", "??"},
                 Case{"ANF", "??"}, Case{"XY", "??"}}) {
    SCOPED_TRACE(c.name);
    // The function writes two characters and no terminator, so the third byte must already be one.
    // The question marks stay for an unknown name.
    char month[3] = "??";
    FMT_month_number(c.name, month);
    EXPECT_STREQ(month, c.month);
  }
}

// A format source as FMT_set_attribute_format_source takes it. The texts are string literals, so
// their pointers stay valid after the return; for other names both outputs are left alone.
int format_of(const char* name, short* kind, const char** text) {
  if (std::strcmp(name, "DIAMETER") == 0) {
    *kind = FMT_KIND_REAL;
    *text = "%.3f";
    return 1;
  }
  if (std::strcmp(name, "TAG") == 0) {
    *kind = FMT_KIND_TEXT;
    *text = "%-.20s";
    return 1;
  }
  return 0;
}

TEST_F(FormatsTest, ValueToSqlText) {
  struct Case {
    const char* name;
    Value value;
    int length;
    bool source;
    const char* sql;
  };
  // An empty char value is padded to four blanks and then cut, but one blank always remains. TAG
  // supplies a text format, which does not fit a double, so the number falls back to its plain
  // form. The real 0.1f must appear as 0.1, not as the 0.100000001490116 that fifteen digits of
  // its widened value would show.
  for (const Case& c : {Case{"X", char_value("O'Brien"), 10, false, "O''Brien"},
                        Case{"X", char_value("abcdef"), 3, false, "abc"},
                        Case{"X", char_value(""), 4, false, " "},
                        Case{"X", int_value(-99), 4, false, "-99"},
                        Case{"X", small_value(12), 2, false, "12"},
                        Case{"X", real_value(-9999.0f), 4, false, "-9999."},
                        Case{"X", double_value(-9999.0), 8, true, "-9999."},
                        Case{"DIAMETER", double_value(2.5), 8, false, "2.5"},
                        Case{"DIAMETER", double_value(2.5), 8, true, "2.500"},
                        Case{"TAG", double_value(0.125), 8, true, "0.125"},
                        Case{"OTHER", real_value(0.1f), 4, true, "0.1"}}) {
    SCOPED_TRACE(c.sql);
    // Set anew for each case, so a source from the previous case does not carry over.
    FMT_set_attribute_format_source(c.source ? format_of : nullptr);
    char text[64];
    FMT_value_to_sql(c.name, c.value.type, c.length, c.value.address(), text, sizeof text);
    EXPECT_STREQ(text, c.sql);
  }
}

TEST_F(FormatsTest, DoubleQuotesInPlace) {
  // Eight characters with three apostrophes grow to eleven, which takes twelve bytes with the
  // terminator. Sixteen are enough; the eleven of `tight` are not.
  char text[16] = "it's 'x'";
  ASSERT_EQ(FMT_double_quotes(text, sizeof text), 1);
  EXPECT_STREQ(text, "it''s ''x''");
  char tight[11] = "it's 'x'";  // one short
  EXPECT_EQ(FMT_double_quotes(tight, sizeof tight), 0);
  EXPECT_STREQ(tight, "it's 'x'");
}

TEST_F(FormatsTest, CompareValuesAndNulls) {
  struct Case {
    Value a, b;
    int length;
    int sign;
  };
  // The smallest against the largest integer catches a comparison by subtraction, which would
  // overflow. "abX" and "abY" are equal over two characters and differ over three.
  for (const Case& c : {Case{int_value(INT32_MIN), int_value(INT32_MAX), 4, -1}, Case{int_value(5), int_value(5), 4, 0},
                        Case{small_value(9), small_value(-9), 2, 1}, Case{real_value(0.5f), real_value(0.25f), 4, 1},
                        Case{double_value(-1), double_value(1), 8, -1}, Case{char_value("abX"), char_value("abY"), 2, 0},
                        Case{char_value("abX"), char_value("abY"), 3, -1}, Case{Value{99}, Value{99}, 4, 0}}) {
    int result = FMT_compare_values(c.a.type, c.length, c.a.address(), c.b.address());
    // Reduces the result to -1, 0 or 1, since only its sign is promised.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }

  // Three characters plus a terminator. FMT_set_null is given length 3, so it must leave the
  // terminator in place for the check after the loop.
  char text[4] = {'a', 'b', 'c', '\0'};
  int32_t i = 5;
  int16_t s = 5;
  float r = 5;
  double d = 5;
  struct NullCase {
    int type;
    int length;
    void* value;
  };
  for (NullCase c : {NullCase{FMT_TYPE_CHAR, 3, text}, NullCase{FMT_TYPE_INTEGER, 4, &i},
                     NullCase{FMT_TYPE_SMALLINT, 2, &s}, NullCase{FMT_TYPE_REAL, 4, &r},
                     NullCase{FMT_TYPE_DOUBLE, 8, &d}}) {
    SCOPED_TRACE(c.type);
    int indicator = 7;
    FMT_null_indicator(c.type, c.length, c.value, &indicator);
    EXPECT_EQ(indicator, 7);  // not null: left as it was
    FMT_set_null(c.type, c.length, c.value, &indicator);
    EXPECT_EQ(indicator, 0);
    FMT_null_indicator(c.type, c.length, c.value, &indicator);
    EXPECT_EQ(indicator, -1);
    char shown[16] = "x";
    // One format serves all types because a null value gives no text, whatever the format says.
    FMT_value_to_text("%d", FMT_KIND_NONE, c.type, c.value, shown, sizeof shown);
    EXPECT_STREQ(shown, "");
  }
  EXPECT_STREQ(text, "   ");
}

TEST_F(FormatsTest, TextHelpers) {
  struct Case {
    const char* text;
    int trimmed;
    int blank;
    const char* after_equals;
    const char* first_word;
  };
  // Leading blanks count towards the trimmed length, so "  a=b=c" has 7. Only the first "="
  // separates, which leaves "b=c", and a text without one gives its empty end.
  for (Case c : {Case{"ab  ", 2, 0, "", "ab"}, Case{"   ", 0, 1, "", ""}, Case{"", 0, 1, "", ""},
                 Case{"1=  Pump x ", 10, 0, "Pump x ", "1="}, Case{"  a=b=c", 7, 0, "b=c", "a=b=c"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(STR_trimmed_length(c.text), c.trimmed);
    EXPECT_EQ(STR_is_blank(c.text), c.blank);
    EXPECT_STREQ(STR_after_equals(c.text), c.after_equals);
    char word[16];
    STR_first_word(c.text, word, sizeof word);
    EXPECT_STREQ(word, c.first_word);
  }
  EXPECT_EQ(STR_is_blank("  x", 2), 1);
  EXPECT_EQ(STR_is_blank("  x", 3), 0);
  EXPECT_STREQ(STR_upper_copy("MixEd 1  "), "MIXED 1");
  char* copy = nullptr;
  // The first four characters are "ab" and two blanks, so two remain. This copy is of the heap
  // kind and is freed explicitly.
  EXPECT_EQ(STR_copy_trimmed("ab  cd", 4, CALLOC_HEAP, &copy), 2);
  EXPECT_STREQ(copy, "ab");
  CALLOC_free(copy);
  // Asks for more characters than the text has; copying must stop at the terminator.
  EXPECT_EQ(STR_copy_trimmed("x", 8, CALLOC_MARKED, &copy), 1);
  EXPECT_STREQ(copy, "x");
  char blanks[] = "    ";
  EXPECT_EQ(STR_trim(blanks, 4), 1);
  EXPECT_STREQ(blanks, " ");
  char full[] = "abc";
  EXPECT_EQ(STR_trim(full, 3), 3);
  EXPECT_STREQ(full, "abc");
}

TEST_F(FormatsTest, FlagWordBits) {
  struct MaskCase {
    int n;
    int32_t mask;
  };
  // A mask keeps 31 - n low bits, so n = 30 leaves only bit 0. Counts outside the range act like
  // the nearest limit: 40 like 31, and -3 like 0.
  for (MaskCase c : {MaskCase{0, 0x7fffffff}, MaskCase{1, 0x3fffffff}, MaskCase{30, 1}, MaskCase{31, 0},
                     MaskCase{40, 0}, MaskCase{-3, 0x7fffffff}}) {
    EXPECT_EQ(BITS_low_mask(c.n), c.mask) << c.n;
  }
  struct Case {
    int count;
    int32_t word;
    int32_t unpacked;
  };
  // 0x50000000 has bits 30 and 28 set. Unpacking three bits maps 30, 29 and 28 to value bits 0, 1
  // and 2 and gives 0b101; with two bits, bit 28 is left out and 0b01 remains.
  for (Case c : {Case{1, 0x40000000, 1}, Case{3, 0x50000000, 0b101}, Case{2, 0x50000000, 0b01},
                 Case{31, 0x7fffffff, 0x7fffffff}, Case{0, 0x7fffffff, 0}, Case{4, 0x00000001, 0}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(BITS_unpack(c.count, c.word), c.unpacked);
    int32_t word = static_cast<int32_t>(0x80000001u);  // bits outside the count stay
    BITS_pack(c.count, c.unpacked, &word);
    EXPECT_EQ(BITS_unpack(c.count, word), c.unpacked);
    // The inner mask covers the bits that BITS_pack may change, for a count of 3 it is 0x70000000.
    // Everything outside it, including the sign bit, must equal the starting word.
    EXPECT_EQ(word & ~(BITS_low_mask(0) & ~BITS_low_mask(c.count)), static_cast<int32_t>(0x80000001u) &
                                                                          ~(BITS_low_mask(0) & ~BITS_low_mask(c.count)));
  }
  int32_t word = 0x7fffffff;
  BITS_pack(2, 0b10, &word);
  EXPECT_EQ(word, 0x3fffffff);  // bit 30 cleared from bit 0, bit 29 set from bit 1
}

}  // namespace
