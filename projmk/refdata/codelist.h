// Code lists and the attribute mapping table.
//
// A code-listed attribute (type Cn) stores a small integer, the code, whose
// text comes from code list n: the file code/list.NNNN (four digits).  Lists
// are loaded on first use and kept for the whole run.
//   MAX= HIGHEST
//   CODE 'text' [LOW HIGH] [L CODE[,] CODE ...]
#pragma once

#include <cstdint>

constexpr int CODELIST_CACHE_SIZE = 400;
constexpr int CODELIST_TEXT_MAX = 50;

struct codelist_link {
  int16_t code;
  codelist_link* next;
};

struct codelist_code {
  char* text;               // null for a code the file does not define
  double* range;            // low, high; or null
  codelist_link* linking;   // the codes whose L part lists this code
  int32_t has_links;
};

struct codelist_entry {
  int16_t list_number;
  int16_t highest_code;
  int16_t longest_text;  // length + 1 of the longest text
  int16_t user_list;     // 1 when the list number is above 1000
  codelist_code* codes;  // highest_code entries; code k at k - 1
};

// 1 and the cache entry, loading the list when it is not cached; 0 when the
// path cannot be built, the file cannot be loaded, the file is faulty or the
// cache is full.
int CODELIST_get(int list_number, codelist_entry** entry);
// The code's text, or null.
const char* CODELIST_get_text(int list_number, int code);
// The first code whose text equals `text`; else the first whose text begins
// with it; else 0.
int CODELIST_find_code(int list_number, const char* text);
// 1 and the text through the attribute's code list.
int CODELIST_get_text_for_attribute(int attribute, int code, const char** text);
int CODELIST_is_loaded(int list_number);
// The same lookups on a list at hand (one load, one set of faults).
const char* CODELIST_text_of(const codelist_entry* entry, int code);
int CODELIST_code_of(const codelist_entry* entry, const char* text);
// The first code of the list whose text is blank, or 0.
int CODELIST_blank_code(const codelist_entry* entry);
// Number of lists in the cache.
int CODELIST_loaded_count();
// Forgets every cached list (tests).
void CODELIST_reset();

// A slot of the attribute mapping table; no reader of this system fills one.
struct ATTMAP_record {
  int16_t attribute;
  int16_t kind;
  int16_t value;
  int16_t mapped_attribute;
};

// Allocates the mapping table (MAX + 2 empty slots); called at the end of each
// successful load.
void ATTMAP_create_table();
// The mapped number of a slot, or the number itself when the slot is empty.
int ATTMAP_mapped_number(int attribute);
