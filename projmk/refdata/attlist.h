// Attribute lists: the grammar in which several reference-data files name a
// set of attributes with optional qualifiers, and the records it is kept in.
//
// One item:  NUMBER [qualifier] [(path)] [CAT [=] n] [TEXT] [DESC] [USER n]
//            [NAME = 'text'] [FMT = 'text']
// A list of n items may continue on the next line after a backslash.
#pragma once

#include <cstdint>

struct rdbatt_entry;

// Bounds of the reader's working areas.
constexpr int ATTLIST_ITEMS_MAX = 200;      // items in one list
constexpr int ATTLIST_TEXT_LIMIT = 50;      // NAME and FMT texts are shorter
constexpr int ATTLIST_PATH_MAX = 200;       // elements of one path
constexpr int ATTLIST_NUMBERS_MAX = 100;    // numbers of a MIN or MAX qualifier
constexpr int ATTLIST_CONDITIONS_MAX = 100; // conditions of a CASE qualifier
constexpr int ATTLIST_VALUES_MAX = 100;     // values of one CASE condition

// Qualifier kinds.
enum {
  ATTLIST_FIRST = 2511,
  ATTLIST_LAST = 2512,
  ATTLIST_MIN = 2521,
  ATTLIST_MAX = 2522,
  ATTLIST_POS = 2523,
  ATTLIST_CASE = 2524,
  ATTLIST_COMPNODE = 2525,
  ATTLIST_NOT = 2526,
};

// Path element kinds.
enum { ATTLIST_PATH_END = 0, ATTLIST_PATH_NODE = 1, ATTLIST_PATH_CLOSE = 2, ATTLIST_PATH_OPEN = 3 };

// A number node (MIN, MAX) or a case condition (CASE).
struct ATTLIST_node {
  int16_t attribute;
  int16_t symbol_part;
  int32_t value_count;
  void** values;  // one value buffer (the attribute's length) per value
  void* symbol;
  ATTLIST_node* next;
};

struct ATTLIST_qualifier {
  int16_t kind;
  int16_t count;  // MIN/MAX count, POS position
  ATTLIST_node* detail;
};

struct ATTLIST_path_element {
  int16_t kind;
  int32_t node_number;
  char* node_name;
  int32_t depth;
  ATTLIST_path_element* open;  // a close element's open element
  char* excluded_name;
};

struct ATTLIST_item {
  int16_t attribute;
  int16_t category;
  ATTLIST_qualifier* qualifier;
  ATTLIST_path_element* path;
  int32_t path_length;  // elements before the end element
  int32_t text_flag;
  int32_t description_flag;
  char* name;
  char* format;
  rdbatt_entry* entry;  // registry entry of the attribute, or null
  int32_t user_number;
};

struct ATTLIST_list {
  int16_t capacity;  // 0 for a list read from a file
  int16_t count;
  ATTLIST_item** items;
};

// Query selectors.
enum {
  ATTLIST_ITEM_COUNT = 2651,
  ATTLIST_ATTRIBUTE = 2652,
  ATTLIST_PATH = 2653,
  ATTLIST_PATH_LENGTH = 2654,
  ATTLIST_PATH_LENGTHS = 2655,
  ATTLIST_QUALIFIER = 2656,
  ATTLIST_CATEGORY = 2657,
  ATTLIST_TEXT_FLAG = 17441,
  ATTLIST_DESCRIPTION_FLAG = 17442,
  ATTLIST_NAME = 17443,
  ATTLIST_FORMAT = 17444,
  ATTLIST_USER_NUMBER = 17445,
  ATTLIST_ITEMS = 17540,
  ATTLIST_ENTRY = 17542,
  ATTLIST_FIRST_ITEM = 17543,
};

// Reads n items from the active source into a new list (null and 0 for n = 0
// or n above the bound).  1 when all n were read; otherwise 0, and the list
// keeps the items read.  Every piece lives with the reference-data tables.
int ATTLIST_read_list(int n, ATTLIST_list** list);
// Reads one item: 1 when a number was read and a path, if opened, was closed.
int ATTLIST_read_item(ATTLIST_item** item);
// Reads a value of an attribute: a string converted under the attribute's
// display format, an integer for integer and smallint attributes, a real (or
// integer) for real and double attributes.  1 and a new buffer of the
// attribute's length.
int ATTLIST_read_value(int attribute, void** value);

// List-level result into `value` (int16_t count; int16_t*, ATTLIST_path_element**
// or int32_t* arrays; ATTLIST_item** items; ATTLIST_item* first); 0 for a null list.
int ATTLIST_get_list_field(const ATTLIST_list* list, int selector, void* value);
// Item-level result: 1 and the value; 0 for a null list or an index beyond the
// count; 1 without a value for the other selectors.
int ATTLIST_get_item_field(const ATTLIST_list* list, int selector, int index, void* value);
int ATTLIST_has_attribute(const ATTLIST_list* list, int attribute);
int ATTLIST_has_path(const ATTLIST_list* list);
// Deep copy; null for a null list.
ATTLIST_list* ATTLIST_copy(const ATTLIST_list* list);
// Deep copy of the items of a, then those of b.
ATTLIST_list* ATTLIST_merge(const ATTLIST_list* a, const ATTLIST_list* b);
// A list of count items made from the arrays (each may be null); null for count 0.
ATTLIST_list* ATTLIST_build(int count, const int16_t* attributes, ATTLIST_qualifier* const* qualifiers,
                            ATTLIST_path_element* const* paths, const int32_t* path_lengths,
                            const int32_t* text_flags, const int32_t* description_flags,
                            const char* const* names, const char* const* formats);
