// Entities: the reader of data/entities and the entity lookups.
//
// One entity per line (";" lines are comments):
//   NUMBER name 'description' [FIRST] 'class' ['class' ...]
//          [N [(i, j, ...)] [NAME [=] 'text'] ...] ['extra 1' 'extra 2']
//          [T 'text' 'text'] [M 'text' 'text']
#include "projmk/refdata/entdat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"

namespace {

// Turns entity lines into a fixed table indexed by entity number and serves lookups on it. The
// reader points each slot it fills to the detail at the same index, and a slot number of 0 marks a
// free slot, which the lookups skip. Control goes from ENTDAT_read_data through read_entity_line
// to the field readers, which must run in the order of the line because they consume its tokens
// one after another. Fixed-size texts are copied into the slot or detail, while lists, entry
// names, extra texts and navigation records are made in the RDBSTORE_tables arena.
struct entity_tables {
  entity_slot slots[ENTDAT_SLOTS];
  entity_detail details[ENTDAT_SLOTS];
};

entity_tables& tables() {
  static entity_tables t;
  return t;
}

// One numbered entry while its line is read.
struct numbered_entry {
  int16_t number = 0;
  std::vector<int32_t> list;
  char* name = nullptr;
};

// The copy lives in the tables' arena, so it outlasts the vector and the caller does not free it.
// Callers pass no empty vector: an empty list becomes null instead.
template <typename T>
T* copy_array(const std::vector<T>& values) {
  T* copy = RDBSTORE_tables().make<T>(values.size());
  std::copy(values.begin(), values.end(), copy);
  return copy;
}

// Takes strings until the next token is not one, so the class words end at the first integer,
// letter entry or line end. Relies on class_count being 0 at the start.
int read_class_words(entity_detail& detail) {
  char text[LEX_TEXT_SIZE];
  while (LEX_read_string(text)) {
    // Tested before the store: with 10 words held, an eleventh string is a fault and never reaches
    // the array.
    if (detail.class_count == ENTDAT_CLASS_WORDS)
      return RDBCHK_fault(RDBCHK_ENTITIES, "an entity has at most 10 class words");
    if (std::strlen(text) > ENTDAT_CLASS_WORD_MAX)
      return RDBCHK_fault(RDBCHK_ENTITIES, "a class word has at most 18 characters");
    std::strcpy(detail.class_words[detail.class_count++], text);
    // Without this test the comma would be skipped by read_numbered_entries, and in "'table',
    // 'graphic'" the second word would be taken for the first extra text.
    if (LEX_match_word(",")) return RDBCHK_fault(RDBCHK_ENTITIES, "a class word is followed by \",\"");
  }
  if (detail.class_count == 0) return RDBCHK_expected(RDBCHK_ENTITIES, "a class word (a string)");
  return 1;
}

// Gathers the entries in a vector first, because their number is known only at the end, then
// stores them as four parallel arrays in which index i describes the same entry.
int read_numbered_entries(entity_detail& detail) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  std::vector<numbered_entry> entries;
  char text[LEX_TEXT_SIZE];
  for (;;) {
    // Commas between entries are optional: "5, 6" and "5 6" give the same two entries.
    if (LEX_match_word(",")) continue;
    int32_t number = 0;
    if (!LEX_read_integer(&number)) break;
    if (entries.size() == ENTDAT_ENTRIES_MAX)
      return RDBCHK_fault(RDBCHK_ENTITIES, "an entity line has at most 100 numbered entries");
    if (number > 32767) return RDBCHK_fault(RDBCHK_ENTITIES, "an entry number is above 32767");
    numbered_entry entry;
    entry.number = static_cast<int16_t>(number);
    if (LEX_match_word("(")) {
      int32_t value = 0;
      while (LEX_read_integer(&value)) {
        if (entry.list.size() == ENTDAT_LIST_MAX)
          return RDBCHK_fault(RDBCHK_ENTITIES, "an entry's list has at most 100 integers");
        entry.list.push_back(value);
        LEX_match_word(",");
      }
      LEX_match_word(")");
    }
    if (LEX_match_word("NAME")) {
      LEX_match_word("=");
      if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_ENTITIES, "the entry's name after NAME (a string)");
      // The limit itself is refused, so 39 characters pass and 40 fail.
      if (std::strlen(text) >= ENTDAT_ENTRY_NAME_LIMIT)
        return RDBCHK_fault(RDBCHK_ENTITIES, "an entry's NAME has at most 39 characters");
      entry.name = arena.copy_text(text);
    }
    entries.push_back(std::move(entry));
  }
  // The caller has cleared the detail, so a line without entries keeps a count of 0 and null
  // arrays.
  if (entries.empty()) return 1;
  std::vector<int16_t> numbers;
  std::vector<int32_t> lengths;
  std::vector<int32_t*> lists;
  std::vector<char*> names;
  for (const numbered_entry& entry : entries) {
    numbers.push_back(entry.number);
    lengths.push_back(static_cast<int32_t>(entry.list.size()));
    // An entry without integers gets length 0 and a null list, whether it was written as "5" or "5
    // ()".
    lists.push_back(entry.list.empty() ? nullptr : copy_array(entry.list));
    names.push_back(entry.name);
  }
  detail.entry_count = static_cast<int16_t>(entries.size());
  detail.entry_numbers = copy_array(numbers);
  detail.list_lengths = copy_array(lengths);
  detail.lists = copy_array(lists);
  detail.entry_names = copy_array(names);
  return 1;
}

