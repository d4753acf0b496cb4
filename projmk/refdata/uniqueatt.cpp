// Unique attributes: the reader of relshps/unique_atts, and the entity rule table.
#include "projmk/refdata/uniqueatt.h"

#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/rules/copyonly.h"

namespace {

// Returning a reference to the array keeps its size in the type, which lets ENTRULE_reset loop
// over it directly. A null slot means that the entity has no rules.
entity_rules* (&rule_table())[ENTRULE_SLOTS] {
  static entity_rules* table[ENTRULE_SLOTS] = {};
  return table;
}

template <typename T>
T* copy_array(const std::vector<T>& values) {
  // The copy lives in the table arena, so records can point to it after the vector is gone and
  // nobody frees it singly.
  T* copy = RDBSTORE_tables().make<T>(values.size());
  std::copy(values.begin(), values.end(), copy);
  return copy;
}

int read_entity_number(const char* what, int32_t& entity) {
  if (!LEX_read_integer(&entity)) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, what);
  // The number is used as an index into the rule table and into the list of partner ends, so it
  // has to be bounded before either is touched.
  if (entity >= ENTRULE_SLOTS) {
    std::string message = "the entity number " + std::to_string(entity) + " is outside 0 to 999";
    return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, message.c_str());
  }
  return 1;
}

// APPL or TYPE of a relationship entry: the keyword matched, an optional "=", a string.
int read_entry_text(const char* keyword, char*& target) {
  // A missing keyword is no error: the function succeeds and leaves `target` as the caller set it,
  // which is null.
  if (!LEX_match_word(keyword)) return 1;
  LEX_match_word("=");
  char text[LEX_TEXT_SIZE];
  std::string what = std::string("the text after ") + keyword + " (a string)";
  if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, what.c_str());
  target = RDBSTORE_tables().copy_text(text);
  return 1;
}

// Field 4: "(" then ")", "0 )" or entries N [APPL [=] 'a'] [TYPE [=] 't'] separated by ",".
int read_relationship_list(uniqueatt_record& record) {
  if (!LEX_match_word("(")) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "the relationship list in parentheses");
  // "()" gives the record a list without entries, whereas "(0)" leaves it without a list; readers
  // can tell the two apart.
  if (LEX_match_word(")")) {
    record.relationships = RDBSTORE_tables().make<uniqueatt_relationships>();
    return 1;
  }
  std::vector<int32_t> numbers;
  std::vector<char*> applications, types;
  int32_t number = 0;
  do {
    if (!LEX_read_integer(&number)) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "a relationship number (an integer)");
    // 0 has this meaning as the first entry only. In "(5, 0)" the 0 is stored as an ordinary
    // number.
    if (numbers.empty() && number == 0) {
      // "(0)": no list at all.
      if (!LEX_match_word(")")) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "\")\" after (0");
      return 1;
    }
    // The test runs before the entry is added, so 100 entries pass and the number of the 101st
    // brings the fault.
    if (numbers.size() == UNIQUEATT_RELATIONSHIPS_MAX)
      return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, "a relationship list has at most 100 entries");
    char* application = nullptr;
    char* type = nullptr;
    // The order is fixed: if TYPE comes first, a following APPL is neither a comma nor the closing
    // parenthesis, and the line fails.
    if (!read_entry_text("APPL", application) || !read_entry_text("TYPE", type)) return 0;
    numbers.push_back(number);
    applications.push_back(application);
    types.push_back(type);
  } while (LEX_match_word(","));
  if (!LEX_match_word(")")) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "\")\" closing the relationship list");
  // The list is built only once the closing parenthesis has been read. Its three arrays run in
  // parallel: index i gives the number, application and type of one entry, with null for a text
  // that was left out.
  uniqueatt_relationships* list = RDBSTORE_tables().make<uniqueatt_relationships>();
  list->count = static_cast<int32_t>(numbers.size());
  list->numbers = copy_array(numbers);
  list->applications = copy_array(applications);
  list->types = copy_array(types);
  record.relationships = list;
  return 1;
}

