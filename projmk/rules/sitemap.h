// Site numbers of unique numbers, and their mapping when a schema dump made
// in another project is loaded.
//
// Every row of the application tables carries a unique number whose top bits
// hold the number of the site that made it.  With n site bits the site number
// s is stored bit-reversed from bit 30 down: bit i of s is bit 30 - i of the
// unique number (i < n).  Bits 0 to 30 - n hold the occurrence number; bit 31
// is never used.
//
// The map pairs each site's number in the project (site_project, entity 88 of
// task "tlx2d") with its number in the dump (the dump's "import" file), by the
// site's description text.  Sites the project lacks get the next numbers.
//
// The file list ("files.lst" of a dump) names rows whose file columns must
// point at the target project's folders once the rows are loaded.
#pragma once

#include <cstdint>
#include <cstdio>

struct ENTQUERY_query;

// One site, in insertion order (marked cache).
struct site_map_entry {
  char* name;              // description text, trailing blanks cut
  int32_t project_number;  // -1 while the project has none
  int32_t dump_number;     // -1 when the dump does not name the site
  site_map_entry* next;
};

struct SITEMAP_map {
  site_map_entry* first = nullptr;
  site_map_entry* last = nullptr;
};

// Entity and attributes of the project's sites.
constexpr int SITEMAP_SITE_ENTITY = 88;
constexpr int SITEMAP_ATT_UNIQUE_NO = 0;
constexpr int SITEMAP_ATT_NAME = 4123;    // description_txt
constexpr int SITEMAP_ATT_NUMBER = 4451;  // sequence_no
// Site numbers below this fit the 30 bits a unique number can give its site.
constexpr int32_t SITEMAP_SITE_LIMIT = int32_t{1} << 30;

// Messages (log lines).
constexpr int32_t SITEMAP_MSG_NO_ROW = 173709826;       // unique number, table
constexpr int32_t SITEMAP_MSG_FAULTY_LINE = 173709834;  // path (with the line)
constexpr int32_t SITEMAP_MSG_CANNOT_OPEN = 173709842;  // path

// Reads the rows of site_project of task "tlx2d" (schema type "T"): each site
// already in the map by name gets its project number, the others are appended
// as (name, number, -1).
void SITEMAP_read_project_sites(SITEMAP_map* map);
// Reads the dump's "import" file: per line a string (the site's text) and an
// integer (its number in the dump, 0 to 2^30 - 1).  A site in the map by name
// gets the number as its dump number; others are appended as (name, -1,
// number).  A file that cannot be loaded, a line that lacks a token, a number
// out of range, or a number that another site of the dump has already is
// logged ("PATH:LINE: TEXT" for a line) and gives 0; the map then holds the
// lines before the faulty one.
int SITEMAP_read_import_list(const char* path, SITEMAP_map* map, FILE* log);
// Gives every site without a project number the next numbers and inserts its
// site_project row in `schema` (the T schema of "tlx2d"), with a unique
// number reserved in mscatalog.  Everything happens under the exclusive lock
// of mscatalog, and the project's sites are read again under it, so that two
// loads at once neither reuse a site number nor insert one site twice.  1 on
// success (also when no site is new); 0 when a statement failed (shown), and
// then nothing was inserted.
int SITEMAP_assign_new_numbers(SITEMAP_map* map, const char* schema);
// n: the binary digits of the larger of (highest project number + sites
// without one) and the highest dump number; 1 below 2.
int SITEMAP_bit_count(const SITEMAP_map* map);
// Rewrites the site bits of *unique_no: the first entry whose dump number is
// the site number held there gives its project number.  A site number no
// entry has leaves the value as it is.
void SITEMAP_renumber(const SITEMAP_map* map, int n, int32_t* unique_no);

// The entry that holds dump site `number`, or null.
const site_map_entry* SITEMAP_find_dump_site(const SITEMAP_map* map, int32_t number);
// A new entry at the end of the map.
site_map_entry* SITEMAP_append(SITEMAP_map* map, const char* name, int32_t project_number,
                               int32_t dump_number);

// One line of files.lst (marked cache), in file order.
struct file_list_entry {
  int16_t entity;
  int32_t unique_no;  // as in the dump
  char* first_name;
  char* second_name;
  int16_t first_attribute;
  char* first_text;
  int16_t second_attribute;
  char* second_text;
  int16_t third_attribute;
  char* third_text;
  char* third_value;
  file_list_entry* next;
  int done;
};

// Reads files.lst from `stream` (the current position on), one entry per
// line with its eleven fields.  1 and the list (null for an empty file); 0 at
// the first line that lacks a field or holds a mistyped or out-of-range one,
// and its line number (from 1) in *faulty_line when given.
int FILELIST_read(FILE* stream, char* line, size_t size, file_list_entry** list, int* faulty_line = nullptr);
// One query over the listed rows: a node per entity with the condition on
// its (renumbered, when there is a map) unique numbers.  The query run's
// result; the query in *query.
int FILELIST_load_rows(file_list_entry* list, const SITEMAP_map* map, int n, const char* task,
                       const char* schema_type, ENTQUERY_query** query);
// Sets the first attribute (of the first entry) of every listed row to the
// text at `first_value`, the second to the text at `second_value` and the
// third to the entry's value text, each cut before a character that would not
// fit its column whole.  A listed row that is not in the table is logged.  1
// when every listed row was found and updated.
int FILELIST_apply(file_list_entry* list, const char* task, const char* schema_type, const char* first_value,
                   const char* second_value, const SITEMAP_map* map, FILE* log);
