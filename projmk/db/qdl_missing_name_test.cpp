// A client library that lacks a bound name, and no forms library at all: one
// box each at the first call, then every wrapper fails at once in its fixed way.
#include <gtest/gtest.h>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_forms.h"
#include "projmk/db/qdl_loader.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/startup/shell.h"
#include "tests/support/shell_standin.h"

namespace {

// The client and the forms library each get their first call once for the whole suite, in
// SetUpTestSuite. The statuses and boxes of those calls stay in static members, so a test can
// check them whichever test runs first.
class QdlMissingName : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder holds a client library under the expected file name but no forms library, so the
    // client fails while its names are bound and the forms library already fails at loading.
    std::string folder =
        DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", FAKE_CLIENT_MISSING);
    DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
    // Boxes left over from earlier work are dropped here, so first_boxes holds just what the next
    // call shows.
    DBTEST_take_boxes();
    first_status = QDLXget_sqlcode();
    first_boxes = DBTEST_take_boxes();
    // The client's boxes are taken before this call; otherwise both failures would be counted in
    // one list.
    first_forms_status = QDLXfrm_initialize(nullptr);
    first_forms_boxes = DBTEST_take_boxes();
  }
  static inline int first_status = 0, first_forms_status = 0;
  static inline std::vector<DBTEST_box> first_boxes, first_forms_boxes;
};

TEST_F(QdlMissingName, OneBoxNamingTheFirstMissingName) {
  EXPECT_EQ(first_status, QDL_E_DYNAMIC_LOADING_FAILED);
  ASSERT_EQ(first_boxes.size(), 1u);
  EXPECT_EQ(first_boxes[0].caption, "QDL Error");
  EXPECT_EQ(first_boxes[0].text, "Unable to find function QDLXint_fetch in QDL DLL.");
  EXPECT_EQ(QDLdld_last_status(), QDL_E_DYNAMIC_LOADING_FAILED);
}

TEST_F(QdlMissingName, EveryClientWrapperFailsWithoutCalling) {
  // These start values show that a failing wrapper leaves its output arguments alone: id must
  // still be 5 and count 3 after the calls.
  short id = 5;
  int count = 3;
  char* text = nullptr;
  QDLsqlda desc = {0, 0, nullptr};
  // The braces are evaluated in order, so all twelve calls have run before the loop compares the
  // first status.
  const std::pair<const char*, int> calls[] = {
      {"prepare", QDLXint_prepare(&id, "select 1", 1, 0)},
      {"describe", QDLXint_describe(id, &desc, 1)},
      {"execute", QDLXint_execute(&id, nullptr, nullptr, 7, 1, 0)},
      {"fetch", QDLXint_fetch(id, nullptr, &desc, 0, 7)},
      {"clear", QDLXint_clear(&id, nullptr, 7)},
      {"execute immediate", QDLXint_execute_immediate(&id, nullptr, "x", nullptr, 7, 0, 0)},
      {"set sqlcode", QDLXint_set_sqlcode(0)},
      {"sqlcode", QDLXget_sqlcode()},
      {"schema names", QDLXget_schema_names(nullptr, &count)},
      {"report error", QDLXint_report_error(nullptr, &text)},
      {"terminate", QDLXterminate()},
      {"never called", QDLXcom_wcstombs()},
  };
  for (const auto& [name, status] : calls) EXPECT_EQ(status, QDL_E_DYNAMIC_LOADING_FAILED) << name;
  EXPECT_EQ(id, 5);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(desc.used, 0);
  // Reporting the error is the exception among the outputs: it returns the failure status and
  // still hands out a text. The assertion stops the test before a null pointer reaches the
  // std::string below.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, QDLDLD_framed_failure_text());
  EXPECT_NE(std::string(text).find("*   Dynamic Loading of QDL objects/DLL has failed."), std::string::npos);
  EXPECT_EQ(QDLdld_is_dload_done(), QDL_E_DYNAMIC_LOADING_FAILED);
  // The fixture already took the box of the first call, so a box here would mean a later call had
  // reported the failure again.
  EXPECT_TRUE(DBTEST_take_boxes().empty());
}

// The SQL layer reports the unreachable client like any database error.
TEST_F(QdlMissingName, DatabaseCallsFailWithTheFramedText) {
  SHELLSTANDIN_clear();
  const char* text = nullptr;
  short id = 9;
  // This layer signals failure with 0, not with the QDL status; the reason comes back through
  // text, and id keeps its 9.
  EXPECT_EQ(SQLEXEC_prepare_raw("tl_1", "select a from t", &id, &text), 0);
  EXPECT_STREQ(text, QDLDLD_framed_failure_text());
  EXPECT_EQ(id, 9);
  // The schema switch failed first, shown in a warning box without the frame's '*'.
  ASSERT_FALSE(SHELLSTANDIN_events().empty());
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "msgbox");
  EXPECT_EQ(SHELLSTANDIN_events()[0].number, 2);
  EXPECT_EQ(SHELLSTANDIN_events()[0].text.find('*'), std::string::npos);
  EXPECT_NE(SHELLSTANDIN_events()[0].text.find("Dynamic Loading of QDL objects/DLL has failed."),
            std::string::npos);

  // The reporting form shows the failure once, in the switch's warning box,
  // and no fatal error form after it.
  SHELLSTANDIN_clear();
  EXPECT_EQ(SQLEXEC_execute_text("tl_1", "update t set a = 1"), 0);
  ASSERT_EQ(SHELLSTANDIN_events().size(), 1u);
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "msgbox");
  EXPECT_EQ(SHELLSTANDIN_last("errform_fatal"), "");
  int next = 0;
  EXPECT_EQ(SQLEXEC_next_unique_no("tl_1", "task_rdb", &next, &text), 0);
  EXPECT_STREQ(text, QDLDLD_framed_failure_text());
  char* names = nullptr;
  int count = 0;
  // Unlike the calls above, this one passes the QDL status through instead of returning 0.
  EXPECT_EQ(SQLEXEC_get_schema_names(&names, &count), QDL_E_DYNAMIC_LOADING_FAILED);
  EXPECT_EQ(names, nullptr);
  EXPECT_TRUE(DBTEST_take_boxes().empty());
}

TEST_F(QdlMissingName, FormsLibraryFailsOnItsOwn) {
  EXPECT_EQ(first_forms_status, QDL_E_DYNAMIC_LOADING_FAILED);
  ASSERT_EQ(first_forms_boxes.size(), 1u);
  // The full path in the box shows that the product search succeeded and that just the file itself
  // could not be loaded.
  EXPECT_EQ(first_forms_boxes[0].text,
            "Unable to load QDL Forms DLL\n " + DBTEST_temp_folder() + "/qdl/lib/libhvqdlfm6.so");
  EXPECT_EQ(QDLdldFRM_last_status(), QDL_E_DYNAMIC_LOADING_FAILED);
  EXPECT_EQ(QDLXfrm_display_create_schema_form(), QDL_E_DYNAMIC_LOADING_FAILED);
  EXPECT_EQ(QDLXfrm_exclude_form_displayed(), QDL_E_DYNAMIC_LOADING_FAILED);
  EXPECT_EQ(IsQDLDynamicLoadDone(), QDL_E_DYNAMIC_LOADING_FAILED);
  EXPECT_TRUE(DBTEST_take_boxes().empty());
}

}  // namespace