int read_fields(uniqueatt_record& record) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  char text[LEX_TEXT_SIZE];
  if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "the application name (a string)");
  record.application = arena.copy_text(text);
  std::vector<int16_t> attributes;
  int32_t attribute = 0;
  for (;;) {
    if (!LEX_read_integer(&attribute)) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "a unique attribute number (an integer)");
    // Attribute numbers are stored in 16 bits, so a larger one is refused before the cast could
    // change it.
    if (attribute > 32767) return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, "an attribute number is above 32767");
    if (attributes.size() == UNIQUEATT_ATTRIBUTES_MAX)
      return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, "a line has at most 100 unique attributes");
    attributes.push_back(static_cast<int16_t>(attribute));
    if (!LEX_match_word(",")) break;
  }
  record.attributes = copy_array(attributes);
  record.attribute_count = static_cast<int16_t>(attributes.size());
  if (!read_relationship_list(record)) return 0;
  int32_t partner = 0;
  if (!read_entity_number("the partner entity (an integer, 0 for none)", partner)) return 0;
  record.partner_entity = static_cast<int16_t>(partner);
  // A partner application is looked for only after a partner other than 0. After "14 'x'" the text
  // is the partner's application, while after "0 'x'" it falls through to the note at the end of
  // the line.
  if (partner != 0 && LEX_read_string(text)) record.partner_application = arena.copy_text(text);
  int32_t format_attribute = 0;
  // The special format is optional, but once its attribute number is there, the "=" and a value
  // must follow.
  if (LEX_read_integer(&format_attribute)) {
    rdbatt_entry* entry = RDBATT_get_data_by_no(format_attribute);
    if (!entry) {
      std::string message = "the special-format attribute " + std::to_string(format_attribute) +
                            " is not a general attribute";
      return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, message.c_str());
    }
    if (!LEX_match_word("=")) return RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "\"=\" after the special-format attribute");
    // The count before the call shows whether ATTVAL_read_value has already reported a fault. The
    // general message is added only if it has not, so one mistake is not reported twice.
    int faults = RDBCHK_fault_count();
    if (!ATTVAL_read_value(0, format_attribute, entry, &record.format_value))
      return faults != RDBCHK_fault_count() ? 0
                                            : RDBCHK_expected(RDBCHK_UNIQUE_ATTS, "a value of the special-format attribute");
    record.format_attribute = static_cast<int16_t>(format_attribute);
  }
  if (LEX_read_string(text)) record.note = arena.copy_text(text);
  return 1;
}

}  // namespace

// With `create` false this is a pure lookup, and null means either no rules or a number outside
// the table; callers that read need the null test. With `create` true and a number in range, the
// slot is filled on first use.
entity_rules* ENTRULE_get(int entity, bool create) {
  if (entity < 0 || entity >= ENTRULE_SLOTS) return nullptr;
  entity_rules*& rules = rule_table()[entity];
  if (!rules && create) rules = RDBSTORE_tables().make<entity_rules>();
  return rules;
}

void ENTRULE_reset() {
  // Only the pointers are dropped; the rules themselves belong to the table arena.
  for (entity_rules*& rules : rule_table()) rules = nullptr;
}

