// The conversions between in-memory values and what the client exchanges:
// null sentinels against indicators, blank-padded chars against NUL-ended ones.
#include <cstring>

#include "projmk/db/sqlda.h"
#include "projmk/util/formats.h"

namespace {

// An entry shorter than T cannot hold the sentinel, so the answer is false before data is read: a
// 2-byte INTEGER never reads four bytes. The memcpy reads the value without needing data to be
// aligned for T.
template <typename T>
bool holds(const QDLsqlvar* entry, T sentinel) {
  if (entry->length < static_cast<short>(sizeof(T))) return false;
  T value;
  std::memcpy(&value, entry->data, sizeof value);
  return value == sentinel;
}

// Makes the same size check as holds, so the two agree on which entries can carry a sentinel; a
// shorter entry is left as it was.
template <typename T>
void store(QDLsqlvar* entry, T sentinel) {
  if (entry->length >= static_cast<short>(sizeof(T))) std::memcpy(entry->data, &sentinel, sizeof sentinel);
}

size_t char_length(const QDLsqlvar& entry) {
  return entry.type == QDL_TYPE_CHAR && entry.length > 0 ? static_cast<size_t>(entry.length) : 0;
}

}  // namespace

int SQLDA_is_null_value(const QDLsqlvar* entry) {
  switch (entry->type) {
    case QDL_TYPE_CHAR:
      // Blank up to its terminator or its length: a zero-filled slot, or one
      // trimmed before, is as blank as a blank-filled one.
      return entry->length <= 0 || STR_is_blank(static_cast<const char*>(entry->data), entry->length);
    case QDL_TYPE_INTEGER:
      return holds(entry, SQLDA_NULL_INTEGER);
    case QDL_TYPE_SMALLINT:
      return holds(entry, SQLDA_NULL_SMALLINT);
    case QDL_TYPE_REAL:
      return holds(entry, SQLDA_NULL_REAL);
    case QDL_TYPE_DOUBLE:
      return holds(entry, SQLDA_NULL_DOUBLE);
  }
  return 0;
}

// SQLDA_is_null_value answers 1 afterwards, provided a numeric entry is long enough for its
// sentinel. A type outside the switch is left alone.
void SQLDA_set_null_value(QDLsqlvar* entry) {
  switch (entry->type) {
    case QDL_TYPE_CHAR:
      if (entry->length > 0) std::memset(entry->data, ' ', entry->length);
      break;
    case QDL_TYPE_INTEGER:
      store(entry, SQLDA_NULL_INTEGER);
      break;
    case QDL_TYPE_SMALLINT:
      store(entry, SQLDA_NULL_SMALLINT);
      break;
    case QDL_TYPE_REAL:
      store(entry, SQLDA_NULL_REAL);
      break;
    case QDL_TYPE_DOUBLE:
      store(entry, SQLDA_NULL_DOUBLE);
      break;
  }
}

void SQLDA_trim_char_values(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) {
    size_t length = char_length(desc->entries[i]);
    if (length == 0) continue;
    char* value = static_cast<char*>(desc->entries[i].data);
    // The value ends at its first zero byte, so what follows is dropped: "AB\0yz" becomes
    // "AB\0\0\0".
    size_t end = strnlen(value, length);
    while (end > 0 && value[end - 1] == ' ') --end;
    // A wholly blank value keeps one blank, so it does not turn into an empty string. The length
    // is at least 1 here, so the write stays in the slot.
    if (end == 0) value[end++] = ' ';
    // A value that fills its slot gets no terminator, because nothing is left to clear.
    std::memset(value + end, 0, length - end);
  }
}

void SQLDA_pad_char_values(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) {
    size_t length = char_length(desc->entries[i]);
    if (length == 0) continue;
    char* value = static_cast<char*>(desc->entries[i].data);
    size_t end = strnlen(value, length);
    std::memset(value + end, ' ', length - end);
  }
}

void SQLDA_nulls_to_indicators(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) {
    QDLsqlvar& entry = desc->entries[i];
    if (SQLDA_is_null_value(&entry)) {
      // An indicator the caller supplied is reused and written through; only a null value without
      // one allocates.
      if (!entry.ind) entry.ind = static_cast<int*>(SQLDA_allocate_current(sizeof(int)));
      *entry.ind = QDL_IND_NULL;
    }
    entry.nullable = 1;
  }
}

// The indicator is reset once the sentinel is in, so a second call leaves the value alone.
void SQLDA_indicators_to_nulls(QDLsqlda* desc) {
  for (int i = 0; i < desc->used; ++i) {
    QDLsqlvar& entry = desc->entries[i];
    if (entry.ind && *entry.ind == QDL_IND_NULL) {
      SQLDA_set_null_value(&entry);
      *entry.ind = QDL_IND_NOT_NULL;
    }
  }
}
