// Relationship lookups along an entity's chain and the per-entity
// relationship views that the copy and dump-loading code walk.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/refdata/attlist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t MESSAGE_BUILDING_VIEW = 173641062;

// The NR_ kinds are left out on purpose of the callers' tests: an NR_GROUP with the viewed entity
// only at end B is neither an owner nor in groups[5], and ends in groups[9].
bool is_group(int kind) { return kind == REL_GROUP || kind == REL_GROUP_NC; }

bool kind_in(int kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// An entity that is not end A is taken to be end B without a check, so callers pass an end of the
// record. For a relationship of an entity with itself end A counts as its own end, here and in the
// two functions below.
int own_correlation(const relationship_record* r, int entity) {
  return r->end_a == entity ? r->correlation_a : r->correlation_b;
}

int far_correlation(const relationship_record* r, int entity) {
  return r->end_a == entity ? r->correlation_b : r->correlation_a;
}

// The record must lie on the entity's chain. With the entity at both ends the walk follows
// next_of_a alone, so the record is met once.
const relationship_record* next_on_chain(const relationship_record* r, int entity) {
  return r->end_a == entity ? r->next_of_a : r->next_of_b;
}

// Moves the members that pass `test` to the front of [begin, end), keeping
// their order; returns the group.
template <typename Test>
RELATIONS_group take_group(relationship_record**& begin, relationship_record** end, Test test) {
  // `begin` moves past the members taken, so the next call sees just the rest and each member
  // lands in the first group whose test it passes. With five members left of which two pass, the
  // group has count 2 and three stay for the calls that follow.
  relationship_record** split = std::stable_partition(begin, end, test);
  RELATIONS_group group = {static_cast<int>(split - begin), begin};
  begin = split;
  return group;
}

int qualifier_attribute(const relationship_record* r) {
  if (!r->qualifier) return 0;
  return RDBATT_number(RDBATT_get_data_by_name(r->qualifier->name));
}

// Only names are compared, up to QDL_NAME_MAX characters, never the values: qualifiers 101 'A' and
// 101 'B' are the same here. Two records without a qualifier match each other, and one with a
// qualifier does not match one without.
bool same_qualifier(const relationship_record* a, const relationship_record* b) {
  if (!a->qualifier || !b->qualifier) return !a->qualifier && !b->qualifier;
  return std::strncmp(a->qualifier->name, b->qualifier->name, QDL_NAME_MAX) == 0;
}

// Group 3 split by the name of the qualifier's attribute.  Members without a
// qualifier form a sub-group of their own, with attribute number 0.
RELATIONS_subgroup* split_by_qualifier(RELATIONS_group group) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  RELATIONS_subgroup* head = nullptr;
  RELATIONS_subgroup** tail = &head;
  relationship_record** begin = group.first;
  relationship_record** end = group.first + group.count;
  // The leader matches itself, so each round takes at least one member and the loop ends. An empty
  // group gives a null list.
  while (begin != end) {
    // This is the record's address, not the array slot, so it stays valid while the partition
    // moves the slots.
    const relationship_record* leader = *begin;
    RELATIONS_subgroup* sub = arena.make<RELATIONS_subgroup>();
    sub->attribute = qualifier_attribute(leader);
    // The members are reordered inside the view's own array, which lets a sub-group be a plain
    // slice of it. From 3, 4, 5, 12, where 5 has no qualifier, come the slices 3, 4, 12 and 5.
    RELATIONS_group members = take_group(begin, end, [&](const relationship_record* r) {
      return same_qualifier(r, leader);
    });
    sub->count = members.count;
    sub->first = members.first;
    *tail = sub;
    tail = &sub->next;
  }
  return head;
}

