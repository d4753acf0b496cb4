// Scripted runs of the installed projmk, one site (registry, database,
// temporary folder) per test.
#include <gtest/gtest.h>

#include "tests/projmk_e2e/e2e_support.h"

namespace {

class E2E_SUITE : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = std::make_unique<E2E_site>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!site_->problem().empty()) GTEST_FAIL() << site_->problem();
  }
  E2E_site& site() { return *site_; }

  std::unique_ptr<E2E_site> site_;
};

// Creates project P100 as a user does: number, schema, identification, accept.
const char* const create_p100 = R"(wait proj_create
type proj_create 20 P100
wait qdl_create_schema
check qdl_create_schema 26 = tl_P100
check qdl_create_schema 26 is locked
press qdl_create_schema 1
gone qdl_create_schema
type proj_create 13 Refinery Extension
type proj_create 17 J-4711
type proj_create 22 O'Brien & Sons
type proj_create 19 Crude Unit
type proj_create 26 Site north, unit 4
press proj_create 2
wait proj_app_cmds
press proj_app_cmds 4
gone proj_app_cmds
press proj_create 4
)";

TEST_F(E2E_SUITE, ANewProjectIsCreatedAndRegistered) {
  E2E_run run = site().run(create_p100);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(E2E_missing_line(run.out, {"notice proj_create: Looking up project P100 ...",
                                       "shown qdl_create_schema",
                                       "notice proj_create: Schema tl_P100 was created for project P100.",
                                       "notice proj_create: New project: enter its identification and press Accept.",
                                       "notice proj_create: Building the project control tables ...",
                                       "shown proj_app_cmds", "notice proj_app_cmds: Choose a task, then a command."}),
            "")
      << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
}

}  // namespace
