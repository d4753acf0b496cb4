/*
 * Checks the hash table through its public calls, with small integer-keyed rows that live on each
 * test's stack or in its vectors. Rows go in through HASH_find, and a walk then collects their
 * keys into one shared vector, so chain order and bucket order show up as a plain list to compare.
 * Two hash functions steer the rows, one crowding them into few buckets and one giving negative
 * values.
 */
#include "projmk/util/hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "projmk/util/calloc.h"

namespace {

struct Row {
  int key;
  int tag;
};

// One bucket for every key below 1000, so chains are long.
int bucket_of(const void* r) { return static_cast<const Row*>(r)->key / 1000; }
int negative_hash(const void* r) { return -static_cast<const Row*>(r)->key; }
int by_key(const void* a, const void* b) { return static_cast<const Row*>(a)->key - static_cast<const Row*>(b)->key; }

// The visit callback takes nothing but the record, so it reports through this variable; walk()
// empties it first.
std::vector<int> visited;
void visit(void* r) { visited.push_back(static_cast<Row*>(r)->key); }

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    visited.clear();
  }
  std::vector<int> walk(const HASH_table* table) {
    visited.clear();
    HASH_walk(table, visit);
    return visited;
  }
};

TEST_F(HashTest, ChainsStaySortedWhateverTheInsertOrder) {
  struct Case {
    std::vector<int> keys;
    std::vector<int> walked;
  };
  // In the last case 3 and 5 share bucket 0, 1000 and 1001 bucket 1, and 2500 sits in bucket 2.
  for (const Case& c : {Case{{5, 3, 4}, {3, 4, 5}}, Case{{1, 2, 3}, {1, 2, 3}}, Case{{9, 7, 8, 1, 10}, {1, 7, 8, 9, 10}},
                        Case{{2500, 5, 1001, 1000, 3}, {3, 5, 1000, 1001, 2500}}}) {
    HASH_table* table = nullptr;
    HASH_create(4, bucket_of, by_key, &table);
    std::vector<Row> rows;
    rows.reserve(c.keys.size());
    for (int k : c.keys) rows.push_back({k, 0});
    // The table keeps these addresses, so inserting starts only once the vector has stopped
    // growing.
    for (Row& r : rows) {
      void* found = nullptr;
      EXPECT_EQ(HASH_find(table, &r, HASH_INSERT, &found), 0);
      EXPECT_EQ(found, &r);
    }
    EXPECT_EQ(walk(table), c.walked);
  }
}

TEST_F(HashTest, EqualRecordIsFoundAndNothingNewIsStored) {
  HASH_table* table = nullptr;
  HASH_create(4, bucket_of, by_key, &table);
  Row stored[] = {{5, 1}, {3, 1}, {4, 1}};
  void* found = nullptr;
  for (Row& r : stored) HASH_find(table, &r, HASH_INSERT, &found);
  for (int mode : {HASH_INSERT, 0}) {
    // The tag differs but by_key ignores it, so the stored row must come back, not the probe.
    Row probe{4, 2};
    found = nullptr;
    EXPECT_EQ(HASH_find(table, &probe, mode, &found), 1);
    EXPECT_EQ(found, &stored[2]);
  }
  Row absent{2, 2};  // smaller than the first node: the search stops there
  // A marker address that no lookup returns, to show that a failed search leaves found alone.
  found = &absent + 1;
  EXPECT_EQ(HASH_find(table, &absent, 1, &found), 0);
  EXPECT_EQ(found, &absent + 1);
  Row larger{6, 2};
  // 6 runs off the chain's end, and a mode one below HASH_INSERT must still not insert.
  EXPECT_EQ(HASH_find(table, &larger, 2576, &found), 0);
  EXPECT_EQ(walk(table), (std::vector<int>{3, 4, 5}));
}

TEST_F(HashTest, BucketsAreWalkedInIndexOrderAndNegativeHashesFit) {
  HASH_table* table = nullptr;
  HASH_create(7, negative_hash, by_key, &table);
  std::vector<Row> rows;
  for (int k : {1, 8, 15, 3, 10, 6}) rows.push_back({k, 0});
  void* found = nullptr;
  for (Row& r : rows) EXPECT_EQ(HASH_find(table, &r, HASH_INSERT, &found), 0);
  // -k mod 7 made non-negative: 1,8,15 -> 6; 3,10 -> 4; 6 -> 1.
  EXPECT_EQ(walk(table), (std::vector<int>{6, 3, 10, 1, 8, 15}));
  for (Row& r : rows) {
    Row probe{r.key, 9};
    EXPECT_EQ(HASH_find(table, &probe, 0, &found), 1);
    EXPECT_EQ(found, &r);
  }
}

}  // namespace
