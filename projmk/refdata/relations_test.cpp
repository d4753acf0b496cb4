// Relationships, their chains and views, and the correlations they name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "projmk/refdata/attlist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/testdata/test_tree.h"
#include "tests/support/shell_standin.h"

namespace {

using testtree::Tree;

// Attributes and entities of the valid tree, with attribute 0 added.
void read_base(const Tree& tree) {
  // The line is appended before the attributes are read, so one read loads it together with the
  // tree's own. A failed ASSERT in this helper returns from the helper alone; the calling test
  // goes on.
  tree.append("data/attributes", "0 zero_att I2 0 0 0 'Zero' 'I2'\n");
  ASSERT_EQ(tree.read_attributes(), 1);
  ASSERT_EQ(ENTDAT_read_data(), 1);
}

// The stored qualifier value of relationship `number`.
template <typename T>
T qualifier_value(int number) {
  // T must have the stored width: int16_t for a smallint, int32_t for an integer, double for a
  // double. The bytes are copied out, so nothing is assumed about the alignment of `data`. The
  // line must have given a qualifier, because without one the pointer is null.
  T value = 0;
  std::memcpy(&value, RELATIONS_get_by_no(number)->qualifier->data, sizeof value);
  return value;
}

std::vector<int> numbers(const std::vector<relationship_record*>& records) {
  std::vector<int> result;
  for (const relationship_record* r : records) result.push_back(r->number);
  return result;
}

// `read` is the expected result of RELATIONS_read_data and decides which of the other fields
// counts: with 1 `check` runs, unless it is null, and with 0 `fault_at` names the place of the
// fault. In `fault_at` the "|" stands right before the character that the marker must point at.
struct RelationCase {
  const char* name;
  const char* line;
  int read;
  std::function<void()> check;
  const char* fault_at;
};

// Each row loads its text as the whole relationship file of a fresh tree. Rows at a bound come in
// pairs, one value accepted and the next one refused, such as number 1999 against 2000, or a kind
// word of 15 characters against one of 16.
TEST(Relations, RelationshipLines) {
  const RelationCase cases[] = {
      {"group without qualifier", "5 GROUP 12 0 14 0 0 0 0", 1,
       [] {
         const relationship_record* r = RELATIONS_get_by_no(5);
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->kind, REL_GROUP);
         EXPECT_EQ(r->end_a, 12);
         EXPECT_EQ(r->end_b, 14);
         // A qualifier attribute of 0 on the line leaves the pointer null, so code that reads a
         // qualifier has to test it first.
         EXPECT_EQ(r->qualifier, nullptr);
         EXPECT_EQ(r->y_flag, 0);
       },
       nullptr},
      {"qualifier and Y flag", "6 CONN 12 3 15 4 0 101 'VALVE' Y", 1,
       [] {
         // The line gives end A 12 with correlation 3, then end B 15 with correlation 4, then 0
         // for the end-B attribute, then qualifier attribute 101 with its value, then the flag.
         const relationship_record* r = RELATIONS_get_by_no(6);
         EXPECT_EQ(r->correlation_a, 3);
         EXPECT_EQ(r->correlation_b, 4);
         ASSERT_NE(r->qualifier, nullptr);
         EXPECT_STREQ(r->qualifier->name, "tag_no");
         // The stored text is filled with blanks to 20 characters: 5 for VALVE and 15 blanks. The
         // string is built with an explicit length, so the comparison does not depend on a
         // terminator.
         EXPECT_EQ(std::string(static_cast<const char*>(r->qualifier->data), 20), "VALVE" + std::string(15, ' '));
         EXPECT_EQ(r->y_flag, 1);
       },
       nullptr},
      {"N flag", "6 CONN 12 3 15 4 0 101 'VALVE' N", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(6)->y_flag, 0); }, nullptr},
      {"numeric qualifier", "6 CONN 12 3 15 4 0 2 14", 1,
       [] { EXPECT_EQ(qualifier_value<int16_t>(6), 14); }, nullptr},
      {"GROUPING is GROUP", "5 GROUPING 12 0 14 0 0 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(5)->kind, REL_GROUP); }, nullptr},
      {"CONNECTOR is CONN", "5 CONNECTOR 12 0 14 0 0 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(5)->kind, REL_CONN); }, nullptr},
      {"NR_GROUP_NC", "5 NR_GROUP_NC 12 0 14 0 0 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(5)->kind, REL_NR_GROUP_NC); }, nullptr},
      {"ASSOC_NC_ND", "5 ASSOC_NC_ND 12 0 14 0 0 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(5)->kind, REL_ASSOC_NC_ND); }, nullptr},
      {"TIMESTAMPS is TIMESTAMP", "5 TIMESTAMPS 14 0 12 0 0 0 0", 1,
       [] { EXPECT_EQ(ENTDAT_get_entity_by_no(14)->timestamp_relationship, RELATIONS_get_by_no(5)); }, nullptr},
      {"GRP is no kind", "5 GRP 12 0 14 0 0 0 0", 0, nullptr, "5 |GRP"},
      {"kind word of 15", "5 GROUP_ABCDEFGHI 12 0 14 0 0 0 0", 1, nullptr, nullptr},
      {"kind word of 16", "5 GROUP_ABCDEFGHIJ 12 0 14 0 0 0 0", 0, nullptr, "5 |GROUP_ABCDEFGHIJ"},
      {"number 1999", "1999 GROUP 12 0 14 0 0 0 0", 1, [] { EXPECT_NE(RELATIONS_get_by_no(1999), nullptr); }, nullptr},
      {"number 2000", "2000 GROUP 12 0 14 0 0 0 0", 0, nullptr, "|2000"},
      {"end-B attribute by name", "7 SUB 15 0 12 0 line_no 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(7)->end_b_attribute, 102); }, nullptr},
      {"end-B attribute by string", "7 SUB 15 0 12 0 'line_no' 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(7)->end_b_attribute, 102); }, nullptr},
      {"end-B attribute numbered 0", "7 SUB 15 0 12 0 zero_att 0 0", 1, [] { EXPECT_EQ(RELATIONS_get_by_no(7)->end_b_attribute, -1); }, nullptr},
      {"qualifier that is no attribute", "8 CONN 12 0 15 0 0 9 'x'", 0, nullptr, "0 |9 'x'"},
      {"qualifier value of the wrong kind", "8 CONN 12 0 15 0 0 101 5", 0, nullptr, "101 |5"},
      {"no token after qualifier 0", "5 GROUP 12 0 14 0 0 0", 0, nullptr, "14 0 0 0|"},
      {"entity 1000", "5 GROUP 1000 0 14 0 0 0 0", 0, nullptr, "|1000"},
      {"missing end-B correlation", "5 GROUP 12 0 14", 0, nullptr, "14|"},
      {"smallint qualifier above 16 bits", "6 CONN 12 3 15 4 0 2 70000", 0, nullptr, "0 2 |70000"},
      {"smallint qualifier at the bound", "6 CONN 12 3 15 4 0 2 32767", 1,
       [] { EXPECT_EQ(qualifier_value<int16_t>(6), 32767); }, nullptr},
      {"integer qualifier above 32 bits", "6 CONN 12 3 15 4 0 1 2147483648", 0, nullptr, "0 1 |2147483648"},
      {"integer qualifier at the bound", "6 CONN 12 3 15 4 0 1 2147483647", 1,
       [] { EXPECT_EQ(qualifier_value<int32_t>(6), 2147483647); }, nullptr},
      {"double qualifier beyond a double", "6 CONN 12 3 15 4 0 103 1e400", 0, nullptr, "0 103 |1e400"},
      {"double qualifier at a double's end", "6 CONN 12 3 15 4 0 103 1.7e308", 1,
       [] { EXPECT_EQ(qualifier_value<double>(6), 1.7e308); }, nullptr},
      // The index holds the later record of a number, even one that fails:
      // the TIMESTAMP before it is no longer the number's record.
      {"TIMESTAMP followed by a failing record of its number", "7 TIMESTAMP 13 0 12 0 0 0 0\n7 GROUP 12 0 14 0 0 'x' 0",
       0, nullptr, "0 0 |'x' 0"},
  };
  for (const RelationCase& c : cases) {
    // The row name goes into each failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    // Building the Tree resets the loaded data, the fault counts and the recorded faults, so a row
    // cannot see what the row before it left.
    Tree tree;
    read_base(tree);
    tree.write("relshps/relationships", std::string("; one line\n") + c.line + "\n");
    ASSERT_EQ(RELATIONS_read_data(), c.read);
    if (!c.read) {
      // For "0 0 |'x' 0" the bar is at offset 4 and the text without it starts at column 16 of the
      // GROUP line, so the marker must be at column 20, on the quote. A bar at the end, as in "14
      // 0 0 0|", expects the marker just behind the last character.
      testtree::expect_fault_at(tree, "relshps/relationships", c.fault_at);
    } else if (c.check) {
      c.check();
    }
  }
}

// Relationship 2 appears twice and relationship 3 joins entity 12 to itself; these are the two
// cases in which a chain could lose a record or visit it twice.
TEST(Relations, ChainsInFileOrderAndRepeatedNumbers) {
  Tree tree;
  read_base(tree);
  tree.write("relshps/relationships",
             "1 GROUP 14 0 12 0 0 0 0\n"
             "2 CONN 12 1 15 2 0 0 0\n"
             "; a relationship of an entity with itself\n"
             "3 SUB 12 0 12 0 0 0 0\n"
             "4 ASSOC 15 0 14 0 0 0 0\n"
             "2 CONN 12 1 14 2 0 0 0\n"
             "9 ASSOC 77 0 78 0 0 0 0\n");
  ASSERT_EQ(RELATIONS_read_data(), 1);
  // The count is of records, not of different numbers: 1, 2, 3, 4, 2 and 9 make six.
  EXPECT_EQ(RELATIONS_count(), 6);
  EXPECT_EQ(RELATIONS_highest_number(), 9);
  // Relationship 3 has entity 12 at both ends but is listed once, while both records of number 2
  // stay on the chain although the index finds just the later one.
  EXPECT_EQ(numbers(RELATIONS_list_of_entity(12)), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(numbers(RELATIONS_list_of_entity(14)), (std::vector<int>{1, 4, 2}));
  EXPECT_EQ(numbers(RELATIONS_list_of_entity(15)), (std::vector<int>{2, 4}));
  // Relationship 9 is stored, as the count and the highest number show, yet entity 77 gets no list
  // from it.
  EXPECT_TRUE(RELATIONS_list_of_entity(77).empty());
  // The index keeps the later record of number 2; every chain address points
  // into the records' final block.
  EXPECT_EQ(RELATIONS_get_by_no(2)->end_b, 14);
  // The records are taken as one array of RELATIONS_count() elements, so a link that still pointed
  // into an earlier, smaller block would fall outside the range tested below.
  const relationship_record* first = RELATIONS_records();
  for (int i = 0; i < RELATIONS_count(); ++i) {
    for (const relationship_record* next : {first[i].next_of_a, first[i].next_of_b}) {
      if (next) {
        EXPECT_TRUE(next >= first && next < first + RELATIONS_count());
      }
    }
  }
  EXPECT_EQ(RELATIONS_other_end(RELATIONS_get_by_no(4), 15), 14);
  // Entity 12 is neither end of relationship 4 (15 and 14), which gives 0.
  EXPECT_EQ(RELATIONS_other_end(RELATIONS_get_by_no(4), 12), 0);
}

// The relationships of entity 12 for its view of class word "PFD" (only
// entity 15 has it).
const char* view_relationships =
    "1 GROUP 14 0 12 0 0 0 0\n"
    "2 GROUP 12 0 15 0 0 0 0\n"
    "3 SUB 15 0 12 0 0 101 'A'\n"
    "4 SUB 15 0 12 0 0 101 'B'\n"
    "5 SUB 15 0 12 0 0 0 0\n"
    "6 GROUP_NC 12 0 15 0 0 0 0\n"
    "7 GROUP 15 0 12 0 0 0 0\n"
    "8 SUB 12 0 15 0 0 0 0\n"
    "9 MATING 12 1 15 2 0 0 0\n"
    "10 CONN 12 2 15 1 0 0 0\n"
    "11 ASSOC 12 1 15 1 0 0 0\n"
    "12 SUB 15 0 12 0 0 101 'A'\n";

// The entities must be loaded before the relationships, because the chains start in the entity
// slots. Entity 12 carries "PFD" itself, since no view is built for an entity without the class
// word; entity 14 lacks it, and entity 13 is not in the rewritten file.
void read_view_tree(Tree& tree) {
  read_base(tree);
  tree.write("data/entities",
             "12 pipe_run 'Pipe run' 'table' 'PFD'\n14 equipment 'Equipment' 'table'\n15 valve 'Valve' 'PFD'\n");
  ASSERT_EQ(ENTDAT_read_data(), 1);
  tree.write("relshps/relationships", view_relationships);
  ASSERT_EQ(RELATIONS_read_data(), 1);
  ASSERT_EQ(CORRELATT_read_data(), 1);
}

std::vector<int> group_numbers(const RELATIONS_group& group) {
  return numbers(std::vector<relationship_record*>(group.first, group.first + group.count));
}

// One view is checked from all sides: its ten groups, the qualifier split of the third, the
// owners, and the second request that must find the stored view.
TEST(Relations, ViewGroups) {
  Tree tree;
  read_view_tree(tree);
  SHELLSTANDIN_clear();
  RELATIONS_view* view = RELATIONS_get_view(12, "PFD");
  ASSERT_NE(view, nullptr);
  // Relationship 1 leads to entity 14, which lacks "PFD", so it goes to the second group and not
  // to the sixth with relationship 7. Relationship 9 has attribute 0 in the correlation of its far
  // end, relationship 10 in that of entity 12, and relationship 11 in neither, so it stays in the
  // last group.
  const std::vector<std::vector<int>> expected = {
      {}, {1}, {3, 4, 5, 12}, {2}, {6}, {7}, {8}, {9}, {10}, {11},
  };
  for (int g = 0; g < RELATIONS_VIEW_GROUPS; ++g) {
    std::vector<int> got = group_numbers(view->groups[g]);
    // The split by qualifier has already reordered this group in place, from 3, 4, 5, 12 to 3, 4,
    // 12, 5, so here only membership is compared.
    if (g == 2) std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected[g]) << "group " << g + 1;
  }
  // Group 3 by qualifier: the first member's qualifier first.
  ASSERT_NE(view->sub_groups, nullptr);
  EXPECT_EQ(view->sub_groups->attribute, 101);
  EXPECT_EQ(group_numbers({view->sub_groups->count, view->sub_groups->first}), (std::vector<int>{3, 4, 12}));
  ASSERT_NE(view->sub_groups->next, nullptr);
  EXPECT_EQ(view->sub_groups->next->attribute, 0);
  EXPECT_EQ(view->sub_groups->next->count, 1);
  EXPECT_EQ(view->sub_groups->next->next, nullptr);
  // The owners come from two groups, the second and the sixth: both relationships are groups with
  // entity 12 at end B, whatever class the other end has.
  EXPECT_EQ(numbers(std::vector<relationship_record*>(view->owners, view->owners + view->owner_count)),
            (std::vector<int>{1, 7}));
  // A second request must return the same view without a new notice, which shows that it was not
  // built again.
  size_t notices = SHELLSTANDIN_events().size();
  EXPECT_EQ(RELATIONS_get_view(12, "PFD"), view);
  EXPECT_EQ(SHELLSTANDIN_events().size(), notices);
  // Entity 14 exists but lacks the class word, and entity 13 has no entry; both give null.
  EXPECT_EQ(RELATIONS_get_view(14, "PFD"), nullptr);
  EXPECT_EQ(RELATIONS_get_view(13, "PFD"), nullptr);
}

TEST(Relations, NextEntityAndCorrelatedAttributes) {
  Tree tree;
  read_view_tree(tree);
  struct Case {
    int relationship;
    int entity;
    std::vector<int> path;
    int next;  // -1: left as it was
  };
  // From entity 14, SUB relationship 8 (12 to 15) takes the first end on the path, so {3, 15, 7}
  // gives 12. ASSOC relationship 11 searches from the back: {14, 15, 30} skips 30, meets 15 and
  // gives 12. Relationship 6 is a group and gives its end B, 15, even when started from 15.
  const Case cases[] = {
      {8, 12, {}, 15},         {8, 15, {}, 12},       {8, 14, {3, 15, 7}, 12}, {8, 14, {3, 7}, -1},
      {1, 99, {}, 12},         {6, 15, {}, 15},       {9, 15, {}, 12},         {10, 12, {}, 15},
      {11, 99, {14, 15, 30}, 12}, {11, 99, {12, 30}, 15}, {11, 12, {}, 15},    {11, 15, {}, 12},
      {11, 99, {}, -1},
  };
  for (const Case& c : cases) {
    // -1 is no entity number, so finding it afterwards proves that the call did not write the
    // result.
    int next = -1;
    RELATIONS_next_entity(RELATIONS_get_by_no(c.relationship), c.entity, c.path.data(),
                          static_cast<int>(c.path.size()), &next);
    EXPECT_EQ(next, c.next) << "relationship " << c.relationship << " from " << c.entity;
  }
  // Of the chain of entity 12 only relationship 9 has attribute 0 in its far correlation, and the
  // first item of its own correlation is 101.
  EXPECT_EQ(RELATIONS_correlated_attributes(ENTDAT_get_entity_by_no(12)->first_relationship, 12),
            (std::vector<int>{101}));
  EXPECT_EQ(RELATIONS_correlation_of_end(RELATIONS_get_by_no(9), 15), CORRELATT_get_by_no(2));
  EXPECT_EQ(RELATIONS_correlation_of_end(RELATIONS_get_by_no(9), 14), nullptr);
}

// EXPECT_DEATH runs the read in a child process and searches its error output for `end`, so the
// loaded state of the test process stays as it was.
TEST(RelationsDeath, ProgramEnds) {
  struct Case {
    const char* name;
    const char* line;
    const char* end;
  };
  const Case cases[] = {
      {"end-B attribute name that is no attribute", "7 SUB 15 0 12 0 no_such_att 0 0",
       "ERRMSG 2153 RDBATT_get_data_by_name"},
      {"TIMESTAMP of an entity that does not exist", "7 TIMESTAMP 13 0 12 0 0 0 0",
       "ERRMSG 2153 RELATIONS_set_rdbent_timestamp_rels"},
      // The index points at a record from its number on, so the TIMESTAMP pass
      // sees a record that failed later on its line.
      {"failing TIMESTAMP record of an entity that does not exist", "1 GROUP 14 0 12 0 0 0 0\n50 TIMESTAMP 501 0 12 0 0 'x' 0",
       "ERRMSG 2153 RELATIONS_set_rdbent_timestamp_rels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    read_base(tree);
    tree.write("relshps/relationships", std::string(c.line) + "\n");
    EXPECT_DEATH(RELATIONS_read_data(), c.end);
  }
}

TEST(Correlations, CorrelationLines) {
  // A number in neither list is not checked, so a row names just the numbers its text is about.
  struct Case {
    const char* name;
    const char* text;
    int read;
    std::vector<int> defined;  // correlation numbers that must be defined
    std::vector<int> undefined;
  };
  // A line holds the correlation number, the item count and that many items. The 16-bit rows use
  // values that a plain narrowing would turn into believable ones: 65537 would become 1 and 70000
  // would become 4464. Number 0 counts as undefined when it is the only one defined, but as
  // defined next to number 2.
  const Case cases[] = {
      {"two items", "3 2 101 102\n", 1, {3}, {0, 1, 2, 4}},
      {"three items expected, two given", "3 3 101 102\n", 0, {}, {}},
      {"count 0", "3 0\n", 0, {}, {}},
      {"number alone", "3\n", 0, {}, {}},
      {"items continued after backslashes", "3 3 101 \\\n  102 \\\n 103\n", 1, {3}, {}},
      {"an item on the next line without a backslash", "3 3 101 \\\n  102\n 103\n", 0, {}, {}},
      {"items after a semicolon", "3 3 101 ; 102\n103\n", 0, {}, {}},
      {"comments only", "; nothing\n; at all\n", 1, {}, {0, 1, 3}},
      {"repeated number keeps the later", "3 1 101\n3 2 0 102\n", 1, {3}, {}},
      {"4999", "4999 1 101\n", 1, {4999}, {4998}},
      {"5000", "5000 1 101\n", 0, {}, {}},
      {"only 0 defined", "0 1 101\n", 1, {}, {0}},
      {"0 and 2 defined", "0 1 101\n2 1 0\n", 1, {0, 2}, {1}},
      {"count above the bound", "3 201 101\n", 0, {}, {}},
      // 16-bit fields of an item: counts, numbers, categories.
      {"16-bit fields at their bounds", "3 2 101 MIN (32767) 0 32767 CAT = 32767 102 POS (32767)\n", 1, {3}, {}},
      {"MIN count above 16 bits", "3 1 101 MIN (70000) 1\n", 0, {}, {}},
      {"MIN number above 16 bits", "3 1 101 MIN (1) 70000\n", 0, {}, {}},
      {"MAX number above 16 bits", "3 1 101 MAX 40000\n", 0, {}, {}},
      {"CAT above 16 bits", "3 1 101 CAT = 70000\n", 0, {}, {}},
      {"POS above 16 bits", "3 1 101 POS (65537)\n", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // Attributes are all that is loaded here; the correlation lines are read without entities or
    // relationships.
    ASSERT_EQ(tree.read_attributes(), 1);
    tree.write("relshps/correl_atts", c.text);
    EXPECT_EQ(CORRELATT_read_data(), c.read);
    if (!c.read) {
      // Just the presence of a fault is required; its place is not compared.
      EXPECT_GE(RDBCHK_fault_count(), 1);
    }
    for (int n : c.defined) EXPECT_NE(CORRELATT_get_by_no(n), nullptr) << n;
    for (int n : c.undefined) EXPECT_EQ(CORRELATT_get_by_no(n), nullptr) << n;
  }
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  tree.write("relshps/correl_atts", "3 1 101\n3 2 0 102\n");
  ASSERT_EQ(CORRELATT_read_data(), 1);
  // Two items show that the second line replaced the first, which had one. Its items include
  // attribute 0, hence the 1 below, while the undefined number 4 gives 0.
  EXPECT_EQ(CORRELATT_get_by_no(3)->list->count, 2);
  EXPECT_EQ(CORRELATT_has_attribute_zero(3), 1);
  EXPECT_EQ(CORRELATT_has_attribute_zero(4), 0);
}

}  // namespace
