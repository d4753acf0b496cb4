// The SQL layer against the recording stand-in client: which statements reach
// the client, in which order, with which values, and what the caller and the
// user are told.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/startup/shell.h"
#include "projmk/util/calloc.h"
#include "tests/support/shell_standin.h"

namespace {

template <typename F>
F* fake(const char* name) {
  void* handle = dlopen(FAKE_CLIENT, RTLD_NOW | RTLD_NOLOAD);
  F* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  if (handle) dlclose(handle);
  return f;
}

class SqlexecFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    std::string folder =
        DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", FAKE_CLIENT);
    DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
    ASSERT_EQ(QDLXint_set_sqlcode(0), 0);  // loads the stand-in
  }
  void SetUp() override {
    unsetenv("TLX_MODE");
    fake<void()>("FAKEQDL_reset_failures")();
    // Every test starts in schema "home", with an empty log.
    const char* text = nullptr;
    SQLEXEC_execute_immediate_raw("reset", &text);
    ASSERT_EQ(SQLEXEC_set_default_schema("home", &text), 1);
    log();
    SHELLSTANDIN_clear();
  }
  static std::string log() { return fake<const char*()>("FAKEQDL_take_log")(); }
  static void fail(const char* prefix, int status) {
    fake<void(const char*, int)>("FAKEQDL_fail")(prefix, status);
  }
};

