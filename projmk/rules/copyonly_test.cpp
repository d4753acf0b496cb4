// Copy-only rules and the shared attribute value reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/testdata/test_tree.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/rules/copyonly.h"
#include "projmk/util/lex.h"

namespace {

using testtree::Tree;

// Each test builds a temporary project tree, reads the attribute definitions, writes one rule file
// into the tree and runs the reader on it. The attributes come first because a condition's value
// is converted by the type of the attribute it names. The tests then look at the reader's result,
// the linked rules of an entity and the recorded faults. The last test calls the value reader
// directly, on a text pushed as lexer source.
std::vector<std::string> third_texts(int entity) {
  std::vector<std::string> texts;
  for (const copy_only_rule* r = COPYONLY_rules_of_entity(entity); r; r = r->next)
    texts.push_back(r->third_text ? r->third_text : "");
  return texts;
}

// One rule file text and the outcome expected of it. An attribute of -1 means that the read
// succeeds but entity 12 has no rule; 0 with a read of 1 means a rule without a condition.
struct RuleCase {
  const char* name;
  const char* text;
  int read;
  int attribute;           // of the first rule of entity 12
  const char* value_text;  // null: none
};

TEST(CopyOnly, Rules) {
  // Values are expected in their stored form, written back as text: the number 42 for the
  // four-character attribute 106 becomes "42" and two blanks, and the code-list text 'Steam'
  // becomes its number 2. In "condition without a value" the lone 'c' can serve as the value or as
  // the third text, but not as both, so the line fails.
  const RuleCase cases[] = {
      {"no condition", "12 'PID' 'PFD' 'third'\n", 1, 0, nullptr},
      {"character condition", "12 'PID' 'PFD' 106 = 'NONE' 'third'\n", 1, 106, "NONE"},
      {"character condition keeps the column length", "12 'a' 'b' 101 = 'V-1' 'c'\n", 1, 101, "V-1                 "},
      {"smallint condition", "12 'a' 'b' 2 = -5 'c'\n", 1, 2, "-5"},
      {"double condition", "12 'a' 'b' 103 = -2.5 'c'\n", 1, 103, "-2.5"},
      {"code-listed condition", "12 'a' 'b' 104 = 'Steam' 'c'\n", 1, 104, "2"},
      {"number for a character attribute", "12 'a' 'b' 106 = 42 'c'\n", 1, 106, "42  "},
      {"undefined attribute", "12 'a' 'b' 4711 = 'ABC' 'c'\n", 0, 0, nullptr},
      {"condition without =", "12 'a' 'b' 106 'NONE' 'c'\n", 0, 0, nullptr},
      {"condition without a value", "12 'a' 'b' 106 = 'c'\n", 0, 0, nullptr},
      {"no third text", "12 'a' 'b'\n", 0, 0, nullptr},
      {"no second text", "12 'a'\n", 0, 0, nullptr},
      {"no entity number", "'a' 'b' 'c'\n", 0, 0, nullptr},
      {"entity 1000", "1000 'a' 'b' 'c'\n", 0, 0, nullptr},
      {"comments only", "; no\n; rules\n", 1, -1, nullptr},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    ASSERT_EQ(tree.read_attributes(), 1);
    tree.write("relshps/copy_only", c.text);
    EXPECT_EQ(COPYONLY_read_data(), c.read);
    const copy_only_rule* rule = COPYONLY_rules_of_entity(12);
    if (!c.read) {
      EXPECT_EQ(RDBCHK_class_count(RDBCHK_COPY_ONLY), 1);
      // The rule list is not checked after a failure, because a faulty line may still have left
      // its partly filled rule there.
      continue;
    }
    if (c.attribute < 0) {
      EXPECT_EQ(rule, nullptr);
      continue;
    }
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->attribute, c.attribute);
    if (c.value_text)
      EXPECT_STREQ(rule->value_text, c.value_text);
    else
      EXPECT_EQ(rule->value_text, nullptr);
  }
}

TEST(CopyOnly, ListOrderAndPartialRules) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  tree.write("relshps/copy_only", "12 'a' 'b' 'R1'\n14 'a' 'b' 'S1'\n12 'a' 'b' 'R2'\n12 'a' 'b' 'R3'\n");
  ASSERT_EQ(COPYONLY_read_data(), 1);
  // A new rule goes in directly behind the first one: R2 lands after R1, then R3 between them.
  // Plain appending would give R1, R2, R3, and inserting at the front R3, R2, R1.
  EXPECT_EQ(third_texts(12), (std::vector<std::string>{"R1", "R3", "R2"}));
  EXPECT_EQ(third_texts(14), (std::vector<std::string>{"S1"}));
  // A line that fails has already put its rule on the list.
  tree.write("relshps/copy_only", "15 'a' 'b' 'R1'\n15 'only'\n");
  EXPECT_EQ(COPYONLY_read_data(), 0);
  ASSERT_EQ(third_texts(15).size(), 2u);
  // The second line broke off after its first text, yet its rule is linked with that text filled
  // in.
  EXPECT_STREQ(COPYONLY_rules_of_entity(15)->next->first_text, "only");
  // A missing file gives no rules and success.
  tree.remove("relshps/copy_only");
  EXPECT_EQ(COPYONLY_read_data(), 1);
}

