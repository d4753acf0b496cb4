// The reference-data item catalogue.
//
// Every kind of reference data is an item named by an upper-case keyword.  A
// reader never spells a path: it asks the catalogue for the item, and the
// catalogue joins the catalogue's root, the item's sub-folder and the item's
// file name (or file-name pattern such as "*", handed back unchanged).
#pragma once

#include <string>

// One catalogue row; a row with an empty keyword closes a catalogue.
struct rdb_item {
  char keyword[21];
  char file[15];
  char dir[11];
};

enum {
  RDBFILE_DATABASE = 0,  // paths under the database reference-data root
  RDBFILE_GRAPHICS = 1,  // paths under the graphics programs' root (never set by projmk)
};

// Fills both catalogues (61 and 33 items, each closed by an empty row),
// replacing any earlier tables.
void RDBFILE_build_catalogue();
// The rows of a catalogue, closing row included; null before the first build.
const rdb_item* RDBFILE_catalogue(int catalogue);

// The roots are plain prefixes: a root ends with its separator.  The seeding
// flow sets the database root when it mounts the base task's data.
void RDBFILE_set_database_root(const std::string& root);
const std::string& RDBFILE_database_root();
void RDBFILE_set_graphics_root(const std::string& root);

// 1 and the item's path, or 0 when the keyword (compared exactly) is not in
// that catalogue or the catalogue has no root.
int RDBFILE_get_item_path(int catalogue, const char* keyword, std::string& path);
// RDBFILE_get_item_path, then REFFILE_load of the path.  On success the caller
// owns `buffer` (the file's bytes and the end byte 255) and releases it with
// CALLOC_free.  0 without a message of its own when the item is unknown or the
// file cannot be loaded; `path` then still holds the path when one was formed.
int RDBFILE_read_item(int catalogue, const char* keyword, std::string& path, char** buffer);
