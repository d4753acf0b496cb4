// Entity attribute lists (entity/entity.N) and the row templates built from them.
//
// A list file holds general-attribute numbers separated by blanks, any number
// per line; ";" starts a comment that runs to the end of its line.  A repeated
// number is ignored.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

#include "projmk/db/sqlda.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbstore.h"

char* ENTDAT_row_buffer() {
  alignas(8) static char buffer[ENTDAT_ROW_BUFFER_SIZE];
  return buffer;
}

int ENTDAT_read_attribute_list(const char* path, int* count, int16_t numbers[ENTDAT_ATTRIBUTES_MAX]) {
  *count = 0;
  RDBCHK_source source;
  if (!source.open_file(path, RDBCHK_ENTITY_LIST)) return 0;
  std::bitset<32768> held;
  while (!LEX_at_end_of_file()) {
    if (*count == ENTDAT_ATTRIBUTES_MAX)
      return RDBCHK_fault(RDBCHK_ENTITY_LIST, "an attribute list holds at most 254 numbers");
    if ((RDBCHK_may_be_keyword() && LEX_match_word(";")) || LEX_at_end_of_line()) {
      LEX_next_line();
      continue;
    }
    int32_t number = 0;
    if (!LEX_read_integer(&number))
      return RDBCHK_expected(RDBCHK_ENTITY_LIST, "an attribute number (an integer)");
    if (number > 32767) return RDBCHK_fault(RDBCHK_ENTITY_LIST, "an attribute number is above 32767");
    if (!held[static_cast<size_t>(number)]) {
      held[static_cast<size_t>(number)] = true;
      numbers[(*count)++] = static_cast<int16_t>(number);
    }
  }
  return 1;
}

namespace {

// Entry i becomes a copy of columns[i] (an empty entry for a null one); the
// entries are then laid out in the entity row buffer.
void lay_out_columns(const QDLsqlvar* const* columns, int count, QDLsqlda* descriptor) {
  descriptor->allocated = static_cast<short>(count);
  descriptor->used = static_cast<short>(count);
  for (int i = 0; i < count; ++i) descriptor->entries[i] = columns[i] ? *columns[i] : QDLsqlvar{};
  SQLDA_layout_data(descriptor, ENTDAT_row_buffer());
}

}  // namespace

QDLsqlda* ENTDAT_make_row_descriptor(const QDLsqlvar* const* columns, int count) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  QDLsqlda* descriptor = arena.make<QDLsqlda>();
  if (count <= 0) return descriptor;
  descriptor->entries = arena.make<QDLsqlvar>(static_cast<size_t>(count));
  lay_out_columns(columns, count, descriptor);
  return descriptor;
}

QDLsqlda* entity_row_descriptor::make() const {
  descriptor_ = ENTDAT_make_row_descriptor(columns_, count_);
  return descriptor_;
}

