// General attributes and the attribute registry.
//
// Every column an application table can carry is defined once, as a general
// attribute, in the item ATT_DATA (data/attributes) and in the optional
// companion file data/.attributes.  The reader fills three tables:
//   - the number table: one genatt_record per number 0..MAX;
//   - the column table: one column entry per registered line, holding name,
//     type, length and the default value;
//   - the registry: one rdbatt_entry per registered line, sorted by column name
//     once both files are read, searched by name.
// The registry itself is generic: it reads and looks up through five routines
// registered at the start of each load (RDBATT_register_genatt_routines).
#pragma once

#include <cstdint>

#include "platform/hvqdl6/hvqdl6.h"
#include "projmk/util/formats.h"

struct rdbatt_entry;

// The pointers first: a record fills 64 bytes (one cache line) instead of 72.
struct genatt_record {
  QDLsqlvar* column;            // the attribute's column entry; null when undefined
  rdbatt_entry* registry_entry; // set when the registry is sorted
  int16_t number;               // the attribute number; 0 in an undefined slot
  int16_t first_extra;          // the number after the code-list link
  int16_t second_extra;         // the number after "/" behind it; 0 when absent
  int16_t code_list_link;       // 0, code list - 1000, or -n for "/n"
  int16_t code_list;            // code-list number of a code-listed attribute, else 0
  int16_t code_sub_number;      // number after "," behind a code-list type, else 0
  char description[31];
};

struct rdbatt_entry {
  QDLsqlvar* column;
  genatt_record* genatt;
  FMT_item* formats;  // the parsed display format
  int format_count;   // at least 1 for every registered attribute
};

// The five routines of the registry.
struct RDBATT_routines {
  int (*read_data)();                                    // 1: reads the general attributes
  rdbatt_entry* (*entry_by_no)(int number);              // 2: registry entry of a number, or null
  int (*number_of)(const genatt_record* record);         // 3: attribute number of a record
  int (*value_to_text)(const rdbatt_entry* entry, const void* value, const char* format_text,
                       int format_kind, char* text, char* code_text);      // 4
  int (*text_to_value)(const rdbatt_entry* entry, const char* format_text, int format_kind,
                       char* text, void* value, char* code_text);          // 5
};

// Room for the texts of the conversions: a text and a code text.
constexpr int RDBATT_TEXT_SIZE = 4096;
constexpr int RDBATT_CODE_TEXT_SIZE = 16;

// Fewer registered lines than this make the reference data unusable.
constexpr int RDBATT_MIN_ATTRIBUTES = 131;

// Stores the routines; the load registers the general-attribute ones.
void RDBATT_register_genatt_routines(const RDBATT_routines& routines);
// The routines of the general attributes: GENATT_read_data, the number table
// lookup, the number of a record and the two conversions.
const RDBATT_routines& GENATT_routines();

// Runs registered routine 1.  1 on success, 0 on failure.  Fewer than 131
// registered attributes after either file ends the program.
int RDBATT_read_data();
// Registered routine 2: the entry of a number, null when the number is
// negative, above MAX or undefined.
rdbatt_entry* RDBATT_get_data_by_no(int number);
// Binary search of the registry, comparing at most 18 characters.  Null for an
// empty registry.  A name that is not registered ends the program.
rdbatt_entry* RDBATT_get_data_by_name(const char* name);
// The same search without the end of the run: null when the name is absent.
rdbatt_entry* RDBATT_find_by_name(const char* name);
// The kind and text of the first display-format item of the attribute named
// `name`: 1, or 0 when there is no such attribute.  The value formats use it
// for the statement text of real values (FMT_set_attribute_format_source).
int RDBATT_format_of_name(const char* name, short* kind, const char** text);
// Column name of a number into `name` (20 bytes): the name, or 19 blanks when
// the number is undefined.
void RDBATT_get_name_by_no(int number, char name[20]);

// Entry accessors.
QDLsqlvar* RDBATT_column(const rdbatt_entry* entry);
genatt_record* RDBATT_genatt(const rdbatt_entry* entry);
int RDBATT_number(const rdbatt_entry* entry);  // through routine 3
int RDBATT_code_list(const rdbatt_entry* entry);
int RDBATT_first_format_kind(const rdbatt_entry* entry);
const char* RDBATT_first_format_text(const rdbatt_entry* entry);

// Registered routines 4 and 5 (attribute value conversion).
int RDBATT_value_to_text(const rdbatt_entry* entry, const void* value, const char* format_text, int format_kind,
                         char* text, char* code_text);
int RDBATT_text_to_value(const rdbatt_entry* entry, const char* format_text, int format_kind, char* text,
                         void* value, char* code_text);

// Converts a text into a value of the entry's attribute through registered
// routine 5, under the attribute's first display-format item.  A character
// value is blank-padded to the column length.  `value` holds the column length.
int RDBATT_convert_text(const rdbatt_entry* entry, const char* text, void* value);
// Stores a number as a value of the column's numeric type (smallint, integer,
// real, double); 0 for a column of another type and for a number the type
// cannot hold (outside its range, or not finite).
int RDBATT_store_number(const QDLsqlvar* column, double number, void* value);

// The number table's record of a number (null outside 0..MAX).
genatt_record* GENATT_get_genatt_by_no(int number);

// Field selectors of GENATT_get_field.
enum {
  GENATT_COLUMN = 2201,          // QDLsqlvar*
  GENATT_FIRST_EXTRA = 2202,     // int16_t
  GENATT_SECOND_EXTRA = 2203,    // int16_t
  GENATT_CODE_LIST_LINK = 2204,  // int16_t
  GENATT_CODE_LIST = 2205,       // int16_t
  GENATT_CODE_SUB_NUMBER = 2206, // int16_t
  GENATT_DESCRIPTION = 2207,     // const char*
};
// Copies one field into `value` (of the type named above); 0 for an unknown
// selector or a null record.
int GENATT_get_field(const genatt_record* record, int selector, void* value);

// MAX of the file header and the number of registered attribute lines.
int RDBATT_max_number();
int RDBATT_registered_count();
// The registry in name order (RDBATT_registered_count entries).
rdbatt_entry* RDBATT_registry();

// Forgets the tables (the next load starts from nothing).
void RDBATT_reset();
