// The item catalogue: paths of items under each root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/testdata/test_tree.h"
#include "projmk/util/calloc.h"

namespace {

// Counts up to the closing row, which is left out. The catalogue must have been built: before that
// the pointer is null and the loop would dereference it.
int rows(int catalogue) {
  int n = 0;
  for (const rdb_item* row = RDBFILE_catalogue(catalogue); row->keyword[0]; ++row) n++;
  return n;
}

// Keywords must be unique within one catalogue because a lookup stops at the first match. The same
// keyword may stand in both catalogues, as PARAMS does, so the two are checked separately.
TEST(RdbFile, CataloguesHoldTheirItemsOnce) {
  RDBFILE_build_catalogue();
  EXPECT_EQ(rows(RDBFILE_DATABASE), 61);
  EXPECT_EQ(rows(RDBFILE_GRAPHICS), 33);
  for (int catalogue : {RDBFILE_DATABASE, RDBFILE_GRAPHICS}) {
    const rdb_item* first = RDBFILE_catalogue(catalogue);
    for (const rdb_item* a = first; a->keyword[0]; ++a)
      for (const rdb_item* b = a + 1; b->keyword[0]; ++b) EXPECT_STRNE(a->keyword, b->keyword);
  }
}

TEST(RdbFile, ItemPaths) {
  struct Case {
    int catalogue;
    const char* root;
    const char* keyword;
    const char* path;  // null: not found
  };
  // The null rows cover a wrong case, a shortened keyword, a keyword of the other catalogue in
  // both directions, and an empty root. The ".dirt" row pins that only the four characters from
  // the last dot count.
  const Case cases[] = {
      {RDBFILE_DATABASE, "D:\\rdb\\", "ATT_DATA", "D:\\rdb\\data\\attributes"},
      {RDBFILE_DATABASE, "D:\\rdb\\", "ENT_ATTR_DATA", "D:\\rdb\\entity\\entity"},
      {RDBFILE_DATABASE, "D:\\rdb\\", "ATT_LIST", "D:\\rdb\\attlst\\*"},
      {RDBFILE_DATABASE, "D:\\rdb\\", "SPECIAL_ARCHIVE", "D:\\rdb\\relshps\\special_archiv"},
      {RDBFILE_DATABASE, "D:\\rdb\\", "WINMENU", "D:\\rdb\\data\\winmenu"},
      {RDBFILE_DATABASE, "D:\\rdb\\", "att_data", nullptr},
      {RDBFILE_DATABASE, "D:\\rdb\\", "ATT_DAT", nullptr},
      {RDBFILE_DATABASE, "D:\\rdb\\", "ASSEMBLY", nullptr},
      {RDBFILE_DATABASE, "D:\\rdb.dir\\", "ATT_DATA", "D:\\rdb.dir\\data.dir\\attributes"},
      {RDBFILE_DATABASE, "D:\\rdb.dirt\\", "ATT_DATA", "D:\\rdb.dirt\\data.dir\\attributes"},
      {RDBFILE_DATABASE, "D:\\r.dx\\", "ATT_DATA", "D:\\r.dx\\data\\attributes"},
      {RDBFILE_DATABASE, "/srv/rdb/", "PARAMS", "/srv/rdb/data\\parameters"},
      {RDBFILE_GRAPHICS, "/srv/gfx/", "PARAMS", "/srv/gfx/data\\parameters"},
      {RDBFILE_GRAPHICS, "/srv/gfx/", "BORDER_FILES", "/srv/gfx/border\\border*.dgn"},
      {RDBFILE_GRAPHICS, "/srv/gfx/", "ATT_DATA", nullptr},
      {RDBFILE_GRAPHICS, "", "PARAMS", nullptr},
  };
  RDBFILE_build_catalogue();
  for (const Case& c : cases) {
    // The root not under test gets a different value, so a path built from the wrong one would
    // show. In the last case the database root is "/db/" while the graphics root is empty, and the
    // lookup must still fail.
    RDBFILE_set_database_root(c.catalogue == RDBFILE_DATABASE ? c.root : "/db/");
    RDBFILE_set_graphics_root(c.catalogue == RDBFILE_GRAPHICS ? c.root : "");
    std::string path;
    int found = RDBFILE_get_item_path(c.catalogue, c.keyword, path);
    SCOPED_TRACE(std::string(c.root) + " " + c.keyword);
    EXPECT_EQ(found, c.path ? 1 : 0);
    if (c.path) {
      EXPECT_EQ(path, c.path);
    }
  }
  // Roots are static and outlive the test, so the graphics root is left empty for whatever runs
  // next in this process.
  RDBFILE_set_graphics_root("");
}

TEST(RdbFile, ReadItemLoadsTheFileWithItsEndByte) {
  testtree::Tree tree;
  tree.write("data/entities", "");
  tree.remove("relshps/history");
  struct Case {
    const char* keyword;
    int loaded;
    const char* bytes;
  };
  // The string is named so that the c_str() pointer kept in the table stays valid through the
  // loop.
  const std::string copy_only = tree.read("relshps/copy_only");
  // The two failures differ: HISTORY is in the catalogue but its file was removed, while
  // NO_SUCH_ITEM has no row.
  const Case cases[] = {
      {"ENTITY_DATA", 1, ""},
      {"COPY_ONLY", 1, copy_only.c_str()},
      {"HISTORY", 0, nullptr},
      {"NO_SUCH_ITEM", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::string path;
    char* buffer = nullptr;
    EXPECT_EQ(RDBFILE_read_item(RDBFILE_DATABASE, c.keyword, path, &buffer), c.loaded);
    if (!c.loaded) {
      EXPECT_EQ(buffer, nullptr);
      continue;
    }
    ASSERT_NE(buffer, nullptr);
    // For the empty file the length is 0, so the end byte must be the first byte of the buffer.
    // The cast is needed because a signed char would read 255 as -1.
    size_t length = std::strlen(c.bytes);
    EXPECT_EQ(std::memcmp(buffer, c.bytes, length), 0);
    EXPECT_EQ(static_cast<unsigned char>(buffer[length]), 255);
    CALLOC_free(buffer);
  }
}

}  // namespace
