// Entities, their attribute lists and row templates.
//
// The item ENTITY_DATA (data/entities) defines every entity, one per line: a
// number below 1000, a lower-case name that becomes its table name, a
// description and one or more class words.  Each entity then has its own
// attribute-list file entity/entity.N, which becomes the entity's row template:
// a statement descriptor whose column entries are copies of the general
// attributes' column entries, laid out in the one entity row buffer, and a
// copy of that row as first filled with the defaults.
//
// The load lays every template out (its row length, its default row and the
// faults of a row that is too long are the load's), but it keeps only the
// list's column entries; the descriptor itself, one 64-byte column entry per
// list number, is made the first time it is read.  A large reference set has
// about 220 000 of them, more than a third of the load's memory, and a run
// reads the templates of the few entities it works on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hvqdl6/hvqdl6.h"

struct relationship_record;
struct RELATIONS_view;

constexpr int ENTDAT_SLOTS = 1000;
constexpr int ENTDAT_NAME_MAX = 18;
constexpr int ENTDAT_DESCRIPTION_MAX = 30;
constexpr int ENTDAT_CLASS_WORDS = 10;
constexpr int ENTDAT_CLASS_WORD_MAX = 18;
// Bounds of one entity line: numbered entries, and integers per parenthesised list.
constexpr int ENTDAT_ENTRIES_MAX = 100;
constexpr int ENTDAT_LIST_MAX = 100;
// An entry's NAME text is shorter than this.
constexpr int ENTDAT_ENTRY_NAME_LIMIT = 40;
// Numbers one attribute-list file may hold, and the sum of their lengths.
constexpr int ENTDAT_ATTRIBUTES_MAX = 254;
constexpr int ENTDAT_ROW_MAX = 8192;
// The entity row buffer holds the longest laid-out row: 8192 bytes of values
// and the alignment gaps of 254 columns.
constexpr int ENTDAT_ROW_BUFFER_SIZE = 10240;

struct entity_navigation {
  int16_t letter;  // 'T' or 'M'
  char* first_text;
  char* second_text;
  entity_navigation* next;
};

struct entity_detail {
  char description[ENTDAT_DESCRIPTION_MAX + 1];
  int16_t first_number;
  int16_t class_count;
  char class_words[ENTDAT_CLASS_WORDS][ENTDAT_CLASS_WORD_MAX + 1];
  int16_t entry_count;
  int16_t* entry_numbers;  // entry_count numbers
  int32_t* list_lengths;   // per entry: integers in its list
  int32_t** lists;         // per entry: its integers, or null
  char** entry_names;      // per entry: its NAME text, or null
  char* first_extra_text;
  char* second_extra_text;
  entity_navigation* navigation;  // the T record (when present) first
};

// The row descriptor of a slot, read as a QDLsqlda* (null when the slot has
// no template).  The first read of a template the load laid out makes it
// (ENTDAT_make_row_descriptor); every later read gives that same descriptor.
// A copy would make a second descriptor, so the field is only ever read
// through its conversion or assigned.
class entity_row_descriptor {
 public:
  entity_row_descriptor() = default;
  entity_row_descriptor(const entity_row_descriptor&) = delete;
  entity_row_descriptor& operator=(const entity_row_descriptor&) = default;

  operator QDLsqlda*() const { return descriptor_ || !columns_ ? descriptor_ : make(); }
  QDLsqlda* operator->() const { return *this; }
  // A descriptor made elsewhere (or null).
  entity_row_descriptor& operator=(QDLsqlda* descriptor) {
    descriptor_ = descriptor;
    columns_ = nullptr;
    count_ = 0;
    return *this;
  }
  // A template to be made on first read: `count` (at least 1) column
  // entries, null for a number that is no attribute.  The array stays the
  // caller's and must live as long as the tables.
  void defer(const QDLsqlvar* const* columns, int count) {
    descriptor_ = nullptr;
    columns_ = columns;
    count_ = count;
  }

 private:
  QDLsqlda* make() const;

  mutable QDLsqlda* descriptor_ = nullptr;
  const QDLsqlvar* const* columns_ = nullptr;
  int count_ = 0;
};

struct entity_slot {
  int16_t number;  // 0 when the slot is free
  char name[ENTDAT_NAME_MAX + 1];
  entity_row_descriptor row_descriptor;
  int32_t row_length;
  char* row_buffer;
  char* default_row;
  entity_detail* detail;
  relationship_record* first_relationship;
  relationship_record* timestamp_relationship;
  RELATIONS_view* views;  // relationship views built so far (newest first)
};

// Reads ENTITY_DATA.  1 on success.
int ENTDAT_read_data();

// The slot of a number, null when the number is outside 0..999 or the slot is free.
entity_slot* ENTDAT_get_entity_by_no(int number);
// The first used slot, in number order, whose name equals `name` exactly.
entity_slot* ENTDAT_get_entity_by_name(const char* name);
// 1 and the name of an entity number, 0 when there is no such entity.
int ENTDAT_get_name(int number, const char** name);
// 1 when `word` equals one of the slot's class words; 0 for a null slot.
int ENTDAT_has_class(const entity_slot* slot, const char* word);
// The index-th class word, null past the class count.
const char* ENTDAT_get_class_word(const entity_slot* slot, int index);
// Every used slot, in number order, that has the class word.
std::vector<entity_slot*> ENTDAT_list_entities_of_class(const char* word);

// Slot fields by selector, read and written through a pointer to the field's type.
enum {
  ENTDAT_ROW_DESCRIPTOR = 2301,          // QDLsqlda*
  ENTDAT_DEFAULT_ROW = 2302,             // char*
  ENTDAT_DETAIL = 2303,                  // entity_detail*
  ENTDAT_FIRST_RELATIONSHIP = 2304,      // relationship_record*
  ENTDAT_TIMESTAMP_RELATIONSHIP = 2305,  // relationship_record*
  ENTDAT_NUMBER = 2306,                  // int16_t
  ENTDAT_NAME = 2307,                    // char[19] (get copies, set copies at most 18 characters)
};
int ENTDAT_get_field(const entity_slot* slot, int selector, void* value);
int ENTDAT_set_field(entity_slot* slot, int selector, const void* value);

// For every used slot in number order: its attribute list, then its row
// template.  Stops at the first entity that fails: 0 and that entity's number
// in `failed_entity`; 1 when all succeed.
int ENTDAT_read_attribute_lists(int* failed_entity = nullptr);
// Reads one list file: 1 and the distinct numbers in file order.
int ENTDAT_read_attribute_list(const char* path, int* count, int16_t numbers[ENTDAT_ATTRIBUTES_MAX]);
// Builds the row template of an entity from its list.  0 when the sum of the
// defined attributes' lengths is above 8192 or the entity does not exist.
// The row length, the row buffer and the default row are set at once, the
// descriptor on its first read.
int ENTDAT_build_row_template(int entity, int count, const int16_t* numbers);
// Makes a descriptor over `count` copies of `columns` (an empty entry for a
// null one), laid out in the entity row buffer; the buffer's bytes are not
// touched.  Storage from the tables' arena.
QDLsqlda* ENTDAT_make_row_descriptor(const QDLsqlvar* const* columns, int count);
// The process-wide entity row buffer every row template points into.
char* ENTDAT_row_buffer();

// Number of used slots.
int ENTDAT_entity_count();
// Forgets the table.
void ENTDAT_reset();
