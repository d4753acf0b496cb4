// General attributes: the two files, the fields of an attribute line, the
// lookups, and the end of the run when too few attributes are registered.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/testdata/test_tree.h"

namespace {

using testtree::Tree;

// Gives null for an undefined number, so the tests assert a successful read before they follow its
// pointers.
const rdbatt_entry* entry(int number) { return RDBATT_get_data_by_no(number); }

// Takes exactly `length` bytes of the default, because the padding is part of what is compared: A3
// with the default 'X' gives "X" and two blanks, A3 without a default gives three zero bytes. The
// number must be defined, since the entry is not tested for null.
std::string char_default(int number) {
  const QDLsqlvar* column = entry(number)->column;
  return std::string(static_cast<const char*>(column->data), static_cast<size_t>(column->length));
}

// T must be the C++ type of the column (int16_t for I2 and Cn, int32_t for I4, double for D): the
// copy takes sizeof(T) bytes whatever the column holds.
template <typename T>
T numeric_default(int number) {
  T value;
  std::memcpy(&value, entry(number)->column->data, sizeof value);
  return value;
}

TEST(RdbAtt, ValidTreeRegistersEveryLineInNameOrder) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  EXPECT_EQ(RDBATT_max_number(), 5000);
  EXPECT_EQ(RDBATT_registered_count(), 137);
  const rdbatt_entry* registry = RDBATT_registry();
  // Strictly less over 18 characters, the width the search compares, also rules out two entries of
  // one name, between which a binary search could not choose.
  for (int i = 1; i < RDBATT_registered_count(); ++i)
    EXPECT_LT(std::strncmp(registry[i - 1].column->name, registry[i].column->name, 18), 0);
  // The back pointer must name the entry's place after sorting; one taken earlier could lead to
  // another attribute.
  for (int i = 0; i < RDBATT_registered_count(); ++i) EXPECT_EQ(registry[i].genatt->registry_entry, &registry[i]);

  const rdbatt_entry* fluid = RDBATT_get_data_by_name("fluid_code");
  ASSERT_NE(fluid, nullptr);
  EXPECT_EQ(fluid, entry(104));
  EXPECT_EQ(RDBATT_number(fluid), 104);
  EXPECT_EQ(fluid->column->type, QDL_TYPE_SMALLINT);
  EXPECT_EQ(fluid->genatt->code_list, 120);
  EXPECT_EQ(fluid->genatt->code_sub_number, 3);
  EXPECT_EQ(numeric_default<int16_t>(104), 1);
  // Both numbers come from one field of the line, written with a slash between them.
  EXPECT_EQ(entry(102)->genatt->first_extra, 1);
  EXPECT_EQ(entry(102)->genatt->second_extra, 2);
  EXPECT_EQ(entry(108)->genatt->code_list_link, -7);
  EXPECT_STREQ(entry(103)->genatt->description, "Nominal size");
  EXPECT_EQ(numeric_default<double>(103), -9999.0);
  EXPECT_EQ(RDBATT_first_format_kind(entry(103)), FMT_KIND_REAL);
  short kind = 0;
  const char* format = nullptr;
  EXPECT_EQ(RDBATT_format_of_name("nominal_size", &kind, &format), 1);
  EXPECT_EQ(kind, FMT_KIND_REAL);
  EXPECT_STREQ(format, RDBATT_first_format_text(entry(103)));
  // An absent name is tried only with the lookups that report it as 0 or null;
  // RDBATT_get_data_by_name would end the process and has a death test of its own.
  EXPECT_EQ(RDBATT_format_of_name("no_such_name", &kind, &format), 0);
  EXPECT_EQ(RDBATT_find_by_name("no_such_name"), nullptr);
  EXPECT_EQ(char_default(106), "NONE");

  char name[20];
  RDBATT_get_name_by_no(101, name);
  EXPECT_STREQ(name, "tag_no");
  RDBATT_get_name_by_no(3, name);
  EXPECT_STREQ(name, std::string(19, ' ').c_str());
  // Below the range, an unused slot inside it, one past MAX (5000 + 1), and a number too large for
  // an int16_t.
  for (int number : {-1, 3, 5001, 40000}) EXPECT_EQ(entry(number), nullptr) << number;
}

// One line appended to data/attributes (or the file rewritten).
struct LineCase {
  const char* name;
  const char* line;
  // The expected result of the read; 1 also for a line that is skipped instead of registered.
  int read;
  std::function<void()> check;  // for lines that are read
  // The bar stands in front of the token the marker must point at: "I2 |70000" means that the type
  // was accepted and the default refused.
  const char* fault_at;         // for lines that fail: the place of the marker
};

