// Row positions: where a column's value lies in every row of a descriptor.
#include "projmk/db/rowpos.h"

#include <cstring>

#include "projmk/db/sqlda.h"
#include "projmk/refdata/rdbatt.h"

namespace {

// The values are copied out first because a column may lie at an offset that is not aligned for T.
// For 3 and 5 the result is 0 - 1 = -1; a NaN compares equal to everything.
template <typename T>
int compare_as(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  // The sign of the difference, without the overflow of a subtraction.
  return (x > y) - (x < y);
}

// A negative length counts as 0; cast directly to size_t it would become a huge copy size.
size_t bytes(const ROWPOS& position) {
  return position.length > 0 ? static_cast<size_t>(position.length) : 0;
}

// Serves both int16_t key numbers and int attribute numbers. A count of 0 or less still allocates
// room for one position, but fills none.
template <typename N>
ROWPOS* positions_of(const QDLsqlda* desc, int count, const N* numbers) {
  ROWPOS* positions = static_cast<ROWPOS*>(SQLDA_allocate_current(sizeof(ROWPOS) * (count > 0 ? count : 1)));
  for (int i = 0; i < count; ++i) positions[i] = ROWPOS_for_attribute(numbers[i], desc);
  return positions;
}

}  // namespace

// The position is reset before the lookup, so a missing column leaves no values from an earlier
// use.
int ROWPOS_for_column(const char* name, const QDLsqlda* desc, ROWPOS* position) {
  *position = {};
  short type = 0, length = 0;
  int offset = 0;
  if (!SQLDA_column_position(desc, name, &type, &length, &offset)) return 0;
  *position = {type, length, offset};
  return 1;
}

// An attribute without a column, or with one that desc lacks, gives a default position and no
// error status.
ROWPOS ROWPOS_for_attribute(int attribute, const QDLsqlda* desc) {
  ROWPOS position;
  const QDLsqlvar* column = RDBATT_column(RDBATT_get_data_by_no(attribute));
  if (column) ROWPOS_for_column(column->name, desc, &position);
  return position;
}

// Returns count as given, not the number of columns found.
int ROWPOS_for_key(const QDLsqlda* desc, int count, const int16_t* key, ROWPOS** positions) {
  *positions = positions_of(desc, count, key);
  return count;
}

ROWPOS* ROWPOS_for_attributes(const QDLsqlda* desc, int count, const int* attributes) {
  return positions_of(desc, count, attributes);
}

// Type and length are set even when the result is null. The address points into row itself, so
// writing through it changes the row.
void* ROWPOS_value_address(const ROWPOS& position, void* row, short* type, short* length) {
  *type = position.type;
  *length = position.length;
  return position.offset < 0 ? nullptr : static_cast<char*>(row) + position.offset;
}

// With a negative offset target stays untouched, though type and length are still set. Otherwise
// target needs room for the column's full length.
void ROWPOS_copy_out(const ROWPOS& position, const void* row, void* target, short* type, short* length) {
  *type = position.type;
  *length = position.length;
  if (position.offset >= 0)
    std::memcpy(target, static_cast<const char*>(row) + position.offset, bytes(position));
}

// Copies the column's full length without padding, so source must hold that many bytes.
void ROWPOS_copy_in(const ROWPOS& position, const void* source, void* row) {
  if (position.offset >= 0) std::memcpy(static_cast<char*>(row) + position.offset, source, bytes(position));
}

// Both rows must share the layout the position was made for. Text compares as unsigned bytes over
// the full length, blanks included, so just the sign of the result counts. A missing column or a
// type not listed compares as equal.
int ROWPOS_compare(const ROWPOS& position, const void* a, const void* b) {
  if (position.offset < 0) return 0;
  const char* x = static_cast<const char*>(a) + position.offset;
  const char* y = static_cast<const char*>(b) + position.offset;
  switch (position.type) {
    case QDL_TYPE_CHAR:
      return std::memcmp(x, y, bytes(position));
    case QDL_TYPE_INTEGER:
      return compare_as<int32_t>(x, y);
    case QDL_TYPE_SMALLINT:
      return compare_as<int16_t>(x, y);
    case QDL_TYPE_DOUBLE:
      return compare_as<double>(x, y);
  }
  return 0;
}
