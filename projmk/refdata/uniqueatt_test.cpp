// Unique attributes and the entity rule table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "projmk/refdata/testdata/test_tree.h"
#include "projmk/refdata/uniqueatt.h"

namespace {

using testtree::Tree;

// Lists the application texts of an entity's unique-attribute records in list order, so a test can
// check order and replacement in one comparison. The lookup does not create an entry, so an entity
// without rules gives an empty vector. Every record met must have a non-null application, since a
// std::string is built from it.
std::vector<std::string> applications_of(int entity) {
  std::vector<std::string> result;
  const entity_rules* rules = ENTRULE_get(entity, false);
  for (const uniqueatt_record* r = rules ? rules->unique_attributes : nullptr; r; r = r->next)
    result.push_back(r->application);
  return result;
}

struct UniqueCase {
  const char* name;
  // Null only for the 101-attribute case, whose line the test loop builds itself.
  const char* text;
  int read;
  // Runs after a read that is expected to succeed; cases expected to fail leave it null.
  std::function<void()> check;
};

TEST(UniqueAtt, Lines) {
  const UniqueCase cases[] = {
      {"a unique pair", "12 'PID' 101, 102 () 0\n", 1,
       [] {
         // The result is dereferenced unchecked because a successful read of a line for entity 12
         // must have created its entry.
         const uniqueatt_record* r = ENTRULE_get(12, false)->unique_attributes;
         ASSERT_NE(r, nullptr);
         EXPECT_STREQ(r->application, "PID");
         ASSERT_EQ(r->attribute_count, 2);
         EXPECT_EQ(r->attributes[1], 102);
         ASSERT_NE(r->relationships, nullptr);
         // "()" gives a list with count 0, while "(0)" in the next case gives a null pointer; the
         // two must stay distinguishable.
         EXPECT_EQ(r->relationships->count, 0);
         EXPECT_EQ(r->partner_entity, 0);
       }},
      {"(0) gives no relationship list", "12 'PID' 101 (0) 0\n", 1,
       [] { EXPECT_EQ(ENTRULE_get(12, false)->unique_attributes->relationships, nullptr); }},
      {"no parentheses", "12 'PID' 101 0\n", 0, nullptr},
      {"relationships and a partner", "12 'PID' 101 (5 APPL = 'PID', 6 TYPE 'T') 14 'PFD'\n", 1,
       [] {
         const uniqueatt_record* r = ENTRULE_get(12, false)->unique_attributes;
         const uniqueatt_relationships* rels = r->relationships;
         ASSERT_EQ(rels->count, 2);
         EXPECT_EQ(rels->numbers[0], 5);
         EXPECT_STREQ(rels->applications[0], "PID");
         EXPECT_EQ(rels->types[0], nullptr);
         EXPECT_EQ(rels->applications[1], nullptr);
         EXPECT_STREQ(rels->types[1], "T");
         const uniqueatt_partner* partner = ENTRULE_get(14, false)->duplicate_partners;
         ASSERT_NE(partner, nullptr);
         // The partner node must point to the very record in entity 12's list, not to a copy, so
         // pointers are compared.
         EXPECT_EQ(partner->record, r);
         EXPECT_STREQ(r->partner_application, "PFD");
       }},
      {"comma without an attribute", "12 'PID' 101, () 0\n", 0, nullptr},
      {"consecutive lines form one list, a later run replaces it",
       "12 'PID' 101 () 0\n12 'PFD' 102 () 0\n13 'PID' 101 () 0\n12 'ISO' 103 () 0\n", 1,
       [] {
         // The line for 13 ends the first run of 12, so the later 'ISO' line starts a new list and
         // PID and PFD are dropped.
         EXPECT_EQ(applications_of(12), (std::vector<std::string>{"ISO"}));
         EXPECT_EQ(applications_of(13), (std::vector<std::string>{"PID"}));
       }},
      {"consecutive lines", "12 'PID' 101 () 0\n; between\n12 'PFD' 102 () 0\n", 1,
       [] { EXPECT_EQ(applications_of(12), (std::vector<std::string>{"PID", "PFD"})); }},
      {"special format and note", "12 'PID' 101 () 0 104 = 'Steam' 'a note'\n", 1,
       [] {
         const uniqueatt_record* r = ENTRULE_get(12, false)->unique_attributes;
         EXPECT_EQ(r->format_attribute, 104);
         int16_t code = 0;
         // The value sits behind a void pointer; for attribute 104 the text 'Steam' is held as a
         // 16-bit code, so two bytes are copied out.
         std::memcpy(&code, r->format_value, 2);
         EXPECT_EQ(code, 2);
         EXPECT_STREQ(r->note, "a note");
       }},
      {"special format of an undefined attribute", "12 'PID' 101 () 0 9 = 1\n", 0, nullptr},
      {"special format without =", "12 'PID' 101 () 0 104 'Steam'\n", 0, nullptr},
      {"APPL without its text", "12 'PID' 101 (5 APPL) 0\n", 0, nullptr},
      {"missing )", "12 'PID' 101 (5, 6 0\n", 0, nullptr},
      {"(0 followed by more", "12 'PID' 101 (0, 5) 0\n", 0, nullptr},
      {"entity 1000", "1000 'PID' 101 () 0\n", 0, nullptr},
      {"partner 1000", "12 'PID' 101 () 1000\n", 0, nullptr},
      {"entity 0 on the first line", "0 'PID' 101 () 0\n", 0, nullptr},
      {"first token not a number", "x 'PID' 101 () 0\n", 0, nullptr},
      {"101 attributes", nullptr, 0, nullptr},
  };
  for (const UniqueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // Attribute definitions have to be loaded before the item, because a special format is checked
    // against them: 104 is accepted and 9 is refused as undefined.
    ASSERT_EQ(tree.read_attributes(), 1);
    std::string text;
    if (c.text) {
      text = c.text;
    } else {
      text = "12 'PID' 1";
      // One attribute before the loop and 100 in it make 101, one above UNIQUEATT_ATTRIBUTES_MAX.
      for (int i = 0; i < 100; ++i) text += ", 1";
      text += " () 0\n";
    }
    tree.write("relshps/unique_atts", text);
    EXPECT_EQ(UNIQUEATT_read_data(), c.read);
    if (c.read && c.check) {
      c.check();
    } else if (!c.read) {
      // A refused item must also leave exactly one entry in its check class, not just return 0.
      EXPECT_EQ(RDBCHK_class_count(RDBCHK_UNIQUE_ATTS), 1);
    }
  }
}

TEST(UniqueAtt, Cursors) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  // The three lines of entity 12 are consecutive and form one list. All four lines name entity 14
  // as partner, so its partner list collects records of both 12 and 15.
  tree.write("relshps/unique_atts",
             "12 'PID' 101 () 14 'PFD'\n12 'PFD' 102 () 14 'PID'\n12 'PID' 103 () 14 'PFD'\n15 'PID' 101 () 14 'PFD'\n");
  ASSERT_EQ(UNIQUEATT_read_data(), 1);
  uniqueatt_record* cursor = nullptr;
  std::vector<int> found;
  while (UNIQUEATT_next_of_entity(&cursor, 12, "PID")) found.push_back(cursor->attributes[0]);
  // The middle record of entity 12 is stepped over because its application is 'PFD'.
  EXPECT_EQ(found, (std::vector<int>{101, 103}));
  // The walk leaves the cursor null at its end, which lets the same variable start another walk
  // below.
  EXPECT_EQ(cursor, nullptr);
  uniqueatt_partner* partner = nullptr;
  std::vector<int> entities;
  while (UNIQUEATT_next_partner(&partner, 14, "PFD")) entities.push_back(partner->record->entity);
  EXPECT_EQ(entities, (std::vector<int>{12, 12, 15}));
  EXPECT_EQ(partner, nullptr);
  EXPECT_EQ(UNIQUEATT_next_of_entity(&cursor, 99, "PID"), 0);
  // The type must match the selector, as the value is passed through an untyped pointer.
  int16_t count = 0;
  EXPECT_EQ(UNIQUEATT_get_field(ENTRULE_get(15, false)->unique_attributes, UNIQUEATT_ATTRIBUTE_COUNT, &count), 1);
  EXPECT_EQ(count, 1);
}

}  // namespace