TEST_F(SqlexecFake, DefaultSchemaStatementOnlyWhenTheSchemaChanges) {
  const char* text = nullptr;
  EXPECT_EQ(SQLEXEC_execute_text_raw("s1", "update t set a = 1", &text), 1);
  EXPECT_EQ(SQLEXEC_execute_text_raw("s1", "delete from t", &text), 1);
  EXPECT_EQ(log(),
            "prepare default schema s1\nexecute default schema s1\nclear default schema s1\n"
            "prepare update t set a = 1\nexecute update t set a = 1\nclear update t set a = 1\n"
            "prepare delete from t\nexecute delete from t\nclear delete from t\n");

  // Trailing blanks make another name; the padded name is sent as it is.
  EXPECT_EQ(SQLEXEC_set_default_schema("s1  ", &text), 1);
  EXPECT_EQ(log(), "prepare default schema s1  \nexecute default schema s1  \nclear default schema s1  \n");
  EXPECT_EQ(SQLEXEC_use_schema("s1  "), 1);
  EXPECT_EQ(log(), "");

  // A statement run in one step may move the connection: the next operation
  // sends its schema again, even the same one.
  EXPECT_EQ(SQLEXEC_execute_immediate_raw("create schema s2", &text), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(SQLEXEC_use_schema("s1  "), 1);
  EXPECT_EQ(log(),
            "immediate create schema s2\nprepare default schema s1  \nexecute default schema s1  \n"
            "clear default schema s1  \n");
  EXPECT_TRUE(SHELLSTANDIN_events().empty());
}

TEST_F(SqlexecFake, InteractiveModeShowsTheSwitchOnTheNoticeLine) {
  const char* source = std::getenv("TLX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(HVMSG_open_file((std::string(source) + "/install/messages/tlx2dginf.msg").c_str(), 1), 1);
  setenv("TLX_MODE", "INTERACTIVE", 1);
  EXPECT_EQ(SQLEXEC_use_schema("tl_42"), 1);
  const auto& events = SHELLSTANDIN_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "notice_commands");
  EXPECT_NE(events[0].text.find("tl_42"), std::string::npos);
  EXPECT_EQ(events[1].text, " ");
}

TEST_F(SqlexecFake, ExecuteTextOutcomes) {
  fail("update nomatch", QDL_NO_MORE_ROWS);
  fail("update broken", -400);
  const char* text = "untouched";
  // No row: 0 without a text; the statement is released all the same.
  EXPECT_EQ(SQLEXEC_execute_text_raw("home", "update nomatch set a = 1", &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(log(),
            "prepare update nomatch set a = 1\nexecute update nomatch set a = 1\n"
            "clear update nomatch set a = 1\n");
  EXPECT_EQ(SQLEXEC_execute_text("home", "update nomatch set a = 2"), 0);
  EXPECT_TRUE(SHELLSTANDIN_events().empty());

  // A failure hands the client's text back, or shows it in the fatal error form.
  EXPECT_EQ(SQLEXEC_execute_text_raw("home", "update broken set a = 1", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "** fake client: update broken set a = 1 **");
  EXPECT_EQ(SQLEXEC_execute_text("home", "update broken set a = 2"), 0);
  EXPECT_EQ(SHELLSTANDIN_last("errform_fatal"), "** fake client: update broken set a = 2 **");
  EXPECT_EQ(ERRFORM_severity(), 1);
}

TEST_F(SqlexecFake, FailedSchemaSwitch) {
  fail("default schema gone", -204);
  const char* text = nullptr;
  // Shown once, in a warning box, without the '*' of the client's text.
  EXPECT_EQ(SQLEXEC_use_schema("gone"), 0);
  ASSERT_EQ(SHELLSTANDIN_events().size(), 1u);
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "msgbox");
  EXPECT_EQ(SHELLSTANDIN_events()[0].number, 2);
  EXPECT_EQ(SHELLSTANDIN_events()[0].text, " fake client: default schema gone ");
  log();

  // A statement that must run in that schema does not run, and says so.
  EXPECT_EQ(SQLEXEC_execute_text_raw("gone", "update t set a = 1", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "** fake client: default schema gone **");
  EXPECT_EQ(log().find("update"), std::string::npos);
  int next = -1;
  EXPECT_EQ(SQLEXEC_next_unique_no("gone", "task_rdb", &next, &text), 0);
  EXPECT_NE(text, nullptr);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(log().find("select"), std::string::npos);

  // No statement operation runs in the schema of before: each fails with the
  // switch's text (before, they went on in the old default schema and
  // reported success).
  short id = -1;
  QDLsqlda* found = nullptr;
  EXPECT_EQ(SQLEXEC_prepare_raw("gone", "select a from t", &id, &text), 0);
  EXPECT_STREQ(text, "** fake client: default schema gone **");
  EXPECT_EQ(SQLEXEC_select_row_raw("gone", "select a from t", &found, &text), 0);
  EXPECT_STREQ(text, "** fake client: default schema gone **");
  EXPECT_EQ(log().find("select a from t"), std::string::npos);

  // The reporting form shows the failed switch once, in its warning box, and
  // no fatal error form after it.
  SHELLSTANDIN_clear();
  EXPECT_EQ(SQLEXEC_execute_text("gone", "update t set a = 1"), 0);
  ASSERT_EQ(SHELLSTANDIN_events().size(), 1u);
  EXPECT_EQ(SHELLSTANDIN_events()[0].kind, "msgbox");
  EXPECT_EQ(ERRFORM_severity(), 0);

  // The client has no default schema after a failed switch: the schema of
  // before is switched to again, not taken as still in force.
  log();
  EXPECT_EQ(SQLEXEC_use_schema("home"), 1);
  EXPECT_NE(log().find("default schema home"), std::string::npos);

  // A query that fails after a good switch hands back its own text, not that
  // of a switch tried again when its statement is released.
  fail("select broken", -400);
  EXPECT_EQ(SQLEXEC_select_row_raw("home", "select broken from t", &found, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "** fake client: select broken from t **");
  EXPECT_NE(log().find("clear select broken from t\n"), std::string::npos);
}

TEST_F(SqlexecFake, NamesThatCannotEnterAStatement) {
  const char* text = nullptr;
  int next = 0;
  for (const char* name : {"a;drop schema x", "two words", "", " lead", "s1\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SQLEXEC_set_default_schema(name, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(name), std::string::npos);
    EXPECT_EQ(SQLEXEC_next_unique_no("home", name, &next, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(name), std::string::npos);
  }
  EXPECT_EQ(log(), "");
}

TEST_F(SqlexecFake, RowValuesOnTheWayOut) {
  QDLsqlda* row = DBTEST_descriptor({{QDL_TYPE_CHAR, 4},
                                     {QDL_TYPE_SMALLINT, 2},
                                     {QDL_TYPE_INTEGER, 4},
                                     {QDL_TYPE_CHAR, 4},
                                     {QDL_TYPE_DOUBLE, 8}});
  short five = 5;
  double half = 0.5;
  SQLDA_set_field(&row->entries[0], SQLDA_VALUE, "");
  SQLDA_set_field(&row->entries[1], SQLDA_VALUE, &five);
  SQLDA_set_field(&row->entries[2], SQLDA_VALUE, &SQLDA_NULL_INTEGER);
  SQLDA_set_field(&row->entries[3], SQLDA_VALUE, "ab");
  SQLDA_set_field(&row->entries[4], SQLDA_VALUE, &half);
  short id = -1;
  const char* text = nullptr;
  ASSERT_EQ(SQLEXEC_prepare_raw("home", "insert into t values (?, ?, ?, ?, ?)", &id, &text), 1);
  EXPECT_EQ(SQLEXEC_execute_row_raw("home", id, row, &text), 1);
  // A stale indicator from an earlier row does not make a value NULL.
  SQLDA_set_field(&row->entries[0], SQLDA_VALUE, "cd");
  EXPECT_EQ(SQLEXEC_execute_row_raw("home", id, row, &text), 1);
  EXPECT_EQ(log(),
            "prepare insert into t values (?, ?, ?, ?, ?)\n"
            "execute insert into t values (?, ?, ?, ?, ?) [NULL,5,NULL,'ab',0.5]\n"
            "execute insert into t values (?, ?, ?, ?, ?) ['cd',5,NULL,'ab',0.5]\n");
  for (int i = 0; i < row->used; ++i) EXPECT_EQ(row->entries[i].nullable, 1);

  // Parameters of a query go out trimmed; no parameters at all is allowed.
  QDLsqlda* params = DBTEST_descriptor({{QDL_TYPE_CHAR, 6}});
  SQLDA_set_field(&params->entries[0], SQLDA_VALUE, "x");
  EXPECT_EQ(SQLEXEC_open_raw("home", id, params, &text), 1);
  EXPECT_EQ(SQLEXEC_open_raw("home", id, nullptr, &text), 1);
  EXPECT_EQ(log(),
            "execute insert into t values (?, ?, ?, ?, ?) ['x']\n"
            "execute insert into t values (?, ?, ?, ?, ?)\n");
  EXPECT_EQ(SQLEXEC_close_raw("home", id, &text), 1);
}

TEST_F(SqlexecFake, DescribeFetchAndSchemaNames) {
  short id = -1;
  const char* text = nullptr;
  ASSERT_EQ(SQLEXEC_prepare_raw("home", "delete from t", &id, &text), 1);
  QDLsqlda* desc = reinterpret_cast<QDLsqlda*>(&id);
  EXPECT_EQ(SQLEXEC_describe_raw("home", id, SQLEXEC_DESCRIBE_INPUT, &desc, &text), 1);
  EXPECT_EQ(desc, nullptr);
  EXPECT_EQ(text, nullptr);
  QDLsqlda out = {0, 0, nullptr};
  EXPECT_EQ(SQLEXEC_fetch_raw("home", id, &out, &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(SQLEXEC_fetch("home", id, &out), 0);
  EXPECT_TRUE(SHELLSTANDIN_events().empty());

  char* names = nullptr;
  int count = 0;
  EXPECT_EQ(SQLEXEC_get_schema_names(&names, &count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names, "alpha");
  EXPECT_STREQ(names + QDL_SCHEMA_SLOT, "beta");
  std::free(names);
}

}  // namespace
