// The ASCII field reader: a tokenising reader over whole-file buffers.
//
// Every reference-data file and line-oriented text file of projmk is read
// through it.  A file is loaded whole (REFFILE_load), its buffer becomes the
// active source (LEX_push_source) and the record parsers pull typed tokens:
// names, strings, integers, reals, punctuation, ends of lines, the end of the
// file.  The reader keeps one current token.  A read of the wrong type leaves
// the token pending, so the parser can try another reading of the same token.
// Sources nest: a pushed source suspends the active one, which resumes with
// its pending token and settings when the new one is popped.
//
// Standard record loop (the layout of every reference-data file):
//
//   REFFILE_load(path, &buffer); LEX_push_source(buffer);
//   while (!LEX_at_end_of_file()) {
//     if (!LEX_match_word(";") && !parse_record()) { failure; break; }
//     LEX_next_line();
//   }
//   LEX_pop_source(); CALLOC_free(buffer);
//
// So a record is a line of blank-separated fields, a line whose first token is
// ";" is a comment, blank lines between records are ignored, whatever follows
// the last field a parser reads is ignored, and the final line break is
// optional.
//
// Bounds: a whole-file buffer ends with byte 255, and scanning never passes
// the first byte 255 of a buffer, whatever the end-of-file character is set
// to.  Token texts hold at most LEX_TEXT_SIZE - 1 characters (longer tokens
// are cut, the rest of the token is still consumed).  Every routine that
// copies text out takes the size of the caller's buffer and cuts to it.
// The reader never reports errors: the calling parser decides.
// Single-threaded; the reader is one process-wide instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Token kinds.
constexpr int LEX_NAME = 2071;
constexpr int LEX_STRING = 2072;
constexpr int LEX_INTEGER = 2073;
constexpr int LEX_REAL = 2074;
constexpr int LEX_END_OF_FILE = 2075;
constexpr int LEX_CONTROL = 2076;
constexpr int LEX_END_OF_LINE = 2077;
constexpr int LEX_PUNCTUATION = 2078;
constexpr int LEX_OTHER = 2079;  // unclassified character, or an unterminated string

// Special characters (LEX_set_character).
constexpr int LEX_END_OF_LINE_CHAR = 2091;  // default line feed
constexpr int LEX_ESCAPE_CHAR = 2092;       // default backslash; kept, no rule uses it
constexpr int LEX_END_OF_FILE_CHAR = 2093;  // default byte 255
constexpr int LEX_QUOTE_CHAR = 2094;        // default apostrophe

// Options (LEX_set_option).  2096-2100 are not assigned.
constexpr int LEX_DIGIT_NAMES = 2095;     // off: a digit starts a name
constexpr int LEX_UPPER_CASE = 2101;      // off: characters and keywords upper-cased
constexpr int LEX_MULTI_LINE = 2102;      // off: ends of lines are blanks, strings span lines
constexpr int LEX_SIGNED_NUMBERS = 2103;  // off: "+" or "-" starts a number
constexpr int LEX_REALS = 2104;           // on: "." after digits makes a real
constexpr int LEX_NO_STRINGS = 2105;      // off: the quote character is punctuation

// Size of the token text area, terminator included.
constexpr size_t LEX_TEXT_SIZE = 4096;
// Suspended sources kept at most.
constexpr int LEX_SAVE_AREA = 10;
// Longest string LEX_read_string_copy accepts.
constexpr int LEX_STRING_COPY_MAX = 255;
// The end-of-file byte after a loaded file.
constexpr unsigned char LEX_EOF_BYTE = 255;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// Opens a regular file read-only (the path goes through SYSPATH_native).
// 1 and the descriptor, else 0.
int REFFILE_open(const char* path, int* descriptor);
// Reads the whole file into a heap buffer (kind 0) of size + 1 bytes, in
// pieces of at most 65,534 bytes: the file's bytes, then byte 255.
// 1 and the buffer; 0 when the size cannot be found, is 2 GiB or more (such a
// file still opens), or a piece is read short.
int REFFILE_read_all(int descriptor, char** buffer);
// 1 when the descriptor closes cleanly.
int REFFILE_close(int descriptor);
// Open, read all, close.  1 and the buffer (release it with CALLOC_free);
// on any failure 0 and no buffer.
int REFFILE_load(const char* path, char** buffer);

// ---------------------------------------------------------------------------
// Sources and settings
// ---------------------------------------------------------------------------

