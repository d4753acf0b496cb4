// Column entries and statement descriptors: the program's one representation of
// typed values (query rows, parameters, row templates, attribute defaults).
//
// The structures are the client's own (QDLsqlvar, QDLsqlda of
// platform/hvqdl6/hvqdl6.h), so what the program lays out the client reads as
// it is.  A database NULL is held in memory as the null sentinel of its type;
// indicators exist only on the way to and from the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hvqdl6/hvqdl6.h"

// Selectors of SQLDA_get_field / SQLDA_set_field.
enum {
  SQLDA_VALUE = 2061,         // the value: length bytes at the data address
  SQLDA_TYPE = 2062,          // short
  SQLDA_LENGTH = 2063,        // short
  SQLDA_NAME = 2064,          // get: into a 19-byte buffer; set: at most 18 characters
  SQLDA_DATA = 2065,          // void*
  SQLDA_NULLABLE = 2066,      // short
  SQLDA_INDICATOR = 2067,     // int*
  SQLDA_NAME_ADDRESS = 2068,  // char* (get only)
};

// Selectors of SQLDA_get_header / SQLDA_set_header (short, short, QDLsqlvar*).
enum { SQLDA_USED = 2401, SQLDA_ALLOCATED = 2402, SQLDA_ENTRIES = 2403 };

// Null sentinels.
constexpr int32_t SQLDA_NULL_INTEGER = -99;
constexpr int16_t SQLDA_NULL_SMALLINT = -99;
constexpr float SQLDA_NULL_REAL = -9999.0f;
constexpr double SQLDA_NULL_DOUBLE = -9999.0;

// Field access by selector.  `value` points to a place of the field's type.
// Setting the value of a char entry fills it with blanks and copies the
// NUL-terminated text up to its end or the length; other types copy length
// bytes.  Returns 1, or 0 (and does nothing) for an unknown selector.
int SQLDA_get_field(const QDLsqlvar* entry, int selector, void* value);
int SQLDA_set_field(QDLsqlvar* entry, int selector, const void* value);
int SQLDA_get_header(const QDLsqlda* desc, int selector, void* value);
int SQLDA_set_header(QDLsqlda* desc, int selector, const void* value);

// Zero-filled storage from the memory pool: `kind` as CALLOC_allocate takes it,
// or the current cache.
QDLsqlvar* SQLDA_alloc_entries(int count, int kind);
QDLsqlda* SQLDA_alloc_descriptors(int count, int kind);
void* SQLDA_allocate_current(size_t size);

// Entry i of a descriptor; *next becomes i + 1 while that is below the
// allocated count, else 0.
QDLsqlvar* SQLDA_entry_at(const QDLsqlda* desc, int i, int* next);

// The first entry whose name matches `name` on at most 18 characters.
int SQLDA_find_column(const QDLsqlvar* entries, int count, const char* name, QDLsqlvar** found);
int SQLDA_find_column(const QDLsqlda* desc, const char* name, QDLsqlvar** found);
// Comparison of two entries' names over at most 18 characters (as strncmp).
int SQLDA_same_name(const QDLsqlvar* a, const QDLsqlvar* b);
// Type, length and offset from the first entry's data address of a column.
int SQLDA_column_position(const QDLsqlda* desc, const char* name, short* type, short* length, int* offset);
// Data address, type and length of a column.
int SQLDA_column_place(const QDLsqlda* desc, const char* name, void** data, short* type, short* length);

// A fetched value: an integer or smallint entry's value as a 32-bit integer
// (1), or 0 for an entry of another type.
int SQLDA_integer_value(const QDLsqlvar* entry, int32_t* value);
// A char entry's value without trailing blanks and NULs ("" for other types).
std::string SQLDA_trimmed_text(const QDLsqlvar* entry);

// Copies of entries that hold their own copy of the value.
void SQLDA_copy_entry_into(const QDLsqlvar* source, void* storage, QDLsqlvar* target);
void SQLDA_copy_entry_alloc(const QDLsqlvar* source, int kind, QDLsqlvar* target);
// A new descriptor (current cache) with copied entries over a copy of the row.
QDLsqlda* SQLDA_copy_descriptor(const QDLsqlda* desc);
// A new descriptor (current cache) whose data addresses are `base` plus the
// offsets that `desc` holds in its data addresses.
QDLsqlda* SQLDA_rebase_descriptor(const QDLsqlda* desc, void* base);

// Lays the entries' values out in `buffer` in entry order, each aligned for its
// type (4 integer and real, 2 smallint, 8 double, 1 char); returns the bytes used.
size_t SQLDA_layout_data(QDLsqlda* desc, void* buffer);
// One step of that layout: the offset of a value of `type` and `length` that
// follows the values ending at *end, which moves past it.  Inline: the row
// templates of a load lay out some 200 000 columns.
inline size_t SQLDA_place_value(size_t* end, short type, short length) {
  size_t align = 1;
  switch (type) {
    case QDL_TYPE_INTEGER:
    case QDL_TYPE_REAL:
      align = 4;
      break;
    case QDL_TYPE_SMALLINT:
      align = 2;
      break;
    case QDL_TYPE_DOUBLE:
      align = 8;
      break;
  }
  const size_t offset = (*end + align - 1) / align * align;
  *end = offset + (length > 0 ? static_cast<size_t>(length) : 0);
  return offset;
}
// The bytes the layout of `desc` needs from an 8-aligned start.
size_t SQLDA_layout_size(const QDLsqlda* desc);
// From the first entry's data address to the end of the last value, rounded up to 8.
int SQLDA_row_size(const QDLsqlda* desc);
void SQLDA_row_start(const QDLsqlda* desc, void** start, int* size);

// Indicators.
void SQLDA_make_nullable(QDLsqlda* desc);    // nullable, new indicator 0 (current cache)
void SQLDA_add_indicators(QDLsqlda* desc);   // an indicator where none is (permanent cache)
void SQLDA_drop_indicators(QDLsqlda* desc);  // no indicator anywhere

// Conversions on the way to and from the client.
void SQLDA_trim_char_values(QDLsqlda* desc);     // trailing blanks become NULs; blank becomes " "
void SQLDA_pad_char_values(QDLsqlda* desc);      // after the first NUL, blanks to the length
void SQLDA_nulls_to_indicators(QDLsqlda* desc);  // sentinel values get indicator -1
void SQLDA_indicators_to_nulls(QDLsqlda* desc);  // indicator -1 becomes the sentinel value
// 1 when the entry's value is its type's null sentinel (all blanks for char).
int SQLDA_is_null_value(const QDLsqlvar* entry);
// Stores the null sentinel of the entry's type in its value.
void SQLDA_set_null_value(QDLsqlvar* entry);
