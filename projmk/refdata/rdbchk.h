// Fault recording of the reference-data readers.
//
// Every reader runs in load mode: when it meets a fault it records it here and
// either fails (the whole load fails) or skips the faulty line.  projmk prints
// nothing but a single line break for the first fault of the run; a checker
// (tools/rdbcheck) installs a listener that receives each fault with the file,
// the line number, the line and a marker under the token the reader stopped at.
#pragma once

#include <cstdint>
#include <string>

#include "projmk/util/lex.h"

// Fault classes (30 counters, numbered from 0).
enum {
  RDBCHK_ITEM_FILE = 0,      // an item's file is missing or cannot be read
  RDBCHK_ATTRIBUTES = 1,     // general attributes
  RDBCHK_ATTRIBUTE_SKIPPED = 2,  // an attribute line without a type word
  RDBCHK_ENTITIES = 3,
  RDBCHK_ENTITY_LIST = 4,    // an entity's attribute list or row template
  RDBCHK_RELATIONSHIPS = 5,
  RDBCHK_CORRELATIONS = 6,
  RDBCHK_UNIQUE_ATTS = 7,
  RDBCHK_COPY_ONLY = 8,
  RDBCHK_CODE_LIST = 9,
  RDBCHK_CODE_TEXT = 10,     // a code text that is too long (the line is skipped)
  RDBCHK_ATTRIBUTE_ITEM = 11,  // an item of an attribute list
  RDBCHK_VALUE = 12,         // an attribute value
  RDBCHK_PROGRAM_END = 13,   // a fault that ends the program
  RDBCHK_DUMP = 14,          // a schema dump's files (checked by tools/rdbcheck)
  RDBCHK_CLASSES = 30,
};
constexpr int RDBCHK_CLASS_LIMIT = 10;

// Records one fault: writes "\n" for the first fault of the run and counts the
// fault in its class and in the run.  The result is always 2.
int RDBCHK_record_fault(int fault_class, int detail_code, const char* message, int detail_number,
                        const char* detail_text);
// 1 when the class has counted more than 10 faults.
int RDBCHK_class_limit_reached(int fault_class);
int RDBCHK_class_count(int fault_class);
int RDBCHK_fault_count();
// Reference-data files loaded as sources since the last reset.
int RDBCHK_files_read();
// Sets every counter (warnings too) back to 0 (tests and the checker).
void RDBCHK_reset_counts();

// A fault as a listener receives it.  The position fields are empty (line
// number 0) when no reference-data file was being read.
struct RDBCHK_fault_record {
  int fault_class = 0;
  int detail_code = 0;
  std::string message;
  int detail_number = 0;
  std::string detail_text;
  std::string path;       // the file, as the reader named it
  int line_number = 0;    // 1 for the first line
  std::string line;       // the line, without its line break
  std::string marker;     // blanks (tabs where the line has tabs) and "^" under the token
};
using RDBCHK_listener = void (*)(const RDBCHK_fault_record& fault);
void RDBCHK_set_listener(RDBCHK_listener listener);

// Warnings: places where a file reads differently from what it looks like,
// without a fault.  Today one kind: a string that runs over an end of line
// (left open on its line, the record silently swallows what follows up to
// the next line break).  A warning listener (null: none) receives each with
// the position fields of a fault (class RDBCHK_WARNING, marker under the
// opening quote); warnings are counted apart and change no outcome.
constexpr int RDBCHK_WARNING = -1;
void RDBCHK_set_warning_listener(RDBCHK_listener listener);
int RDBCHK_warning_count();

// A reference-data file made the active source of the field reader.  The
// object owns the buffer: on destruction the source is ended and the buffer
// released, in that order.  Sources nest (a code list read while a rule file
// is active); faults are reported against the innermost one.
class RDBCHK_source {
 public:
  RDBCHK_source() = default;
  ~RDBCHK_source();
  RDBCHK_source(const RDBCHK_source&) = delete;
  RDBCHK_source& operator=(const RDBCHK_source&) = delete;

