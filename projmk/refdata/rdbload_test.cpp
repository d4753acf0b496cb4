// The load: reading order, the once-per-run success, the rule chain and
// RDB_VALIDATION, and what the user is told when the load fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "projmk/refdata/codelist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/testdata/test_tree.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/rules/copyonly.h"
#include "tests/support/shell_standin.h"

namespace {

using testtree::Tree;

// Counts the events for gadget 25, the notice line the load writes to. Tests that compare absolute
// numbers depend on SHELLSTANDIN_clear having run before.
int notices() {
  int count = 0;
  for (const SHELLSTANDIN_event& e : SHELLSTANDIN_events())
    if (e.kind == "notice" && e.number == 25) count++;
  return count;
}

// Keeps RDB_VALIDATION unset around the tests, since a value from the environment or an earlier
// test could change which rule files the load reads.
class RdbLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("RDB_VALIDATION");
    SHELLSTANDIN_clear();
  }
  void TearDown() override { unsetenv("RDB_VALIDATION"); }
};

TEST_F(RdbLoad, ValidTreeLoadsEveryTableOnce) {
  Tree tree;
  ASSERT_EQ(tree.load(), 1);
  EXPECT_EQ(RDBLOAD_is_loaded(), 1);
  // Only the reading notice appears, as a successful load adds none. The count is still 1 after
  // the second call below, which returns at the load flag before it reaches the notice or the
  // mount.
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(RDBCHK_fault_count(), 0);
  EXPECT_EQ(RDBATT_registered_count(), 137);
  EXPECT_EQ(ENTDAT_entity_count(), 4);
  EXPECT_EQ(RELATIONS_count(), 4);
  EXPECT_EQ(CORRELATT_highest_number(), 3);
  // Compares pointers, so the entity must refer to the very record held by the relationship table
  // and not to an equal copy.
  EXPECT_EQ(ENTDAT_get_entity_by_no(20)->timestamp_relationship, RELATIONS_get_by_no(4));
  EXPECT_EQ(RELATIONS_get_by_no(3)->end_b_attribute, 101);
  EXPECT_EQ(ENTDAT_get_entity_by_no(14)->row_descriptor->used, 5);
  EXPECT_STREQ(ENTRULE_get(14, false)->unique_attributes->note, "tags are unique");
  EXPECT_STREQ(COPYONLY_rules_of_entity(12)->next->value_text, "NONE");
  EXPECT_EQ(ATTMAP_mapped_number(104), 104);
  // A second call reads nothing: the tree may even be gone.
  tree.remove("data/attributes");
  EXPECT_EQ(tree.load(), 1);
  EXPECT_EQ(notices(), 1);
}

// The cases break readers that the load joins with &&, so the first failure stops the later ones
// and the load flag stays set. Unlike a rule chain failure this returns 0, which makes a retry in
// the same process possible.
TEST_F(RdbLoad, FailedStepsFailTheLoadAndTheNextCallStartsAgain) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;  // null: the file is removed
  };
  const Case cases[] = {
      {"no attributes file", "data/attributes", nullptr},
      {"faulty entity line", "data/entities", "12 Pipe 'x' 'table'\n"},
      {"missing attribute list", "entity/entity.14", nullptr},
      {"faulty relationship", "relshps/relationships", "1 GRP 14 0 12 0 0 0 0\n"},
      {"missing correlations", "relshps/correl_atts", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SHELLSTANDIN_clear();
    Tree tree;
    // Saved before the damage so that the same tree can be repaired and loaded again further down.
    const std::string original = tree.read(c.file);
    if (c.text)
      tree.write(c.file, c.text);
    else
      tree.remove(c.file);
    EXPECT_EQ(tree.load(), 0);
    EXPECT_EQ(RDBLOAD_is_loaded(), 0);
    EXPECT_EQ(notices(), 2);  // reading, then failed
    EXPECT_GE(RDBCHK_fault_count(), 1);
    tree.write(c.file, original);
    EXPECT_EQ(tree.load(), 1);
    // Two notices came from the failed attempt and one from the retry, which shows that it reads
    // but has no failure to report.
    EXPECT_EQ(notices(), 3);
  }
}

