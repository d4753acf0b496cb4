// The ASCII field reader.  See lex.h for the token rules and the record loop.
//
// Every source carries a limit: the first byte that is never scanned (the
// first byte 255 of a buffer, or the end of a buffer of known length).  All
// character reads go through take(), which refuses to step onto the limit or
// onto the end-of-file character, so no token rule can run past a buffer
// whatever the input holds.
//
// Speed: blanks, names, digits, string contents and the rest of a skipped
// line are passed over in runs, sixteen bytes at a time (SSE2) and byte by
// byte through a table of character classes at the end of a buffer; a run
// stops before any character that take() treats specially (the carriage
// return, the end-of-line and end-of-file characters, the limit), and the
// character-by-character rule takes over there, so every token is the one
// take() alone would give.  A token that follows its blanks without any such
// character is classified at once (scan_usual).  Short runs are copied as one
// block.  Reals of up to 15 digits with a small exponent are converted
// exactly, without strtod, in the pass that finds their end (short_real).
// Under the usual settings (a source's usual_end says where they apply, kept
// with every change of settings) a token's text stays where it stands in the
// source until it is asked for (text_at).  A token's time follows its count
// of instructions: the projmk/util README lists what was measured and what
// did not pay (bit masks of 64-byte blocks among them).
// tests/lex_differential compares the reader with the one it replaced.
#include "projmk/util/lex.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/util/calloc.h"

namespace {

using lex_detail::active;
using lex_detail::Settings;
using lex_detail::Source;

constexpr int END = -1;  // take(): the end of the source
constexpr size_t READ_PIECE = 65534;

#if defined(__SSE2__)
// The defaults in the first eight bytes but multi-line mode's (signed
// numbers, multi-line mode and the escape character may be anything).  Byte
// k of the eight is bits 8k to 8k + 7 (little-endian, as SSE2 machines are).
bool is_usual(const Settings& settings) {
  static_assert(offsetof(Settings, no_strings) < 8 && offsetof(Settings, signed_numbers) >= 8);
  auto at = [](size_t offset, uint64_t byte) { return byte << (8 * offset); };
  constexpr uint64_t mask = ~at(offsetof(Settings, multi_line), 0xff);
  constexpr uint64_t usual = at(offsetof(Settings, end_of_line), '\n') |
                             at(offsetof(Settings, end_of_file), LEX_EOF_BYTE) |
                             at(offsetof(Settings, quote), '\'') | at(offsetof(Settings, reals), 1);
  uint64_t head;
  std::memcpy(&head, &settings, sizeof head);
  return (head & mask) == usual;
}
#endif

// The usual path reads a token whose first byte lies this far or farther
// before the limit: its runs start 16 or more bytes before it.
constexpr ptrdiff_t USUAL_ROOM = 17;

// Keeps the source's usual_end in step with its settings: every change of
// them comes here.
void settings_changed(Source& s) {
#if defined(__SSE2__)
  const bool room = s.limit - s.buffer > USUAL_ROOM;
  s.usual_end = is_usual(s.settings) && room ? s.limit - USUAL_ROOM : s.buffer;
#else
  s.usual_end = s.buffer;
#endif
}

const unsigned char idle_buffer[1] = {LEX_EOF_BYTE};

Source make_source(const unsigned char* buffer, const unsigned char* limit) {
  Source s;
  s.buffer = s.position = s.line_start = s.token_start = buffer;
  s.limit = limit;
  s.kind = 0;
  s.text_at = nullptr;
  s.text[0] = '\0';
  s.length = 0;
  s.integer = 0;
  s.real = 0;
  s.accepted = true;
  s.settings = Settings{};
  settings_changed(s);
  return s;
}

}  // namespace

// The reader: the active source and the save area of suspended ones.  With no
// source pushed the active one is an empty buffer that yields the end of file.
lex_detail::Source lex_detail::active = make_source(idle_buffer, idle_buffer);

namespace {

bool has_active = false;
Source saved[LEX_SAVE_AREA];
int saved_count = 0;
LEX_open_string_listener open_string_listener = nullptr;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_control(int c) { return (c >= 0 && c < 32) || c == 127; }
bool is_punctuation(int c) { return c > 32 && c < 127 && !is_letter(c) && !is_digit(c); }
bool is_name_char(int c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '$' || c == '@' || c == '%';
}
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Character classes for runs, for one pair of end-of-line and end-of-file
// characters.  None holds the carriage return, the end-of-file character or
// (but for NAME and DIGIT, where take() returns it like any other) a
// character take() treats specially.
enum : uint8_t {
  RUN_BLANK = 1,  // a blank that is not the end-of-line character
  RUN_NAME = 2,   // a name character
  RUN_DIGIT = 4,  // a digit
  RUN_PLAIN = 8,  // not the end-of-line character (string contents, the rest of a line)
  // Not a class for runs: a token may start here without the rule's detours
  // (no carriage return, not the end-of-file character, not an end of line
  // that is a blank, which multi-line mode passes over).
  START_USUAL = 16,
  START_LETTER = 32,  // a letter
};

struct ClassTable {
  int key = -1;  // end-of-line character | end-of-file character << 8
  uint8_t bits[256];
};

ClassTable class_table;

int class_key(const Settings& settings) { return settings.end_of_line | settings.end_of_file << 8; }

[[gnu::always_inline]] inline const uint8_t* classes(const Settings& settings) {
  ClassTable& t = class_table;
  if (t.key != class_key(settings)) {
    t.key = class_key(settings);
    const int end_of_line = settings.end_of_line, end_of_file = settings.end_of_file;
    for (int c = 0; c < 256; ++c) {
      uint8_t bits = 0;
      if (c != '\r' && c != end_of_file) {
        if (is_blank(c) && c != end_of_line) bits |= RUN_BLANK;
        if (is_name_char(c)) bits |= RUN_NAME;
        if (is_digit(c)) bits |= RUN_DIGIT;
        if (c != end_of_line) bits |= RUN_PLAIN;
        if (!(c == end_of_line && is_blank(c))) bits |= START_USUAL;
      }
      if (is_letter(c)) bits |= START_LETTER;
      t.bits[c] = bits;
    }
  }
  return t.bits;
}

#if defined(__SSE2__)
// 0xFF for each byte of `v` in low..high.
__m128i in_range(__m128i v, int low, int high) {
  __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(high - low))), shifted);
}

