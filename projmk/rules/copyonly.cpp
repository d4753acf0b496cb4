// Copy-only rules: the reader of relshps/copy_only, and the attribute value
// reader shared with the unique-attribute reader.
#include "projmk/rules/copyonly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/refdata/uniqueatt.h"

namespace {

// The rule's condition value as text: a character value's characters, or
// the number of a numeric value written in decimal.
char* value_as_text(const QDLsqlvar& column, const void* value) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  char text[64] = "";
  int16_t small = 0;
  int32_t integer = 0;
  float single = 0;
  double real = 0;
  switch (column.type) {
    case QDL_TYPE_CHAR: {
      const char* characters = static_cast<const char*>(value);
      size_t length = static_cast<size_t>(column.length);
      const void* zero = std::memchr(characters, '\0', length);
      return arena.copy_text(characters, zero ? static_cast<const char*>(zero) - characters : length);
    }
    case QDL_TYPE_SMALLINT:
      std::memcpy(&small, value, sizeof small);
      std::snprintf(text, sizeof text, "%d", small);
      break;
    case QDL_TYPE_INTEGER:
      std::memcpy(&integer, value, sizeof integer);
      std::snprintf(text, sizeof text, "%d", integer);
      break;
    case QDL_TYPE_REAL:
      std::memcpy(&single, value, sizeof single);
      std::snprintf(text, sizeof text, "%.9g", single);
      break;
    case QDL_TYPE_DOUBLE:
      std::memcpy(&real, value, sizeof real);
      std::snprintf(text, sizeof text, "%.17g", real);
      break;
    default:
      break;
  }
  return arena.copy_text(text);
}

int read_text(const char* what, char*& target) {
  char text[LEX_TEXT_SIZE];
  if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_COPY_ONLY, what);
  target = RDBSTORE_tables().copy_text(text);
  return 1;
}

}  // namespace

// The severity is the callers' own; in load mode nothing is shown.
int ATTVAL_read_value([[maybe_unused]] int severity, int attribute, const rdbatt_entry* entry,
                      void** value) {
  *value = nullptr;
  if (!entry || !entry->column) return 0;
  const QDLsqlvar& column = *entry->column;
  size_t length = static_cast<size_t>(column.length);
  char* buffer = static_cast<char*>(RDBSTORE_tables().allocate(length));
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  int read = 0;
  if (LEX_read_string(text)) {
    read = RDBATT_convert_text(entry, text, buffer);
    if (!read) {
      std::string message = std::string("the value '") + text + "' does not convert to a value of attribute " +
                            std::to_string(attribute);
      RDBCHK_fault(RDBCHK_VALUE, message.c_str());
    }
  } else {
    bool is_integer = LEX_read_integer(&integer) != 0;
    // The field reader holds an integer beyond 32 bits at a bound; its text
    // decides, so such a number is refused rather than stored as the bound.
    bool fits = !is_integer || RDBCHK_check_int32(RDBCHK_VALUE, "the number");
    if (is_integer) real = integer;
    if (fits && (is_integer || LEX_read_real(&real))) {
      if (column.type == QDL_TYPE_CHAR) {
        // A number for a character attribute is kept as the number's text.
        if (is_integer)
          std::snprintf(text, sizeof text, "%d", integer);
        else
          std::snprintf(text, sizeof text, "%.17g", real);
        std::memset(buffer, ' ', length);
        std::memcpy(buffer, text, std::min(length, std::strlen(text)));
        read = 1;
      } else if (!(read = RDBATT_store_number(&column, real, buffer))) {
        std::string message = std::string("the number ") + LEX_token_text() +
                              " is outside the range of attribute " + std::to_string(attribute);
        RDBCHK_fault(RDBCHK_VALUE, message.c_str());
      }
    }
  }
  LEX_reset_settings();
  if (read) *value = buffer;
  return read;
}

int COPYONLY_read_rule() {
  int32_t entity = 0;
  if (!LEX_read_integer(&entity)) return RDBCHK_expected(RDBCHK_COPY_ONLY, "the entity number (an integer)");
  entity_rules* rules = ENTRULE_get(entity, true);
  if (!rules) {
    std::string message = "the entity number " + std::to_string(entity) + " is outside 0 to 999";
    return RDBCHK_fault(RDBCHK_COPY_ONLY, message.c_str());
  }
  // The rule joins the entity's list at once: the first rule is the head,
  // every later one goes directly behind it.
  copy_only_rule* rule = RDBSTORE_tables().make<copy_only_rule>();
  if (!rules->copy_only) {
    rules->copy_only = rule;
  } else {
    rule->next = rules->copy_only->next;
    rules->copy_only->next = rule;
  }
  if (!read_text("the first text (a string)", rule->first_text) ||
      !read_text("the second text (a string)", rule->second_text))
    return 0;
  int32_t attribute = 0;
  if (LEX_read_integer(&attribute)) {
    if (!LEX_match_word("=")) return RDBCHK_expected(RDBCHK_COPY_ONLY, "\"=\" after the condition's attribute");
    rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
    if (!entry) {
      std::string message = "the condition's attribute " + std::to_string(attribute) + " is not a general attribute";
      return RDBCHK_fault(RDBCHK_COPY_ONLY, message.c_str());
    }
    void* value = nullptr;
    int faults = RDBCHK_fault_count();
    if (!ATTVAL_read_value(0, attribute, entry, &value))
      return faults != RDBCHK_fault_count() ? 0 : RDBCHK_expected(RDBCHK_COPY_ONLY, "a value of the condition's attribute");
    rule->attribute = attribute;
    rule->value_text = value_as_text(*entry->column, value);
  }
  return read_text("the third text (a string)", rule->third_text);
}

int COPYONLY_read_data() {
  RDBCHK_source source;
  // A missing or unreadable file gives the entities no rules.
  if (!source.open_item("COPY_ONLY", RDBCHK_COPY_ONLY, false)) return 1;
  while (!LEX_at_end_of_file()) {
    if (!LEX_match_word(";") && !COPYONLY_read_rule()) return 0;
    LEX_next_line();
  }
  return 1;
}

copy_only_rule* COPYONLY_rules_of_entity(int entity) {
  entity_rules* rules = ENTRULE_get(entity, false);
  return rules ? rules->copy_only : nullptr;
}
