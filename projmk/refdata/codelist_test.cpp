// Code lists, the attribute mapping table and the attribute value conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/codelist.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/testdata/test_tree.h"

namespace {

using testtree::Tree;

// The number of texts doubles as the MAX expected in the entry, so a gap needs its null; unusable
// cases leave texts empty.
struct CodeCase {
  const char* name;
  const char* text;
  int usable;
  std::vector<const char*> texts;  // codes 1..n (null: no text)
};

TEST(CodeList, Files) {
  // One character more than CODELIST_TEXT_MAX: the line is skipped and code 2 stays without text,
  // yet codes 1 and 3 are kept.
  const std::string long_text(51, 'x');
  const std::string with_long = "MAX=3\n1 'A'\n2 '" + long_text + "'\n3 'C'\n";
  const CodeCase cases[] = {
      {"gaps", "MAX= 3\n1 'Pump'\n3 'Valve'\n", 1, {"Pump", nullptr, "Valve"}},
      {"comments before the header and between codes", "; list\n; of codes\nMAX=2\n; one\n1 'A'\n2 'B'\n", 1, {"A", "B"}},
      {"code above MAX", "MAX=2\n1 'A'\n3 'C'\n", 0, {}},
      {"code 0", "MAX=2\n0 'A'\n", 0, {}},
      {"repeated code", "MAX=2\n1 'A'\n1 'B'\n", 0, {}},
      {"one real only", "MAX=2\n1 'A' 5.0\n", 0, {}},
      {"range and links", "MAX=3\n1 'A' -1.5 2\n2 'B' L 1, 3\n3 'C' L 1\n", 1, {"A", "B", "C"}},
      {"link beyond MAX", "MAX=3\n1 'A' L 4\n", 0, {}},
      {"range at a double's ends", "MAX=1\n1 'A' -1.7e308 1.7e308\n", 1, {"A"}},
      {"low value beyond a double", "MAX=1\n1 'A' -1e400 2\n", 0, {}},
      {"high value beyond a double", "MAX=1\n1 'A' 1 1e400\n", 0, {}},
      {"no header", "1 'A'\n", 0, {}},
      {"text not a string", "MAX=2\n1 A\n", 0, {}},
      {"text of 51 skipped", with_long.c_str(), 1, {"A", nullptr, "C"}},
      {"MAX beyond a smallint", "MAX=40000\n", 0, {}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    tree.write("code/list.0120", c.text);
    codelist_entry* entry = nullptr;
    EXPECT_EQ(CODELIST_get(120, &entry), c.usable);
    EXPECT_EQ(CODELIST_is_loaded(120), c.usable);
    if (!c.usable) {
      EXPECT_EQ(CODELIST_get_text(120, 1), nullptr);
      // A lower bound, since the lookup just above loads the faulty list again and can report its
      // fault a second time.
      EXPECT_GE(RDBCHK_fault_count(), 1);
      continue;
    }
    EXPECT_EQ(entry->highest_code, static_cast<int>(c.texts.size()));
    for (size_t code = 1; code <= c.texts.size(); ++code) {
      const char* text = CODELIST_get_text(120, static_cast<int>(code));
      if (c.texts[code - 1])
        EXPECT_STREQ(text, c.texts[code - 1]) << code;
      else
        EXPECT_EQ(text, nullptr) << code;
    }
    // Codes just outside 1 to MAX must give null and not reach beyond the codes array.
    EXPECT_EQ(CODELIST_get_text(120, 0), nullptr);
    EXPECT_EQ(CODELIST_get_text(120, static_cast<int>(c.texts.size()) + 1), nullptr);
  }
}

TEST(CodeList, RangesLinksAndLookups) {
  Tree tree;
  tree.write("code/list.0120", "MAX=4\n1 'Pump' -1.5 2\n2 'Pump house' L 1, 4\n3 'Valve'\n4 'Vessel' L 1\n");
  codelist_entry* entry = nullptr;
  ASSERT_EQ(CODELIST_get(120, &entry), 1);
  ASSERT_NE(entry->codes[0].range, nullptr);
  EXPECT_EQ(entry->codes[0].range[0], -1.5);
  EXPECT_EQ(entry->codes[0].range[1], 2.0);
  EXPECT_EQ(entry->codes[1].has_links, 1);
  std::vector<int> linking;
  for (const codelist_link* l = entry->codes[0].linking; l; l = l->next) linking.push_back(l->code);
  // Codes 2 and 4 both name code 1 after their L, and the chain keeps them in file order.
  EXPECT_EQ(linking, (std::vector<int>{2, 4}));
  EXPECT_EQ(entry->longest_text, static_cast<int>(std::strlen("Pump house")) + 1);
  EXPECT_EQ(entry->user_list, 0);
  struct Lookup {
    const char* text;
    int code;
  };
  // Pump matches code 1 exactly, Pump h only begins code 2, Pu begins both and takes the first,
  // and Ve passes over Valve to Vessel.
  for (const Lookup& l : {Lookup{"Pump", 1}, Lookup{"Pump h", 2}, Lookup{"Pu", 1}, Lookup{"Ve", 4}, Lookup{"Tank", 0}})
    EXPECT_EQ(CODELIST_find_code(120, l.text), l.code) << l.text;
}

TEST(CodeList, MissingFileIsTriedAgainAndCacheBound) {
  Tree tree;
  // The failed load must not be remembered: the same list is found once its file exists.
  EXPECT_EQ(CODELIST_get_text(7, 1), nullptr);
  tree.write("code/list.0007", "MAX=1\n1 'Seven'\n");
  EXPECT_STREQ(CODELIST_get_text(7, 1), "Seven");
  // The 399 lists from 1000 to 1398 and list 7 make up the 400 the cache holds.
  for (int list = 1000; list < 1399; ++list) {
    char name[32];
    std::snprintf(name, sizeof name, "code/list.%04d", list);
    tree.write(name, "MAX=1\n1 'x'\n");
  }
  for (int list = 1000; list < 1399; ++list) ASSERT_NE(CODELIST_get_text(list, 1), nullptr) << list;
  EXPECT_EQ(CODELIST_loaded_count(), 400);
  // The file is well formed, so the lookup below fails because the cache is full.
  tree.write("code/list.1399", "MAX=1\n1 'x'\n");
  EXPECT_EQ(CODELIST_get_text(1399, 1), nullptr);
  EXPECT_EQ(CODELIST_loaded_count(), 400);
}

TEST(CodeList, TooManyLongTextsStopTheList) {
  Tree tree;
  const std::string long_line = "'" + std::string(60, 'x') + "'";
  std::string text = "MAX=20\n";
  for (int code = 1; code <= 12; ++code) text += std::to_string(code) + " " + long_line + "\n";
  text += "13 'after'\n";
  tree.write("code/list.0120", text);
  tree.write("code/list.0121", "MAX=2\n1 " + long_line + "\n2 'kept'\n");
  // Eleven long texts pass the class limit: the list stops before code 12.
  EXPECT_EQ(CODELIST_get_text(120, 13), nullptr);
  EXPECT_TRUE(CODELIST_is_loaded(120));
  // Twelve long lines give 11 faults, as the last is skipped before its text is read.
  EXPECT_EQ(RDBCHK_class_count(RDBCHK_CODE_TEXT), 11);
  // The count is the run's: the next list stops at its first long text.
  EXPECT_EQ(CODELIST_get_text(121, 2), nullptr);
  EXPECT_TRUE(CODELIST_is_loaded(121));
}

TEST(AttMap, EmptySlotsMapToThemselves) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  ATTMAP_create_table();
  // Covers empty slots as well as numbers outside the table, such as -3.
  for (int number : {0, 57, 5000, 5001, 9999, -3}) EXPECT_EQ(ATTMAP_mapped_number(number), number);
}

TEST(AttConv, ValueToText) {
  Tree tree;
  // The appended attribute takes its texts from list 1999; its line has to be in the file before
  // read_attributes runs.
  tree.append("data/attributes", "4300 coded_999 C1999 0 999 0 'Only text' 'A10'\n");
  tree.write("code/list.1999", "MAX=2\n1 'One'\n2 'Two'\n");
  ASSERT_EQ(tree.read_attributes(), 1);
  struct Case {
    int attribute;
    std::vector<char> value;
    const char* format;
    int kind;
    int converted;
    const char* text;
    const char* code_text;
  };
  auto small = [](int16_t v) {
    std::vector<char> bytes(2);
    std::memcpy(bytes.data(), &v, 2);
    return bytes;
  };
  auto real = [](double v) {
    std::vector<char> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
  };
  // A text value fills its 20 bytes with blanks and has no terminator, so a reader has to stop at
  // the width.
  std::vector<char> tag(20, ' ');
  std::memcpy(tag.data(), "P-101", 5);
  // The result depends on the format kind as well as the attribute: 104 can be shown as text or
  // integer but not as a real, while 4300 is refused as an integer. Code 4 of 104 gives no text,
  // so that conversion fails.
  const Case cases[] = {
      {104, small(2), "%-.20s", FMT_KIND_TEXT, 1, "Steam", "   2"},
      {104, small(2), "%5d", FMT_KIND_INTEGER, 1, "2", ""},
      {104, small(4), "%-.20s", FMT_KIND_TEXT, 0, "", ""},
      {104, small(2), "%8.2f", FMT_KIND_REAL, 0, "", ""},
      {101, tag, "%-.20s", FMT_KIND_TEXT, 1, "P-101", ""},
      {101, tag, "%8.2f", FMT_KIND_REAL, 0, "", ""},
      {2, small(7), "%-.20s", FMT_KIND_TEXT, 0, "", ""},
      {2, small(7), "%4d", FMT_KIND_INTEGER, 1, "7", ""},
      {103, real(2.5), "%8.2f", FMT_KIND_REAL, 1, "2.50", ""},
      {4300, small(2), "%-.10s", FMT_KIND_TEXT, 1, "Two", "   2"},
      {4300, small(2), "%4d", FMT_KIND_INTEGER, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attribute) + " " + c.format);
    // Filled beforehand so that a failing conversion is seen to clear both texts rather than leave
    // them alone.
    char text[RDBATT_TEXT_SIZE] = "junk";
    char code_text[RDBATT_CODE_TEXT_SIZE] = "junk";
    EXPECT_EQ(RDBATT_value_to_text(RDBATT_get_data_by_no(c.attribute), c.value.data(), c.format, c.kind, text, code_text),
              c.converted);
    // The texts are cut at their trimmed end and begin after any padding of the format.
    std::string shown(text);
    // An all-blank text has no first non-blank character, and the whole of it is erased.
    shown.erase(0, shown.find_first_not_of(' ') == std::string::npos ? shown.size() : shown.find_first_not_of(' '));
    EXPECT_EQ(shown, c.text);
    EXPECT_STREQ(code_text, c.code_text);
  }
}

