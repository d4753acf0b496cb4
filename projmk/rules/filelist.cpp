// The file list of a schema dump: read, the listed rows loaded, their file
// columns pointed at the target project's folders.
#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/rules/entquery.h"
#include "projmk/rules/sitemap.h"
#include "projmk/util/calloc.h"
#include "projmk/util/fileops.h"
#include "projmk/util/lex.h"

namespace {

// Reads the lines of a file list into linked entries, loads the rows they name through one entity
// query, and updates three file attributes of each row found. Numbers pass through the same
// optional renumbering for loading and for updating, so both steps address the same row.
// FILELIST_apply calls FILELIST_load_rows itself; a caller supplies the list that FILELIST_read
// built. Entries and their texts are marked cache pieces that the code expects to be zero-filled.
char* keep(const char* text) {
  size_t length = std::strlen(text);
  void* piece = nullptr;
  CALLOC_allocate(static_cast<int32_t>(length + 1), CALLOC_MARKED, &piece);
  std::memcpy(piece, text, length);
  return static_cast<char*>(piece);
}

// Checks the range before narrowing, since 40000 would otherwise turn into -25536. The target is
// not written on failure.
bool read_small(int16_t* value) {
  int32_t number = 0;
  if (!LEX_read_integer(&number) || number < INT16_MIN || number > INT16_MAX) return false;
  *value = static_cast<int16_t>(number);
  return true;
}

// The buffer is reused by every call, so each text is copied out before the next one is read.
bool read_kept(int (*reader)(char*, size_t), char** copy) {
  static char text[LEX_TEXT_SIZE];
  if (!reader(text, sizeof text)) return false;
  *copy = keep(text);
  return true;
}

// The eleven fields of one line.
bool read_entry(file_list_entry* e) {
  // The operands run left to right and each consumes its field, so their order is the order of the
  // fields on the line. The first failure stops the reading.
  return read_small(&e->entity) && e->entity >= 0 && LEX_read_integer(&e->unique_no) &&
         read_kept(LEX_read_name, &e->first_name) && read_kept(LEX_read_name, &e->second_name) &&
         read_small(&e->first_attribute) && read_kept(LEX_read_string, &e->first_text) &&
         read_small(&e->second_attribute) && read_kept(LEX_read_string, &e->second_text) &&
         read_small(&e->third_attribute) && read_kept(LEX_read_string, &e->third_text) &&
         read_kept(LEX_read_string, &e->third_value);
}

// The further text stays null. Loading and lookup both build their specs here, which makes the
// keys match.
ENTQUERY_spec spec_of(int16_t entity, const char* task, const char* schema_type) {
  ENTQUERY_spec spec{};
  spec.entity = entity;
  std::snprintf(spec.task, sizeof spec.task, "%s", task);
  std::snprintf(spec.schema_type, sizeof spec.schema_type, "%s", schema_type);
  return spec;
}

int32_t renumbered(const file_list_entry* e, const SITEMAP_map* map, int n) {
  int32_t number = e->unique_no;
  if (map) SITEMAP_renumber(map, n, &number);
  return number;
}

// A text as a value of the attribute's column: a char value cut before the
// first character that would not fit whole (the database refuses a broken
// character, or stores it broken), any other type converted.
bool column_value(int attribute, const char* text, std::vector<char>* value) {
  const rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
  const QDLsqlvar* column = RDBATT_column(entry);
  if (!column) return false;
  value->assign(static_cast<size_t>(column->length) + 8, '\0');
  // Other types count as converted only when the result is exactly 1; an unreadable text makes the
  // value unusable.
  if (column->type != QDL_TYPE_CHAR) return RDBATT_convert_text(entry, text, value->data()) == 1;
  size_t length = strnlen(text, static_cast<size_t>(column->length));
  // A character left at this position means the text was cut. In UTF-8, bytes of the form 10xxxxxx
  // continue a character, so the cut moves back to where that character began. With a column of 4,
  // the five bytes of "abcé" are first cut inside the é; one step back leaves "abc".
  if (text[length])
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(value->data(), text, length);
  return true;
}

bool run_in_task_schema(const char* task, const char* schema_type, const char* statement) {
  const char* schema = nullptr;
  if (!TASKCACHE_schema_of_task(task, schema_type, &schema)) {
    TASKCACHE_execute_in_task_schema(task, schema_type, statement);  // says why nothing ran
    return false;
  }
  return SQLEXEC_execute_text(schema, statement) == 1;
}

}  // namespace