// A navigation entry: the letter already matched, then two strings.
int read_navigation(entity_detail& detail, char letter) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  char first[LEX_TEXT_SIZE];
  char second[LEX_TEXT_SIZE];
  std::string what = std::string("the two texts of the ") + letter + " entry (strings)";
  if (!LEX_read_string(first) || !LEX_read_string(second)) return RDBCHK_expected(RDBCHK_ENTITIES, what.c_str());
  // The record is made only once both texts are read, so a failed entry is never linked into the
  // chain.
  entity_navigation* record = arena.make<entity_navigation>();
  record->letter = letter;
  record->first_text = arena.copy_text(first);
  record->second_text = arena.copy_text(second);
  // A T record comes first and points to the M record.
  entity_navigation** tail = &detail.navigation;
  while (*tail) tail = &(*tail)->next;
  *tail = record;
  return 1;
}

// Reads what follows the entity number. Optional parts are told apart by the kind of token and by
// position, so changing the order of these reads changes what a line means.
int read_entity_fields(entity_slot& slot, entity_detail& detail) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  char text[LEX_TEXT_SIZE];
  if (!LEX_read_name(text)) return RDBCHK_expected(RDBCHK_ENTITIES, "the entity name (a lower-case name)");
  if (std::strlen(text) > ENTDAT_NAME_MAX) return RDBCHK_fault(RDBCHK_ENTITIES, "an entity name has at most 18 characters");
  // Scans the whole name, so pipe_ruN is refused for its last letter as Pipe_run is for its first.
  for (const char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') return RDBCHK_fault(RDBCHK_ENTITIES, "an entity name has no upper-case letter");
  std::strcpy(slot.name, text);
  if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_ENTITIES, "the description (a string)");
  if (std::strlen(text) > ENTDAT_DESCRIPTION_MAX)
    return RDBCHK_fault(RDBCHK_ENTITIES, "the description is longer than 30 characters");
  std::strcpy(detail.description, text);
  int32_t first_number = 0;
  // An integer counts as the first number only here, before the class words. In "'Pipe' 7 'table'
  // 1" the 7 is the first number and the 1 is a numbered entry.
  if (LEX_read_integer(&first_number)) {
    if (!RDBCHK_check_int16(RDBCHK_ENTITIES, "the first number", first_number)) return 0;
    detail.first_number = static_cast<int16_t>(first_number);
  }
  if (!read_class_words(detail) || !read_numbered_entries(detail)) return 0;
  // A string can still stand here only after a numbered entry, since read_class_words takes the
  // strings directly behind the class words. The extra texts come as a pair: one alone is a fault.
  if (LEX_read_string(text)) {
    char second[LEX_TEXT_SIZE];
    if (!LEX_read_string(second)) return RDBCHK_expected(RDBCHK_ENTITIES, "the second extra text (a string)");
    detail.first_extra_text = arena.copy_text(text);
    detail.second_extra_text = arena.copy_text(second);
  }
  // T is tried before M, so a line with both must give T first; either may be missing.
  if (LEX_match_word("T") && !read_navigation(detail, 'T')) return 0;
  if (LEX_match_word("M") && !read_navigation(detail, 'M')) return 0;
  return 1;
}