// A mount that fails and a mount that is not registered both return 0 after the reading notice but
// before the failure notice, so the first attempt leaves a count of 1 and not 2.
TEST_F(RdbLoad, MountFailureFailsTheLoadAndNoFormShowsNothing) {
  Tree tree;
  RDBLOAD_register_seeding_routines([](SEED_context*) { return 0; }, testtree::seeding_form);
  EXPECT_EQ(tree.load(), 0);
  EXPECT_EQ(notices(), 1);
  RDBLOAD_register_seeding_routines(nullptr, testtree::seeding_form);
  EXPECT_EQ(tree.load(), 0);
  EXPECT_EQ(RDBLOAD_is_loaded(), 0);
  SHELLSTANDIN_clear();
  // A null form routine gives a null form. The notices are then dropped, and the load itself must
  // still succeed.
  RDBLOAD_register_seeding_routines(testtree::mount_root, nullptr);
  EXPECT_EQ(tree.load(), 1);
  EXPECT_EQ(notices(), 0);
}

TEST_F(RdbLoad, ValidationSwitch) {
  struct Case {
    const char* value;  // null: unset
    int validation;
    bool copy_only_read;
  };
  // The value is compared exactly, so lower case, a trailing blank and an empty value all count as
  // no switch.
  const Case cases[] = {
      {nullptr, RDBLOAD_VALIDATION_NONE, true},       {"UPG", RDBLOAD_VALIDATION_UPG, false},
      {"UPG_CONF_CH", RDBLOAD_VALIDATION_UPG_CONF_CH, true}, {"upg", RDBLOAD_VALIDATION_NONE, true},
      {"UPG ", RDBLOAD_VALIDATION_NONE, true},        {"", RDBLOAD_VALIDATION_NONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("RDB_VALIDATION", c.value, 1);
    else
      unsetenv("RDB_VALIDATION");
    Tree tree;
    // The switch is cached on first use, so the state has to be reset between cases; otherwise
    // this call would return the previous case's value. The load below then uses the value cached
    // here.
    EXPECT_EQ(RDBLOAD_validation(), c.validation);
    // A faulty rule file ends the run only where it is read.
    tree.write("relshps/copy_only", "12 'only one text'\n");
    if (c.copy_only_read) {
      // EXPECT_EXIT runs the load in a child process. The exit ends only that child, and the loop
      // goes on with this process's load state unchanged.
      EXPECT_EXIT(tree.load(), ::testing::ExitedWithCode(1), "STARTUP_exit 1");
    } else {
      // Under UPG the chain passes over the COPY_ONLY reader, so the faulty line is not noticed
      // and entity 12 has no rules.
      EXPECT_EQ(tree.load(), 1);
      EXPECT_EQ(COPYONLY_rules_of_entity(12), nullptr);
    }
  }
}

// A chain reader that returns 0 ends the program instead of failing the load. The cases fix which
// conditions count as failure: unique attributes must exist and parse, whereas copy-only rules may
// be missing or hold nothing but comments.
TEST_F(RdbLoad, RuleChainFailuresEndTheRun) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;  // null: removed
    bool ends;
  };
  const Case cases[] = {
      {"missing unique attributes", "relshps/unique_atts", nullptr, true},
      {"faulty unique attributes", "relshps/unique_atts", "12 'PID' 101 0\n", true},
      {"missing copy-only rules", "relshps/copy_only", nullptr, false},
      {"copy-only rules with comments only", "relshps/copy_only", "; none\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    if (c.text)
      tree.write(c.file, c.text);
    else
      tree.remove(c.file);
    if (c.ends)
      EXPECT_EXIT(tree.load(), ::testing::ExitedWithCode(1), "STARTUP_exit 1");
    else
      EXPECT_EQ(tree.load(), 1);
  }
}

}  // namespace
