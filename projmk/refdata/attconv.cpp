// Attribute value conversion: the two general-attribute routines through which
// the registry turns a typed value into the text shown under a display-format
// item and back.  A code-listed attribute's value is a code; its text is the
// code's text from the code list.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "projmk/refdata/codelist.h"
#include "projmk/refdata/rdbatt.h"

namespace {

constexpr int KIND_TEXT = 1;
constexpr int KIND_INTEGER = 4;
constexpr int KIND_REAL = 7;
constexpr int KIND_UPPER = 2532;
constexpr int KIND_CODE_TEXT = 2546;

bool is_date_kind(int kind) { return kind >= 2533 && kind <= 2545; }

bool pair_allowed(const rdbatt_entry* entry, int kind) {
  const genatt_record* record = entry->genatt;
  switch (entry->column->type) {
    case QDL_TYPE_CHAR:
      return kind == KIND_TEXT || kind == KIND_UPPER || kind == KIND_CODE_TEXT;
    case QDL_TYPE_INTEGER:
      return kind == KIND_INTEGER || is_date_kind(kind);
    case QDL_TYPE_SMALLINT:
      if (record && record->code_list != 0) {
        if (record->code_list_link == 999) return kind == KIND_TEXT;
        return kind == KIND_TEXT || kind == KIND_INTEGER || kind == KIND_UPPER || kind == KIND_CODE_TEXT;
      }
      return kind == KIND_INTEGER;
    case QDL_TYPE_REAL:
    case QDL_TYPE_DOUBLE:
      return kind == KIND_REAL;
    default:
      return true;
  }
}

void write_code(char* code_text, int code) { std::snprintf(code_text, RDBATT_CODE_TEXT_SIZE, "%4d", code); }

bool is_blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// Formats a NUL-terminated text as a character value under the format.
void text_under_format(const char* format_text, int kind, const char* value, char* text) {
  FMT_value_to_text(format_text, static_cast<short>(kind), FMT_TYPE_CHAR, value, text, RDBATT_TEXT_SIZE);
}

}  // namespace

int RDBATT_value_to_text(const rdbatt_entry* entry, const void* value, const char* format_text, int format_kind,
                         char* text, char* code_text) {
  text[0] = '\0';
  code_text[0] = '\0';
  if (!entry || !entry->column || !pair_allowed(entry, format_kind)) return 0;
  const QDLsqlvar* column = entry->column;
  int list = RDBATT_code_list(entry);
  if (list != 0) {
    int16_t code = 0;
    std::memcpy(&code, value, sizeof code);
    const char* code_string = CODELIST_get_text(list, code);
    if (!code_string) return 0;
    if (format_kind != KIND_INTEGER) {
      text_under_format(format_text, format_kind, code_string, text);
      write_code(code_text, code);
      return 1;
    }
  }
  if (column->type == QDL_TYPE_CHAR) {
    // A character value has no terminator of its own.
    std::string terminated(static_cast<const char*>(value), static_cast<size_t>(column->length));
    text_under_format(format_text, format_kind, terminated.c_str(), text);
    return 1;
  }
  FMT_value_to_text(format_text, static_cast<short>(format_kind), column->type, value, text, RDBATT_TEXT_SIZE);
  return 1;
}

int RDBATT_text_to_value(const rdbatt_entry* entry, const char* format_text, int format_kind, char* text,
                         void* value, char* code_text) {
  code_text[0] = '\0';
  if (!entry || !entry->column) return 0;
  const QDLsqlvar* column = entry->column;
  char normalised[RDBATT_TEXT_SIZE] = "";
  int list = RDBATT_code_list(entry);
  if (list == 0) {
    short kind = static_cast<short>(format_kind);
    if (is_date_kind(kind) && !is_blank(text)) {
      if (!FMT_detect_date_kind(text, static_cast<short>(RDBATT_first_format_kind(entry)), &kind)) {
        text[0] = '\0';
        std::strcpy(code_text, " ");
        return 0;
      }
    }
    if (column->type == QDL_TYPE_CHAR) {
      // A character value is the converted text, blank-padded to the column
      // length, without a terminator.
      char scratch[RDBATT_TEXT_SIZE] = "";
      FMT_text_to_value(format_text, kind, column->type, text, scratch, sizeof scratch, normalised, sizeof normalised);
      size_t length = static_cast<size_t>(column->length);
      std::memset(value, ' ', length);
      std::memcpy(value, scratch, std::min(length, std::strlen(scratch)));
    } else if (!FMT_text_to_value(format_text, kind, column->type, text, value, static_cast<size_t>(column->length),
                                  normalised, sizeof normalised) &&
               !is_date_kind(kind)) {
      // A number the attribute's type cannot hold (a date that is not valid
      // keeps its null value and empty text, as before).
      return 0;
    }
    std::strcpy(text, normalised);
    std::strcpy(code_text, " ");
    return 1;
  }

  codelist_entry* codes = nullptr;
  if (!CODELIST_get(list, &codes)) return 0;
  int code = 0;
  if (text[0] == '/' && std::isdigit(static_cast<unsigned char>(text[1]))) {
    long number = std::strtol(text + 1, nullptr, 10);
    int wanted = number > 32767 ? 0 : static_cast<int>(number);
    const char* code_string = CODELIST_text_of(codes, wanted);
    if (code_string) {
      code = wanted;
      std::snprintf(text, RDBATT_TEXT_SIZE, "%s", code_string);
    }
  }
  if (code == 0 && !is_blank(text)) code = CODELIST_code_of(codes, text);
  if (code == 0) {
    code = CODELIST_blank_code(codes);
    if (code == 0) return 0;
    std::strcpy(text, " ");
  }
  write_code(code_text, code);
  int16_t stored = static_cast<int16_t>(code);
  std::memcpy(value, &stored, sizeof stored);
  // The text is normalised under the format as a character value.
  char scratch[RDBATT_TEXT_SIZE] = "";
  FMT_text_to_value(format_text, static_cast<short>(format_kind), FMT_TYPE_CHAR, text, scratch, sizeof scratch,
                    normalised, sizeof normalised);
  std::strcpy(text, normalised);
  return 1;
}