// Each line goes behind the 137 attributes of the tree, so the minimum of 131 is already met when
// a faulty line is reached, and the read returns 0 instead of ending the process.
TEST(RdbAtt, AttributeLines) {
  // The link of a code-listed type depends on its list: C1234 accepts 1234 - 1000 = 234, and also
  // 0 or the form /n, but not 233. Defaults follow the type closely: D takes 0.0 but not 0, and I4
  // takes the string '0', stored as -99, but not '5'.
  const LineCase cases[] = {
      {"number MAX is accepted", "5000 at_max I2 7 0 0 'At MAX' 'I4'", 1, [] { EXPECT_EQ(numeric_default<int16_t>(5000), 7); }, nullptr},
      {"number above MAX", "5001 over_max I2 0 0 0 'Over' 'I4'", 0, nullptr, "|5001 over_max"},
      {"negative number", "-4 minus I2 0 0 0 'Minus' 'I4'", 0, nullptr, "|-4 minus"},
      {"'0' for I4 is the null value", "4001 null_int I4 '0' 0 0 'x' 'I5'", 1, [] { EXPECT_EQ(numeric_default<int32_t>(4001), -99); }, nullptr},
      {"other string for I4", "4001 text_int I4 '5' 0 0 'x' 'I5'", 0, nullptr, "I4 |'5'"},
      {"integer for D", "4002 d_int D 0 0 0 'x' 'F8.2'", 0, nullptr, "D |0 0 0"},
      {"real for D", "4003 d_real D 0.0 0 0 'x' 'F8.2'", 1, [] { EXPECT_EQ(numeric_default<double>(4003), 0.0); }, nullptr},
      {"negative real", "4003 d_neg DOUBLE -2.5 0 0 'x' 'F8.2'", 1, [] { EXPECT_EQ(numeric_default<double>(4003), -2.5); }, nullptr},
      {"string for D", "4003 d_text D 'x' 0 0 'x' 'F8.2'", 0, nullptr, "D |'x'"},
      {"real for I2", "4003 i_real I2 1.5 0 0 'x' 'I4'", 0, nullptr, "I2 |1.5"},
      {"string cut to A3", "4004 short_text A3 'ABCDEFG' 0 0 'x' 'A3'", 1, [] { EXPECT_EQ(char_default(4004), "ABC"); }, nullptr},
      {"string padded to A3", "4004 short_text A3 'X' 0 0 'x' 'A3'", 1, [] { EXPECT_EQ(char_default(4004), "X  "); }, nullptr},
      {"no default", "4005 no_default A3 /7 0 'x' 'A3'", 1, [] { EXPECT_EQ(char_default(4005), std::string(3, '\0')); }, nullptr},
      {"C1234 with link 234", "4006 coded C1234 0 234 0 'x' 'A4'", 1, [] { EXPECT_EQ(entry(4006)->genatt->code_list_link, 234); }, nullptr},
      {"C1234 with link 233", "4006 coded C1234 0 233 0 'x' 'A4'", 0, nullptr, "0 |233 0"},
      {"link /7", "4006 coded C1234 0 /7 0 'x' 'A4'", 1, [] { EXPECT_EQ(entry(4006)->genatt->code_list_link, -7); }, nullptr},
      {"link / without number", "4006 coded C1234 0 / 'x' 'A4'", 0, nullptr, "/ |'x'"},
      {"link missing", "4006 coded A4 'x' 'x' 'A4'", 0, nullptr, "'x' |'x' 'A4'"},
      {"second extra without number", "4006 coded A4 'x' 0 1/ 'x' 'A4'", 0, nullptr, "1/ |'x'"},
      {"20-character name keeps 18", "4007 twenty_characters_1 A2 'x' 0 0 'x' 'A2'", 1,
       [] {
         // The stored name ends after 18 characters and the search compares no more than that, so
         // the longer spelling of the file still finds the entry.
         EXPECT_STREQ(entry(4007)->column->name, "twenty_characters_");
         EXPECT_EQ(RDBATT_get_data_by_name("twenty_characters_1"), entry(4007));
       },
       nullptr},
      {"missing type word skips the line", "4008 no_type 'x' 0 0 'x' 'A2'", 1,
       [] {
         // The read succeeds although the number stays undefined; the fault is counted in the
         // class of skipped lines, not in RDBCHK_ATTRIBUTES.
         EXPECT_EQ(entry(4008), nullptr);
         EXPECT_EQ(RDBCHK_class_count(RDBCHK_ATTRIBUTE_SKIPPED), 1);
       },
       nullptr},
      {"lower-case type word", "4008 bad_type i4 0 0 0 'x' 'I4'", 0, nullptr, "bad_type |i4"},
      {"I3", "4008 bad_type I3 0 0 0 'x' 'I4'", 0, nullptr, "bad_type |I3"},
      {"A without a digit", "4008 bad_type AX 0 0 0 'x' 'I4'", 0, nullptr, "bad_type |AX"},
      {"C without a code list", "4008 bad_type C 0 0 0 'x' 'I4'", 0, nullptr, "bad_type |C 0"},
      {"C without a code list before a sub-number", "4008 bad_type C,3 0 0 0 'x' 'I4'", 0, nullptr, "bad_type |C,3"},
      {"length beyond a column", "4008 bad_type A40000 'x' 0 0 'x' 'A4'", 0, nullptr, "bad_type |A40000"},
      {"description of 30", "4009 desc A2 'x' 0 0 '123456789012345678901234567890' 'A2'", 1,
       [] { EXPECT_EQ(std::strlen(entry(4009)->genatt->description), 30u); }, nullptr},
      {"description of 31", "4009 desc A2 'x' 0 0 '1234567890123456789012345678901' 'A2'", 0, nullptr, "0 0 |'123"},
      {"no description", "4009 desc A2 'x' 0 0", 0, nullptr, "desc A2 'x' 0 0|"},
      {"format without items", "4009 desc A2 'x' 0 0 'd' ' , '", 0, nullptr, "'d' |' , '"},
      {"two format items", "4009 desc I4 0 0 0 'd' 'I5, A20'", 1, [] { EXPECT_EQ(entry(4009)->format_count, 2); }, nullptr},
      // 16-bit fields hold -32768 to 32767; a number beyond is a fault of the line, never cut.
      {"I2 defaults at both bounds", "4010 small I2 -32768 /32768 32767/-32768 'x' 'I6'", 1,
       [] {
         // A link behind "/" is negated: /32768 becomes -32768, which just fits, while /-32768 in
         // a later case would become 32768 and is refused. The default and both extras are stored
         // as written.
         EXPECT_EQ(numeric_default<int16_t>(4010), -32768);
         EXPECT_EQ(entry(4010)->genatt->code_list_link, -32768);
         EXPECT_EQ(entry(4010)->genatt->first_extra, 32767);
         EXPECT_EQ(entry(4010)->genatt->second_extra, -32768);
       },
       nullptr},
      {"I2 default above 16 bits", "4010 small I2 70000 0 0 'x' 'I6'", 0, nullptr, "I2 |70000"},
      {"I2 default below 16 bits", "4010 small I2 -40000 0 0 'x' 'I6'", 0, nullptr, "I2 |-40000"},
      {"Cn default above 16 bits", "4010 coded C1234 32768 0 0 'x' 'A4'", 0, nullptr, "C1234 |32768"},
      {"link /70000", "4010 coded C1234 0 /70000 0 'x' 'A4'", 0, nullptr, "0 /|70000"},
      {"link /-32768 (its negation does not fit)", "4010 coded C1234 0 /-32768 0 'x' 'A4'", 0, nullptr, "0 /|-32768"},
      {"link /-2147483648 (its negation is beyond 32 bits)", "4010 coded C1234 0 /-2147483648 0 'x' 'A4'", 0, nullptr,
       "0 /|-2147483648"},
      // I4 defaults hold 32 bits; the field reader holds a longer number at a bound, which is no default.
      {"I4 default at the upper bound", "4010 big I4 2147483647 0 0 'x' 'I11'", 1,
       [] { EXPECT_EQ(numeric_default<int32_t>(4010), 2147483647); }, nullptr},
      {"I4 default at the lower bound", "4010 big I4 -2147483648 0 0 'x' 'I11'", 1,
       [] { EXPECT_EQ(numeric_default<int32_t>(4010), INT32_MIN); }, nullptr},
      {"I4 default above 32 bits", "4010 big I4 2147483648 0 0 'x' 'I11'", 0, nullptr, "I4 |2147483648"},
      {"I4 default below 32 bits", "4010 big I4 -3000000000 0 0 'x' 'I11'", 0, nullptr, "I4 |-3000000000"},
      {"first extra above 16 bits", "4010 text A4 'x' 0 70000/-70000 'x' 'A4'", 0, nullptr, "0 |70000/"},
      {"second extra below 16 bits", "4010 text A4 'x' 0 1/-70000 'x' 'A4'", 0, nullptr, "1/|-70000"},
      {"sub-number above 16 bits", "4010 coded C1234,70000 0 0 0 'x' 'A4'", 0, nullptr, "C1234,|70000"},
      {"sub-number in range", "4010 coded C1234,-3 0 0 0 'x' 'A4'", 1,
       [] { EXPECT_EQ(entry(4010)->genatt->code_sub_number, -3); }, nullptr},
      {"D default beyond a double", "4010 big D 1e400 0 0 'x' 'F8.2'", 0, nullptr, "D |1e400"},
      {"D default at a double's end", "4010 big D -1.7e308 0 0 'x' 'F8.2'", 1,
       [] { EXPECT_EQ(numeric_default<double>(4010), -1.7e308); }, nullptr},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse numbers such as 4010, so each one gets a tree of its own.
    Tree tree;
    tree.append("data/attributes", std::string(c.line) + "\n");
    // The checks follow entry() without testing it for null, so a wrong result has to stop the
    // test here.
    ASSERT_EQ(tree.read_attributes(), c.read);
    if (c.read) {
      c.check();
    } else {
      // Exactly one, because the read stops at the first faulty field and reports nothing further.
      EXPECT_EQ(RDBCHK_class_count(RDBCHK_ATTRIBUTES), 1);
      testtree::expect_fault_at(tree, "data/attributes", c.fault_at);
    }
  }
}

