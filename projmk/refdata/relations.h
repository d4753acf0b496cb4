// Relationships between entities.
//
// The item RELATIONSHIPS (relshps/relationships) holds one relationship per
// line: a number below 2000, a kind word, the two ends (entity and correlation
// number of each), the end-B attribute, an optional qualifier (one attribute
// and its value) and an optional Y flag.  The reader keeps the records in one
// array in file order, an index by number (a repeated number indexes the later
// record), and threads every record onto the chains of both its entities.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hvqdl6/hvqdl6.h"

struct entity_slot;
struct correlation_entry;
struct copy_only_rule;

constexpr int RELATIONS_NUMBERS = 2000;
// Longest kind word.
constexpr int RELATIONS_KIND_WORD_MAX = 15;

// Kind bit values.
enum {
  REL_SUB = 0,
  REL_GROUP = 1,
  REL_GROUP_NC = 2,
  REL_CONN = 4,
  REL_ASSOC = 8,
  REL_MATING = 32,
  REL_SEGMENT = 64,
  REL_NR_GROUP = 128,
  REL_NR_GROUP_NC = 256,
  REL_ASSOC_NC = 512,
  REL_CONN_NC = 1024,
  REL_DB_LABEL = 2048,
  REL_TIMESTAMP = 4096,
  REL_ASSOC_ND = 8192,
  REL_ASSOC_NC_ND = 16384,
  REL_ASSOC2 = 32768,
};

struct relationship_record {
  int32_t number;
  int32_t kind;
  int16_t end_a;
  int16_t end_b;
  int32_t correlation_a;
  int32_t correlation_b;
  int16_t end_b_attribute;  // -1 when named by an attribute whose number is 0
  QDLsqlvar* qualifier;     // attribute and value, or null
  int32_t y_flag;
  void* group_data;         // always null here
  relationship_record* next_of_a;
  relationship_record* next_of_b;
};

// Reads the item, then RELATIONS_set_rdbent_timestamp_rels.  1 on success.
int RELATIONS_read_data();
// Hooks every TIMESTAMP relationship onto its end-A entity; an end-A entity
// that does not exist ends the program.
void RELATIONS_set_rdbent_timestamp_rels();

// The bit value of a kind word (each tested on its first characters, in table
// order); 0 and -1 for any other word.
int RELATIONS_get_kind(const char* word, int* kind);
// The record of a number 1..1999, or null.
relationship_record* RELATIONS_get_by_no(int number);

enum {
  RELATIONS_NUMBER = 2351,          // int32_t
  RELATIONS_KIND = 2352,            // int32_t
  RELATIONS_END_A = 2353,           // int16_t
  RELATIONS_END_B = 2354,           // int16_t
  RELATIONS_CORRELATION_A = 2355,   // int32_t
  RELATIONS_CORRELATION_B = 2356,   // int32_t
  RELATIONS_END_B_ATTRIBUTE = 2357, // int16_t
  RELATIONS_QUALIFIER = 2358,       // QDLsqlvar*
};
int RELATIONS_get_field(const relationship_record* record, int selector, void* value);

// End B when `entity` is end A, end A when it is end B, else 0.
int RELATIONS_other_end(const relationship_record* record, int entity);
// The correlation entry of the entity's end; null when the entity is neither
// end or the correlation number is undefined.
correlation_entry* RELATIONS_correlation_of_end(const relationship_record* record, int entity);
// The relationships on the entity's chain, in chain order.
std::vector<relationship_record*> RELATIONS_list_of_entity(int entity);
// The entity to go to from `entity` along `record`, given the path of entity
// numbers walked so far, into *next; *next is left as it was when no rule
// gives an answer.
void RELATIONS_next_entity(const relationship_record* record, int entity, const int* path, int path_length,
                           int* next);
// For each relationship on the chain that starts at `first` whose far-end
// correlation holds attribute 0: the first attribute number of the
// correlation at the entity's own end.
std::vector<int> RELATIONS_correlated_attributes(const relationship_record* first, int entity);

// A group of a relationship view: count members from `first`.
struct RELATIONS_group {
  int count;
  relationship_record** first;
};
// A sub-group of the SUB relationships of which the entity is end B, by
// qualifier attribute.
struct RELATIONS_subgroup {
  int attribute;  // number of the qualifier's attribute; 0 for members without a qualifier
  int count;
  relationship_record** first;
  RELATIONS_subgroup* next;
};

constexpr int RELATIONS_VIEW_GROUPS = 10;  // groups 1..9 and the rest (index 9)

struct RELATIONS_view {
  int entity;
  char class_word[19];
  char letter;  // 'T'
  entity_slot* slot;
  void* table;                // the entity's in-memory table object, filled by the row queries
  copy_only_rule* copy_only;  // the entity's copy-only rules
  int count;
  relationship_record** members;  // all relationships of the entity, partitioned
  RELATIONS_group groups[RELATIONS_VIEW_GROUPS];
  RELATIONS_subgroup* sub_groups;  // group 3 split by qualifier
  int owner_count;                 // GROUP and GROUP_NC relationships with the entity as end B
  relationship_record** owners;
  RELATIONS_view* next;            // the entity's next view
};

// The entity's view for a class word, built on first use and kept; null when
// the entity does not exist or lacks the class word.
RELATIONS_view* RELATIONS_get_view(int entity, const char* class_word);

// Records in file order, their number and the highest number read.
relationship_record* RELATIONS_records();
int RELATIONS_count();
int RELATIONS_highest_number();
void RELATIONS_reset();