int FILELIST_read(FILE* stream, char* line, size_t size, file_list_entry** list, int* faulty_line) {
  *list = nullptr;
  file_list_entry* last = nullptr;
  int result = 1;
  // Blank lines are counted too, so the number reported for a fault is the line's place in the
  // file.
  for (int number = 1; LEX_read_line_source(line, size, stream); ++number) {
    if (LEX_at_end_of_line()) continue;  // a blank line holds no entry
    void* piece = nullptr;
    CALLOC_allocate(sizeof(file_list_entry), CALLOC_MARKED, &piece);
    auto* entry = static_cast<file_list_entry*>(piece);
    // The faulty entry is not linked, but the entries before it stay in the list for the caller.
    if (!read_entry(entry)) {
      if (faulty_line) *faulty_line = number;
      result = 0;
      break;
    }
    (last ? last->next : *list) = entry;
    last = entry;
  }
  // Reached at the end of the file and after a fault alike, so the line source does not stay on
  // the lexer's stack.
  LEX_pop_source();
  return result;
}

int FILELIST_load_rows(file_list_entry* list, const SITEMAP_map* map, int n, const char* task,
                       const char* schema_type, ENTQUERY_query** query) {
  *query = nullptr;
  // Clears the marks of an earlier load, so the same list can be loaded again.
  for (file_list_entry* e = list; e; e = e->next) e->done = 0;
  int every_entity = 1;
  for (file_list_entry* first = list; first; first = first->next) {
    if (first->done) continue;
    std::vector<int32_t> numbers;
    // Gathers all entries of one entity into one node: entities 12, 14, 12 give a node for 12 with
    // two numbers and a node for 14 with one. Starting at the current entry is enough, because
    // earlier ones are done.
    for (file_list_entry* e = first; e; e = e->next) {
      if (e->done || e->entity != first->entity) continue;
      numbers.push_back(renumbered(e, map, n));
      e->done = 1;
    }
    SQLBLD_text_list clauses;
    ENTQUERY_spec spec = spec_of(first->entity, task, schema_type);
    if (!SQLBLD_number_in_list(static_cast<int>(numbers.size()), numbers.data(), &clauses)) {
      every_entity = 0;
      continue;
    }
    // The first entity that succeeds creates the query and later ones join it. If creation fails,
    // the pointer stays null and the next entity tries again.
    bool added = *query ? ENTQUERY_add_entity(&spec, clauses, *query) != nullptr
                        : (*query = ENTQUERY_new(&spec, clauses)) != nullptr;
    if (!added) every_entity = 0;
  }
  if (!*query) return every_entity;
  // The run stands first so that the entities that were added still load when another one failed.
  return ENTQUERY_run(*query) && every_entity;
}

int FILELIST_apply(file_list_entry* list, const char* task, const char* schema_type, const char* first_value,
                   const char* second_value, const SITEMAP_map* map, FILE* log) {
  if (!list) return 1;
  const int n = map ? SITEMAP_bit_count(map) : 0;
  ENTQUERY_query* query = nullptr;
  // The result is not needed here, because each row that did not load is noticed and logged in the
  // loop below.
  FILELIST_load_rows(list, map, n, task, schema_type, &query);
  // The first entry's attributes are used for the whole list, so the first two values need
  // converting just once.
  const int attributes[] = {list->first_attribute, list->second_attribute, list->third_attribute};
  std::vector<char> first, second, third;
  const bool values_fit =
      column_value(attributes[0], first_value, &first) && column_value(attributes[1], second_value, &second);
  int result = 1;
  for (const file_list_entry* e = list; e; e = e->next) {
    int32_t number = renumbered(e, map, n);
    ENTQUERY_spec spec = spec_of(e->entity, task, schema_type);
    if (!query || !ENTQUERY_find_row(query, &spec, number)) {
      const char* table = nullptr;
      ENTDAT_get_name(e->entity, &table);
      UTIL_log_message(log, SITEMAP_MSG_NO_ROW, std::to_string(number).c_str(), table ? table : "");
      result = 0;
      continue;
    }
    SQLBLD_text_list statements;
    // A value that cannot be converted skips the entry's update, but the loop goes on, so missing
    // rows further down are still logged.
    if (!values_fit || !column_value(attributes[2], e->third_value, &third)) {
      result = 0;
      continue;
    }
    // Must stay in the order of the attributes array, as the two are matched by position.
    void* const values[] = {first.data(), second.data(), third.data()};
    if (!SQLBLD_update_by_numbers(e->entity, 1, &number, 3, attributes, values, &statements)) {
      result = 0;
      continue;
    }
    for (int i = 0; i < statements.count; ++i)
      if (!run_in_task_schema(task, schema_type, statements.texts[i])) result = 0;
  }
  // A 0 means that at least one entry failed; updates of other entries may already have been
  // carried out.
  return result;
}
