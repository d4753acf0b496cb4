// The column lines and value lines of a table block, read into rows.
#include <cstdint>
#include <cstring>
#include <string>

#include "projmk/db/rowpos.h"
#include "projmk/db/sqlda.h"
#include "projmk/util/fileops.h"
#include "projmk/util/lex.h"

namespace {

constexpr const char* end_of_table = "***END TABLE***";

void next_line(ROWFILE_source& source) { LEX_read_line_source(source.line, source.size, source.stream); }

// The position a column line asks for, checked against the table's column.
ROWPOS checked_position(const char* name, const char* table, int32_t type, int32_t length,
                        const QDLsqlda* desc, FILE* log) {
  ROWPOS position;
  if (!ROWPOS_for_column(name, desc, &position)) {
    UTIL_log_message(log, ROWFILE_MSG_NO_COLUMN, name, table);
    return {static_cast<int16_t>(type), static_cast<int16_t>(length), -1};
  }
  if (position.type != type) {
    UTIL_log_message(log, ROWFILE_MSG_OTHER_TYPE, name, std::to_string(position.type).c_str(),
                     std::to_string(type).c_str());
    position.offset = -1;
  } else if (position.length != length) {
    UTIL_log_message(log, ROWFILE_MSG_OTHER_LENGTH, name, std::to_string(position.length).c_str(),
                     std::to_string(length).c_str());
  }
  return position;
}

// One value line into the row; a token of the wrong kind stores nothing,
// nor does a number that its column cannot hold (logged: cut, 70000 would
// be stored as 4464).
void read_value(const ROWPOS& position, char* row, FILE* log) {
  char* place = row + position.offset;
  switch (position.type) {
    case QDL_TYPE_CHAR: {
      char text[LEX_TEXT_SIZE];
      if (!LEX_read_string(text)) return;
      size_t length = static_cast<size_t>(position.length);
      std::memset(place, ' ', length);
      // A text longer than its column is cut before the character that does
      // not fit whole: a broken UTF-8 sequence is refused by PostgreSQL (the
      // block would fail) or stored broken.
      size_t used = strnlen(text, length);
      if (text[used])
        while (used > 0 && (static_cast<unsigned char>(text[used]) & 0xC0) == 0x80) --used;
      std::memcpy(place, text, used);
      return;
    }
    case QDL_TYPE_INTEGER:
    case QDL_TYPE_SMALLINT: {
      int32_t value = 0;
      if (!LEX_read_integer(&value)) return;
      if (position.type == QDL_TYPE_INTEGER) {
        std::memcpy(place, &value, sizeof value);
      } else if (value < INT16_MIN || value > INT16_MAX) {
        UTIL_log_message(log, ROWFILE_MSG_OUT_OF_RANGE, std::to_string(value).c_str(), "smallint");
      } else {
        int16_t small = static_cast<int16_t>(value);
        std::memcpy(place, &small, sizeof small);
      }
      return;
    }
    case QDL_TYPE_DOUBLE: {
      double value = 0;
      if (LEX_read_real(&value)) std::memcpy(place, &value, sizeof value);
      return;
    }
  }
  // A real column's line is read past: the dumps never carried them.
}

}  // namespace

int ROWFILE_read_columns(ROWFILE_source& source, const char* table, int column_count, const QDLsqlda* desc,
                         FILE* log, ROWPOS** positions) {
  source.log = log;
  *positions =
      static_cast<ROWPOS*>(SQLDA_allocate_current(sizeof(ROWPOS) * (column_count > 0 ? column_count : 1)));
  for (int i = 0; i < column_count; ++i) {
    int32_t unused = 0, type = 0, length = 0;
    char name[LEX_TEXT_SIZE];
    if (!LEX_read_integer(&unused) || !LEX_read_name(name) || !LEX_read_integer(&type) ||
        !LEX_read_integer(&length))
      return 0;
    (*positions)[i] = checked_position(name, table, type, length, desc, log);
    next_line(source);
  }
  return 1;
}

int ROWFILE_read_row(ROWFILE_source& source, int count, const ROWPOS* positions, void* row) {
  // A file that ends without its end line ends the block too, so that the
  // caller's row loop stops.
  if (LEX_at_end_of_file()) return 0;
  if (LEX_match_text(end_of_table)) {
    next_line(source);
    return 0;
  }
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  for (int i = 0; i < count; ++i) {
    if (positions[i].offset >= 0) read_value(positions[i], static_cast<char*>(row), source.log);
    next_line(source);
  }
  return 1;
}
