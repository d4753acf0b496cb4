// A small reference-data tree for the tests of the builders, values and row
// positions: a few general attributes (and enough filler ones for the reader
// to accept the file) and one entity, written into a private folder and read
// as the load reads them.
#pragma once

#include <gtest/gtest.h>

#include "projmk/util/calloc.h"

// Attribute numbers of the tree.
enum {
  DBTEST_ATT_UNIQUE_NO = 0,  // system_unique_no I4
  DBTEST_ATT_TAG = 10,       // tag_no A12, default 'TAG-1'
  DBTEST_ATT_SIZE = 11,      // nominal_size D, default 2.5, format F8.2
  DBTEST_ATT_FLUID = 12,     // fluid_code C120 (code list 120), default 3
  DBTEST_ATT_COUNT = 13,     // item_count I2, default 7
  DBTEST_ATT_REMARK = 14,    // remark A30, default blank
  DBTEST_ATT_UNDEFINED = 15  // a number no line defines
};
// The entity of the tree and its table name.
constexpr int DBTEST_ENTITY = 30;
constexpr const char* DBTEST_ENTITY_TABLE = "item_list";

// Writes the tree under the process's temporary folder and reads its general
// attributes and entities.  1 on success; the same tables for the whole run.
int DBTEST_load_refdata();

// Fixture of the unit tests over the tree: a fresh memory pool per suite and
// the tree, read once.
class DBTEST_refdata_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  void SetUp() override { ASSERT_EQ(DBTEST_load_refdata(), 1); }
};
