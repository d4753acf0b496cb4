// The row template of an attribute list as the load built it while every
// descriptor was made during the load: kept for row_templates_test only, and
// not changed to follow the load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hvqdl6/hvqdl6.h"

struct reference_row_template {
  int built = 0;          // what the build returned
  std::string fault;      // the fault it recorded, or empty
  bool slot_set = false;  // false: the slot's template was left as it was
  short allocated = 0;
  short used = 0;
  std::vector<QDLsqlvar> entries;
  int32_t row_length = 0;
  char* row_buffer = nullptr;
  bool has_default_row = false;
  std::vector<char> default_row;  // row_length bytes
};

// Builds the template of `entity` from its list into `result`, leaving the
// slot alone.  Writes the entity row buffer as the load does.
void reference_build_row_template(int entity, int count, const int16_t* numbers,
                                  reference_row_template* result);
