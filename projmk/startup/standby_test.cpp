// The stand-by routines: each one names itself in the product error box and
// ends the run with the stand-by status, whatever its caller passes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "projmk/startup/shell.h"
#include "projmk/startup/standby.h"

namespace {

// Walks the table of stand-by routines up to its null name, first counting entries and distinct
// names, then calling each entry in a death test, whose child process must exit with the stand-by
// status and write matching text to its error output. The last test calls two routines directly,
// with arguments.
TEST(Standby, TheListHoldsEveryRoutineOnce) {
  std::set<std::string> names;
  size_t count = 0;
  for (const STANDBY_entry* entry = STANDBY_routines; entry->name; ++entry, ++count) names.insert(entry->name);
  EXPECT_EQ(count, 112u);
  EXPECT_EQ(names.size(), count);
  EXPECT_TRUE(names.count("ERRMSG_process_message") && names.count("hMainWindow") && names.count("ENVIRON_terminate_cmd"));
}

TEST(Standby, EachRoutineReportsItsOwnNameAndEndsTheRun) {
  // The fast style forks from the current pass, without running the test again from its start for
  // each entry.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const STANDBY_entry* entry = STANDBY_routines; entry->name; ++entry) {
    const std::string box = std::string("TLX2D PRODUCT ERROR: TLX2D function improperly called -- ") + entry->name +
                            "\\.  Notify Harvane\\.";
    EXPECT_EXIT(entry->call(), ::testing::ExitedWithCode(STARTUP_EXIT_STANDBY), box) << entry->name;
  }
}

TEST(Standby, ArgumentsAreIgnoredAndTheFatalErrorKeepsItsReason) {
  EXPECT_EXIT(MSG_output(7, "text", 2.5), ::testing::ExitedWithCode(STARTUP_EXIT_STANDBY), "-- MSG_output\\.");
  // The pattern spans line breaks, because the log line and the box text are separate lines.
  EXPECT_EXIT(ERRMSG_process_message(2153, "CALLOC_allocate", "no memory"),
              ::testing::ExitedWithCode(STARTUP_EXIT_STANDBY),
              "error 2153 in CALLOC_allocate: no memory(.|\n)*-- ERRMSG_process_message\\.");
}

}  // namespace
