// Reading and writing column entries and descriptors by selector, and finding
// columns by name.
#include <cstring>

#include "projmk/db/sqlda.h"

namespace {

// A negative length counts as zero; cast directly to size_t it would become a huge copy size.
size_t value_length(const QDLsqlvar* entry) {
  return entry->length > 0 ? static_cast<size_t>(entry->length) : 0;
}

}  // namespace

// The selector decides what value must point to: a buffer of the entry's length, a short, a name
// buffer or a pointer. An unknown selector returns 0 and writes nothing.
int SQLDA_get_field(const QDLsqlvar* entry, int selector, void* value) {
  switch (selector) {
    case SQLDA_VALUE:
      // This is a raw copy of the slot: char values keep their padding and get no terminator.
      std::memcpy(value, entry->data, value_length(entry));
      return 1;
    case SQLDA_TYPE:
      *static_cast<short*>(value) = entry->type;
      return 1;
    case SQLDA_LENGTH:
      *static_cast<short*>(value) = entry->length;
      return 1;
    case SQLDA_NAME: {
      char* name = static_cast<char*>(value);
      // The caller's buffer must hold QDL_NAME_MAX + 1 bytes. Clearing it first ends even a name
      // that uses all QDL_NAME_MAX characters.
      std::memset(name, 0, QDL_NAME_MAX + 1);
      std::memcpy(name, entry->name, strnlen(entry->name, QDL_NAME_MAX));
      return 1;
    }
    case SQLDA_DATA:
      *static_cast<void**>(value) = entry->data;
      return 1;
    case SQLDA_NULLABLE:
      *static_cast<short*>(value) = entry->nullable;
      return 1;
    case SQLDA_INDICATOR:
      *static_cast<int**>(value) = entry->ind;
      return 1;
    case SQLDA_NAME_ADDRESS:
      *static_cast<const char**>(value) = entry->name;
      return 1;
  }
  return 0;
}

// SQLDA_VALUE works through the entry's present type, length and data, so set those first.
// SQLDA_NAME_ADDRESS has no case here and returns 0, since the name is an array inside the entry.
int SQLDA_set_field(QDLsqlvar* entry, int selector, const void* value) {
  switch (selector) {
    case SQLDA_VALUE: {
      size_t length = value_length(entry);
      if (entry->type == QDL_TYPE_CHAR) {
        const char* text = static_cast<const char*>(value);
        // Blanks go in first, then the text over them, cut to the slot. With length 5, "AB" is
        // stored as "AB   " and "ABCDEFG" as "ABCDE", with no terminator.
        std::memset(entry->data, ' ', length);
        std::memcpy(entry->data, text, strnlen(text, length));
      } else {
        std::memcpy(entry->data, value, length);
      }
      return 1;
    }
    case SQLDA_TYPE:
      entry->type = *static_cast<const short*>(value);
      return 1;
    case SQLDA_LENGTH:
      entry->length = *static_cast<const short*>(value);
      return 1;
    case SQLDA_NAME:
      // Clearing the whole field keeps the tail of a longer earlier name from surviving behind a
      // shorter one.
      std::memset(entry->name, 0, sizeof entry->name);
      std::memcpy(entry->name, value, strnlen(static_cast<const char*>(value), QDL_NAME_MAX));
      return 1;
    case SQLDA_DATA:
      entry->data = *static_cast<void* const*>(value);
      return 1;
    case SQLDA_NULLABLE:
      entry->nullable = *static_cast<const short*>(value);
      return 1;
    case SQLDA_INDICATOR:
      entry->ind = *static_cast<int* const*>(value);
      return 1;
  }
  return 0;
}

int SQLDA_get_header(const QDLsqlda* desc, int selector, void* value) {
  switch (selector) {
    case SQLDA_USED:
      *static_cast<short*>(value) = desc->used;
      return 1;
    case SQLDA_ALLOCATED:
      *static_cast<short*>(value) = desc->allocated;
      return 1;
    case SQLDA_ENTRIES:
      *static_cast<QDLsqlvar**>(value) = desc->entries;
      return 1;
  }
  return 0;
}