TEST(RdbAtt, CompanionFile) {
  struct Case {
    const char* name;
    const char* text;  // null: no companion file
    int read;
    // Compared after a failed read too: the companion with a header fails on its first line, and
    // the 137 lines of the first file stay registered.
    int registered;
  };
  // The two added lines give 137 + 2 = 139: the comment is not counted, and the last line needs no
  // line break. A repeated number counts as a further line, hence 138.
  const Case cases[] = {
      {"no companion", nullptr, 1, 137},
      {"companion adds lines", "; more\n4100 extra_one A2 'x' 0 0 'x' 'A2'\n4101 extra_two I2 0 0 0 'x' 'I2'", 1, 139},
      {"companion with a header", "MAX=9000\n4100 extra_one A2 'x' 0 0 'x' 'A2'\n", 0, 137},
      {"repeated number keeps the later line", "101 tag_again A2 'x' 0 0 'x' 'A2'\n", 1, 138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    if (c.text) tree.write("data/.attributes", c.text);
    EXPECT_EQ(tree.read_attributes(), c.read);
    EXPECT_EQ(RDBATT_registered_count(), c.registered);
  }
  // The cases above only count lines; this read shows which of the two lines for 101 the number
  // leads to.
  Tree tree;
  tree.write("data/.attributes", "101 tag_again A2 'x' 0 0 'x' 'A2'\n");
  ASSERT_EQ(tree.read_attributes(), 1);
  EXPECT_STREQ(entry(101)->column->name, "tag_again");
}

// A number defined again under its own name is one attribute: by number and
// by name (and so the display format of its statement texts) the later line.
TEST(RdbAtt, NumberDefinedAgainIsItsLaterLineByNumberAndByName) {
  struct Case {
    const char* name;
    const char* companion;
    const char* name_looked_up;
    int length;          // of the entry found by name; 0: none found
    const char* format;  // its first format text
  };
  // Attribute 108 is already defined in the first file. A12 gives length 12 and the format text
  // %-.12s; when the companion holds A12 and then A14, the last line wins and both become 14.
  const Case cases[] = {
      {"same name, longer", "108 piping_class A12 ' ' /7 0 'Piping class' 'A12'\n", "piping_class", 12, "%-.12s"},
      {"same name twice in the companion", "108 piping_class A12 ' ' /7 0 'x' 'A12'\n108 piping_class A14 ' ' 0 0 'x' 'A14'\n",
       "piping_class", 14, "%-.14s"},
      {"new name: the old name is gone", "108 pipe_spec A12 ' ' /7 0 'Piping class' 'A12'\n", "piping_class", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    tree.write("data/.attributes", c.companion);
    ASSERT_EQ(tree.read_attributes(), 1);
    const rdbatt_entry* by_name = RDBATT_find_by_name(c.name_looked_up);
    // Once 108 is called pipe_spec, its former name must lead nowhere, although the line carrying
    // it was read.
    if (c.length == 0) {
      EXPECT_EQ(by_name, nullptr);
      continue;
    }
    ASSERT_NE(by_name, nullptr);
    // Comparing pointers is stricter than comparing contents: name and number must reach the same
    // entry, not two that look alike.
    EXPECT_EQ(by_name, entry(108));
    EXPECT_EQ(by_name->column->length, c.length);
    short kind = 0;
    const char* format = nullptr;
    ASSERT_EQ(RDBATT_format_of_name(c.name_looked_up, &kind, &format), 1);
    EXPECT_STREQ(format, c.format);
  }
}

// Signed numbers are on from the default on, also on a file's first attribute
// line, where the look-ahead for ",SUB" is the first to scan the default.
TEST(RdbAtt, NegativeCodedDefaultOnTheFirstLine) {
  // The link 3 fits the list, 1003 - 1000, so the signed default is the only unusual field of the
  // line.
  const std::string line = "4102 maint_class C1003 -99 3 1 'Maintenance class' 'A30'\n";
  for (const char* file : {"data/attributes", "data/.attributes"}) {
    SCOPED_TRACE(file);
    Tree tree;
    if (std::string(file) == "data/attributes") {
      // The main file starts with its MAX header, so the line goes right behind the first line
      // break. The companion has no header and can start with the attribute itself.
      std::string text = tree.read(file);
      size_t body = text.find('\n') + 1;
      tree.write(file, text.substr(0, body) + line + text.substr(body));
    } else {
      tree.write(file, line);
    }
    ASSERT_EQ(tree.read_attributes(), 1);
    ASSERT_NE(entry(4102), nullptr);
    EXPECT_EQ(numeric_default<int16_t>(4102), -99);
    EXPECT_EQ(entry(4102)->genatt->code_list_link, 3);
  }
}

TEST(RdbAtt, FirstFileNeedsItsHeader) {
  // In turn: no header at all, a comment in its place, no "=", no number, and a MAX above 32767,
  // the largest int16_t.
  for (const char* header : {"", "; comment\n", "MAX 5000\n", "MAX=\n", "MAX=40000\n"}) {
    SCOPED_TRACE(header);
    Tree tree;
    std::string text = tree.read("data/attributes");
    // Only the text up to the first line break is replaced; the attribute lines stay as they were,
    // so the header alone decides the result.
    tree.write("data/attributes", header + text.substr(text.find('\n') + 1));
    EXPECT_EQ(tree.read_attributes(), 0);
    EXPECT_GE(RDBCHK_fault_count(), 1);
  }
}

// The line break in front ties `start` to the beginning of a line, so "201 note_" cannot match in
// the middle of another one. The line must exist and must not be the first of the text, because
// the search result is used untested.
std::string without_line(const std::string& text, const std::string& start) {
  size_t at = text.find("\n" + start) + 1;
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

TEST(RdbAttDeath, TooFewAttributesEndTheRun) {
  struct Case {
    const char* name;
    int notes_removed;
    const char* faulty_line;  // put behind the header, or null
    bool ends;
  };
  // 137 - 6 = 131 lines just reach the minimum, 137 - 7 = 130 do not. The count is also tested
  // when a fault stops the read: with two lines registered the run ends, where a fault behind 131
  // lines would only return 0.
  const Case cases[] = {
      {"131 lines are enough", 6, nullptr, false},
      {"130 lines end the run", 7, nullptr, true},
      {"a fault after two lines ends the run", 0, "3 bad_type Q2 0 0 0 'x' 'I4'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    std::string text = tree.read("data/attributes");
    // Takes out 201, 202 and so on, up to 206 or 207.
    for (int i = 1; i <= c.notes_removed; ++i) text = without_line(text, std::to_string(200 + i) + " note_");
    if (c.faulty_line) {
      size_t second = text.find("\n2 entity_no");
      // Cuts the text behind the line of attribute 2 and puts the faulty line in between, so that
      // exactly two lines come before it.
      text = text.substr(0, text.find('\n', second + 1) + 1) + c.faulty_line + "\n" + text.substr(text.find('\n', second + 1) + 1);
    }
    tree.write("data/attributes", text);
    // The read runs in a child process whose error output is matched, so the end of the run does
    // not end the test program.
    if (c.ends)
      EXPECT_DEATH(tree.read_attributes(), "ERRMSG 2154");
    else
      EXPECT_EQ(tree.read_attributes(), 1);
  }
}

TEST(RdbAttDeath, UnknownNameEndsTheRun) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  // A registered name is found first, which shows that the end of the run below is due to the name
  // and not to an empty registry.
  EXPECT_EQ(RDBATT_get_data_by_name("tag_no"), entry(101));
  EXPECT_DEATH(RDBATT_get_data_by_name("no_such_name"), "ERRMSG 2153 RDBATT_get_data_by_name");
}

}  // namespace