// Suspends the active source and makes `buffer` active with default settings.
// The buffer must contain byte 255 (its end) and stay as it is until the
// source is popped: a pending token's text is read from it when asked for,
// also after the source was suspended and resumed (as are LEX_match_text,
// LEX_read_delimited and the line of LEX_get_line).  Refused when
// LEX_SAVE_AREA sources are already suspended.
void LEX_push_source(const char* buffer);
// The same for a buffer of `length` bytes that need not end with byte 255:
// the scan stops at the end of the buffer or at its first byte 255.
void LEX_push_source(const char* buffer, size_t length);
// Ends the active source; the last suspended one resumes.
void LEX_pop_source();
// Default special characters and options for the active source.
void LEX_reset_settings();

// Reads the next line of `stream` (up to the line feed, which is skipped with
// all white space after it) into `line` and makes that the active source in
// place of the current one (starting one when none is active), keeping the
// current settings.  The buffer receives the line, the end-of-line character
// and byte 255; a line longer than `size` - 3 characters is cut and the rest
// skipped.  A line break at the current place of the stream is an empty line.
// 1 when a line was read; 0 at the end of the stream, where the token becomes
// LEX_END_OF_FILE, pending.  `size` must be at least 3.  `line` is the
// source's buffer until the next line replaces it: leave it as it is until then.
int LEX_read_line_source(char* line, size_t size, FILE* stream);

void LEX_set_character(int setting, char character);
void LEX_set_option(int option, int on);

// ---------------------------------------------------------------------------
// Tokens.  Each operation first scans a new token when the current one has
// been accepted; on success it copies the result and accepts the token, on
// failure it leaves the token pending and returns 0.
// ---------------------------------------------------------------------------

// The token text equals `keyword` (upper-cased in upper-case mode); any kind.
int LEX_match_word(const char* keyword);
// The source text at the token's start begins with `literal`; the position
// then moves just after it.  Never matches at the end of the file.
int LEX_match_text(const char* literal);
// A name, string, integer, real or punctuation token; copies its text.
inline int LEX_read_word(char* text, size_t size);
inline int LEX_read_integer(int32_t* value);
// A real, or an integer converted.
inline int LEX_read_real(double* value);
inline int LEX_read_string(char* text, size_t size);
inline int LEX_read_name(char* text, size_t size);
// A string of at most 255 characters, copied into a new allocation of `kind`
// (calloc.h), NUL-terminated; *length is its length.
int LEX_read_string_copy(int kind, int* length, char** text);
// The next non-blank character (not an end of line or of file) delimits one
// string; a pending token is scanned again from its start.
int LEX_read_delimited(char* text, size_t size);
// 1 and accepted at an end of line; 1, not accepted, at the end of file; else 0.
inline int LEX_at_end_of_line();
// 1 at the end of file; never accepts.
inline int LEX_at_end_of_file();
// Always 1: skips to the next line (blank lines and leading blanks too) and
// leaves its first token pending.
int LEX_next_line();

// Copies the current line, from its start up to a line break, the end-of-file
// character or a NUL.
void LEX_get_line(char* text, size_t size);
// A line with "^" under the current token's first character (tabs kept):
// 132 blanks first, then the marker.  `size` should be 133 or more.
void LEX_get_marker(char* text, size_t size);

// Called when a string runs over an end of line: one left open on its line
// (it ends there as LEX_OTHER and takes the line break with it, so the rest of
// the next line goes with the record's skip), or one that goes on to the next
// line in multi-line mode.  Called once per string, while it is scanned: the
// current token's start is the opening quote (LEX_get_line, LEX_get_marker).
// One listener for the process; null for none.  For checkers: the reading
// itself is not changed.
using LEX_open_string_listener = void (*)();
void LEX_set_open_string_listener(LEX_open_string_listener listener);

// The current token as it stands (no scan): kind (0 before the first scan),
// text, and the start of the current line.  For parsers that describe a
// faulty token and for tests.
int LEX_token_kind();
const char* LEX_token_text();
const char* LEX_line_start();
// The kind of the current token, scanning one when the last was accepted; the
// token stays pending.
inline int LEX_next_kind();

// ---------------------------------------------------------------------------
// The reader's own state, for the inline forms of the reading operations
// below: a parser reads several tokens per field, and a call per reading was
// a good part of a token's time.  Not for callers.
// ---------------------------------------------------------------------------