namespace {

// What a row template reads of the column of one list number.
struct template_column {
  const QDLsqlvar* column;  // null for a number that is no attribute
  const void* value;        // the column's default value
  int16_t type;
  int16_t length;
};

template_column template_column_of(int number) {
  const rdbatt_entry* entry = RDBATT_get_data_by_no(number);
  const QDLsqlvar* column = entry ? entry->column : nullptr;
  if (!column) return template_column{};
  return template_column{column, column->data, column->type, column->length};
}

// The template of a list whose numbers' columns are `list`.
int build_row_template(entity_slot* slot, int entity, int count, const template_column* list) {
  RDBSTORE_arena& arena = RDBSTORE_tables();
  // The row is laid out as the descriptor will be (an empty column has no
  // type and no length), so that the load reports a row too long for the
  // buffer and keeps the default row.
  int sum = 0;
  size_t end = 0;
  uint16_t offsets[ENTDAT_ATTRIBUTES_MAX];
  for (int i = 0; i < count; ++i) {
    // The default values lie scattered over the attribute tables: their
    // reads are started here, well before they are copied.
    if (list[i].value) __builtin_prefetch(list[i].value);
    sum += list[i].length;
    offsets[i] = static_cast<uint16_t>(SQLDA_place_value(&end, list[i].type, list[i].length));
  }
  if (sum > ENTDAT_ROW_MAX) {
    std::string message = "the attributes of entity " + std::to_string(entity) + " need " +
                          std::to_string(sum) + " bytes, more than 8192";
    return RDBCHK_fault(RDBCHK_ENTITY_LIST, message.c_str());
  }
  slot->row_length = 0;
  slot->row_buffer = nullptr;
  slot->default_row = nullptr;
  if (count == 0) {
    slot->row_descriptor = ENTDAT_make_row_descriptor(nullptr, 0);
    return 1;
  }
  const QDLsqlvar** columns = arena.make<const QDLsqlvar*>(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) columns[i] = list[i].column;
  slot->row_descriptor.defer(columns, count);
  const int row_length = static_cast<int>((end + 7) / 8 * 8);
  if (row_length > ENTDAT_ROW_BUFFER_SIZE)
    return RDBCHK_fault(RDBCHK_ENTITY_LIST, "the laid-out row is longer than the entity row buffer");
  char* buffer = ENTDAT_row_buffer();
  std::memset(buffer, 0, static_cast<size_t>(row_length));
  for (int i = 0; i < count; ++i)
    if (list[i].value) std::memcpy(buffer + offsets[i], list[i].value, static_cast<size_t>(list[i].length));
  slot->row_length = row_length;
  slot->row_buffer = buffer;
  slot->default_row = static_cast<char*>(arena.allocate(static_cast<size_t>(row_length)));
  std::memcpy(slot->default_row, buffer, static_cast<size_t>(row_length));
  return 1;
}

}  // namespace

int ENTDAT_build_row_template(int entity, int count, const int16_t* numbers) {
  entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  if (!slot || count < 0 || count > ENTDAT_ATTRIBUTES_MAX) return 0;
  template_column list[ENTDAT_ATTRIBUTES_MAX];
  for (int i = 0; i < count; ++i) list[i] = template_column_of(numbers[i]);
  return build_row_template(slot, entity, count, list);
}

int ENTDAT_read_attribute_lists(int* failed_entity) {
  // The list of entity N is the file of ENT_ATTR_DATA followed by ".N".
  std::string base;
  const bool has_path = RDBFILE_get_item_path(RDBFILE_DATABASE, "ENT_ATTR_DATA", base);
  // Every list looks its numbers up here: some 200 000 lookups of a large
  // set would each reach scattered attribute records, the table is small
  // enough to stay in the cache.  Numbers above MAX are looked up one by one.
  // Its pages go back to the system at the end (a heap block would stay with
  // the process while the tables grow).
  std::pmr::vector<template_column> by_number(&RDBSTORE_page_source());
  if (has_path) {
    by_number.resize(static_cast<size_t>(std::max(RDBATT_max_number(), -1) + 1));
    for (size_t number = 0; number < by_number.size(); ++number)
      by_number[number] = template_column_of(static_cast<int>(number));
  }
  for (int number = 0; number < ENTDAT_SLOTS; ++number) {
    entity_slot* slot = ENTDAT_get_entity_by_no(number);
    if (!slot) continue;
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    int count = 0;
    bool built = false;
    if (has_path) {
      std::string path = base + "." + std::to_string(number);
      if (ENTDAT_read_attribute_list(path.c_str(), &count, numbers)) {
        template_column list[ENTDAT_ATTRIBUTES_MAX];
        for (int i = 0; i < count; ++i) {
          const size_t n = static_cast<size_t>(numbers[i]);
          list[i] = n < by_number.size() ? by_number[n] : template_column_of(numbers[i]);
        }
        built = build_row_template(slot, number, count, list);
      }
    } else {
      RDBCHK_fault(RDBCHK_ITEM_FILE, "the item ENT_ATTR_DATA has no path (no reference-data root)");
    }
    if (!built) {
      if (failed_entity) *failed_entity = number;
      return 0;
    }
  }
  return 1;
}
