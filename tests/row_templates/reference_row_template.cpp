// The plain construction: one descriptor and its column entries per entity,
// made from the list at once and laid out in the entity row buffer, which is
// then filled with the defaults and copied out as the default row.
#include "tests/row_templates/reference_row_template.h"

#include <cstring>

#include "projmk/db/sqlda.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"

// The outcome is read from three fields together. A bad entity or count leaves everything at its
// initial value, with no fault text. A byte sum over the limit sets only the fault, and a row too
// long for the buffer sets the fault after slot_set and the entries are already filled in.
void reference_build_row_template(int entity, int count, const int16_t* numbers,
                                  reference_row_template* result) {
  *result = reference_row_template();
  if (!ENTDAT_get_entity_by_no(entity) || count < 0 || count > ENTDAT_ATTRIBUTES_MAX) return;
  std::vector<const QDLsqlvar*> columns(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const rdbatt_entry* entry = RDBATT_get_data_by_no(numbers[i]);
    // An unknown number keeps its place as null, so index i means the same attribute in numbers,
    // columns and entries. It adds nothing to the sum and its entry stays zeroed.
    columns[static_cast<size_t>(i)] = entry ? entry->column : nullptr;
  }
  int sum = 0;
  for (const QDLsqlvar* column : columns)
    if (column) sum += column->length;
  if (sum > ENTDAT_ROW_MAX) {
    result->fault = "the attributes of entity " + std::to_string(entity) + " need " + std::to_string(sum) +
                    " bytes, more than 8192";
    return;
  }
  result->slot_set = true;
  if (count == 0) {
    result->built = 1;
    return;
  }
  std::vector<QDLsqlvar> entries(static_cast<size_t>(count));
  std::memset(entries.data(), 0, entries.size() * sizeof(QDLsqlvar));
  QDLsqlda descriptor{static_cast<short>(count), static_cast<short>(count), entries.data()};
  // Entries are copies because the layout works on them, while column->data must still point to
  // the default value copied from below.
  for (int i = 0; i < count; ++i)
    if (columns[static_cast<size_t>(i)]) entries[static_cast<size_t>(i)] = *columns[static_cast<size_t>(i)];
  char* buffer = ENTDAT_row_buffer();
  SQLDA_layout_data(&descriptor, buffer);
  result->allocated = descriptor.allocated;
  result->used = descriptor.used;
  result->entries = entries;
  const int row_length = SQLDA_row_size(&descriptor);
  if (row_length > ENTDAT_ROW_BUFFER_SIZE) {
    result->fault = "the laid-out row is longer than the entity row buffer";
    return;
  }
  // Clearing comes first, so columns without a default read as zeros.
  std::memset(buffer, 0, static_cast<size_t>(row_length));
  for (int i = 0; i < count; ++i) {
    const QDLsqlvar* column = columns[static_cast<size_t>(i)];
    if (column && column->data)
      std::memcpy(entries[static_cast<size_t>(i)].data, column->data, static_cast<size_t>(column->length));
  }
  result->built = 1;
  result->row_length = row_length;
  result->row_buffer = buffer;
  result->has_default_row = true;
  // The vector owns its bytes, whereas row_buffer only points into the entity row buffer.
  result->default_row.assign(buffer, buffer + row_length);
}
