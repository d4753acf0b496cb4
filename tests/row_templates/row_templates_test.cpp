// The row templates of a load against the plain construction: every
// descriptor (made on its first read) holds the entries, the layout and the
// default row that building it during the load gave, the entity row buffer
// holds what that build left in it, and a list the build refuses leaves the
// slot as it was with the same fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/db/sqlda.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbfile.h"
#include "tests/row_templates/reference_row_template.h"
#include "tools/rdbgen/rdbgen_testing.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace {

class RowTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/row-templates-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // Writes a tree of these sizes and loads it; the root.
  std::string load(const char* name, RDBGEN_sizes sizes) {
    const std::string root = work_ + "/" + name;
    RDBGEN_totals totals;
    std::string reason;
    EXPECT_EQ(RDBGEN_write_tree(root, sizes, totals, reason), 1) << reason;
    EXPECT_EQ(RDBGEN_load_tree(root + "/", faults_), 1) << RDBGEN_joined(faults_);
    EXPECT_TRUE(faults_.empty()) << RDBGEN_joined(faults_);
    return root;
  }

  std::string work_;
  std::vector<std::string> faults_;
};

RDBGEN_sizes tree_sizes(int attributes, int entities, int entity_attributes, int links, int code_lists,
                        int codes) {
  RDBGEN_sizes s;
  s.attributes = attributes;
  s.entities = entities;
  s.entity_attributes = entity_attributes;
  s.relationships = links;
  s.correlations = links;
  s.code_lists = code_lists;
  s.codes = codes;
  return s;
}

std::vector<char> row_buffer_bytes() {
  const char* buffer = ENTDAT_row_buffer();
  return std::vector<char>(buffer, buffer + ENTDAT_ROW_BUFFER_SIZE);
}

void expect_same_template(const entity_slot* slot, const reference_row_template& expected) {
  const QDLsqlda* descriptor = slot->row_descriptor;
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->allocated, expected.allocated);
  ASSERT_EQ(descriptor->used, expected.used);
  if (expected.entries.empty()) {
    EXPECT_EQ(descriptor->entries, nullptr);
  }
  for (size_t i = 0; i < expected.entries.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    const QDLsqlvar& entry = descriptor->entries[i];
    const QDLsqlvar& plain = expected.entries[i];
    EXPECT_EQ(entry.data, plain.data);
    EXPECT_EQ(entry.ind, plain.ind);
    EXPECT_EQ(entry.type, plain.type);
    EXPECT_EQ(entry.nullable, plain.nullable);
    EXPECT_EQ(entry.length, plain.length);
    EXPECT_EQ(entry.client, plain.client);
    EXPECT_EQ(std::memcmp(entry.name, plain.name, sizeof entry.name), 0) << entry.name << " / " << plain.name;
  }
  EXPECT_EQ(slot->row_length, expected.row_length);
  EXPECT_EQ(slot->row_buffer, expected.row_buffer);
  ASSERT_EQ(slot->default_row != nullptr, expected.has_default_row);
  if (expected.has_default_row) {
    EXPECT_EQ(std::memcmp(slot->default_row, expected.default_row.data(), expected.default_row.size()), 0);
  }
}

