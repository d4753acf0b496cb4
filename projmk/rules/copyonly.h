// Copy-only rules: the item COPY_ONLY (relshps/copy_only), one rule per line:
//   ENTITY 'first' 'second' [ATTRIBUTE = VALUE] 'third'
// kept as one list per entity in the entity rule table.  Also the attribute
// value reader that this reader and the unique-attribute reader share.
#pragma once

#include <cstdint>

struct rdbatt_entry;

struct copy_only_rule {
  char* first_text;
  char* second_text;
  int32_t attribute;  // 0 when the rule has no condition
  char* third_text;
  char* value_text;   // the condition's value as text; null without condition
  copy_only_rule* next;
};

// Reads the item.  1 on success, also when the file is missing or unreadable;
// 0 for a faulty line.
int COPYONLY_read_data();
// Reads one rule from the current line of the active source.
int COPYONLY_read_rule();
// The entity's rules: the first rule read, then the others in reverse file order.
copy_only_rule* COPYONLY_rules_of_entity(int entity);

// Reads a value of `attribute` (its registry entry `entry`) from the active
// source: a string converted under the attribute's display format, or an
// integer or real stored in the attribute's type.  1 and a new buffer of the
// attribute's length (living with the reference-data tables), or 0.  Signed
// numbers are on while the value is read; the reader's settings are back at
// their defaults afterwards.
int ATTVAL_read_value(int severity, int attribute, const rdbatt_entry* entry, void** value);
