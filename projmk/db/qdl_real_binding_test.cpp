// The libraries of the build bind completely: every name of each table is
// exported by the library the product search finds.
#include <gtest/gtest.h>

#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_loader.h"
#include "projmk/db/test/db_test_env.h"

namespace {

TEST(QdlRealLibraries, EveryNameBinds) {
  std::string folder =
      DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", QDL_CLIENT_LIBRARY);
  DBTEST_product_folder(folder, "lib", "libhvqdlfm6.so", QDL_FORMS_LIBRARY);
  DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
  DBTEST_take_boxes();
  for (const QDLDLD_description* desc : {&QDLDLD_client_description(), &QDLDLD_forms_description()}) {
    SCOPED_TRACE(desc->file_name);
    QDLDLD_library lib(*desc);
    EXPECT_EQ(QDLDLD_load(lib), 0);
    for (const DBTEST_box& box : DBTEST_take_boxes()) ADD_FAILURE() << box.text;
  }
}

}  // namespace