RELATIONS_view* build_view(int entity, const char* class_word) {
  entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  // The test comes before any allocation, so a refused view leaves nothing in the arena.
  if (!slot || !ENTDAT_has_class(slot, class_word)) return nullptr;
  RDBSTORE_arena& arena = RDBSTORE_tables();
  RELATIONS_view* view = arena.make<RELATIONS_view>();
  view->entity = entity;
  RDBCHK_copy_name(view->class_word, class_word, sizeof view->class_word - 1);
  view->letter = 'T';
  view->slot = slot;
  // Nothing is created by this lookup; an entity without rules gets a null copy_only.
  entity_rules* rules = ENTRULE_get(entity, false);
  view->copy_only = rules ? rules->copy_only : nullptr;

  std::vector<relationship_record*> members = RELATIONS_list_of_entity(entity);
  view->count = static_cast<int>(members.size());
  // The view has its own array of pointers to the shared records. The partitions below reorder
  // this array and leave the entity's chain untouched.
  view->members = arena.make<relationship_record*>(members.size());
  std::copy(members.begin(), members.end(), view->members);
  relationship_record** begin = view->members;
  relationship_record** end = view->members + view->count;
  const int e = entity;

  // Group 1 takes nothing here.
  view->groups[0] = {0, begin};
  // This must be the first partition. The later group tests look at kind and end only, so a group
  // whose other entity lacks the class word would otherwise end in groups[3], groups[4] or
  // groups[5].
  view->groups[1] = take_group(begin, end, [&](const relationship_record* r) {
    return is_group(r->kind) && !ENTDAT_has_class(ENTDAT_get_entity_by_no(RELATIONS_other_end(r, e)), class_word);
  });
  // A SUB of the entity with itself is taken here, since this test comes before the end-A test of
  // groups[6].
  view->groups[2] = take_group(begin, end, [&](const relationship_record* r) { return r->kind == REL_SUB && r->end_b == e; });
  view->groups[3] = take_group(begin, end, [&](const relationship_record* r) {
    return (r->kind == REL_GROUP || r->kind == REL_NR_GROUP) && r->end_a == e;
  });
  view->groups[4] = take_group(begin, end, [&](const relationship_record* r) {
    return (r->kind == REL_GROUP_NC || r->kind == REL_NR_GROUP_NC) && r->end_a == e;
  });
  view->groups[5] = take_group(begin, end, [&](const relationship_record* r) { return is_group(r->kind) && r->end_b == e; });
  view->groups[6] = take_group(begin, end, [&](const relationship_record* r) { return r->kind == REL_SUB && r->end_a == e; });
  // The far end is tested before the own end, so a MATING with attribute 0 in both correlations
  // belongs here and not to groups[8]. A CONN or ASSOC is not accepted here even if its far
  // correlation has attribute 0.
  view->groups[7] = take_group(begin, end, [&](const relationship_record* r) {
    return kind_in(r->kind, {REL_MATING, REL_SEGMENT, REL_ASSOC_NC, REL_CONN_NC, REL_ASSOC_NC_ND}) &&
           CORRELATT_has_attribute_zero(far_correlation(r, e));
  });
  view->groups[8] = take_group(begin, end, [&](const relationship_record* r) {
    return kind_in(r->kind, {REL_CONN, REL_ASSOC, REL_MATING, REL_SEGMENT, REL_ASSOC_NC, REL_CONN_NC, REL_ASSOC_ND,
                             REL_ASSOC_NC_ND, REL_ASSOC2}) &&
           CORRELATT_has_attribute_zero(own_correlation(r, e));
  });
  // Whatever passed no test remains, so the counts of the groups add up to view->count.
  view->groups[9] = {static_cast<int>(end - begin), begin};
  view->sub_groups = split_by_qualifier(view->groups[2]);

  // The owners are collected across all groups into a separate array, since they are not
  // contiguous in `members`: those with a classless partner sit in groups[1], the others further
  // back.
  std::vector<relationship_record*> owners;
  for (int i = 0; i < view->count; ++i)
    if (is_group(view->members[i]->kind) && view->members[i]->end_b == e) owners.push_back(view->members[i]);
  view->owner_count = static_cast<int>(owners.size());
  view->owners = arena.make<relationship_record*>(owners.size());
  std::copy(owners.begin(), owners.end(), view->owners);
  return view;
}

}  // namespace

// 0 means "no other end" and is returned for a null record too. A relationship of an entity with
// itself returns that same entity.
int RELATIONS_other_end(const relationship_record* record, int entity) {
  if (!record) return 0;
  if (record->end_a == entity) return record->end_b;
  if (record->end_b == entity) return record->end_a;
  return 0;
}