__m128i equal(__m128i v, int c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }

// The members of class BIT among 16 bytes (0xFF each): the same sets as the
// table's bits; `stop` is one more character that ends a plain run.
template <uint8_t BIT>
__m128i members(__m128i b, const Settings& settings, int stop) {
  const __m128i special = _mm_or_si128(equal(b, settings.end_of_file), equal(b, '\r'));
  __m128i m;
  if constexpr (BIT == RUN_BLANK) {
    m = _mm_andnot_si128(equal(b, settings.end_of_line), _mm_or_si128(equal(b, ' '), in_range(b, 9, 12)));
  } else if constexpr (BIT == RUN_NAME) {
    m = _mm_or_si128(in_range(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 'z'), in_range(b, '0', '9'));
    m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(equal(b, '_'), equal(b, '$')),
                                     _mm_or_si128(equal(b, '@'), equal(b, '%'))));
  } else if constexpr (BIT == RUN_DIGIT) {
    m = in_range(b, '0', '9');
  } else {
    m = _mm_or_si128(equal(b, settings.end_of_line), equal(b, stop));
    return _mm_andnot_si128(_mm_or_si128(special, m), _mm_set1_epi8(-1));
  }
  return _mm_andnot_si128(special, m);
}

// Runs sixteen bytes at a time: the first byte from p that `members` leaves
// out of its set, never past `limit`.  The usual path passes constant sets
// (end of line "\n", end of file byte 255, quote "'"), run_end those of the
// settings.  This one needs 16 bytes or more between p and the limit.
template <typename Members>
[[gnu::always_inline]] inline const unsigned char* usual_run_from(const unsigned char* p,
                                                                  const unsigned char* limit, Members members) {
  do {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(members(block)));
    if (found != 0xFFFF) return p + __builtin_ctz(~found);
    p += 16;
  } while (limit - p >= 16);
  return p;  // fewer than 16 bytes left: the caller leaves them to the rule
}

template <typename Members>
[[gnu::always_inline]] inline const unsigned char* usual_run(const unsigned char* p, const unsigned char* limit,
                                                             Members members) {
  return limit - p >= 16 ? usual_run_from(p, limit, members) : p;
}
#endif

// The end of the run of characters of class BIT from the position (a plain
// run also ends at `stop`, when it is a character).  Sixteen bytes at a time
// while they lie before the limit, then byte by byte through the table
// (which stops at once where a block found the end: the sets are the same).
template <uint8_t BIT>
[[gnu::always_inline]] inline const unsigned char* run_end(const unsigned char* p, const unsigned char* limit,
                                                           const Settings& settings, int stop = -1) {
#if defined(__SSE2__)
  const int block_stop = stop < 0 ? settings.end_of_line : stop;
  p = usual_run(p, limit, [&](__m128i block) { return members<BIT>(block, settings, block_stop); });
#endif
  const uint8_t* cls = classes(settings);
  while (p < limit && (cls[*p] & BIT) && *p != stop) ++p;
  return p;
}

template <uint8_t BIT>
[[gnu::always_inline]] inline const unsigned char* run_end(const Source& s, int stop = -1) {
  return run_end<BIT>(s.position, s.limit, s.settings, stop);
}

// Reads one character: a carriage return directly before the end-of-line
// character is skipped; the limit and the end-of-file character give END and
// are never passed.
[[gnu::always_inline]] inline int take(Source& s) {
  const unsigned char* p = s.position;
  if (p >= s.limit) return END;
  if (*p == '\r' && p + 1 < s.limit && p[1] == s.settings.end_of_line) ++p;
  if (*p == s.settings.end_of_file) return END;
  s.position = p + 1;
  return s.settings.upper_case ? upper(*p) : *p;
}

void append(Source& s, int c) {
  if (s.length < LEX_TEXT_SIZE - 1) s.text[s.length++] = static_cast<char>(c);
}

// Takes the characters from the position up to `end` (none of them special
// to take()) into the text, cut to the text area.
[[gnu::always_inline]] inline void take_run(Source& s, const unsigned char* end) {
  const unsigned char* from = s.position;
  const size_t length = s.length;
  const size_t n = static_cast<size_t>(end - from);
  const size_t room = LEX_TEXT_SIZE - 1 - length;
  const size_t copied = n < room ? n : room;
  char* to = s.text + length;
  if (s.settings.upper_case) {
    for (size_t i = 0; i < copied; ++i) to[i] = static_cast<char>(upper(from[i]));
#if defined(__SSE2__)
  } else if (copied <= 16 && room >= 16 && s.limit - from >= 16) {
    // Most runs are short: one block moved whole (the bytes behind the run
    // land behind the text's end, which the terminator marks).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  } else if (copied <= 32 && room >= 32 && s.limit - from >= 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
#endif
  } else {
    std::memcpy(to, from, copied);
  }
  s.length = length + copied;
  s.position = end;
}

