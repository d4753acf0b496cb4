// Entity attribute lists (entity/entity.N) and the row templates built from them.
//
// A list file holds general-attribute numbers separated by blanks, any number
// per line; ";" starts a comment that runs to the end of its line.  A repeated
// number is ignored.
#include <bitset>
#include <cstring>
#include <string>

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
    if (LEX_match_word(";") || LEX_at_end_of_line()) {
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

int ENTDAT_build_row_template(int entity, int count, const int16_t* numbers) {
  entity_slot* slot = ENTDAT_get_entity_by_no(entity);
  if (!slot || count < 0 || count > ENTDAT_ATTRIBUTES_MAX) return 0;
  RDBSTORE_arena& arena = RDBSTORE_tables();
  // Each number is looked up once: its column entry, or null for a number
  // that is no attribute (an empty column that keeps its place).  The
  // entries lie scattered over the attribute tables; looking all of them up
  // before reading any column lets those reads proceed side by side.
  rdbatt_entry* entries[ENTDAT_ATTRIBUTES_MAX];
  for (int i = 0; i < count; ++i) {
    entries[i] = RDBATT_get_data_by_no(numbers[i]);
    __builtin_prefetch(entries[i]);
  }
  const QDLsqlvar** columns = count > 0 ? arena.make<const QDLsqlvar*>(static_cast<size_t>(count)) : nullptr;
  for (int i = 0; i < count; ++i) {
    const QDLsqlvar* column = entries[i] ? entries[i]->column : nullptr;
    columns[i] = column;
    // The entry's line and the default value right behind it.
    if (column) {
      __builtin_prefetch(column);
      __builtin_prefetch(column + 1);
    }
  }
  // The row is laid out as the descriptor will be (an empty column has no
  // type and no length), so that the load reports a row too long for the
  // buffer and keeps the default row.
  int sum = 0;
  size_t end = 0;
  uint16_t offsets[ENTDAT_ATTRIBUTES_MAX];
  for (int i = 0; i < count; ++i) {
    const QDLsqlvar* column = columns[i];
    if (column) sum += column->length;
    offsets[i] = static_cast<uint16_t>(column ? SQLDA_place_value(&end, column->type, column->length) : end);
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
  slot->row_descriptor.defer(columns, count);
  const int row_length = static_cast<int>((end + 7) / 8 * 8);
  if (row_length > ENTDAT_ROW_BUFFER_SIZE)
    return RDBCHK_fault(RDBCHK_ENTITY_LIST, "the laid-out row is longer than the entity row buffer");
  char* buffer = ENTDAT_row_buffer();
  std::memset(buffer, 0, static_cast<size_t>(row_length));
  for (int i = 0; i < count; ++i)
    if (columns[i] && columns[i]->data)
      std::memcpy(buffer + offsets[i], columns[i]->data, static_cast<size_t>(columns[i]->length));
  slot->row_length = row_length;
  slot->row_buffer = buffer;
  slot->default_row = static_cast<char*>(arena.allocate(static_cast<size_t>(row_length)));
  std::memcpy(slot->default_row, buffer, static_cast<size_t>(row_length));
  return 1;
}

int ENTDAT_read_attribute_lists(int* failed_entity) {
  // The list of entity N is the file of ENT_ATTR_DATA followed by ".N".
  std::string base;
  const bool has_path = RDBFILE_get_item_path(RDBFILE_DATABASE, "ENT_ATTR_DATA", base);
  for (int number = 0; number < ENTDAT_SLOTS; ++number) {
    if (!ENTDAT_get_entity_by_no(number)) continue;
    int16_t numbers[ENTDAT_ATTRIBUTES_MAX];
    int count = 0;
    bool built = false;
    if (has_path) {
      std::string path = base + "." + std::to_string(number);
      built = ENTDAT_read_attribute_list(path.c_str(), &count, numbers) &&
              ENTDAT_build_row_template(number, count, numbers);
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