// A value the attribute's type cannot hold is a fault of its record, whether
// written as a text (converted under the display format) or as a number, in
// copy-only rules and unique attributes alike (one value reader).
TEST(CopyOnly, ValuesBeyondTheirTypeFailTheRecord) {
  // The bar in fault_at marks where the fault must point, just before the refused value, as in 2 =
  // |'70000'.
  struct Case {
    const char* name;
    const char* file;
    const char* line;
    const char* fault_at;    // null: the value is read
    const char* value_text;  // copy-only: the rule's value text
  };
  // The bounds are those of the types: -32768 to 32767 for a smallint, -2147483648 to 2147483647
  // for an integer, and about 1.8e308 for a double, which 1e400 exceeds.
  const Case cases[] = {
      {"smallint text at the bound", "relshps/copy_only", "12 'a' 'b' 2 = '-32768' 'c'", nullptr, "-32768"},
      {"smallint number at the bound", "relshps/copy_only", "12 'a' 'b' 2 = 32767 'c'", nullptr, "32767"},
      {"smallint text above 16 bits", "relshps/copy_only", "12 'a' 'b' 2 = '70000' 'c'", "2 = |'70000'", nullptr},
      {"smallint number above 16 bits", "relshps/copy_only", "12 'a' 'b' 2 = 70000 'c'", "2 = |70000", nullptr},
      {"integer real beyond 32 bits", "relshps/copy_only", "12 'a' 'b' 1 = 1e10 'c'", "1 = |1e10", nullptr},
      {"integer number beyond 32 bits", "relshps/copy_only", "12 'a' 'b' 1 = 3000000000 'c'", "1 = |3000000000",
       nullptr},
      {"integer number at the bound", "relshps/copy_only", "12 'a' 'b' 1 = -2147483648 'c'", nullptr, "-2147483648"},
      {"double text beyond a double", "relshps/copy_only", "12 'a' 'b' 103 = '1e400' 'c'", "103 = |'1e400'", nullptr},
      {"double number beyond a double", "relshps/copy_only", "12 'a' 'b' 103 = 1e400 'c'", "103 = |1e400", nullptr},
      {"unique-attribute smallint text above 16 bits", "relshps/unique_atts", "12 'PID' 101 () 0 2 = '70000'",
       "2 = |'70000'", nullptr},
      {"unique-attribute smallint number below 16 bits", "relshps/unique_atts", "12 'PID' 101 () 0 2 = -40000",
       "2 = |-40000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    ASSERT_EQ(tree.read_attributes(), 1);
    // The comment line puts the record on line two, so the fault position is tested away from the
    // start of the file.
    tree.write(c.file, std::string("; one line\n") + c.line + "\n");
    const bool copy_only = std::string(c.file) == "relshps/copy_only";
    const int read = copy_only ? COPYONLY_read_data() : UNIQUEATT_read_data();
    if (c.fault_at) {
      EXPECT_EQ(read, 0);
      EXPECT_EQ(RDBCHK_fault_count(), 1);
      testtree::expect_fault_at(tree, c.file, c.fault_at);
      continue;
    }
    ASSERT_EQ(read, 1);
    // The cases without a fault all use the copy-only file, so this lookup suits them; an accepted
    // unique-attribute case would need a check of its own.
    ASSERT_NE(COPYONLY_rules_of_entity(12), nullptr);
    EXPECT_STREQ(COPYONLY_rules_of_entity(12)->value_text, c.value_text);
  }
}

TEST(CopyOnly, ValueReaderResetsTheReader) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  const std::string text = "-7 -8\n";
  LEX_push_source(text.c_str(), text.size());
  void* value = nullptr;
  ASSERT_EQ(ATTVAL_read_value(0, 2, RDBATT_get_data_by_no(2), &value), 1);
  int16_t small = 0;
  // The value arrives as the raw bytes of its type, here the two bytes of a smallint.
  std::memcpy(&small, value, 2);
  EXPECT_EQ(small, -7);
  // Signed numbers are off again: "-" is punctuation.
  int32_t next = 0;
  // The read of -7 leaves "-8" in the source. The integer read must refuse the minus sign without
  // consuming it, or the word match below would not find it.
  EXPECT_EQ(LEX_read_integer(&next), 0);
  EXPECT_EQ(LEX_match_word("-"), 1);
  LEX_pop_source();
}

}  // namespace