namespace lex_detail {

struct Settings {
  // The end-of-line and end-of-file characters side by side: the class
  // table is found by the pair.  The first eight bytes are those that decide
  // whether the usual-settings scan applies (is_usual).
  unsigned char end_of_line = '\n';
  unsigned char end_of_file = LEX_EOF_BYTE;
  unsigned char quote = '\'';
  bool digit_names = false;
  bool upper_case = false;
  bool multi_line = false;
  bool reals = true;
  bool no_strings = false;
  bool signed_numbers = false;
  unsigned char escape = '\\';
};

struct Source {
  const unsigned char* buffer;
  const unsigned char* limit;
  const unsigned char* position;
  const unsigned char* line_start;
  const unsigned char* token_start;
  // The usual path's scan applies at positions before this: 16 bytes
  // before the limit under the usual settings (lex.cpp), else the buffer's
  // start.  Set again whenever the settings change.
  const unsigned char* usual_end;
  int kind;
  bool accepted;
  // The token's text: where it stands in the source when that is the text
  // whole (the usual scan; 16 bytes can be read from there), else null and
  // the text area holds it.
  const char* text_at;
  size_t length;
  int32_t integer;
  double real;
  Settings settings;
  char text[LEX_TEXT_SIZE];
};

// The active source.
extern Source active;

// Scans the token after the accepted one; its kind.
int scan_next();
// Copies the pending token's text into a buffer of `size`, cut to it, and
// accepts the token (lex.cpp): for a text too long for one or two blocks or
// a buffer under 16 bytes.
int copy_pending(char* text, size_t size);

// Copies the pending token's text and accepts the token: a text shorter
// than 16 characters as one block of 16 into a buffer of `size` (16 or
// more), one shorter than 32 as two blocks into one of 32 or more, any
// other through copy_pending.  A text in the source has 16 bytes behind its
// end before the limit (lex.cpp), so 32 can be read from a start with 16 or
// more behind it.
inline int copy_text(char* text, size_t size) {
  Source& s = active;
  if (s.length >= (size < 32 ? 16 : 32) || size < 16) return copy_pending(text, size);
  const char* from = s.text_at ? s.text_at : s.text;
  std::memcpy(text, from, 16);
  if (s.length >= 16) std::memcpy(text + 16, from + 16, 16);
  text[s.length] = '\0';
  s.accepted = true;
  return 1;
}

}  // namespace lex_detail

// Every reading operation first takes the pending token (scanning one when
// the last was accepted) and answers for a token of another kind at once.
inline int LEX_next_kind() {
  const lex_detail::Source& s = lex_detail::active;
  return s.accepted ? lex_detail::scan_next() : s.kind;
}

inline int LEX_read_word(char* text, size_t size) {
  const int kind = LEX_next_kind();
  // Names, strings, integers, reals (2071-2074) and punctuation.
  if (static_cast<unsigned>(kind - LEX_NAME) > LEX_REAL - LEX_NAME && kind != LEX_PUNCTUATION) return 0;
  return lex_detail::copy_text(text, size);
}

inline int LEX_read_integer(int32_t* value) {
  if (LEX_next_kind() != LEX_INTEGER) return 0;
  lex_detail::Source& s = lex_detail::active;
  *value = s.integer;
  s.accepted = true;
  return 1;
}

inline int LEX_read_real(double* value) {
  const int kind = LEX_next_kind();
  lex_detail::Source& s = lex_detail::active;
  if (kind == LEX_REAL)
    *value = s.real;
  else if (kind == LEX_INTEGER)
    *value = s.integer;
  else
    return 0;
  s.accepted = true;
  return 1;
}

inline int LEX_read_string(char* text, size_t size) {
  return LEX_next_kind() == LEX_STRING ? lex_detail::copy_text(text, size) : 0;
}

inline int LEX_read_name(char* text, size_t size) {
  return LEX_next_kind() == LEX_NAME ? lex_detail::copy_text(text, size) : 0;
}

inline int LEX_at_end_of_line() {
  const int kind = LEX_next_kind();
  if (kind == LEX_END_OF_LINE) {
    lex_detail::active.accepted = true;
    return 1;
  }
  return kind == LEX_END_OF_FILE ? 1 : 0;
}

inline int LEX_at_end_of_file() { return LEX_next_kind() == LEX_END_OF_FILE ? 1 : 0; }

// Array forms of the copying routines.
template <size_t N>
int LEX_read_word(char (&text)[N]) {
  return LEX_read_word(text, N);
}
template <size_t N>
int LEX_read_string(char (&text)[N]) {
  return LEX_read_string(text, N);
}
template <size_t N>
int LEX_read_name(char (&text)[N]) {
  return LEX_read_name(text, N);
}
template <size_t N>
int LEX_read_delimited(char (&text)[N]) {
  return LEX_read_delimited(text, N);
}