int read_entity_line() {
  entity_tables& t = tables();
  int32_t number = 0;
  if (!LEX_read_integer(&number)) return RDBCHK_expected(RDBCHK_ENTITIES, "the entity number (an integer)");
  // Number 0 is refused because it marks a free slot, and 1000 would lie past the last slot.
  if (number < 1 || number >= ENTDAT_SLOTS) {
    std::string message = "the entity number " + std::to_string(number) + " is outside 1 to 999";
    return RDBCHK_fault(RDBCHK_ENTITIES, message.c_str());
  }
  // A number already in use is overwritten by the later line.
  entity_slot& slot = t.slots[number];
  entity_detail& detail = t.details[number];
  // Both records are cleared so that nothing of an earlier line with this number remains: the
  // class words are appended from class_count, and navigation records are linked behind those
  // already there.
  slot = {};
  detail = {};
  slot.number = static_cast<int16_t>(number);
  slot.detail = &detail;
  if (!read_entity_fields(slot, detail)) {
    // Frees the slot again, so lookups do not find a half-read entity. An earlier entity with the
    // same number is lost too, as it was cleared before the fields were read.
    slot = {};
    return RDBCHK_RECORD_FAILED;
  }
  return RDBCHK_RECORD_READ;
}

}  // namespace

// Slots that no line names are left as they are, so entities of an earlier read stay until
// ENTDAT_reset.
int ENTDAT_read_data() {
  RDBCHK_source source;
  if (!source.open_item("ENTITY_DATA", RDBCHK_ITEM_FILE)) return 0;
  int records = 0;
  int read = RDBCHK_record_loop([&]() {
    int result = read_entity_line();
    if (result == RDBCHK_RECORD_READ) records++;
    return result;
  });
  // A file of comments alone reads without a fault but is refused here. Testing read first avoids
  // a second fault after a failed load.
  if (read && records == 0) read = RDBCHK_fault(RDBCHK_ENTITIES, "the file defines no entity");
  return read;
}

entity_slot* ENTDAT_get_entity_by_no(int number) {
  if (number < 0 || number >= ENTDAT_SLOTS) return nullptr;
  entity_slot& slot = tables().slots[number];
  return slot.number ? &slot : nullptr;
}

// Compares letter case too. Names need not be unique: if entities 12 and 14 share one, the scan
// returns 12.
entity_slot* ENTDAT_get_entity_by_name(const char* name) {
  if (!name) return nullptr;
  for (entity_slot& slot : tables().slots)
    if (slot.number && std::strcmp(slot.name, name) == 0) return &slot;
  return nullptr;
}

// The text is not copied: the pointer leads into the slot and sees its later changes. On 0, *name
// is left untouched.
int ENTDAT_get_name(int number, const char** name) {
  entity_slot* slot = ENTDAT_get_entity_by_no(number);
  if (!slot) return 0;
  *name = slot->name;
  return 1;
}

int ENTDAT_has_class(const entity_slot* slot, const char* word) {
  if (!slot || !slot->detail || !word) return 0;
  for (int i = 0; i < slot->detail->class_count; ++i)
    if (std::strcmp(slot->detail->class_words[i], word) == 0) return 1;
  return 0;
}

