// The field reader as it was before its scanning was rewritten for speed,
// kept for the differential test only: the same tokens, lines, markers and
// values are the rewritten reader's contract.  Do not change it to follow the
// reader; a difference is a fault of the reader (or a deliberate change of the
// rules, to be made here too, in one commit with it).
#include "tests/lex_differential/reference_lex.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "projmk/util/calloc.h"

namespace reference_lex {

namespace {

// take() returns bytes as 0 to 255, so -1 cannot be mistaken for one, not even for byte 255.
constexpr int END = -1;  // take(): the end of the source

// Each source carries its own copy. The characters are unsigned so that they compare directly with
// what take() returns: a byte of 255 stays 255 instead of turning negative.
struct Settings {
  unsigned char end_of_line = '\n';
  unsigned char escape = '\\';
  unsigned char end_of_file = LEX_EOF_BYTE;
  unsigned char quote = '\'';
  bool digit_names = false;
  bool upper_case = false;
  bool multi_line = false;
  bool signed_numbers = false;
  bool reals = true;
  bool no_strings = false;
};

// Everything needed to resume a source, held by value: plain assignment suspends and restores it
// together with its pending token. The buffer itself is not copied, so the caller's memory must
// outlive the source.
struct Source {
  const unsigned char* buffer;
  const unsigned char* limit;
  const unsigned char* position;
  const unsigned char* line_start;
  const unsigned char* token_start;
  int kind;
  char text[LEX_TEXT_SIZE];
  size_t length;
  int32_t integer;
  double real;
  // False while the token is pending, which makes token() hand out the same one again; true makes
  // the next token() scan.
  bool accepted;
  Settings settings;
};

// Used with its limit equal to its start, so take() gives END without reading the byte.
const unsigned char idle_buffer[1] = {LEX_EOF_BYTE};

Source make_source(const unsigned char* buffer, const unsigned char* limit) {
  Source s;
  s.buffer = s.position = s.line_start = s.token_start = buffer;
  s.limit = limit;
  s.kind = 0;
  s.text[0] = '\0';
  s.length = 0;
  s.integer = 0;
  s.real = 0;
  s.accepted = true;
  s.settings = Settings{};
  return s;
}

// The reader: the active source and the save area of suspended ones.  With no
// source pushed the active one is an empty buffer that yields the end of file.
Source active = make_source(idle_buffer, idle_buffer);
// Tells a pushed source from the idle one, so that the first push does not put the idle source
// into the save area.
bool has_active = false;
Source saved[LEX_SAVE_AREA];
int saved_count = 0;
LEX_open_string_listener open_string_listener = nullptr;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// 9 to 13 include the line feed and the carriage return, so the usual end of line is itself a
// blank; scan() has to test for it inside its blank-skipping loop.
bool is_blank(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_control(int c) { return (c >= 0 && c < 32) || c == 127; }
bool is_punctuation(int c) { return c > 32 && c < 127 && !is_letter(c) && !is_digit(c); }
bool is_name_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '$' || c == '@' || c == '%'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Reads one character: a carriage return directly before the end-of-line
// character is skipped; the limit and the end-of-file character give END and
// are never passed.
int take(Source& s) {
  // The position is stored only when a character is returned, so a call at the end can be repeated
  // and gives END again.
  const unsigned char* p = s.position;
  if (p >= s.limit) return END;
  // Works on the local pointer: for "\r\n" the line feed is returned and the position lands behind
  // both bytes. This is why callers that look ahead go back to a saved mark, not to position - 1.
  if (*p == '\r' && p + 1 < s.limit && p[1] == s.settings.end_of_line) ++p;
  if (*p == s.settings.end_of_file) return END;
  s.position = p + 1;
  // Folding comes after the tests above, which see the raw byte. Callers see the folded one: with
  // upper_case on, an 'e' arrives as 'E' and no longer equals an end_of_line of 'e'.
  return s.settings.upper_case ? upper(*p) : *p;
}

// Characters beyond LEX_TEXT_SIZE - 1 are dropped while the scan goes on, so a long token is cut
// in the text but still consumed whole. The last byte stays free for the terminator.
void append(Source& s, int c) {
  if (s.length < LEX_TEXT_SIZE - 1) s.text[s.length++] = static_cast<char>(c);
}

void scan_name(Source& s) {
  s.kind = LEX_NAME;
  for (;;) {
    const unsigned char* mark = s.position;
    int c = take(s);
    if (c == END || !is_name_char(c)) {
      s.position = mark;
      return;
    }
    append(s, c);
  }
}

// Called with the opening quote consumed; the quotes do not go into the text. An unclosed string
// becomes LEX_OTHER. `reported` limits the listener to one call per string, however many lines it
// spans.
void scan_string(Source& s, int quote) {
  bool reported = false;
  for (;;) {
    int c = take(s);
    if (c == END) {
      s.kind = LEX_OTHER;
      return;
    }
    if (c == quote) {
      const unsigned char* mark = s.position;
      // A doubled quote stands for one: 'it''s' gives it's. Any other character is put back for
      // the next token.
      if (take(s) == quote) {
        append(s, quote);
        continue;
      }
      s.position = mark;
      s.kind = LEX_STRING;
      return;
    }
    if (c == s.settings.end_of_line) {
      if (open_string_listener && !reported) {
        reported = true;
        open_string_listener();
      }
      if (!s.settings.multi_line) {
        s.kind = LEX_OTHER;
        return;
      }
      // A string continued over a line keeps the end-of-line character and gains a blank: a, line
      // feed, b is stored as four characters.
      append(s, c);
      append(s, ' ');
      continue;
    }
    append(s, c);
  }
}

// Length of the longest decimal floating-point number at p: optional sign,
// digits, optional "." and digits (at least one digit in all), optional
// exponent with at least one digit.  0 when there is none.
size_t real_prefix(const unsigned char* p, const unsigned char* limit) {
  size_t n = static_cast<size_t>(limit - p);
  size_t i = 0;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && is_digit(p[i])) ++i, ++digits;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && is_digit(p[i])) ++i, ++digits;
  }
  // A lone sign or point is not a number.
  if (digits == 0) return 0;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    // A separate index, so that an incomplete exponent leaves i before the 'e': "7e+" gives 1,
    // "-.5E3" gives 5.
    size_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
    if (j < n && is_digit(p[j])) {
      while (j < n && is_digit(p[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The decimal point must be '.' whatever locale the program has set. The locale object is made on
// the first call and kept.
double c_locale_strtod(const char* text) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, c_locale);
}

// Collects digits behind the sign or digit that scan() stored, then looks one character ahead to
// decide between integer and real.
void scan_number(Source& s) {
  for (;;) {
    const unsigned char* mark = s.position;
    int c = take(s);
    if (c == END || !is_digit(c)) {
      s.position = mark;
      break;
    }
    append(s, c);
  }
  const unsigned char* mark = s.position;
  int next = take(s);
  s.position = mark;
  // Switching reals off disables only the point: "1.5" then gives the integer 1, while "1e5" is
  // still a real. As the 'e' alone leads here, "12end" gives the real 12 and leaves "end" for the
  // next token.
  if ((next == '.' && s.settings.reals) || next == 'E' || next == 'e') {
    size_t n = real_prefix(s.token_start, s.limit);
    if (n > 0) {
      // The text so far holds only the leading digits, so it is rebuilt from the source with
      // fraction and exponent. It needs its own terminator here, since scan() adds one only after
      // the conversion.
      s.length = 0;
      for (size_t i = 0; i < n; ++i) append(s, s.settings.upper_case ? upper(s.token_start[i]) : s.token_start[i]);
      s.text[s.length] = '\0';
      s.real = c_locale_strtod(s.text);
      s.position = s.token_start + n;
      s.kind = LEX_REAL;
      return;
    }
  }
  // Integer: the collected sign and digits, held to the 32-bit range.
  s.kind = LEX_INTEGER;
  // Digits stop counting once the value passes INT32_MAX, so it stays below 2147483647 * 10 + 10
  // and cannot overflow 64 bits. 99999999999 stops at 9999999999 and is held to 2147483647;
  // -2147483648 comes through exactly. A sign without digits gives 0.
  int64_t value = 0;
  bool negative = false;
  for (size_t i = 0; i < s.length; ++i) {
    char c = s.text[i];
    if (c == '-') negative = true;
    if (is_digit(c) && value <= INT32_MAX) value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  s.integer = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// Scans the next token.  `delimiter`: LEX_read_delimited's scan, where the
// first character found delimits a string.  `rescan`: the pending token is
// scanned again, so the line start stays as it is.
void scan(Source& s, bool delimiter = false, bool rescan = false) {
  // The line start moves only when the token after an end of line is scanned, so until then
  // messages still show the line that just ended.
  if (s.kind == LEX_END_OF_LINE && !rescan) s.line_start = s.position;
  s.length = 0;
  s.integer = 0;
  s.real = 0;
  int c;
  for (;;) {
    // Set before each take(), so that at the end of the source the token start is where the end
    // was met.
    s.token_start = s.position;
    c = take(s);
    if (c == END || !is_blank(c)) break;
    if (c == s.settings.end_of_line) {
      if (!s.settings.multi_line) break;
      // A line passed over as blank is not the token's line: messages show
      // the line the token is on.
      s.line_start = s.position;
    }
  }
  // take() may have skipped a carriage return: the token starts at its character.
  if (c != END) s.token_start = s.position - 1;
  if (c == END) {
    s.kind = LEX_END_OF_FILE;
  } else if (delimiter && c != s.settings.end_of_line) {
    // Whatever character was found serves as the quote, even a letter or digit, and no_strings is
    // not consulted.
    scan_string(s, c);
  } else if (is_letter(c) || (s.settings.digit_names && is_digit(c))) {
    append(s, c);
    scan_name(s);
  } else if (c == s.settings.quote && !s.settings.no_strings) {
    // Tested after the letters, so a quote character set to 'A' does not open a string: the A
    // starts a name.
    scan_string(s, c);
  } else if (is_digit(c) || (s.settings.signed_numbers && (c == '+' || c == '-'))) {
    append(s, c);
    scan_number(s);
  } else {
    // Only a control character can give LEX_END_OF_LINE; an end_of_line of ';' comes out as
    // LEX_PUNCTUATION. Bytes from 128 up belong to no class and give LEX_OTHER.
    s.kind = is_control(c) ? (c == s.settings.end_of_line ? LEX_END_OF_LINE : LEX_CONTROL)
             : is_punctuation(c) ? LEX_PUNCTUATION
                                 : LEX_OTHER;
    append(s, c);
  }
  s.text[s.length] = '\0';
}

// The current token, scanning one when the last was accepted.
Source& token() {
  // A read that fails leaves the token pending, so a caller can try one kind after another on the
  // same token.
  if (active.accepted) {
    scan(active);
    active.accepted = false;
  }
  return active;
}

int accept(Source& s) {
  s.accepted = true;
  return 1;
}

void copy_out(const Source& s, char* text, size_t size) {
  if (size == 0) return;
  size_t n = s.length < size - 1 ? s.length : size - 1;
  std::memcpy(text, s.text, n);
  text[n] = '\0';
}

int read_kind(int kind, char* text, size_t size) {
  Source& s = token();
  if (s.kind != kind) return 0;
  copy_out(s, text, size);
  return accept(s);
}

// A push with the save area full is dropped and the active source stays.
void start_source(const unsigned char* buffer, const unsigned char* limit) {
  if (has_active) {
    if (saved_count >= LEX_SAVE_AREA) return;
    saved[saved_count++] = active;
  }
  active = make_source(buffer, limit);
  has_active = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sources and settings
// ---------------------------------------------------------------------------

void LEX_push_source(const char* buffer) {
  // The search has no bound: the buffer must contain LEX_EOF_BYTE. That byte becomes the limit and
  // is not part of the source.
  const unsigned char* start = reinterpret_cast<const unsigned char*>(buffer);
  start_source(start, static_cast<const unsigned char*>(rawmemchr(start, LEX_EOF_BYTE)));
}

void LEX_push_source(const char* buffer, size_t length) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(buffer);
  const void* eof = std::memchr(start, LEX_EOF_BYTE, length);
  start_source(start, eof ? static_cast<const unsigned char*>(eof) : start + length);
}

// The suspended source comes back with its settings and pending token; the listener is shared and
// stays as it is.
void LEX_pop_source() {
  if (saved_count > 0) {
    active = saved[--saved_count];
  } else {
    active = make_source(idle_buffer, idle_buffer);
    has_active = false;
  }
}

// As with the two setters below, a token already pending keeps the form it was scanned in.
void LEX_reset_settings() { active.settings = Settings{}; }

void LEX_set_character(int setting, char character) {
  unsigned char c = static_cast<unsigned char>(character);
  switch (setting) {
    case LEX_END_OF_LINE_CHAR: active.settings.end_of_line = c; break;
    case LEX_ESCAPE_CHAR: active.settings.escape = c; break;
    case LEX_END_OF_FILE_CHAR: active.settings.end_of_file = c; break;
    case LEX_QUOTE_CHAR: active.settings.quote = c; break;
  }
}

void LEX_set_option(int option, int on) {
  bool value = on != 0;
  switch (option) {
    case LEX_DIGIT_NAMES: active.settings.digit_names = value; break;
    case LEX_UPPER_CASE: active.settings.upper_case = value; break;
    case LEX_MULTI_LINE: active.settings.multi_line = value; break;
    case LEX_SIGNED_NUMBERS: active.settings.signed_numbers = value; break;
    case LEX_REALS: active.settings.reals = value; break;
    case LEX_NO_STRINGS: active.settings.no_strings = value; break;
  }
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

int LEX_match_word(const char* keyword) {
  // Compares the text and ignores the kind, so the quoted string 'MAX' matches MAX too, and an
  // empty keyword matches a token without text, such as the end of the file.
  Source& s = token();
  size_t n = std::strlen(keyword);
  if (n != s.length) return 0;
  for (size_t i = 0; i < n; ++i) {
    int k = static_cast<unsigned char>(keyword[i]);
    if (s.settings.upper_case) k = upper(k);
    if (static_cast<unsigned char>(s.text[i]) != k) return 0;
  }
  return accept(s);
}

// Compares source bytes from the token start, so a literal may span tokens ("MAX=") or cover part
// of one: "MA" against MAX leaves X as the next token.
int LEX_match_text(const char* literal) {
  Source& s = token();
  if (s.kind == LEX_END_OF_FILE) return 0;
  size_t n = std::strlen(literal);
  if (n > static_cast<size_t>(s.limit - s.token_start)) return 0;
  for (size_t i = 0; i < n; ++i) {
    int c = s.token_start[i];
    int k = static_cast<unsigned char>(literal[i]);
    if (c == s.settings.end_of_file) return 0;
    if (s.settings.upper_case) {
      c = upper(c);
      k = upper(k);
    }
    if (c != k) return 0;
  }
  s.position = s.token_start + n;
  return accept(s);
}

int LEX_read_word(char* text, size_t size) {
  Source& s = token();
  switch (s.kind) {
    case LEX_NAME:
    case LEX_STRING:
    case LEX_INTEGER:
    case LEX_REAL:
    case LEX_PUNCTUATION:
      copy_out(s, text, size);
      return accept(s);
  }
  return 0;
}

int LEX_read_integer(int32_t* value) {
  Source& s = token();
  if (s.kind != LEX_INTEGER) return 0;
  *value = s.integer;
  return accept(s);
}

// Integers are taken too, after being held to 32 bits: 99999999999 reads as 2147483647.0.
int LEX_read_real(double* value) {
  Source& s = token();
  if (s.kind == LEX_REAL)
    *value = s.real;
  else if (s.kind == LEX_INTEGER)
    *value = s.integer;
  else
    return 0;
  return accept(s);
}

int LEX_read_string(char* text, size_t size) { return read_kind(LEX_STRING, text, size); }

int LEX_read_name(char* text, size_t size) { return read_kind(LEX_NAME, text, size); }

// Here `kind` is the storage kind handed to CALLOC_allocate, not a token kind. The caller frees
// the copy with CALLOC_free; the length excludes the terminator.
int LEX_read_string_copy(int kind, int* length, char** text) {
  Source& s = token();
  if (s.kind != LEX_STRING || s.length > LEX_STRING_COPY_MAX) return 0;
  void* copy = nullptr;
  CALLOC_allocate(static_cast<int32_t>(s.length + 1), kind, &copy);
  std::memcpy(copy, s.text, s.length + 1);
  *text = static_cast<char*>(copy);
  *length = static_cast<int>(s.length);
  return accept(s);
}

// Bypasses token(), because a pending token has to be scanned again with its first character as
// the delimiter: /a b/ gives "a b". On failure the result of this new scan is what stays pending.
int LEX_read_delimited(char* text, size_t size) {
  Source& s = active;
  bool rescan = !s.accepted;
  if (rescan) s.position = s.token_start;
  scan(s, true, rescan);
  s.accepted = false;
  if (s.kind != LEX_STRING) return 0;
  copy_out(s, text, size);
  return accept(s);
}

int LEX_at_end_of_line() {
  Source& s = token();
  // An end of line is consumed, an end of file is only reported and stays pending.
  if (s.kind == LEX_END_OF_LINE) return accept(s);
  return s.kind == LEX_END_OF_FILE ? 1 : 0;
}

int LEX_at_end_of_file() { return token().kind == LEX_END_OF_FILE ? 1 : 0; }

int LEX_next_line() {
  Source& s = active;
  // Forced on so that scan() passes over empty lines; the caller's setting is restored below. A
  // string that opens the new line is therefore read as multi-line.
  bool multi_line = s.settings.multi_line;
  s.settings.multi_line = true;
  // The position is already behind this end of line, accepted or not; skipping to another would
  // lose a line.
  if (s.kind == LEX_END_OF_LINE) {
    scan(s);  // sets the line start after the end of line
  } else if (s.kind != LEX_END_OF_FILE) {
    for (;;) {
      int c = take(s);
      if (c == END) {
        s.token_start = s.position;
        s.kind = LEX_END_OF_FILE;
        s.length = 0;
        s.text[0] = '\0';
        break;
      }
      if (c == s.settings.end_of_line) {
        // scan() moves the line start only after an end-of-line token, and the current token is
        // not one here.
        s.line_start = s.position;
        scan(s);
        break;
      }
    }
  }
  s.accepted = false;
  s.settings.multi_line = multi_line;
  return 1;
}

void LEX_get_line(char* text, size_t size) {
  if (size == 0) return;
  const Source& s = active;
  size_t n = 0;
  for (const unsigned char* p = s.line_start; p < s.limit && n < size - 1; ++p) {
    unsigned char c = *p;
    // The line shown ends at a line feed whatever end_of_line is set to, so with ';' the whole
    // physical line appears.
    if (c == '\n' || c == '\0' || c == s.settings.end_of_file) break;
    if (c == '\r' && p + 1 < s.limit && p[1] == '\n') break;
    text[n++] = static_cast<char>(c);
  }
  text[n] = '\0';
}

void LEX_get_marker(char* text, size_t size) {
  if (size == 0) return;
  size_t blanks = size - 1 < 132 ? size - 1 : 132;
  std::memset(text, ' ', blanks);
  text[blanks] = '\0';
  if (size < 2) return;
  const Source& s = active;
  size_t n = 0;
  // Tabs are copied so that the marker lines up under the text of LEX_get_line: for a token behind
  // "a\t" it is blank, tab, '^'. The bound leaves room for '^' and the terminator, so a token
  // farther right is marked in the last column.
  for (const unsigned char* p = s.line_start; p < s.token_start && n < size - 2; ++p)
    text[n++] = *p == '\t' ? '\t' : ' ';
  text[n] = '^';
  text[n + 1] = '\0';
}

void LEX_set_open_string_listener(LEX_open_string_listener listener) { open_string_listener = listener; }

// Does not scan: gives the last token's kind even after it was accepted, unlike LEX_next_kind.
int LEX_token_kind() { return active.kind; }

// Points into the active source's own text area, which the next scan, push or pop overwrites.
const char* LEX_token_text() { return active.text; }

const char* LEX_line_start() { return reinterpret_cast<const char*>(active.line_start); }

int LEX_next_kind() { return token().kind; }

}  // namespace reference_lex
