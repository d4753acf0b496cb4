// Correlated attributes: the item CORREL_ATTS (relshps/correl_atts) names, per
// correlation number, the attribute list of one end of a relationship.
//   NUMBER COUNT ITEM ... (COUNT items; a trailing backslash continues the line)
#pragma once

#include <cstdint>

struct ATTLIST_list;

constexpr int CORRELATT_NUMBERS = 5000;

struct correlation_entry {
  int32_t number;
  ATTLIST_list* list;
};

// Reads the item.  1 on success.
int CORRELATT_read_data();
// The entry of a number, null when above the highest number read or undefined.
correlation_entry* CORRELATT_get_by_no(int number);
enum { CORRELATT_NUMBER = 2381, CORRELATT_LIST = 2382 };
// int32_t number or ATTLIST_list* list; 0 for a null entry or another selector.
int CORRELATT_get_field(const correlation_entry* entry, int selector, void* value);
// 1 when the number's list holds an item for attribute 0; 0 when undefined.
int CORRELATT_has_attribute_zero(int number);
int CORRELATT_highest_number();
void CORRELATT_reset();