[[gnu::always_inline]] inline void scan_name(Source& s) {
  s.kind = LEX_NAME;
  take_run(s, run_end<RUN_NAME>(s));
  // Only a carriage return can make take() give more than the run.
  if (s.position >= s.limit || *s.position != '\r') return;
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

void scan_string(Source& s, int quote) {
  bool reported = false;
  // Upper-cased characters are compared with the quote and the end of line:
  // no runs then.
  const bool runs = !s.settings.upper_case;
  for (;;) {
    if (runs) take_run(s, run_end<RUN_PLAIN>(s, quote));
    int c = take(s);
    if (c == END) {
      s.kind = LEX_OTHER;
      return;
    }
    if (c == quote) {
      const unsigned char* mark = s.position;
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
      append(s, c);
      append(s, ' ');
      continue;
    }
    append(s, c);
  }
}

// The value of mantissa * 10^scale for a mantissa of at most 15 digits and a
// scale of at most 22 either way (any scale for a zero mantissa): both are
// exact doubles, so one multiplication or division rounds as strtod does.
double exactly_scaled(uint64_t mantissa, int scale, bool negative) {
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double result = static_cast<double>(mantissa);
  if (mantissa != 0) result = scale < 0 ? result / powers[-scale] : result * powers[scale];
  return negative ? -result : result;
}

// Length of the longest decimal floating-point number at p: optional sign,
// digits, optional "." and digits (at least one digit in all), optional
// exponent with at least one digit.  0 when there is none.  In the same pass
// its value, when that converts exactly without strtod (*exact, see
// exactly_scaled).
size_t real_prefix(const unsigned char* p, const unsigned char* limit, bool* exact, double* value) {
  size_t n = static_cast<size_t>(limit - p);
  size_t i = 0;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  // Every digit goes into the mantissa: leading zeros add nothing, and with
  // at most 15 significant digits it is exact (more make the value strtod's).
  uint64_t mantissa = 0;
  const size_t first = i;
  while (i < n && is_digit(p[i])) mantissa = mantissa * 10 + static_cast<uint64_t>(p[i++] - '0');
  size_t digits = i - first;
  int scale = 0;
  size_t point = n;
  if (i < n && p[i] == '.') {
    point = i++;
    const size_t fraction = i;
    while (i < n && is_digit(p[i])) mantissa = mantissa * 10 + static_cast<uint64_t>(p[i++] - '0');
    digits += i - fraction;
    scale = -static_cast<int>(i - fraction);
  }
  if (digits == 0) return 0;
  size_t significant = digits;
  if (digits > 15) {
    // Leading zeros, the point passed over, are not significant.
    for (size_t k = first; k < i && (p[k] == '0' || k == point); ++k)
      if (k != point) --significant;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    size_t j = i + 1;
    bool minus = false;
    if (j < n && (p[j] == '+' || p[j] == '-')) minus = p[j++] == '-';
    if (j < n && is_digit(p[j])) {
      int exponent = 0;
      for (; j < n && is_digit(p[j]); ++j)
        if (exponent <= 1000) exponent = exponent * 10 + (p[j] - '0');
      scale += minus ? -exponent : exponent;
      i = j;
    }
  }
  *exact = significant <= 15 && (mantissa == 0 || (scale >= -22 && scale <= 22));
  if (*exact) *value = exactly_scaled(mantissa, scale, negative);
  return i;
}

double c_locale_strtod(const char* text) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, c_locale);
}

