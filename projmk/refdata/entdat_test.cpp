// Entities, attribute lists and row templates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "projmk/refdata/entdat.h"
#include "projmk/refdata/testdata/test_tree.h"

namespace {

using testtree::Tree;

// Runs the entity, attribute-list and row-template readers on small files written into a test
// tree, and checks the resulting tables or the place of the reported fault. Most tests loop over a
// table of cases and build a fresh Tree for each, so that one case does not feed the next.
// Template tests must read the attributes and then the entities before they build, since a
// template needs both. In the expected fault texts, the bar marks the position in the line where
// the fault must be reported.
struct EntityCase {
  const char* name;
  const char* line;
  int read;
  std::function<void(const entity_slot*)> check;  // entity 12 when read
  const char* fault_at;
};

TEST(EntDat, EntityLines) {
  // Limits are tested from both sides where possible: a name of 18 passes and one of 19 fails, ten
  // class words pass and an eleventh fails. Cases with a check use number 12, because the loop
  // looks that entity up.
  const EntityCase cases[] = {
      {"one class word", "12 pipe_run 'Pipe run' 'table'", 1,
       [](const entity_slot* s) {
         EXPECT_STREQ(s->name, "pipe_run");
         EXPECT_STREQ(s->detail->description, "Pipe run");
         EXPECT_EQ(s->detail->class_count, 1);
         EXPECT_EQ(ENTDAT_has_class(s, "table"), 1);
         // Class words match by exact case.
         EXPECT_EQ(ENTDAT_has_class(s, "Table"), 0);
         EXPECT_EQ(s->detail->entry_count, 0);
       },
       nullptr},
      {"two class words", "12 pipe 'Pipe' 'table' 'graphic'", 1,
       [](const entity_slot* s) {
         EXPECT_STREQ(ENTDAT_get_class_word(s, 1), "graphic");
         // Two words have indexes 0 and 1, so index 2 is the first past the end and gives null.
         EXPECT_EQ(ENTDAT_get_class_word(s, 2), nullptr);
       },
       nullptr},
      {"comma after a class word", "12 pipe 'Pipe' 'table', 'graphic'", 0, nullptr, "'table'|, 'graphic'"},
      {"numbered entries", "12 pipe 'Pipe' 'table' 5 (1, 2, 3) NAME = 'Five' 6", 1,
       [](const entity_slot* s) {
         const entity_detail* d = s->detail;
         // Entry 5 has both a list and a name, entry 6 has neither; the comma-separated integers
         // in parentheses do not count as entries.
         ASSERT_EQ(d->entry_count, 2);
         EXPECT_EQ(d->entry_numbers[0], 5);
         ASSERT_EQ(d->list_lengths[0], 3);
         EXPECT_EQ(d->lists[0][2], 3);
         EXPECT_STREQ(d->entry_names[0], "Five");
         EXPECT_EQ(d->entry_numbers[1], 6);
         // A bare entry must give null, not the address of an empty list.
         EXPECT_EQ(d->lists[1], nullptr);
         EXPECT_EQ(d->entry_names[1], nullptr);
       },
       nullptr},
      {"first number, extra texts and navigation", "12 pipe 'Pipe' 7 'table' 1 'x1' 'x2' T 'ta' 'tb' M 'ma' 'mb'", 1,
       [](const entity_slot* s) {
         const entity_detail* d = s->detail;
         // The 7 stands before the class word and becomes the first number. The 1 behind it is a
         // numbered entry, which ends the class words and lets 'x1' and 'x2' be read as extra
         // texts.
         EXPECT_EQ(d->first_number, 7);
         EXPECT_STREQ(d->first_extra_text, "x1");
         EXPECT_STREQ(d->second_extra_text, "x2");
         ASSERT_NE(d->navigation, nullptr);
         EXPECT_EQ(d->navigation->letter, 'T');
         // Both records hang on one chain, T first and M behind it.
         ASSERT_NE(d->navigation->next, nullptr);
         EXPECT_EQ(d->navigation->next->letter, 'M');
         EXPECT_STREQ(d->navigation->next->second_text, "mb");
       },
       nullptr},
      {"first extra text alone", "12 pipe 'Pipe' 'table' 1 'x1'", 0, nullptr, "'x1'|"},
      {"T without its second text", "12 pipe 'Pipe' 'table' T 'ta'", 0, nullptr, "T 'ta'|"},
      {"upper-case last letter", "12 pipe_ruN 'Pipe run' 'table'", 0, nullptr, "|pipe_ruN"},
      {"upper-case first letter", "12 Pipe_run 'Pipe run' 'table'", 0, nullptr, "|Pipe_run"},
      {"name of 18", "12 abcdefghijklmnopqr 'x' 'table'", 1,
       [](const entity_slot* s) { EXPECT_STREQ(s->name, "abcdefghijklmnopqr"); }, nullptr},
      {"name of 19", "12 abcdefghijklmnopqrs 'x' 'table'", 0, nullptr, "|abcdefghijklmnopqrs"},
      {"description of 31", "12 pipe '1234567890123456789012345678901' 'table'", 0, nullptr, "|'1234"},
      {"no class word", "12 pipe 'Pipe'", 0, nullptr, "'Pipe'|"},
      {"entity 0", "0 nothing 'x' 'table'", 0, nullptr, "|0 nothing"},
      {"entity 999", "999 last 'x' 'table'", 1, nullptr, nullptr},
      {"entity 1000", "1000 beyond 'x' 'table'", 0, nullptr, "|1000"},
      {"ten class words", "12 p 'x' 'c1' 'c2' 'c3' 'c4' 'c5' 'c6' 'c7' 'c8' 'c9' 'c10'", 1,
       [](const entity_slot* s) { EXPECT_EQ(s->detail->class_count, 10); }, nullptr},
      {"eleven class words", "12 p 'x' 'c1' 'c2' 'c3' 'c4' 'c5' 'c6' 'c7' 'c8' 'c9' 'c10' 'c11'", 0, nullptr, "|'c11'"},
      {"class word of 19", "12 p 'x' 'abcdefghijklmnopqrs'", 0, nullptr, "|'abcdefghijklmnopqrs'"},
      {"entry name of 40", "12 p 'x' 'table' 1 NAME '1234567890123456789012345678901234567890'", 0, nullptr, "NAME |'1234"},
      {"first number above 16 bits", "12 pipe 'Pipe' 70000 'table'", 0, nullptr, "'Pipe' |70000"},
      {"first number at the bound", "12 pipe 'Pipe' 32767 'table'", 1,
       [](const entity_slot* s) { EXPECT_EQ(s->detail->first_number, 32767); }, nullptr},
  };
  for (const EntityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // A comment line goes first, so every case also shows that it is skipped and that the entity
    // is read from the second line.
    tree.write("data/entities", std::string("; entities\n") + c.line + "\n");
    ASSERT_EQ(ENTDAT_read_data(), c.read);
    if (!c.read) {
      testtree::expect_fault_at(tree, "data/entities", c.fault_at);
      // Holds only if the failed line's slot was freed and no entity of an earlier case is left in
      // the static tables.
      EXPECT_EQ(ENTDAT_entity_count(), 0);
    } else if (c.check) {
      const entity_slot* slot = ENTDAT_get_entity_by_no(12);
      ASSERT_NE(slot, nullptr);
      c.check(slot);
    }
  }
}

TEST(EntDat, FileWithoutEntitiesFailsAndLookups) {
  {
    // The inner block ends this tree before the next one is made.
    Tree tree;
    tree.write("data/entities", "; only\n; comments\n");
    EXPECT_EQ(ENTDAT_read_data(), 0);
    // The missing entity must be reported exactly once.
    EXPECT_EQ(RDBCHK_class_count(RDBCHK_ENTITIES), 1);
  }
  Tree tree;
  // Number 15 comes twice, 12 and 14 share the name pipe, and the lines are out of number order;
  // the checks below rest on these three points.
  tree.write("data/entities", "15 valve 'V' 'table'\n12 pipe 'P' 'table' 'PID'\n15 valve 'Valve' 'table' 'PID'\n14 pipe 'P2' 'x'\n");
  ASSERT_EQ(ENTDAT_read_data(), 1);
  // The second line for 15 replaced the first, whose description was 'V'.
  EXPECT_STREQ(ENTDAT_get_entity_by_no(15)->detail->description, "Valve");
  EXPECT_EQ(ENTDAT_get_entity_by_name("pipe"), ENTDAT_get_entity_by_no(12));
  EXPECT_EQ(ENTDAT_get_entity_by_name("Pipe"), nullptr);
  auto pid = ENTDAT_list_entities_of_class("PID");
  ASSERT_EQ(pid.size(), 2u);
  // The order is by number, not by line: 15 stands first in the file but comes second here.
  EXPECT_EQ(pid[0]->number, 12);
  EXPECT_EQ(pid[1]->number, 15);
  const char* name = nullptr;
  EXPECT_EQ(ENTDAT_get_name(14, &name), 1);
  EXPECT_STREQ(name, "pipe");
  // -1 and 1000 lie outside the table, while 0 and 13 are slots that no line filled.
  for (int number : {-1, 0, 13, 1000}) EXPECT_EQ(ENTDAT_get_entity_by_no(number), nullptr) << number;
}

struct ListCase {
  const char* name;
  const char* text;
  std::vector<int16_t> numbers;  // empty and read 0: the list fails
  int read;
};

TEST(EntDat, AttributeListFiles) {
  std::string full;
  std::string full_then_break;
  // A line break follows every 20th number. As 254 is no multiple of 20, the text ends in a space,
  // which the next loop strips so that the file ends right after the last digit.
  for (int i = 1; i <= 254; ++i) full += std::to_string(i) + (i % 20 ? " " : "\n");
  while (full.back() == '\n' || full.back() == ' ') full.pop_back();
  // Differs from the full list by one line break only. With all 254 places taken, that decides the
  // result: the cases expect 1 without it and 0 with it.
  full_then_break = full + "\n";
  std::vector<int16_t> all;
  for (int i = 1; i <= 254; ++i) all.push_back(static_cast<int16_t>(i));
  const ListCase cases[] = {
      {"repeat ignored", "12 15 12", {12, 15}, 1},
      {"comments", "; header\n101\n102 ; comment\n", {101, 102}, 1},
      {"blank lines and tabs", "\n\n  101\t102\n\n", {101, 102}, 1},
      {"a name", "101 abc", {}, 0},
      {"a string", "101 'abc'", {}, 0},
      {"empty file", "", {}, 1},
      {"254 then the end", full.c_str(), all, 1},
      {"254 then a line break", full_then_break.c_str(), {}, 0},
      {"number beyond a smallint", "40000", {}, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    tree.write("entity/entity.30", c.text);
    // Starts at a value no list can have, so the empty file passes only if the reader sets the
    // count to 0 itself.
    int count = -1;
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    std::string path = testtree::root() + "entity\\entity.30";
    EXPECT_EQ(ENTDAT_read_attribute_list(path.c_str(), &count, numbers), c.read);
    if (c.read) {
      // Compares count, order and values at once: "12 15 12" must give 12 and 15, with the repeat
      // dropped. Elements past count are not looked at.
      EXPECT_EQ(std::vector<int16_t>(numbers, numbers + count), c.numbers);
    } else {
      EXPECT_GE(RDBCHK_class_count(RDBCHK_ENTITY_LIST), 1);
    }
  }
}

// All cases build the template of the same entity 30 in one tree, so each build also has to
// replace the template before it.
TEST(EntDat, RowTemplates) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  tree.write("data/entities", "30 big 'Big' 'table'\n");
  ASSERT_EQ(ENTDAT_read_data(), 1);
  struct Case {
    const char* name;
    const char* attributes;  // added at the end of data/attributes
    std::vector<int16_t> numbers;
    int built;
    std::vector<int> offsets;  // of each column in the laid-out row
    int row_length;
  };
  // In the second case attribute 3 is undefined and takes no bytes, so its column and the one
  // after it both start at offset 4. An empty list still builds a template, with no columns and
  // length 0.
  const Case cases[] = {
      {"aligned layout", "", {101, 1, 2, 103}, 1, {0, 20, 24, 32}, 40},
      {"unknown attribute keeps an empty column", "", {106, 3, 2}, 1, {0, 4, 4}, 8},
      {"empty list", "", {}, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ENTDAT_build_row_template(30, static_cast<int>(c.numbers.size()), c.numbers.data()), c.built);
    const entity_slot* slot = ENTDAT_get_entity_by_no(30);
    // This is the first read after the build, so the descriptor is made here.
    ASSERT_NE(slot->row_descriptor, nullptr);
    EXPECT_EQ(slot->row_descriptor->used, static_cast<short>(c.numbers.size()));
    EXPECT_EQ(slot->row_length, c.row_length);
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      const QDLsqlvar& column = slot->row_descriptor->entries[i];
      // The column's data pointer leads into the shared row buffer; its distance from the start of
      // that buffer is the offset.
      EXPECT_EQ(static_cast<char*>(column.data) - slot->row_buffer, c.offsets[i]) << i;
      const rdbatt_entry* entry = RDBATT_get_data_by_no(c.numbers[i]);
      if (!entry) {
        // An undefined number keeps its place as an empty column, so column i still belongs to
        // list number i.
        EXPECT_EQ(column.type, 0);
        EXPECT_EQ(column.length, 0);
        EXPECT_EQ(column.name[0], '\0');
        continue;
      }
      EXPECT_STREQ(column.name, entry->column->name);
      // Compares the default row, a separate copy, with the attribute's own data; offsets are the
      // same in both rows.
      EXPECT_EQ(std::memcmp(slot->default_row + c.offsets[i], entry->column->data, column.length), 0);
    }
  }
}

