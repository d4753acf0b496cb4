// The attribute-list grammar and the list operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "projmk/refdata/attlist.h"
#include "projmk/refdata/testdata/test_tree.h"
#include "projmk/util/lex.h"

namespace {

using testtree::Tree;

// Reads a list of n items from `text` (0 when n is 0: one item).
int read_from(const std::string& text, int n, ATTLIST_list** list, ATTLIST_item** item) {
  // The readers consume the source pushed last; the pop takes it off again, even after a failed
  // read, so the next case starts on its own text.
  LEX_push_source(text.c_str(), text.size());
  int result = n > 0 ? ATTLIST_read_list(n, list) : ATTLIST_read_item(item);
  LEX_pop_source();
  return result;
}

// The check gets both results and uses the one that n selected, as the other stays null; it is
// null itself when only the return value matters.
struct ItemCase {
  const char* name;
  const char* text;
  int n;  // items expected; 0 reads one item
  int read;
  std::function<void(const ATTLIST_list*, const ATTLIST_item*)> check;
};

// A failed lookup is recorded without leaving the function, because gtest's fatal ASSERT macros
// need a void function; the caller then sees -1.
int16_t attribute_of(const ATTLIST_list* list, int index) {
  int16_t number = -1;
  EXPECT_EQ(ATTLIST_get_item_field(list, ATTLIST_ATTRIBUTE, index, &number), 1);
  return number;
}

TEST(AttList, Items) {
  // The length cases sit on both sides of a limit: a NAME of 49 characters is read, one of 50
  // refuses the item, and FMT refuses 50 too. A line ending in a backslash continues the list,
  // while a semicolon ends it with the items read so far.
  const ItemCase cases[] = {
      {"two plain items", "101 102", 2, 1,
       [](const ATTLIST_list* l, const ATTLIST_item*) {
         EXPECT_EQ(attribute_of(l, 0), 101);
         EXPECT_EQ(attribute_of(l, 1), 102);
         EXPECT_EQ(l->items[0]->qualifier, nullptr);
         EXPECT_EQ(ATTLIST_has_path(l), 0);
         EXPECT_NE(l->items[0]->entry, nullptr);
       }},
      {"LAST, a path and TEXT", "101 LAST (7 PUMP) TEXT", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         ASSERT_NE(i->qualifier, nullptr);
         EXPECT_EQ(i->qualifier->kind, ATTLIST_LAST);
         // The number and the name inside (7 PUMP) make one node, so path_length is 1; the end
         // marker that follows at path[1] is not counted.
         ASSERT_EQ(i->path_length, 1);
         EXPECT_EQ(i->path[0].kind, ATTLIST_PATH_NODE);
         EXPECT_EQ(i->path[0].node_number, 7);
         EXPECT_STREQ(i->path[0].node_name, "PUMP");
         EXPECT_EQ(i->path[1].kind, ATTLIST_PATH_END);
         EXPECT_EQ(i->text_flag, 1);
       }},
      {"CAT, DESC, USER, NAME and FMT", "101 CAT = 3 DESC USER 5 NAME = 'Tag' FMT = 'A10'", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         EXPECT_EQ(i->category, 3);
         EXPECT_EQ(i->description_flag, 1);
         EXPECT_EQ(i->user_number, 5);
         EXPECT_STREQ(i->name, "Tag");
         EXPECT_STREQ(i->format, "A10");
       }},
      {"unbalanced path", "101 ((7)", 0, 0, nullptr},
      {"backslash continues the list", "101 102 \\\n 103", 3, 1,
       [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(attribute_of(l, 2), 103); }},
      {"semicolon ends the list short", "101 102 ;\n 103", 3, 0,
       [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(l->count, 2); }},
      {"item 0", "0", 1, 1, [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(ATTLIST_has_attribute(l, 0), 1); }},
      {"MIN with a count and numbers", "101 MIN (2) 5, 6 7", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         EXPECT_EQ(i->qualifier->kind, ATTLIST_MIN);
         EXPECT_EQ(i->qualifier->count, 2);
         std::vector<int> numbers;
         // The 2 in parentheses is the count and stays out of the chain; 5, 6 and 7 follow as
         // separate nodes, whether or not a comma stands between them.
         for (const ATTLIST_node* n = i->qualifier->detail; n; n = n->next) numbers.push_back(n->attribute);
         EXPECT_EQ(numbers, (std::vector<int>{5, 6, 7}));
       }},
      {"MAX without numbers", "101 MAX", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         EXPECT_EQ(i->qualifier->count, 1);
         EXPECT_EQ(i->qualifier->detail, nullptr);
       }},
      {"POS", "101 POS (3)", 0, 1, [](const ATTLIST_list*, const ATTLIST_item* i) { EXPECT_EQ(i->qualifier->count, 3); }},
      {"POS without its number", "101 POS 102", 2, 1,
       [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(l->items[0]->qualifier->count, 0); }},
      {"CASE conditions", "101 CASE 104 = 'Water' | 'Steam', 2 = -3", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         const ATTLIST_node* first = i->qualifier->detail;
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(first->attribute, 104);
         ASSERT_EQ(first->value_count, 2);
         int16_t code = 0;
         // A text given for a code-listed attribute is kept as its code: 'Steam' becomes the
         // 16-bit value 2, copied out here to compare it.
         std::memcpy(&code, first->values[1], 2);
         EXPECT_EQ(code, 2);
         ASSERT_NE(first->next, nullptr);
         std::memcpy(&code, first->next->values[0], 2);
         EXPECT_EQ(code, -3);
       }},
      {"CASE of an undefined attribute keeps no detail", "101 CASE 9 = 5", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) { EXPECT_EQ(i->qualifier->detail, nullptr); }},
      {"COMPNODE consumes its name", "101 COMPNODE = pump 102", 2, 1,
       [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(l->items[0]->qualifier->kind, ATTLIST_COMPNODE); }},
      {"NOT consumes nothing", "101 NOT 102", 2, 1,
       [](const ATTLIST_list* l, const ATTLIST_item*) { EXPECT_EQ(attribute_of(l, 1), 102); }},
      {"nested path", "101 (1 (2 a not b) 3)", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) {
         // Five elements come out of 1 (2 a not b) 3: node 1, the opening bracket, node 2 with its
         // names, the closing bracket and node 3.
         ASSERT_EQ(i->path_length, 5);
         EXPECT_EQ(i->path[1].kind, ATTLIST_PATH_OPEN);
         EXPECT_EQ(i->path[2].depth, 1);
         EXPECT_STREQ(i->path[2].node_name, "a");
         EXPECT_STREQ(i->path[2].excluded_name, "b");
         EXPECT_EQ(i->path[3].kind, ATTLIST_PATH_CLOSE);
         // The closing element points back at its opening one within the same array, so a copy of
         // the path has to move this pointer along.
         EXPECT_EQ(i->path[3].open, &i->path[1]);
         EXPECT_EQ(i->path[4].node_number, 3);
       }},
      {"NAME of 49", "101 NAME = '1234567890123456789012345678901234567890123456789'", 0, 1,
       [](const ATTLIST_list*, const ATTLIST_item* i) { EXPECT_EQ(std::strlen(i->name), 49u); }},
      {"NAME of 50", "101 NAME = '12345678901234567890123456789012345678901234567890'", 0, 0, nullptr},
      {"FMT of 50", "101 FMT = '12345678901234567890123456789012345678901234567890'", 0, 0, nullptr},
      {"NAME without =", "101 NAME 'x'", 0, 1, [](const ATTLIST_list*, const ATTLIST_item* i) { EXPECT_EQ(i->name, nullptr); }},
      {"201 items", "", 201, 0, nullptr},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    ASSERT_EQ(tree.read_attributes(), 1);
    ATTLIST_list* list = nullptr;
    ATTLIST_item* item = nullptr;
    // A read that returns 0 may still leave a list: the semicolon case asks for 3 items, gets 0
    // back and finds the 2 items read before the end.
    EXPECT_EQ(read_from(c.text, c.n, &list, &item), c.read);
    if (c.check) c.check(list, item);
  }
}