TEST(AttConv, TextToValue) {
  struct Case {
    const char* name;
    const char* list;  // code list 120
    int attribute;
    const char* input;
    int converted;
    int code;           // for attribute 104
    const char* shown;  // the text afterwards
  };
  // A slash introduces a code, and the input is replaced by that code's text: /2 becomes Steam. An
  // unknown code or an empty input falls back on the blank code, 5 here, and the conversion fails
  // when the list has none.
  const Case cases[] = {
      {"slash and a code", nullptr, 104, "/2", 1, 2, "Steam"},
      {"slash and no such code takes the blank code", nullptr, 104, "/99", 1, 5, ""},
      {"empty text takes the blank code", nullptr, 104, "", 1, 5, ""},
      {"text prefix", nullptr, 104, "Nit", 1, 3, "Nit"},
      {"exact text", nullptr, 104, "Water", 1, 1, "Water"},
      {"no blank code", "MAX=2\n1 'Water'\n2 'Steam'\n", 104, "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // Replaces the tree's own list 120 for this case only.
    if (c.list) tree.write("code/list.0120", c.list);
    ASSERT_EQ(tree.read_attributes(), 1);
    const rdbatt_entry* entry = RDBATT_get_data_by_no(c.attribute);
    char text[RDBATT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", c.input);
    char code_text[RDBATT_CODE_TEXT_SIZE] = "";
    int16_t value = -1;
    EXPECT_EQ(RDBATT_text_to_value(entry, "%-.20s", FMT_KIND_TEXT, text, &value, code_text), c.converted);
    if (!c.converted) continue;
    EXPECT_EQ(value, c.code);
    EXPECT_EQ(std::atoi(code_text), c.code);
    std::string shown(text);
    // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
    // becomes empty.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, c.shown);
  }

  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  double real = 0;
  char text[RDBATT_TEXT_SIZE] = "3.14159";
  char code_text[RDBATT_CODE_TEXT_SIZE] = "";
  ASSERT_EQ(RDBATT_text_to_value(RDBATT_get_data_by_no(103), "%.2f", FMT_KIND_REAL, text, &real, code_text), 1);
  // The value follows the format, not the typed digits: %.2f rounds 3.14159 to 3.14.
  EXPECT_DOUBLE_EQ(real, 3.14);
  EXPECT_STREQ(code_text, " ");
  // Exactly the attribute's 20 bytes: the result is padded with blanks and has no terminator,
  // hence the explicit length below.
  char tag[20];
  std::snprintf(text, sizeof text, "ABC");
  ASSERT_EQ(RDBATT_convert_text(RDBATT_get_data_by_no(101), text, tag), 1);
  EXPECT_EQ(std::string(tag, 20), "ABC" + std::string(17, ' '));
}

}  // namespace