TEST(EntDat, RowTemplateSizeLimit) {
  struct Case {
    const char* name;
    std::vector<int16_t> numbers;
    int built;
  };
  // The sum may reach 8192 but not pass it: 4096 + 4096 is accepted, and 2 bytes more make 8194
  // and fail. Attribute 9 is undefined and adds nothing.
  const Case cases[] = {
      {"two A4096 are 8192 bytes", {4001, 4002}, 1},
      {"and one I2 more", {4001, 4002, 2}, 0},
      {"undefined numbers count nothing", {4001, 4002, 9}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    // The two long attributes must be in the file before read_attributes runs, because the sum
    // uses the lengths read there.
    tree.append("data/attributes", "4001 big_one A4096 'a' 0 0 'x' 'A10'\n4002 big_two A4096 'b' 0 0 'x' 'A10'\n");
    ASSERT_EQ(tree.read_attributes(), 1);
    tree.write("data/entities", "30 big 'Big' 'table'\n");
    ASSERT_EQ(ENTDAT_read_data(), 1);
    EXPECT_EQ(ENTDAT_build_row_template(30, static_cast<int>(c.numbers.size()), c.numbers.data()), c.built);
  }
}

TEST(EntDat, FirstFailingListStopsTheLists) {
  Tree tree;
  ASSERT_EQ(tree.read_attributes(), 1);
  ASSERT_EQ(ENTDAT_read_data(), 1);
  // Two valid numbers come before the bad word, so the failure arises in the middle of a list.
  tree.write("entity/entity.12", "1 2 abc\n");
  // Entity 14 could not be read either, so a result of 12 shows that the first failure in number
  // order is the one reported.
  tree.remove("entity/entity.14");
  int failed = 0;
  EXPECT_EQ(ENTDAT_read_attribute_lists(&failed), 0);
  EXPECT_EQ(failed, 12);
  // The loop stopped at 12, so 14 was given no template and its descriptor reads as null.
  EXPECT_EQ(ENTDAT_get_entity_by_no(14)->row_descriptor, nullptr);
  testtree::expect_fault_at(tree, "entity/entity.12", "1 2 |abc");
}

}  // namespace