int UNIQUEATT_read_data() {
  RDBCHK_source source;
  if (!source.open_item("UNIQUE_ATTS", RDBCHK_ITEM_FILE)) return 0;
  // These two locals carry state from one line to the next; the lambda holds them by reference.
  uniqueatt_record* previous = nullptr;
  // Per partner entity: the end of its duplicate-partner list, found once.
  std::vector<uniqueatt_partner**> partner_ends(ENTRULE_SLOTS, nullptr);
  return RDBCHK_record_loop([&]() -> int {
    int32_t entity = 0;
    if (!read_entity_number("the entity number (an integer)", entity)) return RDBCHK_RECORD_FAILED;
    if (!previous && entity == 0)
      return RDBCHK_fault(RDBCHK_UNIQUE_ATTS, "the first line cannot continue a list of entity 0");
    uniqueatt_record* record = RDBSTORE_tables().make<uniqueatt_record>();
    record->entity = static_cast<int16_t>(entity);
    // The record is linked only after all its fields were read, so a line that fails can be
    // reached from no list.
    if (!read_fields(*record)) return RDBCHK_RECORD_FAILED;
    // Consecutive lines of one entity form one list; a new run replaces the entity's list.
    if (previous && previous->entity == entity)
      previous->next = record;
    else
      ENTRULE_get(entity, true)->unique_attributes = record;
    previous = record;
    if (record->partner_entity != 0) {
      uniqueatt_partner* node = RDBSTORE_tables().make<uniqueatt_partner>();
      node->record = record;
      // The reference makes the updates below write back to the table. For the first line with
      // partner 14 the end is found by walking that entity's list; afterwards it points at the
      // last node's `next`, and later lines append without a walk. Unlike the entity's own list,
      // this one is extended and not replaced.
      uniqueatt_partner**& end = partner_ends[static_cast<size_t>(record->partner_entity)];
      if (!end) {
        end = &ENTRULE_get(record->partner_entity, true)->duplicate_partners;
        while (*end) end = &(*end)->next;
      }
      *end = node;
      end = &node->next;
    }
    return RDBCHK_RECORD_READ;
  });
}

// Start with a null cursor and pass it back unchanged for each further match. At the end it is
// null again, so one more call after a 0 starts from the beginning.
int UNIQUEATT_next_of_entity(uniqueatt_record** cursor, int entity, const char* application) {
  entity_rules* rules = ENTRULE_get(entity, false);
  // The entity matters only for the first step; after that the cursor's own list is followed.
  uniqueatt_record* record = *cursor ? (*cursor)->next : rules ? rules->unique_attributes : nullptr;
  for (; record; record = record->next) {
    if (application && std::strcmp(record->application, application) == 0) {
      *cursor = record;
      return 1;
    }
  }
  *cursor = nullptr;
  return 0;
}

int UNIQUEATT_next_partner(uniqueatt_partner** cursor, int entity, const char* application) {
  entity_rules* rules = ENTRULE_get(entity, false);
  uniqueatt_partner* node = *cursor ? (*cursor)->next : rules ? rules->duplicate_partners : nullptr;
  for (; node; node = node->next) {
    const char* partner = node->record->partner_application;
    // A line may name a partner entity without an application, so the stored text can be null;
    // such a record never matches, and neither does a null `application`.
    if (partner && application && std::strcmp(partner, application) == 0) {
      *cursor = node;
      return 1;
    }
  }
  *cursor = nullptr;
  return 0;
}

// The selector fixes the type behind `value`: int16_t for entity numbers and the count, a pointer
// for texts and the attribute array. Pointers are handed out as stored, so the caller must not
// free them. An unknown selector returns 0 and leaves `value` alone.
int UNIQUEATT_get_field(const uniqueatt_record* record, int selector, void* value) {
  if (!record || !value) return 0;
  switch (selector) {
    case UNIQUEATT_ENTITY:
      *static_cast<int16_t*>(value) = record->entity;
      return 1;
    case UNIQUEATT_APPLICATION:
      *static_cast<char**>(value) = record->application;
      return 1;
    case UNIQUEATT_ATTRIBUTES:
      *static_cast<int16_t**>(value) = record->attributes;
      return 1;
    case UNIQUEATT_ATTRIBUTE_COUNT:
      *static_cast<int16_t*>(value) = record->attribute_count;
      return 1;
    case UNIQUEATT_PARTNER_ENTITY:
      *static_cast<int16_t*>(value) = record->partner_entity;
      return 1;
    case UNIQUEATT_PARTNER_APPLICATION:
      *static_cast<char**>(value) = record->partner_application;
      return 1;
    default:
      return 0;
  }
}
