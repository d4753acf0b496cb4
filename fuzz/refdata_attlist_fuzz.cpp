// Attribute-list items straight from the input: the first byte gives the
// number of items to read (up to 255, so the bound of 200 is crossed), the
// rest is the text.  The items read are copied, merged and queried; every
// piece must stay inside its buffer and the reader must end.
#include <cstdint>
#include <string>

#include "fuzz/refdata_fuzz_shell.h"
#include "projmk/refdata/attlist.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/util/lex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The attributes of the fixture tree, read afresh so that every input
  // starts from the same tables (and the pieces of the last one are freed).
  RDBLOAD_reset();
  RDBFILE_set_database_root(std::string(REFDATA_VALID_TREE) + "/");
  RDBFILE_build_catalogue();
  RDBATT_register_genatt_routines(GENATT_routines());
  try {
    if (!RDBATT_read_data()) __builtin_trap();
  } catch (const refdata_fuzz_end&) {
    __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  LEX_push_source(text.data(), text.size());
  ATTLIST_list* list = nullptr;
  try {
    ATTLIST_read_list(data[0], &list);
  } catch (const refdata_fuzz_end&) {
    // An attribute name that is not registered ends projmk.
  }
  LEX_pop_source();
  if (!list) return 0;
  ATTLIST_list* merged = ATTLIST_merge(list, ATTLIST_copy(list));
  if (!merged || merged->count != 2 * list->count) __builtin_trap();
  for (int i = 0; i < list->count; ++i) {
    int16_t attribute = -1;
    ATTLIST_get_item_field(merged, ATTLIST_ATTRIBUTE, i + list->count, &attribute);
    if (attribute != list->items[i]->attribute) __builtin_trap();
  }
  ATTLIST_has_path(merged);
  return 0;
}