  // Loads an item of the database catalogue and makes it the active source
  // (settings at their defaults).  0 when the item has no path or its file
  // cannot be loaded; `report` then records the fault.
  int open_item(const char* keyword, int fault_class, bool report = true);
  // The same for a file named by its path.
  int open_file(const std::string& path, int fault_class, bool report = true);
  // Makes a buffer loaded by the caller the active source and takes it over.
  void adopt(const std::string& path, char* buffer);
  // Ends the source and releases the buffer now.
  void close();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char* buffer_ = nullptr;
  bool pushed_ = false;
};
// Fills the position fields from the innermost source and the field reader.
void RDBCHK_current_position(RDBCHK_fault_record& fault);

// 0 when the pending token (scanned first when the last one was accepted)
// is an integer or an end of line: an integer's text is digits after an
// optional sign, an end of line's a control character, so neither equals a
// keyword or a punctuation mark other than a sign.  Readers test it before
// LEX_match_word calls that would all fail on such a token (most fields are
// numbers), which spares them the calls.  Never before a match of "+" or
// "-": under signed numbers a lone sign is an integer whose text it is.
inline int RDBCHK_may_be_keyword() {
  const int kind = LEX_next_kind();
  return kind != LEX_INTEGER && kind != LEX_END_OF_LINE;
}

// The standard record loop over the active source: one record per line, a
// line whose first token is ";" is a comment.  `parse` reads one record and
// returns RDBCHK_RECORD_READ, RDBCHK_RECORD_SKIPPED (the line is passed over)
// or RDBCHK_RECORD_FAILED (the loop stops with 0).  1 at the end of the file.
enum { RDBCHK_RECORD_FAILED = 0, RDBCHK_RECORD_READ = 1, RDBCHK_RECORD_SKIPPED = 2 };
template <typename Parse>
int RDBCHK_record_loop(Parse&& parse);

// Reader helpers: record a fault at the current token and return 0, so that a
// reader can write `return RDBCHK_expected(...)`.
//   RDBCHK_expected: "expected WHAT, found <the current token>".
int RDBCHK_expected(int fault_class, const char* what);
//   RDBCHK_fault: the message as it stands.
int RDBCHK_fault(int fault_class, const char* message);
// A number read for a 16-bit field: 1 when it lies in -32768 to 32767; else
// the fault "WHAT N is outside -32768 to 32767" is recorded at the number just
// read (its token is still the current one) and the result is 0.  A 16-bit
// field never takes a number it would have to cut.  (64 bits, so that a
// number computed from a 32-bit one, a negated link, is checked as it is.)
inline int RDBCHK_check_int16(int fault_class, const char* what, int64_t number);
// The fault of RDBCHK_check_int16 (out of line: a number in range is the rule).
int RDBCHK_int16_fault(int fault_class, const char* what, int64_t number);
// The integer just read for a 32-bit field: the field reader holds a number
// beyond 32 bits at a bound, so its text (the current token) is checked.  1
// when it lies in -2147483648 to 2147483647; else the fault "WHAT TEXT is
// outside -2147483648 to 2147483647" at the number and 0.
int RDBCHK_check_int32(int fault_class, const char* what);
// Copies at most `limit` characters of `text` into `target` (which holds
// limit + 1 bytes and is zero-filled behind the copy).
void RDBCHK_copy_name(char* target, const char* text, size_t limit);
// A description of the current token ("the integer 12", "the end of the line", ...).
std::string RDBCHK_describe_token();

inline int RDBCHK_check_int16(int fault_class, const char* what, int64_t number) {
  return number >= INT16_MIN && number <= INT16_MAX ? 1 : RDBCHK_int16_fault(fault_class, what, number);
}

template <typename Parse>
int RDBCHK_record_loop(Parse&& parse) {
  while (!LEX_at_end_of_file()) {
    const bool comment = RDBCHK_may_be_keyword() && LEX_match_word(";");
    if (!comment && parse() == RDBCHK_RECORD_FAILED) return 0;
    LEX_next_line();
  }
  return 1;
}