void scan_number(Source& s) {
  for (;;) {
    take_run(s, run_end<RUN_DIGIT>(s));
    // Only a carriage return can make take() give more than the run.
    if (s.position >= s.limit || *s.position != '\r') break;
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
  if ((next == '.' && s.settings.reals) || next == 'E' || next == 'e') {
    bool exact = false;
    double value = 0;
    size_t n = real_prefix(s.token_start, s.limit, &exact, &value);
    if (n > 0) {
      s.length = 0;
      s.position = s.token_start;
      take_run(s, s.token_start + n);
      s.text[s.length] = '\0';
      // A text cut to the text area is converted as it stands.
      s.real = exact && s.length == n ? value : c_locale_strtod(s.text);
      s.kind = LEX_REAL;
      return;
    }
  }
  // Integer: the collected sign and digits, held to the 32-bit range.
  s.kind = LEX_INTEGER;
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

// The token that starts with `c` at the token start, the position behind it:
// the classification of the scanning rule, first match wins.
[[gnu::always_inline]] inline void scan_from(Source& s, int c) {
  const Settings& settings = s.settings;
  if (is_letter(c) || (settings.digit_names && is_digit(c))) {
    append(s, c);
    scan_name(s);
  } else if (c == settings.quote && !settings.no_strings) {
    scan_string(s, c);
  } else if (is_digit(c) || (settings.signed_numbers && (c == '+' || c == '-'))) {
    append(s, c);
    scan_number(s);
  } else {
    s.kind = is_control(c)       ? (c == settings.end_of_line ? LEX_END_OF_LINE : LEX_CONTROL)
             : is_punctuation(c) ? LEX_PUNCTUATION
                                 : LEX_OTHER;
    append(s, c);
  }
}

// The usual case in one pass: after a run of blanks, a character that take()
// returns as it stands (no upper case, no carriage return, not the end of
// the file) and that is no blank to pass over.  false leaves the rest to the
// character-by-character rule (the position may have moved over blanks,
// which that rule passes over the same way).
[[gnu::always_inline]] inline bool scan_usual(Source& s) {
  const Settings& settings = s.settings;
  if (settings.upper_case) return false;
  // Tokens are mostly one blank apart: look at the first two bytes before a run.
  const uint8_t* cls = classes(settings);
  const unsigned char* const limit = s.limit;
  const unsigned char* p = s.position;
  if (p < limit && (cls[*p] & RUN_BLANK)) ++p;
  if (p < limit && (cls[*p] & RUN_BLANK)) p = run_end<RUN_BLANK>(p, limit, settings);
  s.position = p;
  if (p >= limit) return false;
  const int c = *p;
  const uint8_t start = cls[c];
  if (!(start & START_USUAL) && (c == '\r' || c == settings.end_of_file || settings.multi_line)) return false;
  s.token_start = p;
  s.position = p + 1;
  const bool name = (start & START_LETTER) || (settings.digit_names && is_digit(c));
  const bool quoted = !name && c == settings.quote && !settings.no_strings;
  if (!quoted && !name && is_digit(c) && !settings.digit_names) {
    // An unsigned integer that no carriage return, point or exponent follows:
    // its digits and value in one pass (over the text as cut to its area).
    const unsigned char* end = run_end<RUN_DIGIT>(p + 1, limit, settings);
    const int next = end < limit ? *end : -1;
    if (next != '\r' && next != 'E' && next != 'e' && !(next == '.' && settings.reals)) {
      s.position = p;
      take_run(s, end);
      // Nine digits never pass the 32-bit range; longer numbers keep the
      // general rule's holding.
      const size_t digits = s.length;
      int64_t value = 0;
      if (digits <= 9) {
        for (size_t i = 0; i < digits; ++i) value = value * 10 + (s.text[i] - '0');
      } else {
        for (size_t i = 0; i < digits && value <= INT32_MAX; ++i) value = value * 10 + (s.text[i] - '0');
      }
      s.integer = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
      s.kind = LEX_INTEGER;
      return true;
    }
  } else if (name) {
    const unsigned char* end = run_end<RUN_NAME>(p + 1, limit, settings);
    if (end >= limit || *end != '\r') {
      s.position = p;
      take_run(s, end);
      s.kind = LEX_NAME;
      return true;
    }
  }
  scan_from(s, c);
  return true;
}

#if defined(__SSE2__)
// Name characters (neither byte 255 nor CR is one).
__m128i usual_name(__m128i b) {
  __m128i m = _mm_or_si128(in_range(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 'z'), in_range(b, '0', '9'));
  return _mm_or_si128(m, _mm_or_si128(_mm_or_si128(equal(b, '_'), equal(b, '$')),
                                      _mm_or_si128(equal(b, '@'), equal(b, '%'))));
}
__m128i usual_digit(__m128i b) { return in_range(b, '0', '9'); }
// Blanks passed over: space, tab, vertical tab, form feed (the line feed is
// the end of line, CR the rule's).
__m128i usual_blank(__m128i b) {
  return _mm_andnot_si128(equal(b, '\n'), _mm_or_si128(equal(b, ' '), in_range(b, '\t', '\f')));
}
// String contents: anything but the quote, the line feed, CR and byte 255.
__m128i usual_plain(__m128i b) {
  const __m128i stops = _mm_or_si128(_mm_or_si128(equal(b, '\''), equal(b, '\n')),
                                     _mm_or_si128(equal(b, '\r'), equal(b, LEX_EOF_BYTE)));
  return _mm_andnot_si128(stops, _mm_set1_epi8(-1));
}

// What a character starts under the usual settings; SLOW for what the rule
// decides (CR, byte 255, other control characters, bytes 128-254).
enum UsualStart : uint8_t { U_SLOW, U_BLANK, U_LINE_FEED, U_LETTER, U_DIGIT, U_SIGN, U_QUOTE, U_PUNCTUATION };

struct UsualStarts {
  uint8_t of[256];
  constexpr UsualStarts() : of{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t start = U_SLOW;
      if (c == ' ' || c == '\t' || c == '\v' || c == '\f')
        start = U_BLANK;
      else if (c == '\n')
        start = U_LINE_FEED;
      else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        start = U_LETTER;
      else if (c >= '0' && c <= '9')
        start = U_DIGIT;
      else if (c == '+' || c == '-')
        start = U_SIGN;
      else if (c == '\'')
        start = U_QUOTE;
      else if (c > 32 && c < 127)
        start = U_PUNCTUATION;
      of[c] = start;
    }
  }
};
constexpr UsualStarts usual_starts;

// What the byte behind a number's digits makes of it under the usual
// settings: a real (point, exponent mark), the rule's case (CR), else the
// integer ends there.
enum AfterDigits : uint8_t { A_INTEGER, A_REAL, A_CR };

struct AfterDigitsTable {
  uint8_t of[256];
  constexpr AfterDigitsTable() : of{} {
    of[static_cast<unsigned char>('.')] = A_REAL;
    of[static_cast<unsigned char>('e')] = A_REAL;
    of[static_cast<unsigned char>('E')] = A_REAL;
    of[static_cast<unsigned char>('\r')] = A_CR;
  }
};
constexpr AfterDigitsTable after_digits;

// Texts this long go to the rule, which cuts them to the text area.
constexpr ptrdiff_t USUAL_TEXT_MAX = 1024;

// The token [p, end) of `kind`, its text the source's own bytes from `text`
// (at least 16 bytes before the limit, so copies may move a whole block).
[[gnu::always_inline]] inline bool usual_token(Source& s, int kind, const unsigned char* p,
                                               const unsigned char* text, const unsigned char* end,
                                               size_t length) {
  s.kind = kind;
  s.token_start = p;
  s.text_at = reinterpret_cast<const char*>(text);
  s.length = length;
  s.position = end;
  return true;
}

// The rest of a string at p, its contents up to `end` and a doubled quote
// there: the text is gathered in the text area.
[[gnu::noinline]] bool usual_doubled_quotes(Source& s, const unsigned char* p, const unsigned char* end) {
  const unsigned char* const limit = s.limit;
  const unsigned char* q = p + 1;
  // Every run's end is 16 bytes or more before the limit and the text stays
  // under USUAL_TEXT_MAX: a piece of up to 16 bytes moves as one block.
  char* const text = s.text;
  size_t length = 0;
  auto copy = [&](const unsigned char* from, const unsigned char* to) {
    const size_t n = static_cast<size_t>(to - from);
    if (n <= 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + length),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    else
      std::memcpy(text + length, from, n);
    length += n;
  };
  for (;;) {
    copy(q, end);
    text[length++] = '\'';
    q = end + 2;
    end = usual_run(q, limit, usual_plain);
    if (limit - end < 16 || *end != '\'' || end - p >= USUAL_TEXT_MAX) return false;
    if (end[1] != '\'') break;
  }
  copy(q, end);
  s.length = length;
  s.kind = LEX_STRING;
  s.token_start = p;
  s.text_at = nullptr;
  s.position = end + 1;
  return true;
}

// The value of a real token that does not convert exactly by itself.
[[gnu::noinline]] void usual_strtod(Source& s) {
  std::memcpy(s.text, s.text_at, s.length);
  s.text[s.length] = '\0';
  s.text_at = nullptr;
  s.real = c_locale_strtod(s.text);
}

// The integer [p, end): a sign when `sign`, and digits; its value held to
// the 32-bit range (a lone sign gives 0).
[[gnu::always_inline]] inline bool usual_integer(Source& s, const unsigned char* p, const unsigned char* end,
                                                 bool sign) {
  const bool negative = *p == '-';
  const unsigned char* digit = sign ? p + 1 : p;
  if (end - digit <= 9) {
    // Nine digits never pass the range: no holding.
    int32_t value = 0;
    for (; digit < end; ++digit) value = value * 10 + (*digit - '0');
    s.integer = negative ? -value : value;
  } else {
    int64_t value = 0;
    for (; digit < end && value <= INT32_MAX; ++digit) value = value * 10 + (*digit - '0');
    if (negative) value = -value;
    s.integer = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
  }
  return usual_token(s, LEX_INTEGER, p, p, end, static_cast<size_t>(end - p));
}

// real_prefix for the usual shape of a real at p, whose sign (when `sign`)
// and integer digits end at `end`: at most 15 digits in all, at least one,
// an exponent of at most three digits that gives a power of ten of at most
// 22 either way (or a zero mantissa).  Its digits are passed once, with no
// test of the bounds but the limit's.  true, the value and the real's end;
// false for every other shape, which real_prefix reads.
bool short_real(const unsigned char* p, const unsigned char* end, const unsigned char* limit, bool sign,
                double* value, const unsigned char** real_end) {
  const unsigned char* const first = sign ? p + 1 : p;
  if (end - first > 15) return false;
  uint64_t mantissa = 0;
  for (const unsigned char* d = first; d < end; ++d) mantissa = mantissa * 10 + static_cast<uint64_t>(*d - '0');
  const unsigned char* q = end;
  int scale = 0;
  if (*q == '.') {
    const unsigned char* const fraction = ++q;
    for (; q < limit && is_digit(*q); ++q) mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
    scale = -static_cast<int>(q - fraction);
    if (q - first - 1 > 15 || q - first == 1) return false;
  } else if (end == first) {
    return false;
  }
  if (q < limit && (*q == 'e' || *q == 'E')) {
    const unsigned char* e = q + 1;
    const bool minus = e < limit && *e == '-';
    if (e < limit && (*e == '+' || *e == '-')) ++e;
    if (e < limit && is_digit(*e)) {
      int exponent = 0;
      const unsigned char* const digits = e;
      for (; e < limit && is_digit(*e); ++e) {
        if (e - digits == 3) return false;
        exponent = exponent * 10 + (*e - '0');
      }
      scale += minus ? -exponent : exponent;
      q = e;
    }
  }
  if (mantissa != 0 && (scale < -22 || scale > 22)) return false;
  *value = exactly_scaled(mantissa, scale, *p == '-');
  *real_end = q;
  return true;
}

// usual_real for every shape short_real leaves to real_prefix.
[[gnu::noinline]] bool usual_long_real(Source& s, const unsigned char* p, const unsigned char* end, bool sign) {
  bool exact = false;
  double value = 0;
  const size_t n = real_prefix(p, s.limit, &exact, &value);
  if (n == 0) return usual_integer(s, p, end, sign);
  if (static_cast<ptrdiff_t>(n) >= USUAL_TEXT_MAX || s.limit - (p + n) < 16) return false;
  usual_token(s, LEX_REAL, p, p, p + n, n);
  if (exact)
    s.real = value;
  else
    usual_strtod(s);
  return true;
}

// The number at p whose sign and digits end at `end`, where a point or an
// exponent mark follows: the real that makes, else the integer.  Out of the
// usual path, which then needs no registers kept over a call.
[[gnu::noinline]] bool usual_real(Source& s, const unsigned char* p, const unsigned char* end, bool sign) {
  double value;
  const unsigned char* real_end;
  if (!short_real(p, end, s.limit, sign, &value, &real_end)) return usual_long_real(s, p, end, sign);
  if (s.limit - real_end < 16) return false;
  s.real = value;
  return usual_token(s, LEX_REAL, p, p, real_end, static_cast<size_t>(real_end - p));
}

bool scan_usual_lines(Source& s, const unsigned char* p);

// The token at p under the usual settings, which starts with a character of
// class `start` (no blank; p at least USUAL_ROOM bytes before the limit):
// see scan_usual_settings.
[[gnu::always_inline]] inline bool usual_token_at(Source& s, const unsigned char* p, uint8_t start) {
  const unsigned char* const limit = s.limit;
  switch (start) {
    case U_LETTER: {
      const unsigned char* end = usual_run_from(p + 1, limit, usual_name);
      if (limit - end < 16 || *end == '\r' || end - p >= USUAL_TEXT_MAX) return false;
      return usual_token(s, LEX_NAME, p, p, end, static_cast<size_t>(end - p));
    }
    case U_SIGN:
      if (!s.settings.signed_numbers) return usual_token(s, LEX_PUNCTUATION, p, p, p + 1, 1);
      [[fallthrough]];
    case U_DIGIT: {
      const unsigned char* end = usual_run_from(p + 1, limit, usual_digit);
      if (limit - end < 16 || end - p >= USUAL_TEXT_MAX) return false;
      switch (after_digits.of[*end]) {
        case A_CR:
          return false;
        case A_REAL:
          return usual_real(s, p, end, start == U_SIGN);
      }
      return usual_integer(s, p, end, start == U_SIGN);
    }
    case U_QUOTE: {
      // Runs of contents, a doubled quote kept once; anything else that ends
      // a run (line feed, CR, byte 255) is the rule's, from the opening quote.
      const unsigned char* q = p + 1;
      const unsigned char* end = usual_run_from(q, limit, usual_plain);
      if (limit - end < 16 || *end != '\'' || end - p >= USUAL_TEXT_MAX) return false;
      if (end[1] != '\'') return usual_token(s, LEX_STRING, p, q, end + 1, static_cast<size_t>(end - q));
      return usual_doubled_quotes(s, p, end);
    }
    case U_LINE_FEED:
      // Multi-line mode passes over line feeds too.
      if (s.settings.multi_line) return scan_usual_lines(s, p);
      return usual_token(s, LEX_END_OF_LINE, p, p, p + 1, 1);
    case U_PUNCTUATION:
      return usual_token(s, LEX_PUNCTUATION, p, p, p + 1, 1);
  }
  return false;
}

// scan_usual_settings in multi-line mode at a line feed: the line feeds and
// blanks passed over, the line start behind each line feed.
[[gnu::noinline]] bool scan_usual_lines(Source& s, const unsigned char* p) {
  const unsigned char* const limit = s.limit;
  uint8_t start;
  for (;;) {
    if (limit - p < USUAL_ROOM) {
      s.position = p;
      return false;
    }
    start = usual_starts.of[*p];
    if (start == U_BLANK) {
      p = usual_run(p + 1, limit, usual_blank);
      continue;
    }
    // A line passed over is not the token's line.
    if (start != U_LINE_FEED) break;
    s.line_start = ++p;
  }
  return usual_token_at(s, p, start);
}

// The token at the position under the usual settings, when it is one of the
// usual kinds and nothing near it needs the rule (no CR, no byte 255, no
// open string, no text near the text area's size, at least 16 bytes before
// the limit where a run ends).  Texts are left in the source where they
// stand whole (token_chars).  false: what has changed is only what the rule
// does the same way (the position past blanks, in multi-line mode past line
// feeds with the line start behind them).
[[gnu::always_inline]] inline bool scan_usual_settings(Source& s) {
  const unsigned char* p = s.position;
  const unsigned char* const limit = s.limit;
  // p < usual_end: room for a blank before a token's first byte (the rule
  // takes what is nearer the limit).
  uint8_t start = usual_starts.of[*p];
  if (start == U_BLANK) {
    // Tokens are mostly one blank apart.
    start = usual_starts.of[*++p];
    if (start == U_BLANK) {
      p = usual_run(p + 1, limit, usual_blank);
      if (limit - p < USUAL_ROOM) {
        s.position = p;
        return false;
      }
      start = usual_starts.of[*p];
    }
  }
  return usual_token_at(s, p, start);
}
#endif

// Scans the next token by the rule.  `delimiter`: LEX_read_delimited's scan,
// where the first character found delimits a string.
[[gnu::noinline]] void scan_by_rule(Source& s, bool delimiter) {
  s.length = 0;
  s.text_at = nullptr;
  if (!delimiter && scan_usual(s)) {
    s.text[s.length] = '\0';
    return;
  }
  int c;
  for (;;) {
    s.position = run_end<RUN_BLANK>(s);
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
    scan_string(s, c);
  } else {
    scan_from(s, c);
  }
  s.text[s.length] = '\0';
}

// Scans the next token after the current one and leaves it pending; its
// kind.  One routine for every reading operation, which stay small around
// it.
[[gnu::noinline]] int scan(Source& s) {
  if (s.kind == LEX_END_OF_LINE) s.line_start = s.position;
  s.accepted = false;
#if defined(__SSE2__)
  if (s.position < s.usual_end && scan_usual_settings(s)) return s.kind;
#endif
  scan_by_rule(s, false);
  return s.kind;
}

// The current token, scanning one when the last was accepted.
[[gnu::always_inline]] inline Source& token() {
  if (active.accepted) scan(active);
  return active;
}

int accept(Source& s) {
  s.accepted = true;
  return 1;
}

// The token's text: in the text area, or where it stands in the source.
const char* token_chars(const Source& s) { return s.text_at ? s.text_at : s.text; }

// The token's text into the text area, terminated.
void settle_text(Source& s) {
  if (s.text_at) std::memcpy(s.text, s.text_at, s.length);
  s.text_at = nullptr;
  s.text[s.length] = '\0';
}

void copy_out(const Source& s, char* text, size_t size) {
  if (size == 0) return;
  size_t n = s.length < size - 1 ? s.length : size - 1;
  const char* from = token_chars(s);
#if defined(__SSE2__)
  // Most texts are short: one block (the text area always holds 16 bytes, a
  // text in the source has 16 bytes before the limit).
  if (n < 16 && size >= 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  else
#endif
    std::memcpy(text, from, n);
  text[n] = '\0';
}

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
// Files
// ---------------------------------------------------------------------------

namespace {

// Opens a regular file for reading.  Non-blocking, so that a FIFO planted
// under the name cannot hang the open; for a regular file the flag changes
// no read.  1, the descriptor and the file's size, else 0.  Any size opens:
// whether it fits a buffer is the reading's question (read_known_size).
int open_regular(const char* path, int* descriptor, size_t* size) {
  int fd = open(SYSPATH_native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  *descriptor = fd;
  *size = static_cast<size_t>(st.st_size);
  return 1;
}

// Reads `size` bytes into a new heap buffer with byte 255 after them; 0 for
// a size the buffer's 32-bit allocation cannot hold.
int read_known_size(int descriptor, size_t size, char** buffer) {
  if (size >= INT32_MAX) return 0;
  // Every byte is written below (or the buffer is given back): not cleared.
  void* block = nullptr;
  CALLOC_allocate_unfilled(static_cast<int32_t>(size + 1), &block);
  char* data = static_cast<char*>(block);
  for (size_t done = 0; done < size;) {
    size_t piece = size - done < READ_PIECE ? size - done : READ_PIECE;
    ssize_t got = read(descriptor, data + done, piece);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(piece)) {
      CALLOC_free(data);
      return 0;
    }
    done += piece;
  }
  data[size] = static_cast<char>(LEX_EOF_BYTE);
  *buffer = data;
  return 1;
}

}  // namespace

int REFFILE_open(const char* path, int* descriptor) {
  int fd = -1;
  size_t size = 0;
  // The caller may use the descriptor for more than regular reads: blocking again.
  if (!open_regular(path, &fd, &size)) return 0;
  if (fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return 0;
  }
  *descriptor = fd;
  return 1;
}

int REFFILE_read_all(int descriptor, char** buffer) {
  struct stat st;
  if (fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return read_known_size(descriptor, static_cast<size_t>(st.st_size), buffer);
}

int REFFILE_close(int descriptor) { return close(descriptor) == 0 ? 1 : 0; }

// Every reference-data file goes through here: one open, one status and the
// reads, no more system calls (a load opens well over a thousand files).
int REFFILE_load(const char* path, char** buffer) {
  int fd = -1;
  size_t size = 0;
  if (!open_regular(path, &fd, &size)) return 0;
  char* data = nullptr;
  int ok = read_known_size(fd, size, &data);
  if (!REFFILE_close(fd) && ok) {
    CALLOC_free(data);
    ok = 0;
  }
  if (ok) *buffer = data;
  return ok;
}

// ---------------------------------------------------------------------------
// Sources and settings
// ---------------------------------------------------------------------------

void LEX_push_source(const char* buffer) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(buffer);
  start_source(start, static_cast<const unsigned char*>(rawmemchr(start, LEX_EOF_BYTE)));
}

void LEX_push_source(const char* buffer, size_t length) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(buffer);
  const void* eof = std::memchr(start, LEX_EOF_BYTE, length);
  start_source(start, eof ? static_cast<const unsigned char*>(eof) : start + length);
}

void LEX_pop_source() {
  if (saved_count > 0) {
    active = saved[--saved_count];
  } else {
    active = make_source(idle_buffer, idle_buffer);
    has_active = false;
  }
}

void LEX_reset_settings() {
  active.settings = Settings{};
  settings_changed(active);
}

int LEX_read_line_source(char* line, size_t size, FILE* stream) {
  if (size < 3) return 0;
  Settings settings = has_active ? active.settings : Settings{};
  size_t n = 0;
  // The reader is single-threaded: the stream is read without taking its
  // lock for every character (a schema dump is read a line per value).
  flockfile(stream);
  int c = getc_unlocked(stream);
  bool got_line = c != EOF;
  while (c != EOF && c != '\n') {
    if (n < size - 3) line[n++] = static_cast<char>(c);
    c = getc_unlocked(stream);
  }
  // The line break and all white space after it belong to this line.
  while (c != EOF && is_blank(c)) c = getc_unlocked(stream);
  if (c != EOF) std::ungetc(c, stream);
  funlockfile(stream);
  if (got_line) line[n++] = static_cast<char>(settings.end_of_line);
  unsigned char* start = reinterpret_cast<unsigned char*>(line);
  line[n] = static_cast<char>(LEX_EOF_BYTE);
  line[n + 1] = '\0';
  active = make_source(start, start + n);
  has_active = true;
  active.settings = settings;
  settings_changed(active);
  if (!got_line) {
    active.kind = LEX_END_OF_FILE;
    active.accepted = false;
  }
  return got_line ? 1 : 0;
}

void LEX_set_character(int setting, char character) {
  unsigned char c = static_cast<unsigned char>(character);
  switch (setting) {
    case LEX_END_OF_LINE_CHAR:
      active.settings.end_of_line = c;
      break;
    case LEX_ESCAPE_CHAR:
      active.settings.escape = c;
      break;
    case LEX_END_OF_FILE_CHAR:
      active.settings.end_of_file = c;
      break;
    case LEX_QUOTE_CHAR:
      active.settings.quote = c;
      break;
  }
  settings_changed(active);
}

void LEX_set_option(int option, int on) {
  bool value = on != 0;
  switch (option) {
    case LEX_DIGIT_NAMES:
      active.settings.digit_names = value;
      break;
    case LEX_UPPER_CASE:
      active.settings.upper_case = value;
      break;
    case LEX_MULTI_LINE:
      active.settings.multi_line = value;
      break;
    case LEX_SIGNED_NUMBERS:
      active.settings.signed_numbers = value;
      break;
    case LEX_REALS:
      active.settings.reals = value;
      break;
    case LEX_NO_STRINGS:
      active.settings.no_strings = value;
      break;
  }
  settings_changed(active);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

int LEX_match_word(const char* keyword) {
  Source& s = token();
  // The keyword's length must be the text's: compared in one walk that never
  // reads past the keyword's terminator (a text may hold a NUL).
  const bool upper_case = s.settings.upper_case;
  const char* text = token_chars(s);
  for (size_t i = 0; i < s.length; ++i) {
    int k = static_cast<unsigned char>(keyword[i]);
    if (k == 0) return 0;
    if (upper_case) k = upper(k);
    if (static_cast<unsigned char>(text[i]) != k) return 0;
  }
  if (keyword[s.length] != '\0') return 0;
  return accept(s);
}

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

int lex_detail::copy_pending(char* text, size_t size) {
  copy_out(active, text, size);
  return accept(active);
}

int LEX_read_string_copy(int kind, int* length, char** text) {
  Source& s = token();
  if (s.kind != LEX_STRING || s.length > LEX_STRING_COPY_MAX) return 0;
  void* copy = nullptr;
  CALLOC_allocate(static_cast<int32_t>(s.length + 1), kind, &copy);
  std::memcpy(copy, token_chars(s), s.length);
  static_cast<char*>(copy)[s.length] = '\0';
  *text = static_cast<char*>(copy);
  *length = static_cast<int>(s.length);
  return accept(s);
}

int LEX_read_delimited(char* text, size_t size) {
  Source& s = active;
  bool rescan = !s.accepted;
  if (rescan) {
    s.position = s.token_start;
  } else if (s.kind == LEX_END_OF_LINE) {
    s.line_start = s.position;
  }
  scan_by_rule(s, true);
  s.accepted = false;
  if (s.kind != LEX_STRING) return 0;
  copy_out(s, text, size);
  return accept(s);
}

int LEX_next_line() {
  Source& s = active;
  bool multi_line = s.settings.multi_line;
  s.settings.multi_line = true;
  if (s.kind == LEX_END_OF_LINE) {
    scan(s);  // sets the line start after the end of line
  } else if (s.kind != LEX_END_OF_FILE) {
    for (;;) {
      // Upper-cased characters are compared with the end of line: no runs then.
      if (!s.settings.upper_case) s.position = run_end<RUN_PLAIN>(s);
      int c = take(s);
      if (c == END) {
        s.token_start = s.position;
        s.kind = LEX_END_OF_FILE;
        s.length = 0;
        s.text_at = nullptr;
        s.text[0] = '\0';
        break;
      }
      if (c == s.settings.end_of_line) {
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
  for (const unsigned char* p = s.line_start; p < s.token_start && n < size - 2; ++p)
    text[n++] = *p == '\t' ? '\t' : ' ';
  text[n] = '^';
  text[n + 1] = '\0';
}

void LEX_set_open_string_listener(LEX_open_string_listener listener) { open_string_listener = listener; }

int LEX_token_kind() { return active.kind; }

const char* LEX_token_text() {
  settle_text(active);
  return active.text;
}

const char* LEX_line_start() { return reinterpret_cast<const char*>(active.line_start); }

int lex_detail::scan_next() { return scan(active); }