// Only the header field changes: new counts do not resize the entries, and SQLDA_ENTRIES stores
// the pointer without copying what it points to.
int SQLDA_set_header(QDLsqlda* desc, int selector, const void* value) {
  switch (selector) {
    case SQLDA_USED:
      desc->used = *static_cast<const short*>(value);
      return 1;
    case SQLDA_ALLOCATED:
      desc->allocated = *static_cast<const short*>(value);
      return 1;
    case SQLDA_ENTRIES:
      desc->entries = *static_cast<QDLsqlvar* const*>(value);
      return 1;
  }
  return 0;
}

// The walk follows allocated, not used, and next becomes 0 after the last entry: three entries
// give 1, 2, 0. As 0 is also the first index, callers need a loop that tests at the end.
QDLsqlvar* SQLDA_entry_at(const QDLsqlda* desc, int i, int* next) {
  *next = i + 1 < desc->allocated ? i + 1 : 0;
  return &desc->entries[i];
}

// At most QDL_NAME_MAX characters are compared, with case, and the first match wins. On a miss
// found is left untouched.
int SQLDA_find_column(const QDLsqlvar* entries, int count, const char* name, QDLsqlvar** found) {
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(entries[i].name, name, QDL_NAME_MAX) == 0) {
      *found = const_cast<QDLsqlvar*>(&entries[i]);
      return 1;
    }
  }
  return 0;
}

int SQLDA_find_column(const QDLsqlda* desc, const char* name, QDLsqlvar** found) {
  return SQLDA_find_column(desc->entries, desc->used, name, found);
}

// Returns the strncmp order, so 0 means the names are the same.
int SQLDA_same_name(const QDLsqlvar* a, const QDLsqlvar* b) {
  return std::strncmp(a->name, b->name, QDL_NAME_MAX);
}

// The offset is measured from the first entry's data, so both values must lie in the same row
// buffer. On a miss no output is written.
int SQLDA_column_position(const QDLsqlda* desc, const char* name, short* type, short* length, int* offset) {
  QDLsqlvar* entry = nullptr;
  if (!SQLDA_find_column(desc, name, &entry)) return 0;
  *type = entry->type;
  *length = entry->length;
  *offset = static_cast<int>(static_cast<char*>(entry->data) - static_cast<char*>(desc->entries[0].data));
  return 1;
}

int SQLDA_column_place(const QDLsqlda* desc, const char* name, void** data, short* type, short* length) {
  QDLsqlvar* entry = nullptr;
  if (!SQLDA_find_column(desc, name, &entry)) return 0;
  *data = entry->data;
  *type = entry->type;
  *length = entry->length;
  return 1;
}

int SQLDA_integer_value(const QDLsqlvar* entry, int32_t* value) {
  if (entry->type == QDL_TYPE_INTEGER && entry->length >= 4) {
    std::memcpy(value, entry->data, sizeof *value);
    return 1;
  }
  if (entry->type == QDL_TYPE_SMALLINT && entry->length >= 2) {
    // Going through a signed 16-bit value keeps the sign when it is widened, so -1 stays -1.
    int16_t small = 0;
    std::memcpy(&small, entry->data, sizeof small);
    *value = small;
    return 1;
  }
  return 0;
}

std::string SQLDA_trimmed_text(const QDLsqlvar* entry) {
  if (entry->type != QDL_TYPE_CHAR) return {};
  std::string text(static_cast<const char*>(entry->data), value_length(entry));
  // The set is built with an explicit length, as its zero byte would otherwise end it. When
  // nothing but blanks and zeros is found the search gives npos, and npos + 1 wraps to 0, which
  // erases the whole text.
  text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
  return text;
}
