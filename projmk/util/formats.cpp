// Value formats, dates and conversions.  See formats.h.
#include "projmk/util/formats.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "projmk/util/calloc.h"

namespace {

// ---------------------------------------------------------------------------
// Locale and printf conversions
// ---------------------------------------------------------------------------

locale_t c_locale() {
  // Created at the first call and kept for the life of the process, so later calls share one
  // locale object.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// Conversions of this module run in the "C" locale whatever the process uses.
class CLocaleScope {
 public:
  // uselocale changes the locale of the calling thread only and returns the one in force, which
  // the destructor restores on leaving the block. A copied scope would restore it twice, hence the
  // deleted copies.
  CLocaleScope() : previous_(uselocale(c_locale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// Names the argument type that goes through the "..." of apply: a char pointer, an int or a
// double. A format that reads another type would be undefined behaviour.
enum class Conversion { TEXT, INTEGER, REAL };

// These three helpers know ASCII only, so their results do not depend on the locale and negative
// char values do no harm.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// At most four digits at *p; false when there are more.
bool skip_number(const char*& p) {
  // No digits at all also passes, which makes width and precision optional. The limit of 9999
  // keeps a padded number within the 16384-byte buffer of apply.
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  return digits <= 4;
}

// True when `format` is exactly one printf conversion for a value of the kind:
// flags, a width, a precision, the conversion letter and nothing else.
bool conversion_fits(const char* format, Conversion conversion) {
  // "%-.20s" fits TEXT and "%8.2f" fits REAL. "%ld", "%*d" and "%5d mm" are refused, because a
  // length letter, a "*" or any further text would break the match with the single argument
  // passed.
  if (!format || *format != '%') return false;
  const char* p = format + 1;
  while (*p && std::strchr("-+ #0", *p)) ++p;
  if (!skip_number(p)) return false;
  if (*p == '.') {
    ++p;
    if (!skip_number(p)) return false;
  }
  const char* letters = conversion == Conversion::TEXT ? "s" : conversion == Conversion::INTEGER ? "di" : "feEgG";
  // strchr also finds the terminator of its string, so *p is tested first; otherwise a format that
  // ends too early would count as a match.
  return *p && std::strchr(letters, *p) && p[1] == '\0';
}

const char* plain_conversion(Conversion conversion) {
  return conversion == Conversion::TEXT ? "%s" : conversion == Conversion::INTEGER ? "%d" : "%g";
}

// The value under the format text, or under the type's plain conversion when
// the format text does not fit the value.
std::string apply(const char* format, Conversion conversion, ...) {
  // A null format is covered by this test too, so callers may pass one.
  if (!conversion_fits(format, conversion)) format = plain_conversion(conversion);
  // Longer output is cut by vsnprintf, which still terminates it.
  char text[16384];
  va_list ap;
  va_start(ap, conversion);
  {
    // The decimal sign comes from the locale. Forcing "C" keeps it a point, which c_strtod relies
    // on when it reads the text back.
    CLocaleScope scope;
    std::vsnprintf(text, sizeof text, format, ap);
  }
  va_end(ap);
  return text;
}

void copy_out(const std::string& from, char* text, size_t size) {
  if (size == 0) return;
  // Cuts to size - 1 characters so that the terminator fits: "abcdef" into 4 bytes gives "abc". A
  // size of 0 writes nothing at all.
  size_t n = from.size() < size - 1 ? from.size() : size - 1;
  std::memcpy(text, from.data(), n);
  text[n] = '\0';
}

void cut_trailing_blanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

void upper_case(std::string& text) {
  for (char& c : text) c = upper(c);
}

// Text that does not begin with a number gives 0, and whatever follows the number is ignored.
double c_strtod(const char* text) { return strtod_l(text, nullptr, c_locale()); }

// Holds values at the 32-bit bounds, so "3000000000" gives 2147483647. FMT_text_to_value therefore
// checks the range itself before coming here.
int32_t c_strtol(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

struct DateStyle {
  // The character after "#" in a format item; FMT_parse_item finds the style by it, while
  // FMT_date_layout finds it by kind.
  char digit;
  short kind;
  const char* layout;
};

constexpr DateStyle date_styles[] = {
    {'1', FMT_KIND_DATE1, "%m-%d-%Y"}, {'2', FMT_KIND_DATE2, "%d-%b-%Y"}, {'3', FMT_KIND_DATE3, "%d.%m.%Y"},
    {'4', FMT_KIND_DATE4, "%b %d, %Y"}, {'5', FMT_KIND_DATE5, "%d.%m.%y"}, {'6', FMT_KIND_DATE6, "%m-%d-%y"},
    {'7', FMT_KIND_DATE7, "%m/%d/%y"}, {'8', FMT_KIND_DATE8, "%d/%m/%y"}, {'9', FMT_KIND_DATE9, "%y.%m.%d"},
};

// February has its 28 days here; FMT_packed_to_time adds the leap day separately.
constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A date value is a 32-bit integer; its unsigned reading reaches 2106, so the
// dates of 2038 to 2069 that two-digit years name are held without loss.
time_t date_time(int32_t value) { return static_cast<time_t>(static_cast<uint32_t>(value)); }

std::string format_date(const char* layout, int32_t value) {
  time_t t = date_time(value);
  struct tm local;
  // A null layout or a time that cannot be broken down gives an empty text.
  if (!layout || !localtime_r(&t, &local)) return {};
  char text[FMT_DATE_TEXT_SIZE];
  size_t n;
  {
    CLocaleScope scope;
    // strftime returns 0 when the text does not fit and leaves the buffer undefined. Building the
    // result from n characters turns that case into an empty text.
    n = std::strftime(text, sizeof text, layout, &local);
  }
  return std::string(text, n);
}

// An optional "-" followed by at most `most` digits or blanks and nothing else.
bool is_day_offset(const char* text, size_t most) {
  // The minus sign is not counted in the length. An empty text and a lone "-" pass as well; atoi
  // reads both as 0, which means today in FMT_pack_date.
  if (*text == '-') ++text;
  size_t n = 0;
  for (; text[n]; ++n)
    if (!is_digit(text[n]) && text[n] != ' ') return false;
  return n <= most;
}

// A field of a packed text: optional leading blanks, then only digits, at
// least one.  -1 when it is not a number.
int packed_field(const char* p, int width) {
  // " 7" gives 7, while "7 " and two blanks give -1, because a blank is accepted only in front of
  // a digit.
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  if (i == width) return -1;
  int value = 0;
  for (; i < width; ++i) {
    if (!is_digit(p[i])) return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

long local_offset(time_t t) {
  struct tm local;
  // tm_gmtoff is in seconds east of UTC, so a zone one hour ahead gives 3600.
  return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

bool is_null_value(int type, int length, const void* value) {
  switch (type) {
    // A character value is null when it is blank over its length; with a length of 0 the text is
    // checked up to its terminator.
    case FMT_TYPE_CHAR: return STR_is_blank(static_cast<const char*>(value), length) == 1;
    case FMT_TYPE_INTEGER: return *static_cast<const int32_t*>(value) == FMT_NULL_INTEGER;
    case FMT_TYPE_SMALLINT: return *static_cast<const int16_t*>(value) == FMT_NULL_INTEGER;
    case FMT_TYPE_REAL: return *static_cast<const float*>(value) == static_cast<float>(FMT_NULL_REAL);
    // A double counts as null when it is within 0.00001 of the null value, whereas a float has to
    // equal the constant as narrowed to float.
    case FMT_TYPE_DOUBLE: return std::fabs(*static_cast<const double*>(value) - FMT_NULL_REAL) < 0.00001;
  }
  return false;
}

// Reduces a difference to -1, 0 or 1. A NaN fails both tests and gives 0.
int sign(double difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// Shared by the whole process and null until a source is set, so FMT_value_to_sql tests it before
// calling.
FMT_attribute_format_fn attribute_format_source = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Display formats
// ---------------------------------------------------------------------------

int FMT_split_items(const char* format, int* position, char* item, size_t size) {
  // *position carries the state between calls. For "A10, I5" the first call gives "A10" and
  // position 3, the second skips the comma and blank, gives "I5" and position 7, and the third
  // returns 0. A negative position starts at the beginning.
  size_t length = std::strlen(format);
  size_t p = *position < 0 ? 0 : static_cast<size_t>(*position);
  if (p > length) return 0;
  while (format[p] == ',' || format[p] == ' ' || format[p] == '\t') ++p;
  if (format[p] == '\0') {
    *position = static_cast<int>(p);
    return 0;
  }
  std::string text;
  // A quoted item may contain commas, and a doubled quote inside stands for one. The outer quotes
  // are kept because FMT_parse_item recognises a literal by them.
  if (format[p] == '\'') {
    text += format[p++];
    while (format[p]) {
      if (format[p] == '\'' && format[p + 1] == '\'') {
        text += '\'';
        p += 2;
      } else if (format[p] == '\'') {
        text += format[p++];
        break;
      } else {
        text += format[p++];
      }
    }
  } else {
    while (format[p] && format[p] != ',') text += format[p++];
  }
  *position = static_cast<int>(p);
  // An item that is too long is cut, but the position has already moved past all of it, so the
  // next call starts at the right place.
  copy_out(text, item, size);
  return 1;
}

// Turns an item into a printf format or a date layout: "A20" gives "%-.20s", "I5" gives "%5d" and
// "F8.2" gives "%8.2f". The text is not checked here; apply does that when a value is formatted.
void FMT_parse_item(const char* item, int alloc_kind, char** format_text, short* format_kind) {
  std::string rest = item[0] ? item + 1 : "";
  std::string text = "%";
  switch (upper(item[0])) {
    // The number goes in as a precision, which limits how many characters are shown; as a width it
    // would only pad.
    case 'A': text += "-." + rest + "s"; *format_kind = FMT_KIND_TEXT; break;
    case 'C': text += "-." + rest + "s"; *format_kind = FMT_KIND_CODE; break;
    case 'U': text += "-." + rest + "s"; *format_kind = FMT_KIND_UPPER; break;
    case 'I': text += rest + "d"; *format_kind = FMT_KIND_INTEGER; break;
    case 'F':
      // For an item of blanks only the search finds nothing and returns npos; min turns that into
      // the whole length, so everything is erased. "F 8.2 " becomes "%8.2f".
      rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
      cut_trailing_blanks(rest);
      text += rest + "f";
      *format_kind = FMT_KIND_REAL;
      break;
    case 'E':
    case 'D': text += rest + "e"; *format_kind = FMT_KIND_REAL; break;
    case 'G': text += rest + "g"; *format_kind = FMT_KIND_REAL; break;
    case '#':
      for (const DateStyle& style : date_styles)
        if (item[1] == style.digit) {
          text = style.layout;
          *format_kind = style.kind;
        }
      break;
    case '\'':
      // The first character has already been dropped with the letter position, so only the closing
      // quote is left to remove.
      text = rest.empty() ? rest : rest.substr(0, rest.size() - 1);
      *format_kind = FMT_KIND_LITERAL;
      break;
    default: *format_kind = FMT_KIND_NONE; break;
  }
  void* block = nullptr;
  // The terminator is counted in the size. The block belongs to the caller and is of the kind the
  // caller asked for.
  CALLOC_allocate(static_cast<int32_t>(text.size() + 1), alloc_kind, &block);
  std::memcpy(block, text.c_str(), text.size() + 1);
  *format_text = static_cast<char*>(block);
}

// Null numbers and dates leave the text empty. A null character value needs no test of its own,
// since its blanks are cut at the end.
void FMT_value_to_text(const char* format_text, short format_kind, int type, const void* value, char* text,
                       size_t size) {
  std::string out;
  switch (type) {
    case FMT_TYPE_CHAR: {
      const char* v = static_cast<const char*>(value);
      // A code value such as "3 = steel" is shown by its meaning only, "steel"; the format then
      // applies to that part.
      out = apply(format_text, Conversion::TEXT, format_kind == FMT_KIND_CODE ? STR_after_equals(v) : v);
      break;
    }
    case FMT_TYPE_INTEGER: {
      int32_t v = *static_cast<const int32_t*>(value);
      if (v == FMT_NULL_INTEGER) break;
      if (FMT_is_date_kind(format_kind)) {
        const char* layout = FMT_date_layout(format_kind);
        // A date kind without a layout in the table uses the format text itself as the strftime
        // layout. A stored 0 shows as empty, not as a day in 1970.
        if (v != 0) out = format_date(layout ? layout : format_text, v);
      } else {
        out = apply(format_text, Conversion::INTEGER, v);
      }
      break;
    }
    case FMT_TYPE_SMALLINT: {
      int v = *static_cast<const int16_t*>(value);
      if (v != FMT_NULL_INTEGER) out = apply(format_text, Conversion::INTEGER, v);
      break;
    }
    case FMT_TYPE_REAL:
    case FMT_TYPE_DOUBLE:
      if (!is_null_value(type, 0, value))
        out = apply(format_text, Conversion::REAL,
                    type == FMT_TYPE_REAL ? *static_cast<const float*>(value) : *static_cast<const double*>(value));
      break;
  }
  // Only trailing blanks go, so padding from a left-aligned width is lost while that of a
  // right-aligned one stays.
  cut_trailing_blanks(out);
  if (format_kind == FMT_KIND_UPPER) upper_case(out);
  copy_out(out, text, size);
}

namespace {

// A text whose value the type cannot hold: the null value, no text, 0.
int out_of_range(int type, void* value) {
  FMT_set_null(type, 0, value);
  return 0;
}

}  // namespace

// Numbers are formatted first and then read back from the formatted text, so the stored value is
// the one the user sees: "3.14159" under "%.2f" is stored and shown as 3.14.
int FMT_text_to_value(const char* format_text, short format_kind, int type, const char* input, void* value,
                      size_t value_size, char* text, size_t text_size) {
  // Emptied first, so the early returns for blank or refused input leave no old text behind.
  copy_out("", text, text_size);
  if (STR_trimmed_length(input) == 0) {
    if (type == FMT_TYPE_CHAR) {
      if (value_size == 0) return 1;
      // FMT_set_null fills with blanks but writes no terminator, so one byte is held back for it:
      // a size of 10 gives nine blanks and the terminator.
      FMT_set_null(type, static_cast<int>(value_size - 1), value);
      static_cast<char*>(value)[value_size - 1] = '\0';
    } else {
      FMT_set_null(type, 0, value);
    }
    return 1;
  }
  char word[256];
  // Numbers are taken from the first word, so "12 mm" is read as 12. Character and date values use
  // the full input.
  STR_first_word(input, word, sizeof word);
  std::string shown;
  switch (type) {
    case FMT_TYPE_CHAR:
      // A code value is stored whole, with its "=" and meaning, because FMT_value_to_text later
      // takes the meaning from it.
      shown = format_kind == FMT_KIND_CODE ? std::string(input) : apply(format_text, Conversion::TEXT, input);
      if (format_kind == FMT_KIND_UPPER) upper_case(shown);
      if (value_size > 0) {
        copy_out(shown, static_cast<char*>(value), value_size);
        // Taken back from the stored value, so a text cut to value_size is also shown cut.
        shown = static_cast<char*>(value);
      }
      break;
    case FMT_TYPE_INTEGER:
      if (FMT_is_date_kind(format_kind)) {
        char date[FMT_DATE_TEXT_SIZE];
        char packed[FMT_PACKED_SIZE];
        // FMT_pack_date may rewrite its text when a day offset is given, so it works on a local
        // copy and the input stays as typed.
        copy_out(input, date, sizeof date);
        FMT_pack_date(format_kind, date, sizeof date, packed);
        int32_t when = 0;
        if (!FMT_packed_to_time(packed, &when)) {
          *static_cast<int32_t*>(value) = FMT_NULL_INTEGER;
          return 0;
        }
        *static_cast<int32_t*>(value) = when;
        const char* layout = FMT_date_layout(format_kind);
        shown = format_date(layout ? layout : format_text, when);
        break;
      }
      [[fallthrough]];
    case FMT_TYPE_SMALLINT: {
      // A number beyond 32 bits would be held at a bound and so shown: it is
      // no value of either integer type.
      const long long written = std::strtoll(word, nullptr, 10);
      if (written < INT32_MIN || written > INT32_MAX) return out_of_range(type, value);
      shown = apply(format_text, Conversion::INTEGER, static_cast<int32_t>(written));
      // With the default "%d" this returns the number unchanged; it differs only where the format
      // alters the digits.
      int32_t back = c_strtol(shown.c_str());
      if (type == FMT_TYPE_INTEGER) {
        *static_cast<int32_t*>(value) = back;
      } else {
        // The stored value is what the format shows: one a small integer
        // cannot hold is no value.
        if (back < INT16_MIN || back > INT16_MAX) return out_of_range(type, value);
        *static_cast<int16_t*>(value) = static_cast<int16_t>(back);
      }
      break;
    }
    case FMT_TYPE_REAL:
    case FMT_TYPE_DOUBLE: {
      shown = apply(format_text, Conversion::REAL, c_strtod(word));
      double back = c_strtod(shown.c_str());
      // "1e39" is finite as a double but not as a float, so it is refused for REAL only. A typed
      // "nan" is refused for both types.
      if (!std::isfinite(type == FMT_TYPE_REAL ? static_cast<float>(back) : back)) return out_of_range(type, value);
      if (type == FMT_TYPE_REAL)
        *static_cast<float*>(value) = static_cast<float>(back);
      else
        *static_cast<double*>(value) = back;
      break;
    }
  }
  copy_out(shown, text, text_size);
  return 1;
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

int FMT_detect_date_kind(const char* text, short attribute_kind, short* kind) {
  // Any letter means a month name, and its place tells the order: "Jan 05, 2024" starts with one,
  // "05-Jan-2024" does not.
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i)
    if (is_letter(text[i])) {
      *kind = is_letter(text[0]) ? FMT_KIND_DATE4 : FMT_KIND_DATE2;
      return 1;
    }
  char third = n >= 3 ? text[2] : '\0';
  // The length separates a four-digit year (10 characters) from a two-digit one (8).
  if (third == '-' && (n == 10 || n == 8)) {
    *kind = n == 10 ? FMT_KIND_DATE1 : FMT_KIND_DATE6;
    return 1;
  }
  if (third == '/') {
    // A number above 12 cannot be a month, so "25/12/24" has the day first and "12/25/24" the
    // month first. "03/04/24" could be either; the attribute's own kind decides, with month first
    // as the default.
    if (std::atoi(text) >= 13)
      *kind = FMT_KIND_DATE8;
    else if (std::atoi(text + 3) < 13)
      *kind = attribute_kind == FMT_KIND_DATE8 ? FMT_KIND_DATE8 : FMT_KIND_DATE7;
    else
      *kind = FMT_KIND_DATE7;
    return 1;
  }
  if (third == '.' && (n == 10 || n == 8)) {
    if (n == 10)
      *kind = FMT_KIND_DATE3;
    else if (std::atoi(text) >= 32)
      *kind = FMT_KIND_DATE9;
    else if (std::atoi(text + 6) < 32)
      *kind = attribute_kind == FMT_KIND_DATE9 ? FMT_KIND_DATE9 : FMT_KIND_DATE5;
    else
      *kind = FMT_KIND_DATE5;
    return 1;
  }
  // Fewer than five characters can only be a day offset. It is reported as DATE1 because
  // FMT_pack_date rewrites offsets in that layout.
  if (n >= 5 || !is_day_offset(text, n)) return 0;
  *kind = FMT_KIND_DATE1;
  return 1;
}

void FMT_pack_date(short kind, char* text, size_t text_size, char packed[FMT_PACKED_SIZE]) {
  // The packed form is month, day, hour, minute and year, two characters each, with the time
  // preset to 06:00. "12-25-2024" becomes "1225060024". Fields that stay blank are refused later
  // by packed_field, so bad input needs no error path here.
  std::memcpy(packed, "    0600  ", FMT_PACKED_SIZE);
  std::string date = text;
  if (is_day_offset(text, 4)) {
    time_t now = std::time(nullptr);
    struct tm today;
    localtime_r(&now, &today);
    // The day may leave the month's range here; mktime carries it into the right month and year,
    // so "-7" also works on the 3rd.
    today.tm_mday += std::atoi(text);
    today.tm_hour = 12;  // away from any daylight-saving change
    today.tm_isdst = -1;
    time_t then = std::mktime(&today);
    localtime_r(&then, &today);
    char rewritten[16];
    {
      CLocaleScope scope;
      std::strftime(rewritten, sizeof rewritten, "%m-%d-%Y", &today);
    }
    date = rewritten;
    // The caller sees the resulting date in place of the offset if its buffer can hold it; packing
    // goes on from the local copy either way.
    if (text_size > date.size()) std::memcpy(text, date.c_str(), date.size() + 1);
    kind = FMT_KIND_DATE1;
  }
  // Characters past the end of the text read as "?", which no field accepts.
  auto at = [&date](size_t i) { return i < date.size() ? date[i] : '?'; };
  auto put = [&](int to, size_t from, int count) {
    // Copies characters without checking them; FMT_packed_to_time decides whether they are digits.
    for (int i = 0; i < count; ++i) packed[to + i] = at(from + i);
  };
  auto put_month_name = [&](size_t from) {
    char name[4] = {at(from), at(from + 1), at(from + 2), '\0'};
    FMT_month_number(name, packed);
  };
  auto put_short_day = [&](size_t from) {
    packed[2] = '0';
    packed[3] = at(from);
  };
  switch (kind) {
    case FMT_KIND_DATE1: put(0, 0, 2); put(2, 3, 2); put(8, 8, 2); break;
    case FMT_KIND_DATE2:
      // Ten characters mean a one-digit day, as in "5-Jan-2024", which moves the month and year
      // one place to the left.
      if (date.size() == 10) {
        put_short_day(0);
        put_month_name(2);
        put(8, 8, 2);
      } else {
        put(2, 0, 2);
        put_month_name(3);
        put(8, 9, 2);
      }
      break;
    case FMT_KIND_DATE3: put(2, 0, 2); put(0, 3, 2); put(8, 8, 2); break;
    case FMT_KIND_DATE4:
      put_month_name(0);
      // A comma at index 5 shows a one-digit day, as in "Jan 5, 2024".
      if (at(5) == ',')
        put_short_day(4);
      else
        put(2, 4, 2);
      // The year is taken from the end, so the length of the day does not matter. A text shorter
      // than two characters starts at its end and yields "?".
      put(8, date.size() >= 2 ? date.size() - 2 : date.size(), 2);
      break;
    case FMT_KIND_DATE5:
    case FMT_KIND_DATE8: put(2, 0, 2); put(0, 3, 2); put(8, 6, 2); break;
    case FMT_KIND_DATE6:
    case FMT_KIND_DATE7: put(0, 0, 2); put(2, 3, 2); put(8, 6, 2); break;
    case FMT_KIND_DATE9: put(8, 0, 2); put(0, 3, 2); put(2, 6, 2); break;
  }
}

int FMT_packed_to_time(const char* packed, int32_t* value) {
  size_t n = std::strlen(packed);
  // The length tells how the year is given: 8 characters have none and take the current year, 10
  // have two digits, 12 have four.
  if (n != 8 && n != 10 && n != 12) return 0;
  int month = packed_field(packed, 2);
  int day = packed_field(packed + 2, 2);
  int hour = packed_field(packed + 4, 2);
  int minute = packed_field(packed + 6, 2);
  int year;
  if (n == 8) {
    time_t now = std::time(nullptr);
    struct tm today;
    localtime_r(&now, &today);
    year = today.tm_year + 1900;
  } else if (n == 10) {
    year = packed_field(packed + 8, 2);
    // 70 to 99 belong to the 1900s and 0 to 69 to the 2000s. A -1 from a bad field is left alone
    // for the test below.
    if (year >= 0) year += year >= 70 ? 1900 : 2000;
  } else {
    year = packed_field(packed + 8, 4);
  }
  if (year < 0 || month < 1 || month > 12) return 0;
  if (hour == 24) {
    hour = 0;
    ++day;
  }
  if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;

  // Days since 1970: every year divisible by 4 is a leap year, and a month
  // takes any day from 1 to 31 (February 30 is March 2 or 1).
  if (year < 1970) return 0;
  // For 1 March 2024: 54 * 365 = 19710 days, 13 leap days up to 2023, 59 days for January and
  // February and 1 for the leap day of 2024 give 19783.
  int64_t days = int64_t{year - 1970} * 365;
  for (int y = 1970; y < year; ++y) days += y % 4 == 0;
  for (int m = 1; m < month; ++m) days += days_in_month[m - 1];
  if (month > 2 && year % 4 == 0) ++days;
  days += day - 1;
  int64_t clock = days * 86400 + hour * 3600 + minute * 60;

  // From the local clock to UTC: the offset in force at the result, found by
  // taking the offset at the first guess again.
  time_t t = static_cast<time_t>(clock - local_offset(static_cast<time_t>(clock)));
  t = static_cast<time_t>(clock - local_offset(t));
  // The result must fit the unsigned 32-bit reading that date_time uses. Early on 1 January 1970
  // in a zone east of UTC it would be negative and is refused.
  if (t < 0 || t > static_cast<time_t>(UINT32_MAX)) return 0;
  *value = static_cast<int32_t>(static_cast<uint32_t>(t));
  return 1;
}

void FMT_month_number(const char* name, char month[2]) {
  // Only these three spellings match, so "jAN" does not. An unknown or short name leaves month[]
  // untouched; in FMT_pack_date it then stays blank and the date is refused later.
  static const char* const spellings[] = {"JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC",
                                          "JanFebMarAprMayJunJulAugSepOctNovDec",
                                          "janfebmaraprmayjunjulaugsepoctnovdec"};
  static const char numbers[] = "010203040506070809101112";
  if (std::strlen(name) < 3) return;
  for (const char* spelling : spellings)
    for (int m = 0; m < 12; ++m)
      if (std::strncmp(spelling + 3 * m, name, 3) == 0) {
        // Both tables use the month's index: "Mar" is found at m = 2, offset 6 of the names, and
        // its digits "03" are at offset 4.
        month[0] = numbers[2 * m];
        month[1] = numbers[2 * m + 1];
        return;
      }
}

// Relies on the date kinds being numbered without other kinds between the first and the last.
int FMT_is_date_kind(short kind) { return kind >= FMT_KIND_DATE_FIRST && kind <= FMT_KIND_DATE_LAST ? 1 : 0; }

const char* FMT_date_layout(short kind) {
  for (const DateStyle& style : date_styles)
    if (style.kind == kind) return style.layout;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Statement text, comparison, nulls
// ---------------------------------------------------------------------------

void FMT_set_attribute_format_source(FMT_attribute_format_fn source) { attribute_format_source = source; }

void FMT_value_to_sql(const char* attribute_name, int type, int length, const void* value, char* text,
                      size_t size) {
  std::string out;
  switch (type) {
    case FMT_TYPE_CHAR: {
      const char* v = static_cast<const char*>(value);
      int n = 0;
      while (n < length && v[n]) ++n;
      std::string padded(v, static_cast<size_t>(n));
      // Padding to the length and then cutting back to at least one character turns an empty or
      // blank value into a single blank rather than an empty text.
      padded.resize(length > 0 ? static_cast<size_t>(length) : 0, ' ');
      while (padded.size() > 1 && padded.back() == ' ') padded.pop_back();
      for (char c : padded) {
        out += c;
        // A quote inside the value is doubled, so O'Brien is written as O''Brien. The enclosing
        // quotes are left to the caller.
        if (c == '\'') out += '\'';
      }
      break;
    }
    case FMT_TYPE_INTEGER: out = std::to_string(*static_cast<const int32_t*>(value)); break;
    case FMT_TYPE_SMALLINT: out = std::to_string(*static_cast<const int16_t*>(value)); break;
    case FMT_TYPE_REAL:
    case FMT_TYPE_DOUBLE: {
      double v = type == FMT_TYPE_REAL ? *static_cast<const float*>(value) : *static_cast<const double*>(value);
      if (v == FMT_NULL_REAL) {
        out = "-9999.";
        break;
      }
      // More digits would expose binary rounding: the float 0.1 gives 0.1 with "%.7g" but
      // 0.10000000149 with "%.11g".
      out = apply(type == FMT_TYPE_REAL ? "%.7g" : "%.15g", Conversion::REAL, v);
      short kind = FMT_KIND_NONE;
      const char* format = nullptr;
      // The attribute's format replaces the text only if it fits a real number. It is tested here
      // because apply would otherwise fall back to "%g" and lose digits already in `out`.
      if (attribute_format_source && attribute_format_source(attribute_name, &kind, &format) &&
          conversion_fits(format, Conversion::REAL)) {
        std::string shown = apply(format, Conversion::REAL, v);
        if (!shown.empty()) out = shown;
      }
      break;
    }
  }
  copy_out(out, text, size);
}

int FMT_double_quotes(char* text, size_t size) {
  size_t length = std::strlen(text);
  size_t quotes = 0;
  for (size_t i = 0; i < length; ++i) quotes += text[i] == '\'';
  // Checked before anything is written, so a text that would not fit stays unchanged.
  if (length + quotes + 1 > size) return 0;
  text[length + quotes] = '\0';
  // Works from the end so that no character is overwritten before it has moved. `quotes` is the
  // distance still to shift: in "it's" the s moves from 3 to 4, the quote goes to 3 and 2, and the
  // rest stays.
  for (size_t i = length; i-- > 0;) {
    text[i + quotes] = text[i];
    if (text[i] == '\'') text[i + --quotes] = '\'';
  }
  return 1;
}

int FMT_compare_values(int type, int length, const void* a, const void* b) {
  switch (type) {
    case FMT_TYPE_CHAR:
      // Characters are compared as they stand, so "a" and "a " differ. Only the sign of the result
      // has meaning, because this case and SMALLINT may return other values than -1 and 1.
      return length > 0 ? std::strncmp(static_cast<const char*>(a), static_cast<const char*>(b), length) : 0;
    case FMT_TYPE_INTEGER:
      // The subtraction is done in double, which holds any difference of two 32-bit integers
      // exactly; in int it could overflow.
      return sign(static_cast<double>(*static_cast<const int32_t*>(a)) - *static_cast<const int32_t*>(b));
    case FMT_TYPE_SMALLINT: return *static_cast<const int16_t*>(a) - *static_cast<const int16_t*>(b);
    case FMT_TYPE_REAL: return sign(*static_cast<const float*>(a) - *static_cast<const float*>(b));
    case FMT_TYPE_DOUBLE: return sign(*static_cast<const double*>(a) - *static_cast<const double*>(b));
  }
  return 0;
}

void FMT_set_null(int type, int length, void* value, int* indicator) {
  switch (type) {
    case FMT_TYPE_CHAR:
      // The blanks fill the whole length and no terminator is added.
      if (length > 0) std::memset(value, ' ', static_cast<size_t>(length));
      break;
    case FMT_TYPE_INTEGER: *static_cast<int32_t*>(value) = FMT_NULL_INTEGER; break;
    case FMT_TYPE_SMALLINT: *static_cast<int16_t*>(value) = FMT_NULL_INTEGER; break;
    case FMT_TYPE_REAL: *static_cast<float*>(value) = static_cast<float>(FMT_NULL_REAL); break;
    case FMT_TYPE_DOUBLE: *static_cast<double*>(value) = FMT_NULL_REAL; break;
  }
  if (indicator) *indicator = 0;
}

void FMT_null_indicator(int type, int length, const void* value, int* indicator) {
  // Nothing is written for a value that is not null, so the caller has to preset the indicator.
  if (is_null_value(type, length, value)) *indicator = -1;
}

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

int STR_trimmed_length(const char* text) {
  int n = static_cast<int>(std::strlen(text));
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

int STR_is_blank(const char* text, int n) {
  // With n of 0 or less the text is checked up to its terminator. An empty text counts as blank.
  for (int i = 0; (n <= 0 || i < n) && text[i]; ++i)
    if (text[i] != ' ') return 0;
  return 1;
}

const char* STR_after_equals(const char* text) {
  const char* p = std::strchr(text, '=');
  // Without an "=" the result points at the text's own terminator, an empty text rather than null.
  if (!p) return text + std::strlen(text);
  ++p;
  while (*p == ' ') ++p;
  return p;
}

char* STR_upper_copy(const char* text) {
  int n = STR_trimmed_length(text);
  void* block = nullptr;
  CALLOC_allocate(n + 1, CALLOC_MARKED, &block);
  char* copy = static_cast<char*>(block);
  // The terminator at copy[n] is not written here; it relies on the block being zero-filled.
  for (int i = 0; i < n; ++i) copy[i] = upper(text[i]);
  return copy;
}

void STR_first_word(const char* text, char* word, size_t size) {
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t') ++n;
  copy_out(std::string(text, n), word, size);
}

int STR_copy_trimmed(const char* text, int n, int kind, char** copy) {
  int length = 0;
  while (length < n && text[length]) ++length;
  void* block = nullptr;
  // The block has room for n characters even when the text is shorter. The source needs no
  // terminator if it fills all n.
  CALLOC_allocate((n > 0 ? n : 0) + 1, kind, &block);
  char* out = static_cast<char*>(block);
  std::memcpy(out, text, static_cast<size_t>(length));
  while (length > 0 && out[length - 1] == ' ') --length;
  out[length] = '\0';
  *copy = out;
  return length;
}

int STR_trim(char* text, int length) {
  // At least one character is kept, so three blanks become one and the result is 1. A terminator
  // is written only inside the old length, which leaves a field filled to its end untouched.
  int n = length;
  while (n > 1 && text[n - 1] == ' ') --n;
  if (n < length) text[n] = '\0';
  return n;
}

// ---------------------------------------------------------------------------
// Flag words
// ---------------------------------------------------------------------------

int32_t BITS_low_mask(int n) {
  // Gives the lowest 31 - n bits: n = 28 gives 7 and n = 31 gives 0. An n of 0 or less is answered
  // before the shift, which is undefined from 32 bits on.
  int bits = 31 - n;
  if (bits <= 0) return 0;
  if (bits >= 31) return INT32_MAX;
  return static_cast<int32_t>((uint32_t{1} << bits) - 1);
}

int32_t BITS_unpack(int count, int32_t word) {
  uint32_t result = 0;
  // Flag 0 is bit 30 of the word, flag 1 is bit 29 and so on; in the result flag i is bit i. A
  // word with only bit 29 set gives 2. The sign bit takes no part, which limits the count to 31.
  for (int i = 0; i < count && i < 31; ++i)
    if (static_cast<uint32_t>(word) & (uint32_t{1} << (30 - i))) result |= uint32_t{1} << i;
  return static_cast<int32_t>(result);
}

void BITS_pack(int count, int32_t value, int32_t* word) {
  uint32_t w = static_cast<uint32_t>(*word);
  // The reverse of BITS_unpack: a count of 2 with the value 1 sets bit 30 and clears bit 29. Bits
  // beyond the count keep their state.
  for (int i = 0; i < count && i < 31; ++i) {
    uint32_t bit = uint32_t{1} << (30 - i);
    if (static_cast<uint32_t>(value) & (uint32_t{1} << i))
      w |= bit;
    else
      w &= ~bit;
  }
  *word = static_cast<int32_t>(w);
}
