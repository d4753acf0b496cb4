// Lazy loading through the wrappers: nothing is loaded before the first call,
// the first call of a wrapper loads its own library only, and the wrappers
// hand their arguments and results through unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_forms.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/test/db_test_env.h"

namespace {

bool resident(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

template <typename F>
F* fake(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  F* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  if (handle) dlclose(handle);
  return f;
}

std::string fake_log() { return fake<const char*()>(FAKE_CLIENT, "FAKEQDL_take_log")(); }

// One test, because the order is the point: the libraries are loaded once per
// process.
TEST(QdlWrappers, LoadOnFirstCallAndForward) {
  std::string folder =
      DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", FAKE_CLIENT);
  DBTEST_product_folder(folder, "lib", "libhvqdlfm6.so", FAKE_FORMS);
  DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
  DBTEST_take_boxes();

  EXPECT_FALSE(resident(FAKE_CLIENT));
  EXPECT_FALSE(resident(FAKE_FORMS));

  // Closing the database at the end of a run that never used it loads
  // nothing; the client's own closing call loads the client.
  SQLEXEC_close_database();
  EXPECT_FALSE(resident(FAKE_CLIENT));
  EXPECT_EQ(QDLXterminate(), 0);
  EXPECT_TRUE(resident(FAKE_CLIENT));
  EXPECT_FALSE(resident(FAKE_FORMS));
  EXPECT_EQ(fake_log(), "terminate\n");
  EXPECT_EQ(QDLdld_is_dload_done(), 0);

  short id = -1;
  EXPECT_EQ(QDLXint_prepare(&id, "select 1", 1, 0), 0);
  EXPECT_GT(id, 0);
  short immediate = 7;
  EXPECT_EQ(QDLXint_execute_immediate(&immediate, nullptr, "create schema s", nullptr, 7, 0, 0), 0);
  EXPECT_EQ(immediate, -1);
  EXPECT_EQ(QDLXint_clear(&id, nullptr, 7), 0);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(fake_log(), "prepare select 1\nimmediate create schema s\nclear select 1\n");
  EXPECT_EQ(QDLXint_set_sqlcode(100), 100);
  EXPECT_EQ(QDLXget_sqlcode(), 100);
  int count = 0;
  EXPECT_EQ(QDLXget_schema_names(nullptr, &count), 0);
  ASSERT_EQ(count, 2);
  char names[2 * QDL_SCHEMA_SLOT] = {};
  EXPECT_EQ(QDLXget_schema_names(names, &count), 0);
  EXPECT_STREQ(names + QDL_SCHEMA_SLOT, "beta");
  // A bound name the program never calls answers what the library answers.
  EXPECT_EQ(QDLXint_close(), QDL_E_NOT_SUPPORTED);
  EXPECT_EQ(QDLdld_last_status(), 0);
  // Once loaded, closing the database is the client's terminate, as often as
  // an end calls it.
  fake_log();
  SQLEXEC_close_database();
  SQLEXEC_close_database();
  EXPECT_EQ(fake_log(), "terminate\nterminate\n");

  // The forms library is loaded by its own first call and keeps the block.
  EXPECT_FALSE(resident(FAKE_FORMS));
  unsigned char block[QDLXFRM_PARAMS_SIZE] = {};
  void (*on_show)() = [] {};
  void (*on_execute)() = [] {};
  std::memcpy(block + QDLXFRM_SHOW_ROUTINE_OFFSET, &on_show, sizeof on_show);
  std::memcpy(block + QDLXFRM_EXECUTE_ROUTINE_OFFSET, &on_execute, sizeof on_execute);
  EXPECT_EQ(QDLXfrm_initialize(block), 0);
  EXPECT_TRUE(resident(FAKE_FORMS));
  EXPECT_EQ(
      std::memcmp(fake<const unsigned char*()>(FAKE_FORMS, "FAKEQDLFRM_kept_block")(), block, sizeof block),
      0);
  EXPECT_EQ(QDLXfrm_display_create_schema_form(), 0);
  EXPECT_EQ(fake<int()>(FAKE_FORMS, "FAKEQDLFRM_shown")(), 1);
  EXPECT_EQ(QDLXfrm_erase_create_schema_form(), QDL_E_NOT_SUPPORTED);
  EXPECT_EQ(IsQDLDynamicLoadDone(), 0);
  EXPECT_EQ(QDLdldFRM_last_status(), 0);
  EXPECT_TRUE(DBTEST_take_boxes().empty());
}

}  // namespace