TEST_F(RowTemplates, EveryTemplateOfALoadedTreeIsThePlainOne) {
  struct Case {
    const char* name;
    RDBGEN_sizes sizes;
  };
  auto sizes = [](int attributes, int entities, int entity_attributes) {
    return tree_sizes(attributes, entities, entity_attributes, 20, 3, 5);
  };
  const Case cases[] = {
      {"full lists", sizes(600, 40, 254)},
      {"many entities, long lists", sizes(4000, 300, 220)},
      {"short lists", sizes(131, 999, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name, c.sizes);
    const std::vector<char> after_load = row_buffer_bytes();
    // The first reads come in an order of their own (last entity first) and
    // touch no byte of the row buffer; a second read is the same descriptor.
    for (int number = ENTDAT_SLOTS - 1; number >= 0; --number) {
      entity_slot* slot = ENTDAT_get_entity_by_no(number);
      if (!slot) continue;
      QDLsqlda* first = slot->row_descriptor;
      ASSERT_NE(first, nullptr) << number;
      QDLsqlda* by_field = nullptr;
      ASSERT_EQ(ENTDAT_get_field(slot, ENTDAT_ROW_DESCRIPTOR, &by_field), 1);
      EXPECT_EQ(by_field, first) << number;
      EXPECT_EQ(static_cast<QDLsqlda*>(slot->row_descriptor), first) << number;
    }
    EXPECT_TRUE(row_buffer_bytes() == after_load);

    std::string base;
    ASSERT_TRUE(RDBFILE_get_item_path(RDBFILE_DATABASE, "ENT_ATTR_DATA", base));
    int entities = 0;
    for (int number = 0; number < ENTDAT_SLOTS; ++number) {
      const entity_slot* slot = ENTDAT_get_entity_by_no(number);
      if (!slot) continue;
      SCOPED_TRACE("entity " + std::to_string(number));
      ++entities;
      int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
      int count = 0;
      ASSERT_EQ(ENTDAT_read_attribute_list((base + "." + std::to_string(number)).c_str(), &count, numbers),
                1);
      ASSERT_EQ(count, c.sizes.entity_attributes);
      reference_row_template plain;
      reference_build_row_template(number, count, numbers, &plain);
      ASSERT_EQ(plain.built, 1);
      expect_same_template(slot, plain);
    }
    EXPECT_EQ(entities, c.sizes.entities);
    // The plain build of the last entity leaves the buffer as the load did.
    EXPECT_TRUE(row_buffer_bytes() == after_load);
  }
}

TEST_F(RowTemplates, HandMadeListsBuildAsThePlainConstruction) {
  const RDBGEN_sizes sizes = tree_sizes(3000, 4, 10, 4, 2, 3);
  const std::string root = load("tree", sizes);
  // The longest attributes, longest first: enough of them need more than
  // 8192 bytes.
  std::vector<int16_t> longest;
  for (int number = 0; number < sizes.attributes; ++number)
    if (RDBATT_get_data_by_no(number)) longest.push_back(static_cast<int16_t>(number));
  std::stable_sort(longest.begin(), longest.end(), [](int16_t a, int16_t b) {
    return RDBATT_get_data_by_no(a)->column->length > RDBATT_get_data_by_no(b)->column->length;
  });
  std::vector<int16_t> too_long;
  int sum = 0;
  for (int16_t number : longest) {
    if (sum > ENTDAT_ROW_MAX || too_long.size() == static_cast<size_t>(ENTDAT_ATTRIBUTES_MAX)) break;
    too_long.push_back(number);
    sum += RDBATT_get_data_by_no(number)->column->length;
  }
  ASSERT_GT(sum, ENTDAT_ROW_MAX);
  std::vector<int16_t> mixed_types;  // every type, each after a 1-byte column where there is one
  for (int number = 0; number < sizes.attributes && mixed_types.size() < 120; number += 7)
    mixed_types.push_back(static_cast<int16_t>(number));

  struct Case {
    const char* name;
    std::vector<int16_t> numbers;
    bool read;  // the descriptor is read before the next case builds
  };
  const Case cases[] = {
      {"numbers of no attribute keep empty columns", {5, 32767, 3001, 7, 0, 3500}, true},
      {"every kind of column", mixed_types, true},
      {"a list over 8192 bytes leaves the template", too_long, true},
      {"an empty list", {}, true},
      {"built but never read", {1, 2, 3}, false},
      {"built again over it", {3, 2, 1, 9}, true},
      {"over 8192 bytes after an unread build", too_long, false},
  };
  reference_row_template held;  // what the slot's template must read as
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t faults_before = faults_.size();
    const int count = static_cast<int>(c.numbers.size());
    reference_row_template plain;
    reference_build_row_template(2, count, c.numbers.data(), &plain);
    const std::vector<char> plain_buffer = row_buffer_bytes();
    EXPECT_EQ(ENTDAT_build_row_template(2, count, c.numbers.data()), plain.built);
    EXPECT_TRUE(row_buffer_bytes() == plain_buffer);
    if (plain.fault.empty()) {
      EXPECT_EQ(faults_.size(), faults_before);
    } else {
      ASSERT_EQ(faults_.size(), faults_before + 1);
      EXPECT_NE(faults_.back().find(plain.fault), std::string::npos) << faults_.back();
    }
    if (plain.slot_set) held = plain;
    if (c.read) {
      expect_same_template(ENTDAT_get_entity_by_no(2), held);
    }
  }
  expect_same_template(ENTDAT_get_entity_by_no(2), held);

  // The lists read again, one of them rewritten with numbers above MAX
  // among defined ones: the load's own lookups give the same templates.
  std::string base;
  ASSERT_TRUE(RDBFILE_get_item_path(RDBFILE_DATABASE, "ENT_ATTR_DATA", base));
  {
    std::ofstream list(root + "/entity/entity.2", std::ios::trunc);
    list << "5 32767 3001 7 ; above MAX\n0 3500 2999\n";
  }
  const std::vector<int16_t> rewritten = {5, 32767, 3001, 7, 0, 3500, 2999};
  int failed = -1;
  ASSERT_EQ(ENTDAT_read_attribute_lists(&failed), 1) << failed;
  EXPECT_EQ(faults_.size(), 2u) << RDBGEN_joined(faults_);  // the two lists over 8192 bytes above
  for (int number = 1; number <= sizes.entities; ++number) {
    SCOPED_TRACE("entity " + std::to_string(number));
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    int count = 0;
    ASSERT_EQ(ENTDAT_read_attribute_list((base + "." + std::to_string(number)).c_str(), &count, numbers), 1);
    if (number == 2) {
      ASSERT_EQ(std::vector<int16_t>(numbers, numbers + count), rewritten);
    }
    reference_row_template plain;
    reference_build_row_template(number, count, numbers, &plain);
    expect_same_template(ENTDAT_get_entity_by_no(number), plain);
  }
}

