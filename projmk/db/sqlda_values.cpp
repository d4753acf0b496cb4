// Column values by attribute, compared, and written as statement text.
#include "projmk/db/sqlda_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "projmk/db/sqlda.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/util/formats.h"

namespace {

bool is_char(const QDLsqlvar* entry) { return entry->type == QDL_TYPE_CHAR; }

// A char value is blank over its length, or up to its terminator when it
// has one within its slot.
bool blank_over(const void* value, int length) {
  return length <= 0 || STR_is_blank(static_cast<const char*>(value), length);
}

}  // namespace

int SQLDA_attribute_place(const QDLsqlda* desc, int attribute, void** data, short* type, short* length) {
  const QDLsqlvar* column = RDBATT_column(RDBATT_get_data_by_no(attribute));
  // Without a column the result is 0 and the outputs stay as they were.
  return column && SQLDA_column_place(desc, column->name, data, type, length);
}

int SQLDA_has_attribute(const QDLsqlda* desc, int attribute) {
  const genatt_record* record = GENATT_get_genatt_by_no(attribute);
  // The loop below reads entry 0 before it tests anything, so an empty descriptor has to be turned
  // away here.
  if (!record || !record->column || desc->allocated <= 0 || !desc->entries) return 0;
  int i = 0;
  // The walk covers the allocated entries, so a column beyond used is found as well.
  do {
    int next = 0;
    const QDLsqlvar* entry = SQLDA_entry_at(desc, i, &next);
    if (SQLDA_same_name(entry, record->column) == 0) return 1;
    i = next;
  } while (i != 0);
  return 0;
}

int SQLDA_code_list_of(const QDLsqlvar* entry) {
  const rdbatt_entry* attribute = RDBATT_get_data_by_name(entry->name);
  return attribute ? RDBATT_code_list(attribute) : -1;
}

// The row must have the descriptor's own layout: each value goes as far from row as the entry's
// data lies from the first entry's.
void SQLDA_fill_from_attributes(const QDLsqlda* desc, void* row) {
  if (desc->used <= 0) return;
  const char* start = static_cast<const char*>(desc->entries[0].data);
  for (int i = 0; i < desc->used; ++i) {
    const QDLsqlvar& entry = desc->entries[i];
    const QDLsqlvar* column = RDBATT_column(RDBATT_get_data_by_name(entry.name));
    // A column that has no attribute leaves its bytes in the row unchanged.
    if (!column) continue;
    // The row holds the entry's length; a longer attribute value is cut to it.
    size_t length = static_cast<size_t>(std::max<short>(0, std::min(column->length, entry.length)));
    std::memcpy(static_cast<char*>(row) + (static_cast<const char*>(entry.data) - start), column->data,
                length);
  }
}

// Values are compared over the shorter length and by a's type. Two char values that differ there
// are still equal when both are blank, so a slot of blanks equals a zero-filled one.
int SQLDA_values_equal(const QDLsqlvar* a, const QDLsqlvar* b) {
  int length = std::min(a->length, b->length);
  if (FMT_compare_values(a->type, length, a->data, b->data) == 0) return 1;
  return is_char(a) && is_char(b) && blank_over(a->data, a->length) && blank_over(b->data, b->length);
}

int SQLDA_values_differ(const QDLsqlvar* a, const QDLsqlvar* b) { return !SQLDA_values_equal(a, b); }

// The raw value comes without a length, so its blankness is judged by the one-argument
// STR_is_blank.
int SQLDA_value_equals(const QDLsqlvar* entry, const void* raw) {
  if (FMT_compare_values(entry->type, entry->length, entry->data, raw) == 0) return 1;
  return is_char(entry) && blank_over(entry->data, entry->length) &&
         STR_is_blank(static_cast<const char*>(raw));
}

// Stops at the first pair that differs; a count of 0 gives 0. Both lists must hold count entries.
int SQLDA_lists_differ(const QDLsqlvar* const* a, const QDLsqlvar* const* b, int count) {
  for (int i = 0; i < count; ++i)
    if (SQLDA_values_differ(a[i], b[i])) return 1;
  return 0;
}

void SQLDA_value_text(const QDLsqlvar* entry, char* buffer, size_t size) {
  // The extra zero byte ends a name that uses all QDL_NAME_MAX characters.
  char name[QDL_NAME_MAX + 1] = {};
  std::memcpy(name, entry->name, strnlen(entry->name, QDL_NAME_MAX));
  FMT_value_to_sql(name, entry->type, entry->length, entry->data, buffer, size);
}

void SQLDA_assignment_text(const QDLsqlvar* entry, char* buffer, size_t size, const void* value) {
  // The entry is copied so that its data pointer can be swapped without touching the caller's. The
  // replacement value is read with the entry's type and length, and a null value means the entry's
  // own data is shown.
  QDLsqlvar shown = *entry;
  if (value) shown.data = const_cast<void*>(value);
  char text[SQLDA_ASSIGNMENT_TEXT_SIZE];
  SQLDA_value_text(&shown, text, sizeof text);
  std::string name(entry->name, strnlen(entry->name, QDL_NAME_MAX));
  // Char text is put in quotes and other types are not: a char column col0 with the text AB gives
  // col0 = 'AB'. Output longer than size is cut and still terminated.
  std::snprintf(buffer, size, is_char(entry) ? "%s = '%s'" : "%s = %s", name.c_str(), text);
}
