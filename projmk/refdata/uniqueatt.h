// Unique attributes and the entity rule table.
//
// The item UNIQUE_ATTS (relshps/unique_atts) says, per entity and application,
// which attributes must be unique in the entity's table, within which
// relationships, and which other entity may hold duplicates:
//   ENTITY 'APPL' ATT[, ATT...] (RELS) PARTNER ['PARTNER_APPL'] [N = VALUE] ['NOTE']
// Consecutive lines of one entity form one list.
//
// The entity rule table holds, per entity, the heads of its rule lists: the
// unique-attribute list and the duplicate-partner list kept here, and the
// copy-only rules (projmk/rules).
#pragma once

#include <cstdint>

struct copy_only_rule;

constexpr int UNIQUEATT_ATTRIBUTES_MAX = 100;     // attributes of one line
constexpr int UNIQUEATT_RELATIONSHIPS_MAX = 100;  // entries of one relationship list

struct uniqueatt_relationships {
  int32_t count;
  int32_t* numbers;
  char** applications;  // per entry: its APPL text, or null
  char** types;         // per entry: its TYPE text, or null
};

struct uniqueatt_record {
  int16_t entity;
  char* application;
  int16_t* attributes;
  int16_t attribute_count;
  uniqueatt_relationships* relationships;  // null for "(0)"
  int16_t partner_entity;                  // 0 for none
  char* partner_application;               // or null
  int16_t format_attribute;                // 0 when absent
  void* format_value;                      // that attribute's value, or null
  char* note;
  uniqueatt_record* next;
};

struct uniqueatt_partner {
  uniqueatt_record* record;
  uniqueatt_partner* next;
};

struct entity_rules {
  uniqueatt_record* unique_attributes;
  uniqueatt_partner* duplicate_partners;
  copy_only_rule* copy_only;
};

constexpr int ENTRULE_SLOTS = 1000;

// The rules of an entity number 0..999, created (empty) on first use; null
// outside that range.
entity_rules* ENTRULE_get(int entity, bool create);
void ENTRULE_reset();

// Reads the item.  1 on success.
int UNIQUEATT_read_data();
// Steps *cursor (null to start) to the entity's next record whose application
// equals `application`: 1, or 0 at the end.
int UNIQUEATT_next_of_entity(uniqueatt_record** cursor, int entity, const char* application);
// Steps *cursor (null to start) through the entity's duplicate-partner list to
// the next node whose record's partner application equals `application`; at
// the end the cursor becomes null and the result is 0.
int UNIQUEATT_next_partner(uniqueatt_partner** cursor, int entity, const char* application);

enum {
  UNIQUEATT_ENTITY = 2411,               // int16_t
  UNIQUEATT_APPLICATION = 2412,          // char*
  UNIQUEATT_ATTRIBUTES = 2413,           // int16_t*
  UNIQUEATT_ATTRIBUTE_COUNT = 2414,      // int16_t
  UNIQUEATT_PARTNER_ENTITY = 2415,       // int16_t
  UNIQUEATT_PARTNER_APPLICATION = 2416,  // char*
};
int UNIQUEATT_get_field(const uniqueatt_record* record, int selector, void* value);
