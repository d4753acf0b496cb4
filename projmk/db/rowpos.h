// Row positions and the table blocks of data files.
//
// A row is a byte copy of a descriptor's row buffer from the first entry's
// data address, SQLDA_row_size bytes long, so rows of one table can be kept
// and compared as plain bytes.  A row position locates one column's value in
// every row of its descriptor: type, length and the offset from the row's
// start.  A position whose column was not found is all zero; offset -1 marks a
// column of a data file that the row reader skips.
//
// Table block of a data file (a schema dump), read line by line through the
// field reader:
//
//   column lines   one per column: an integer (not used), the column name,
//                  the type code and the length
//   value lines    per row, one line per column in column order
//   end line       ***END TABLE***
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/hvqdl6/hvqdl6.h"

// The offset has 32 bits: rows of wide tables pass 32 KiB, and a 16-bit
// offset would wrap into another column's bytes.
struct ROWPOS {
  int16_t type = 0;
  int16_t length = 0;
  int32_t offset = 0;
};

// Messages of the column reader.
constexpr int32_t ROWFILE_MSG_OTHER_TYPE = 173709904;    // name, table's type, file's type
constexpr int32_t ROWFILE_MSG_OTHER_LENGTH = 173709912;  // name, table's length, file's length
constexpr int32_t ROWFILE_MSG_NO_COLUMN = 173709920;     // name, table
constexpr int32_t ROWFILE_MSG_OUT_OF_RANGE = 173709928;  // value, type word

// The position of a general attribute's column (all zero when not found).
ROWPOS ROWPOS_for_attribute(int attribute, const QDLsqlda* desc);
// 1 and the position of a column (18 characters compared), else 0 and zero.
int ROWPOS_for_column(const char* name, const QDLsqlda* desc, ROWPOS* position);
// One position per attribute of a key (its attribute numbers), in the
// current cache; returns the count.
int ROWPOS_for_key(const QDLsqlda* desc, int count, const int16_t* key, ROWPOS** positions);
// One position per attribute number, in the current cache.
ROWPOS* ROWPOS_for_attributes(const QDLsqlda* desc, int count, const int* attributes);

// The value's address in `row` (null for a skipped column), its type and length.
void* ROWPOS_value_address(const ROWPOS& position, void* row, short* type, short* length);
// Copies the value out of `row` into `target` (length bytes).
void ROWPOS_copy_out(const ROWPOS& position, const void* row, void* target, short* type, short* length);
// Copies length bytes from `source` into the value's place in `row`.
void ROWPOS_copy_in(const ROWPOS& position, const void* source, void* row);
// Negative, 0 or positive: char bytes, integers by difference, doubles by
// sign; any other type (real too) compares equal.
int ROWPOS_compare(const ROWPOS& position, const void* a, const void* b);

// The data file being read: its stream and the line buffer the field reader
// scans (the current line is the active source of the reader).
struct ROWFILE_source {
  FILE* stream;
  char* line;
  size_t size;
  FILE* log = nullptr;  // where the row reader logs faulty values: the column reader's log
};

// Reads `column_count` column lines, the current line first, against the
// table's descriptor.  A column the table does not have, or has with another
// type, is logged to `log` and skipped (offset -1); one with another length
// is logged and read with the table's length.  1 and the positions (current
// cache), or 0 when a column line lacks a field.
int ROWFILE_read_columns(ROWFILE_source& source, const char* table, int column_count, const QDLsqlda* desc,
                         FILE* log, ROWPOS** positions);
// Reads the value lines of one row into `row`.  0 at the end line (the next
// line is then current) or at the end of the file; ROWFILE_ROW_CUT when the
// end line comes before the row's last value; else 1.  A value of the
// wrong kind leaves its bytes in the row as they were; so does a number
// outside the range of its column (smallint, or beyond 32 bits), which is
// logged (173709928).
// The log is the one ROWFILE_read_columns was given for the source.
constexpr int ROWFILE_ROW_CUT = -1;
int ROWFILE_read_row(ROWFILE_source& source, int count, const ROWPOS* positions, void* row);