// A load that stops at a faulty list keeps the templates of the lists before
// it: made after the load failed, each is still the plain construction, the
// faulty entity has none, and the next load starts from nothing.
TEST_F(RowTemplates, AFailedLoadKeepsTheTemplatesBeforeTheFaultyList) {
  const RDBGEN_sizes sizes = tree_sizes(600, 12, 40, 4, 2, 3);
  const std::string root = load("tree", sizes);
  const int faulty = 8;
  {
    std::ofstream list(root + "/entity/entity." + std::to_string(faulty), std::ios::trunc);
    list << "1 2 3\nnot-a-number\n";
  }
  faults_.clear();
  ASSERT_EQ(RDBGEN_load_tree(root + "/", faults_), 0);
  ASSERT_FALSE(faults_.empty());
  std::string base;
  ASSERT_TRUE(RDBFILE_get_item_path(RDBFILE_DATABASE, "ENT_ATTR_DATA", base));
  const std::vector<char> after_load = row_buffer_bytes();
  int built = 0;
  for (int number = 1; number <= sizes.entities; ++number) {
    SCOPED_TRACE("entity " + std::to_string(number));
    const entity_slot* slot = ENTDAT_get_entity_by_no(number);
    ASSERT_NE(slot, nullptr);
    if (number >= faulty) {
      EXPECT_EQ(static_cast<const QDLsqlda*>(slot->row_descriptor), nullptr);
      EXPECT_EQ(slot->default_row, nullptr);
      continue;
    }
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    int count = 0;
    ASSERT_EQ(ENTDAT_read_attribute_list((base + "." + std::to_string(number)).c_str(), &count, numbers), 1);
    reference_row_template plain;
    reference_build_row_template(number, count, numbers, &plain);
    ASSERT_EQ(plain.built, 1);
    expect_same_template(slot, plain);
    ++built;
  }
  EXPECT_EQ(built, faulty - 1);
  // The plain build of entity 7, the last one built, leaves the buffer as the load did.
  EXPECT_TRUE(row_buffer_bytes() == after_load);

  // Mended, the tree loads again in the same process: every template is the
  // new load's, none is left over from the failed attempt.
  {
    std::ofstream list(root + "/entity/entity." + std::to_string(faulty), std::ios::trunc);
    list << "5 6 7\n";
  }
  faults_.clear();
  ASSERT_EQ(RDBGEN_load_tree(root + "/", faults_), 1) << RDBGEN_joined(faults_);
  for (int number = 1; number <= sizes.entities; ++number) {
    SCOPED_TRACE("entity " + std::to_string(number));
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    int count = 0;
    ASSERT_EQ(ENTDAT_read_attribute_list((base + "." + std::to_string(number)).c_str(), &count, numbers), 1);
    reference_row_template plain;
    reference_build_row_template(number, count, numbers, &plain);
    expect_same_template(ENTDAT_get_entity_by_no(number), plain);
  }
}

}  // namespace
