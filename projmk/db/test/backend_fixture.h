// The fixture every backend test builds on: the backend of the build
// (DBTEST_POSTGRESQL or not) opened once per suite through the real client
// (QDL_CLIENT_LIBRARY), then the suite's own set-up.  A problem on the way is
// kept and fails every test of the suite, where a failing suite set-up alone
// would only skip them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/hvqdl6/hvqdl6.h"
#include "projmk/db/test/db_test_env.h"
#include "tests/support/shell_standin.h"

// `Suite` names its database (`static constexpr const char* database`) and
// has `static std::string set_up()`, "" on success.
template <typename Suite>
class DBTEST_backend_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    problem() = DBTEST_open_backend(QDL_CLIENT_LIBRARY, DBTEST_on_postgresql,
                                    std::string(Suite::database) + "_" + std::to_string(getpid()));
    if (problem().empty()) problem() = Suite::set_up();
  }
  static void TearDownTestSuite() { QDLXterminate(); }
  void SetUp() override {
    ASSERT_EQ(problem(), "");
    SHELLSTANDIN_clear();
  }

 private:
  static std::string& problem() {
    static std::string text;
    return text;
  }
};