correlation_entry* RELATIONS_correlation_of_end(const relationship_record* record, int entity) {
  if (!record) return nullptr;
  if (record->end_a == entity) return CORRELATT_get_by_no(record->correlation_a);
  if (record->end_b == entity) return CORRELATT_get_by_no(record->correlation_b);
  return nullptr;
}

std::vector<relationship_record*> RELATIONS_list_of_entity(int entity) {
  std::vector<relationship_record*> list;
  entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  if (!slot) return list;
  // The links are const but the result is not, hence the cast; the list holds the table's own
  // records, so a change made through it changes the table.
  for (const relationship_record* r = slot->first_relationship; r; r = next_on_chain(r, entity))
    list.push_back(const_cast<relationship_record*>(r));
  return list;
}

// `next` is written only when a rule decides, so the caller has to preset it to recognise that no
// entity was found.
void RELATIONS_next_entity(const relationship_record* record, int entity, const int* path, int path_length,
                           int* next) {
  if (!record) return;
  const int a = record->end_a;
  const int b = record->end_b;
  auto is_end = [&](int candidate) { return candidate == a || candidate == b; };
  // Anything that is not end A yields end A, so this may be asked only about a candidate that
  // passed is_end.
  auto other = [&](int candidate) { return candidate == a ? b : a; };
  switch (record->kind) {
    case REL_SUB:
      if (entity == a) {
        *next = b;
      } else if (entity == b) {
        *next = a;
      } else {
        // A SUB uses the path only when the entity is neither end, and takes the first match from
        // the start. The kinds handled after the switch prefer the path to the entity and search
        // it from the back.
        for (int i = 0; i < path_length; ++i) {
          if (is_end(path[i])) {
            *next = other(path[i]);
            break;
          }
        }
      }
      return;
    // Groups lead to end B whatever the entity or the path, even if the entity is end B already.
    case REL_GROUP:
    case REL_GROUP_NC:
    case REL_NR_GROUP:
    case REL_NR_GROUP_NC:
      *next = b;
      return;
    default:
      break;
  }
  // Attribute 0 in one end's correlation leads to the opposite end. End A is tested first, so with
  // attribute 0 in both the result is end B.
  if (CORRELATT_has_attribute_zero(record->correlation_a)) {
    *next = b;
    return;
  }
  if (CORRELATT_has_attribute_zero(record->correlation_b)) {
    *next = a;
    return;
  }
  for (int i = path_length - 1; i >= 0; --i) {
    if (is_end(path[i])) {
      *next = other(path[i]);
      return;
    }
  }
  if (entity == a)
    *next = b;
  else if (entity == b)
    *next = a;
}

std::vector<int> RELATIONS_correlated_attributes(const relationship_record* first, int entity) {
  std::vector<int> attributes;
  for (const relationship_record* r = first; r; r = next_on_chain(r, entity)) {
    // Only relationships with attribute 0 on the far side count, and each adds the first attribute
    // of the near side's correlation. An attribute reached over two relationships appears twice.
    if (!CORRELATT_has_attribute_zero(far_correlation(r, entity))) continue;
    const correlation_entry* own = CORRELATT_get_by_no(own_correlation(r, entity));
    if (own && own->list && own->list->count > 0) attributes.push_back(own->list->items[0]->attribute);
  }
  return attributes;
}

RELATIONS_view* RELATIONS_get_view(int entity, const char* class_word) {
  entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  if (!slot || !class_word) return nullptr;
  // Views are kept on the entity slot, one per class word, so a repeated request returns the same
  // address.
  for (RELATIONS_view* view = slot->views; view; view = view->next)
    if (std::strcmp(view->class_word, class_word) == 0) return view;
  char text[512] = "";
  HVMSG_get_text(text, sizeof text, MESSAGE_BUILDING_VIEW, "%d%s", entity, class_word);
  NOTICE_show_on_commands(text);
  RELATIONS_view* view = build_view(entity, class_word);
  // The notice is blanked before the result is tested, so it also disappears when no view could be
  // built. Such a failure is not remembered, and the next request tries again.
  NOTICE_show_on_commands(" ");
  if (!view) return nullptr;
  view->next = slot->views;
  slot->views = view;
  return view;
}
