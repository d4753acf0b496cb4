// The fixture of the backend tests over the base task's reference data: the
// backend of the build, the message files of the load log and the progress
// lines, the reference data, and a fresh memory pool mark after each test.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/test/backend_fixture.h"
#include "projmk/rules/test/rules_env.h"
#include "projmk/util/calloc.h"

template <typename Suite>
class RULESTEST_backend_test : public DBTEST_backend_test<Suite> {
 public:
  using Rows = std::vector<std::vector<std::string>>;
  // "" when the message files and the reference data are there.
  static std::string set_up_refdata() {
    const std::string messages = std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/messages/";
    for (const char* file : {"tlx2dgerr.msg", "tlx2dginf.msg"})
      if (!HVMSG_open_file((messages + file).c_str(), 1)) return std::string("cannot open ") + file;
    if (!RULESTEST_load_refdata()) return "the reference data did not load";
    return "";
  }

 protected:
  static void TearDownTestSuite() {
    HVMSG_close_all();
    DBTEST_backend_test<Suite>::TearDownTestSuite();
  }
  void TearDown() override { CALLOC_reset_to_start(); }

  static void run(const std::string& schema, const std::string& statement) {
    ASSERT_EQ(DBTEST_run(schema.c_str(), statement), "");
  }
  static Rows rows(const std::string& schema, const std::string& query) {
    std::string problem;
    Rows found = DBTEST_rows(schema.c_str(), query, &problem);
    EXPECT_EQ(problem, "");
    return found;
  }
};
