// The site number map: the project's sites, the dump's sites, new site rows,
// and the site bits of unique numbers.
#include "projmk/rules/sitemap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "projmk/db/dbdict.h"
#include "projmk/db/rowpos.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/rules/entquery.h"
#include "projmk/util/calloc.h"
#include "projmk/util/fileops.h"
#include "projmk/util/formats.h"
#include "projmk/util/lex.h"

namespace {

constexpr const char* BASE_TASK = "tlx2d";

// Copies the text without its trailing blanks, so names from a padded column and from a file
// compare equal. The terminator is not written here, nor is next in SITEMAP_append: both rely on
// the allocator returning zeroed memory.
char* keep_name(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  void* piece = nullptr;
  CALLOC_allocate(static_cast<int32_t>(length + 1), CALLOC_MARKED, &piece);
  std::memcpy(piece, text, length);
  return static_cast<char*>(piece);
}

// An exact, case-sensitive comparison. Stored names have no trailing blanks, so callers must strip
// theirs before asking.
site_map_entry* find_name(const SITEMAP_map* map, const char* name) {
  for (site_map_entry* e = map->first; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

ENTQUERY_spec site_spec() {
  ENTQUERY_spec spec{};
  spec.entity = SITEMAP_SITE_ENTITY;
  std::snprintf(spec.task, sizeof spec.task, "%s", BASE_TASK);
  std::snprintf(spec.schema_type, sizeof spec.schema_type, "T");
  return spec;
}

// Reads the integer or smallint column at a position into 32 bits. It returns false and leaves the
// value alone if the position has no address or the column has another type. The bytes are copied
// because a column need not be aligned within the row.
bool integer_at(const ROWPOS& position, const void* row, int32_t* value) {
  short type = 0, length = 0;
  void* place = ROWPOS_value_address(position, const_cast<void*>(row), &type, &length);
  if (!place) return false;
  if (type == QDL_TYPE_INTEGER) {
    std::memcpy(value, place, sizeof *value);
    return true;
  }
  if (type == QDL_TYPE_SMALLINT) {
    int16_t small = 0;
    std::memcpy(&small, place, sizeof small);
    *value = small;
    return true;
  }
  return false;
}

bool put_integer(const ROWPOS& position, void* row, int32_t value) {
  short type = 0, length = 0;
  void* place = ROWPOS_value_address(position, row, &type, &length);
  if (!place) return false;
  if (type == QDL_TYPE_INTEGER) {
    std::memcpy(place, &value, sizeof value);
    return true;
  }
  // A value outside the smallint range is refused, not wrapped: 32768 would otherwise be stored as
  // -32768.
  if (type == QDL_TYPE_SMALLINT && value >= INT16_MIN && value <= INT16_MAX) {
    int16_t small = static_cast<int16_t>(value);
    std::memcpy(place, &small, sizeof small);
    return true;
  }
  return false;
}

// The text, blank padded, in a char column; refused when it does not fit.
bool put_text(const ROWPOS& position, void* row, const char* text) {
  short type = 0, length = 0;
  char* place = static_cast<char*>(ROWPOS_value_address(position, row, &type, &length));
  size_t size = std::strlen(text);
  if (!place || type != QDL_TYPE_CHAR || size > static_cast<size_t>(length)) return false;
  // The whole column is blanked first because one row buffer serves all new sites. Without it,
  // "Also new" written after "Dump only" would be stored as "Also newy".
  std::memset(place, ' ', static_cast<size_t>(length));
  std::memcpy(place, text, size);
  return true;
}

// The longest site text the site_project column holds (no limit without the
// attribute).
size_t site_name_limit() {
  const QDLsqlvar* column = RDBATT_column(RDBATT_get_data_by_no(SITEMAP_ATT_NAME));
  return column && column->type == QDL_TYPE_CHAR ? static_cast<size_t>(column->length) : SIZE_MAX;
}

int line_number(const char* buffer) {
  const char* start = LEX_line_start();
  if (!start || start < buffer) return 0;
  return 1 + static_cast<int>(std::count(buffer, start, '\n'));
}

void log_faulty_line(FILE* log, const char* path, const char* buffer) {
  char text[512] = "";
  LEX_get_line(text, sizeof text);
  std::string where = std::string(path) + ":" + std::to_string(line_number(buffer)) + ": " + text;
  UTIL_log_message(log, SITEMAP_MSG_FAULTY_LINE, where.c_str());
}

// One line of the import file: the site's text and its dump number.
bool read_import_line(SITEMAP_map* map) {
  char name[LEX_TEXT_SIZE] = "";
  int32_t number = -1;
  if (!LEX_read_string(name) || !LEX_read_integer(&number)) return false;
  if (number < 0 || number >= SITEMAP_SITE_LIMIT) return false;
  size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
  if (length > site_name_limit()) return false;
  // Two dump sites under one number, or one site under two numbers, would
  // send the rows of one of them to the wrong site.
  const site_map_entry* holder = SITEMAP_find_dump_site(map, number);
  site_map_entry* entry = find_name(map, name);
  // After "'A' 1", a line "'B' 1" fails here because A holds the number, and "'A' 2" fails on the
  // next test. Repeating "'A' 1" is accepted and changes nothing.
  if (holder && holder != entry) return false;
  if (entry && entry->dump_number != -1 && entry->dump_number != number) return false;
  if (entry)
    entry->dump_number = number;
  else
    SITEMAP_append(map, name, -1, number);
  return true;
}

// An empty map, or one without any project number, gives -1, so that the first new site becomes
// number 0.
int32_t highest_project_number(const SITEMAP_map* map) {
  int32_t highest = -1;
  for (const site_map_entry* e = map->first; e; e = e->next) highest = std::max(highest, e->project_number);
  return highest;
}

int count_without_number(const SITEMAP_map* map) {
  int count = 0;
  for (const site_map_entry* e = map->first; e; e = e->next)
    if (e->project_number == -1) ++count;
  return count;
}

// The new sites' rows, inserted through the table object of site_project,
// numbered on from the highest number and from the first reserved unique
// number.
bool insert_new_sites(SITEMAP_map* map, const char* schema, int32_t unique_no) {
  // The caller must hold the catalogue lock and have reserved one unique number for each site
  // without a project number. With highest number 1 and first unique number 40, two new sites
  // become 2 with 40 and 3 with 41. On failure the rows already inserted are left for the caller's
  // rollback.
  ENTQUERY_spec spec = site_spec();
  ENTQUERY_table* table = ENTQUERY_table_of(&spec);
  if (!table || !table->descriptor) return false;
  char* text = nullptr;
  if (!SQLBLD_insert_placeholders(table->name, table->descriptor, &text)) return false;
  // Values are written into a copy, because the descriptor belongs to the table object that
  // queries share. The positions are worked out on this copy as well.
  QDLsqlda* row = SQLDA_copy_descriptor(table->descriptor);
  void* start = nullptr;
  int size = 0;
  SQLDA_row_start(row, &start, &size);
  const ROWPOS unique_place = ROWPOS_for_attribute(SITEMAP_ATT_UNIQUE_NO, row);
  const ROWPOS name_place = ROWPOS_for_attribute(SITEMAP_ATT_NAME, row);
  const ROWPOS number_place = ROWPOS_for_attribute(SITEMAP_ATT_NUMBER, row);
  short stmt_id = -1;
  if (!SQLEXEC_prepare(schema, text, &stmt_id)) return false;
  int32_t last = highest_project_number(map);
  bool ok = true;
  for (site_map_entry* e = map->first; e && ok; e = e->next) {
    if (e->project_number != -1) continue;
    ok = put_text(name_place, start, e->name) && put_integer(unique_place, start, unique_no) &&
         put_integer(number_place, start, last + 1) && SQLEXEC_execute_row(schema, stmt_id, row);
    // The entry gets its number only once its row is in, and the loop ends at the first failure.
    if (ok) e->project_number = ++last;
    ++unique_no;
  }
  SQLEXEC_close(schema, stmt_id);
  return ok;
}

}  // namespace

// Adds at the end without looking for a duplicate, so callers search by name first. The order of
// the list is also the order in which new sites are numbered.
site_map_entry* SITEMAP_append(SITEMAP_map* map, const char* name, int32_t project_number,
                               int32_t dump_number) {
  void* piece = nullptr;
  CALLOC_allocate(sizeof(site_map_entry), CALLOC_MARKED, &piece);
  auto* entry = static_cast<site_map_entry*>(piece);
  entry->name = keep_name(name, std::strlen(name));
  entry->project_number = project_number;
  entry->dump_number = dump_number;
  (map->last ? map->last->next : map->first) = entry;
  map->last = entry;
  return entry;
}

// Do not ask for -1: it marks a site the dump does not have and would match the first of those.
const site_map_entry* SITEMAP_find_dump_site(const SITEMAP_map* map, int32_t number) {
  for (const site_map_entry* e = map->first; e; e = e->next)
    if (e->dump_number == number) return e;
  return nullptr;
}

// Merges by name: a known entry gets the table's number and keeps its dump number, an unknown one
// is appended with dump number -1. It can therefore run again on a filled map, as
// SITEMAP_assign_new_numbers does under its lock and after a rollback.
void SITEMAP_read_project_sites(SITEMAP_map* map) {
  ENTQUERY_spec spec = site_spec();
  ENTQUERY_query* query = ENTQUERY_new(&spec, static_cast<const char*>(nullptr));
  if (!query) return;
  ENTQUERY_run(query);
  ENTQUERY_node* node = ENTQUERY_root_node(query);
  const QDLsqlda* desc = node->instance->table->descriptor;
  if (!desc) return;
  const ROWPOS name_place = ROWPOS_for_attribute(SITEMAP_ATT_NAME, desc);
  const ROWPOS number_place = ROWPOS_for_attribute(SITEMAP_ATT_NUMBER, desc);
  for (ENTQUERY_row_node* row = node->first_row; row; row = row->next) {
    short type = 0, length = 0;
    const char* name =
        static_cast<const char*>(ROWPOS_value_address(name_place, row->data->bytes, &type, &length));
    int32_t number = -1;
    if (!name || type != QDL_TYPE_CHAR || !integer_at(number_place, row->data->bytes, &number)) continue;
    // A char column has no terminator, so the length is bounded by the column; the padding is then
    // stripped to match the names already in the map.
    std::string text(name, strnlen(name, static_cast<size_t>(length)));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (site_map_entry* entry = find_name(map, text.c_str()))
      entry->project_number = number;
    else
      SITEMAP_append(map, text.c_str(), number, -1);
  }
}

// Reads one site a line and stops at the first faulty one with result 0. Entries taken from the
// lines before it stay in the map, so after a failure the map is only partly filled.
int SITEMAP_read_import_list(const char* path, SITEMAP_map* map, FILE* log) {
  char* buffer = nullptr;
  if (!REFFILE_load(path, &buffer)) {
    UTIL_log_message(log, SITEMAP_MSG_CANNOT_OPEN, path);
    return 0;
  }
  LEX_push_source(buffer);
  LEX_reset_settings();
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  int result = 1;
  while (!LEX_at_end_of_file()) {
    if (LEX_at_end_of_line()) {  // a blank line
      LEX_next_line();
      continue;
    }
    if (!read_import_line(map)) {
      // Must come before the source is popped, since the log text and line number are taken from
      // the lexer's current line.
      log_faulty_line(log, path, buffer);
      result = 0;
      break;
    }
    LEX_next_line();
  }
  // The lexer reads straight from the buffer, so the source is popped before the buffer is freed.
  // The map is not affected, as it holds its own copies of the names.
  LEX_pop_source();
  CALLOC_free(buffer);
  return result;
}

int SITEMAP_assign_new_numbers(SITEMAP_map* map, const char* schema) {
  // With every site known there is nothing to reserve, so the call takes no lock and opens no
  // transaction.
  if (count_without_number(map) == 0) return 1;
  const std::string project = DBDICT_project_schema();
  auto run = [&](const char* in, const char* statement) { return SQLEXEC_execute_text(in, statement); };
  if (!run(project.c_str(), "set transaction autocommit off")) return 0;
  // Ends whatever transaction is still open, so that the lock and the reads under it belong to a
  // new one.
  run(project.c_str(), "commit");
  // Held until the commit or rollback, this lock makes concurrent loads take turns. Reading the
  // sites, reserving the unique numbers and inserting the rows must all happen under it, or two
  // loads could hand out the same numbers.
  bool ok = run(project.c_str(), "lock tables mscatalog in exclusive mode");
  int32_t first = 0;
  int count = 0;
  if (ok) {
    // Under the lock: a site another load has just added is taken, not
    // added a second time.
    SITEMAP_read_project_sites(map);
    // Counted again because the fresh read may have numbered some or all of the new sites. At 0
    // nothing is reserved or inserted and the commit just releases the lock.
    count = count_without_number(map);
    ok = count == 0 ||
         (DBDICT_read_nextoccno(SITEMAP_SITE_ENTITY, &first) &&
          run(project.c_str(), ("update mscatalog set nextoccno = " + std::to_string(first + count) +
                                " where entity_no = " + std::to_string(SITEMAP_SITE_ENTITY))
                                   .c_str()));
  }
  ok = ok && (count == 0 || insert_new_sites(map, schema, first));
  ok = ok && run(project.c_str(), "commit");
  if (!ok) {
    run(project.c_str(), "rollback");
    // Nothing was inserted: only the sites the project has keep a number.
    for (site_map_entry* e = map->first; e; e = e->next) e->project_number = -1;
    SITEMAP_read_project_sites(map);
  }
  run(project.c_str(), "set transaction autocommit on");
  return ok ? 1 : 0;
}

// Sites still without a number count as if numbered on from the highest, so the result is the same
// before and after the assignment: highest 1 with two new sites gives 3, as it does once they are
// 2 and 3. Dump numbers count too, since the same n is used to unpack them.
int SITEMAP_bit_count(const SITEMAP_map* map) {
  int64_t highest_dump = -1;
  for (const site_map_entry* e = map->first; e; e = e->next)
    highest_dump = std::max<int64_t>(highest_dump, e->dump_number);
  int64_t m =
      std::max<int64_t>(int64_t{highest_project_number(map)} + count_without_number(map), highest_dump);
  // At least one site bit is used, even for an empty map. Beyond that n is the bit length of m: 2
  // and 3 need two bits, 4 needs three.
  if (m < 2) return 1;
  int n = 0;
  for (; m > 0; m >>= 1) ++n;
  return n;
}

// Swaps the dump's site bits for the project's and keeps the rest: with n = 2 and dump site 1
// mapped to project site 2, (1 << 30) + 5 becomes (1 << 29) + 5. A site not in the map leaves the
// number as it is. Project numbers must be assigned first, and each number converted only once, as
// a second pass would read the project site as a dump site.
void SITEMAP_renumber(const SITEMAP_map* map, int n, int32_t* unique_no) {
  const int32_t site = BITS_unpack(n, *unique_no);
  if (const site_map_entry* entry = SITEMAP_find_dump_site(map, site))
    BITS_pack(n, entry->project_number, unique_no);
}