const char* ENTDAT_get_class_word(const entity_slot* slot, int index) {
  if (!slot || !slot->detail || index < 0 || index >= slot->detail->class_count) return nullptr;
  return slot->detail->class_words[index];
}

// A null word gives an empty result, because ENTDAT_has_class answers 0 for it.
std::vector<entity_slot*> ENTDAT_list_entities_of_class(const char* word) {
  std::vector<entity_slot*> result;
  for (entity_slot& slot : tables().slots)
    if (slot.number && ENTDAT_has_class(&slot, word)) result.push_back(&slot);
  return result;
}

int ENTDAT_get_field(const entity_slot* slot, int selector, void* value) {
  if (!slot || !value) return 0;
  switch (selector) {
    // This read goes through the conversion of entity_row_descriptor, so it may be the one that
    // makes a deferred descriptor, even though the slot is const.
    case ENTDAT_ROW_DESCRIPTOR:
      *static_cast<QDLsqlda**>(value) = slot->row_descriptor;
      return 1;
    case ENTDAT_DEFAULT_ROW:
      *static_cast<char**>(value) = slot->default_row;
      return 1;
    case ENTDAT_DETAIL:
      *static_cast<entity_detail**>(value) = slot->detail;
      return 1;
    case ENTDAT_FIRST_RELATIONSHIP:
      *static_cast<relationship_record**>(value) = slot->first_relationship;
      return 1;
    case ENTDAT_TIMESTAMP_RELATIONSHIP:
      *static_cast<relationship_record**>(value) = slot->timestamp_relationship;
      return 1;
    case ENTDAT_NUMBER:
      *static_cast<int16_t*>(value) = slot->number;
      return 1;
    case ENTDAT_NAME:
      // Copies all 19 bytes whatever the name's length, so the caller's buffer must hold that
      // many.
      std::memcpy(value, slot->name, sizeof slot->name);
      return 1;
    default:
      return 0;
  }
}

int ENTDAT_set_field(entity_slot* slot, int selector, const void* value) {
  if (!slot || !value) return 0;
  switch (selector) {
    case ENTDAT_ROW_DESCRIPTOR:
      // Assigning a pointer, null included, also drops a template still waiting to be made on
      // first read.
      slot->row_descriptor = *static_cast<QDLsqlda* const*>(value);
      return 1;
    case ENTDAT_DEFAULT_ROW:
      slot->default_row = *static_cast<char* const*>(value);
      return 1;
    case ENTDAT_DETAIL:
      slot->detail = *static_cast<entity_detail* const*>(value);
      return 1;
    case ENTDAT_FIRST_RELATIONSHIP:
      slot->first_relationship = *static_cast<relationship_record* const*>(value);
      return 1;
    case ENTDAT_TIMESTAMP_RELATIONSHIP:
      slot->timestamp_relationship = *static_cast<relationship_record* const*>(value);
      return 1;
    case ENTDAT_NUMBER:
      // Changes the field only; the slot keeps its place in the table, and ENTDAT_get_entity_by_no
      // still finds it by index. Writing 0 makes the slot count as free.
      slot->number = *static_cast<const int16_t*>(value);
      return 1;
    case ENTDAT_NAME:
      RDBCHK_copy_name(slot->name, static_cast<const char*>(value), ENTDAT_NAME_MAX);
      return 1;
    default:
      return 0;
  }
}

int ENTDAT_entity_count() {
  int count = 0;
  for (const entity_slot& slot : tables().slots)
    if (slot.number) count++;
  return count;
}

// Clears the records in place, so slot addresses stay valid but describe free slots. Arena storage
// they pointed to is not released here.
void ENTDAT_reset() {
  entity_tables& t = tables();
  for (entity_slot& slot : t.slots) slot = {};
  for (entity_detail& detail : t.details) detail = {};
}