TEST(AttList, CopyMergeBuildAndQueries) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  ATTLIST_list* a = nullptr;
  ATTLIST_list* b = nullptr;
  ATTLIST_item* unused = nullptr;
  // The first item has a nested path and the second a chained detail, the two parts whose inner
  // pointers a copy must rebuild.
  ASSERT_EQ(read_from("101 (1 (2 x) 3) CAT 4 NAME = 'One' 102 MIN 8 9", 2, &a, &unused), 1);
  ASSERT_EQ(read_from("0 TEXT", 1, &b, &unused), 1);

  ATTLIST_list* merged = ATTLIST_merge(a, b);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->count, 3);
  EXPECT_EQ(merged->capacity, 3);
  EXPECT_EQ(attribute_of(merged, 2), 0);
  EXPECT_EQ(merged->items[0]->category, 0);  // not carried over
  EXPECT_STREQ(merged->items[0]->name, "One");
  EXPECT_NE(merged->items[0]->name, a->items[0]->name);
  EXPECT_EQ(merged->items[0]->path_length, a->items[0]->path_length);
  // The bracket pointer leads into the merged item's own path; a plain copy of the elements would
  // leave it pointing into list a.
  EXPECT_EQ(merged->items[0]->path[3].open, &merged->items[0]->path[1]);
  EXPECT_EQ(merged->items[1]->qualifier->detail->next->attribute, 9);
  EXPECT_NE(merged->items[1]->qualifier, a->items[1]->qualifier);
  EXPECT_EQ(merged->items[2]->text_flag, 1);
  EXPECT_EQ(ATTLIST_copy(nullptr), nullptr);
  // A null list counts as empty: merging it gives the other list's items, and only two nulls give
  // null.
  EXPECT_EQ(ATTLIST_merge(nullptr, b)->count, 1);
  EXPECT_EQ(ATTLIST_merge(nullptr, nullptr), nullptr);

  int16_t count = 0;
  EXPECT_EQ(ATTLIST_get_list_field(a, ATTLIST_ITEM_COUNT, &count), 1);
  EXPECT_EQ(count, 2);
  int16_t* numbers = nullptr;
  // Asked of a whole list, the field comes back as an array with one number per item; the item
  // form below writes a single value.
  ATTLIST_get_list_field(a, ATTLIST_ATTRIBUTE, &numbers);
  EXPECT_EQ(numbers[1], 102);
  int32_t* lengths = nullptr;
  ATTLIST_get_list_field(a, ATTLIST_PATH_LENGTHS, &lengths);
  EXPECT_EQ(lengths[0], 5);
  EXPECT_EQ(lengths[1], 0);
  EXPECT_EQ(ATTLIST_get_list_field(nullptr, ATTLIST_ITEM_COUNT, &count), 0);
  int16_t category = 0;
  EXPECT_EQ(ATTLIST_get_item_field(a, ATTLIST_CATEGORY, 0, &category), 1);
  EXPECT_EQ(category, 4);
  // Index 2 is one past the last of the two items.
  EXPECT_EQ(ATTLIST_get_item_field(a, ATTLIST_ATTRIBUTE, 2, &category), 0);

  const int16_t attributes[] = {101, 103};
  const char* names[] = {"first", nullptr};
  // The optional arrays may be null as a whole, and names may hold a null for a single item, whose
  // name then stays null.
  ATTLIST_list* built = ATTLIST_build(2, attributes, nullptr, nullptr, nullptr, nullptr, nullptr, names, nullptr);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->items[1]->entry, RDBATT_get_data_by_no(103));
  EXPECT_STREQ(built->items[0]->name, "first");
  EXPECT_EQ(built->items[1]->name, nullptr);
  EXPECT_EQ(ATTLIST_build(0, attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
