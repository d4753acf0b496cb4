// Allocating, copying and laying out column entries and descriptors.
#include <cstring>

#include "projmk/db/sqlda.h"
#include "projmk/util/calloc.h"

namespace {

void* allocate(size_t size, int kind) {
  // Starting from null gives a defined result even if the call stores no address.
  void* address = nullptr;
  CALLOC_allocate(static_cast<int32_t>(size), kind, &address);
  return address;
}

size_t value_length(const QDLsqlvar& entry) {
  return entry.length > 0 ? static_cast<size_t>(entry.length) : 0;
}

// The offset of each value in entry order, calling `place` with it.
template <typename F>
size_t lay_out(const QDLsqlda* desc, F place) {
  // One running offset is handed from value to value, so each place depends on the entries before
  // it.
  size_t offset = 0;
  for (int i = 0; i < desc->used; ++i)
    place(i, SQLDA_place_value(&offset, desc->entries[i].type, desc->entries[i].length));
  return offset;
}

// The new entries still carry the source's data and indicator pointers; callers replace the data
// pointers they need to.
QDLsqlda* copy_header_and_entries(const QDLsqlda* desc) {
  QDLsqlda* copy = static_cast<QDLsqlda*>(SQLDA_allocate_current(sizeof(QDLsqlda)));
  *copy = *desc;
  // Taking the larger count keeps entries beyond used and also covers a used count above
  // allocated.
  int count = desc->allocated > desc->used ? desc->allocated : desc->used;
  if (count > 0) {
    copy->entries = static_cast<QDLsqlvar*>(SQLDA_allocate_current(count * sizeof(QDLsqlvar)));
    std::memcpy(copy->entries, desc->entries, count * sizeof(QDLsqlvar));
  }
  return copy;
}

}  // namespace

void* SQLDA_allocate_current(size_t size) {
  void* address = nullptr;
  CALLOC_allocate_current(static_cast<int32_t>(size), CALLOC_MARKED, &address);
  return address;
}

QDLsqlvar* SQLDA_alloc_entries(int count, int kind) {
  return static_cast<QDLsqlvar*>(allocate(count * sizeof(QDLsqlvar), kind));
}

QDLsqlda* SQLDA_alloc_descriptors(int count, int kind) {
  return static_cast<QDLsqlda*>(allocate(count * sizeof(QDLsqlda), kind));
}

// The storage must hold the value's length. Source and target must be different entries, because
// the value is read through source->data after target->data has been replaced. The indicator
// pointer is shared.
void SQLDA_copy_entry_into(const QDLsqlvar* source, void* storage, QDLsqlvar* target) {
  *target = *source;
  target->data = storage;
  std::memcpy(storage, source->data, value_length(*source));
}

void SQLDA_copy_entry_alloc(const QDLsqlvar* source, int kind, QDLsqlvar* target) {
  SQLDA_copy_entry_into(source, allocate(value_length(*source), kind), target);
}

// Gives the copy its own row, so later changes to the source's values do not reach it. The
// indicators are still shared.
QDLsqlda* SQLDA_copy_descriptor(const QDLsqlda* desc) {
  QDLsqlda* copy = copy_header_and_entries(desc);
  if (desc->used <= 0) return copy;
  void* start = nullptr;
  int size = 0;
  // The row runs from the first entry's data to the end of the last one's, so every value must lie
  // between those two.
  SQLDA_row_start(desc, &start, &size);
  char* row = static_cast<char*>(SQLDA_allocate_current(size));
  for (int i = 0; i < desc->used; ++i) {
    const QDLsqlvar& entry = desc->entries[i];
    // Keeping each value's distance from the row start preserves the layout, gaps included.
    size_t offset = static_cast<char*>(entry.data) - static_cast<char*>(start);
    std::memcpy(row + offset, entry.data, value_length(entry));
    copy->entries[i].data = row + offset;
  }
  return copy;
}

// On entry the data pointers hold offsets, not addresses: 8 becomes base + 8. Only the copy is
// changed, so the source can be rebased again on another row.
QDLsqlda* SQLDA_rebase_descriptor(const QDLsqlda* desc, void* base) {
  QDLsqlda* copy = copy_header_and_entries(desc);
  for (int i = 0; i < desc->used; ++i) {
    QDLsqlvar& entry = copy->entries[i];
    entry.data = static_cast<char*>(base) + reinterpret_cast<uintptr_t>(entry.data);
  }
  return copy;
}

// Sets addresses only and moves no values. The buffer must have room for SQLDA_layout_size bytes.
size_t SQLDA_layout_data(QDLsqlda* desc, void* buffer) {
  return lay_out(desc,
                 [&](int i, size_t offset) { desc->entries[i].data = static_cast<char*>(buffer) + offset; });
}

size_t SQLDA_layout_size(const QDLsqlda* desc) {
  return lay_out(desc, [](int, size_t) {});
}

int SQLDA_row_size(const QDLsqlda* desc) {
  if (desc->used <= 0) return 0;
  const QDLsqlvar& first = desc->entries[0];
  const QDLsqlvar& last = desc->entries[desc->used - 1];
  size_t end = static_cast<char*>(last.data) + value_length(last) - static_cast<char*>(first.data);
  // Rounds up to a multiple of 8: a last value ending at 28 gives 35 / 8 * 8 = 32.
  return static_cast<int>((end + 7) / 8 * 8);
}

void SQLDA_row_start(const QDLsqlda* desc, void** start, int* size) {
  *start = desc->used > 0 ? desc->entries[0].data : nullptr;
  *size = SQLDA_row_size(desc);
}

// Replaces indicators already present, whereas SQLDA_add_indicators keeps them.
void SQLDA_make_nullable(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) {
    desc->entries[i].nullable = 1;
    desc->entries[i].ind = static_cast<int*>(SQLDA_allocate_current(sizeof(int)));
    *desc->entries[i].ind = QDL_IND_NOT_NULL;
  }
}

void SQLDA_add_indicators(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i)
    if (!desc->entries[i].ind)
      desc->entries[i].ind = static_cast<int*>(allocate(sizeof(int), CALLOC_PERMANENT));
}

// Clears the pointers only; the integers may belong to a caller, as in the Indicators test.
void SQLDA_drop_indicators(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) desc->entries[i].ind = nullptr;
}
