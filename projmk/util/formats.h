// Value formats, dates and conversions.
//
// Attribute values travel as text between reference-data files, forms, the
// database and reports, and live in memory as typed values (the SQL type codes
// of the database client: 1 char, 4 integer, 5 smallint, 7 real, 8 double).
// This module owns the display-format language, value <-> text conversion
// under a format, the nine date styles, the null sentinels, the statement text
// of a value, value comparison and small text and flag-word helpers.
//
// Null sentinels: char all blanks, integer and smallint -99, real and double
// -9999.0.  Dates are integers: seconds since 1970-01-01 00:00 UTC of a local
// date at 06:00; 0 means no date.
//
// A format text is applied only when it is one printf conversion that fits the
// value's type (flags, a width and a precision of at most four digits each);
// any other format text (reference data is outside input) is replaced by the
// plain conversion of the type.  Conversions use the "C" locale whatever the
// process locale is, so month names are English and the decimal point a ".".
#pragma once

#include <cstddef>
#include <cstdint>

// Value types.
constexpr int FMT_TYPE_CHAR = 1;
constexpr int FMT_TYPE_INTEGER = 4;
constexpr int FMT_TYPE_SMALLINT = 5;
constexpr int FMT_TYPE_REAL = 7;
constexpr int FMT_TYPE_DOUBLE = 8;

// Null sentinels.
constexpr int32_t FMT_NULL_INTEGER = -99;
constexpr double FMT_NULL_REAL = -9999.0;

// Format kinds.
constexpr short FMT_KIND_NONE = 0;      // anything else: format text "%"
constexpr short FMT_KIND_TEXT = 1;      // Aw   %-.ws
constexpr short FMT_KIND_INTEGER = 4;   // Iw   %wd
constexpr short FMT_KIND_REAL = 7;      // Fw %wf, Ew/Dw %we, Gw %wg
constexpr short FMT_KIND_LITERAL = 2531;  // 'text'
constexpr short FMT_KIND_UPPER = 2532;  // Uw   %-.ws, shown in upper case
constexpr short FMT_KIND_CODE = 2546;   // Cw   %-.ws, the part after "=" shown
// Date kinds: items #1 to #9.  Every kind from 2533 to 2545 counts as a date.
constexpr short FMT_KIND_DATE1 = 2533;  // %m-%d-%Y  12-25-1997
constexpr short FMT_KIND_DATE2 = 2534;  // %d-%b-%Y  25-Dec-1997
constexpr short FMT_KIND_DATE3 = 2535;  // %d.%m.%Y  25.12.1997
constexpr short FMT_KIND_DATE4 = 2536;  // %b %d, %Y Dec 25, 1997
constexpr short FMT_KIND_DATE5 = 2537;  // %d.%m.%y  25.12.97
constexpr short FMT_KIND_DATE6 = 2539;  // %m-%d-%y  12-25-97
constexpr short FMT_KIND_DATE7 = 2540;  // %m/%d/%y  12/25/97
constexpr short FMT_KIND_DATE8 = 2544;  // %d/%m/%y  25/12/97
constexpr short FMT_KIND_DATE9 = 2545;  // %y.%m.%d  97.12.25
constexpr short FMT_KIND_DATE_FIRST = 2533;
constexpr short FMT_KIND_DATE_LAST = 2545;

// Longest text of a formatted date.
constexpr size_t FMT_DATE_TEXT_SIZE = 128;
// A packed date: MMDDhhmmYY and a terminator.
constexpr size_t FMT_PACKED_SIZE = 11;

// One item of a display format.
struct FMT_item {
  short kind;
  char* text;  // the format text: a printf layout, a date layout or a literal
};

// ---------------------------------------------------------------------------
// Display formats
// ---------------------------------------------------------------------------

// The next item of a display format from *position (commas and blanks before
// it skipped): up to the next comma, or a literal in apostrophes (kept, with
// doubled apostrophes inside reduced to one).  1 and the item, 0 when none is
// left.  The item is cut to `size`.
int FMT_split_items(const char* format, int* position, char* item, size_t size);
// The format text (a new allocation of `alloc_kind`, calloc.h) and the format
// kind of one item.  An item "#" with an unknown digit leaves *format_kind as
// it was and gives the text "%".
void FMT_parse_item(const char* item, int alloc_kind, char** format_text, short* format_kind);

// The value as text (cut to `size`, trailing blanks removed); a null value
// gives no text.  A char value is a NUL-terminated text.
void FMT_value_to_text(const char* format_text, short format_kind, int type, const void* value, char* text,
                       size_t size);
// The typed value of an input text and its normalised text.  `value_size` is
// the room at `value` (for char values the column length + 1; other types use
// their own size).  An all-blank input gives the null sentinel and no text.
// 1, or 0 for a date that is not valid (value -99, no text) and for a number
// the type cannot hold: a small integer outside -32768 to 32767, a real that
// is not finite (the null value, no text).
int FMT_text_to_value(const char* format_text, short format_kind, int type, const char* input, void* value,
                      size_t value_size, char* text, size_t text_size);

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// 1 and the date kind the text is written in (the attribute's own kind
// decides between readings that are both possible), or 0.
int FMT_detect_date_kind(const char* text, short attribute_kind, short* kind);
// The packed text (MMDDhhmmYY, hour and minute "0600") of a date text in the
// style of `kind`.  A day offset ("7", "-1": days from today) is first
// rewritten in the caller's buffer (`text_size` bytes) as today's date plus
// the offset in style #1, and read as style #1.
void FMT_pack_date(short kind, char* text, size_t text_size, char packed[FMT_PACKED_SIZE]);
// The date value of a packed text of 8 (this year), 10 (YY: 70-99 are 19YY,
// 00-69 20YY) or 12 (YYYY) characters.  1 when valid, else 0.
int FMT_packed_to_time(const char* packed, int32_t* value);
// The two-digit month ("01".."12") of an English month abbreviation in upper,
// capitalised or lower case; `month` is left as it is for an unknown name.
void FMT_month_number(const char* name, char month[2]);
// 1 for the kinds 2533 to 2545.
int FMT_is_date_kind(short kind);
// The output and input layout of a date kind, or null.
const char* FMT_date_layout(short kind);

// ---------------------------------------------------------------------------
// Statement text, comparison, nulls
// ---------------------------------------------------------------------------

// The display format of an attribute for FMT_value_to_sql: 1 and the kind and
// text of its first format item, or 0.  Installed by the reference-data layer.
using FMT_attribute_format_fn = int (*)(const char* attribute_name, short* format_kind, const char** format_text);
void FMT_set_attribute_format_source(FMT_attribute_format_fn source);

// The value as written into a statement text: char values blank-padded to
// `length`, trailing blanks cut (never below the first character) and
// apostrophes doubled; integers "%d" ("-99" for null); reals "-9999." for
// null, else the attribute's display format (when it gives a text) or "%.15g".
void FMT_value_to_sql(const char* attribute_name, int type, int length, const void* value, char* text,
                      size_t size);
// Doubles every apostrophe of `text` in place (a buffer of `size` bytes); 1,
// or 0 (text unchanged) when the result does not fit.
int FMT_double_quotes(char* text, size_t size);
// Negative, 0 or positive.  Char values compare their first `length`
// characters; other unknown types compare equal.
int FMT_compare_values(int type, int length, const void* a, const void* b);
// Stores the null sentinel (char: `length` blanks) and 0 in the indicator.
void FMT_set_null(int type, int length, void* value, int* indicator = nullptr);
// Sets *indicator to -1 when the value is the null sentinel; else leaves it.
void FMT_null_indicator(int type, int length, const void* value, int* indicator);

// ---------------------------------------------------------------------------
// Text helpers (blanks are spaces)
// ---------------------------------------------------------------------------

// Length without trailing blanks.
int STR_trimmed_length(const char* text);
// 1 when the first n characters (n <= 0: all, up to the terminator) are blanks.
int STR_is_blank(const char* text, int n = 0);
// Just after the first "=" with following blanks skipped; the end of the text
// when there is no "=".
const char* STR_after_equals(const char* text);
// A kind-1 copy of the text up to its trimmed length, in upper case.
char* STR_upper_copy(const char* text);
// The first blank-delimited word of the text, cut to `size`.
void STR_first_word(const char* text, char* word, size_t size);
// Copies n characters (fewer when the text ends first) into a new allocation
// of `kind`, cuts trailing blanks; returns the trimmed length.
int STR_copy_trimmed(const char* text, int n, int kind, char** copy);
// Cuts trailing blanks of a text of `length` characters, keeping at least the
// first; returns the new length.
int STR_trim(char* text, int length);

// ---------------------------------------------------------------------------
// Flag words: bit i of a value is bit 30 - i of the word.
// ---------------------------------------------------------------------------

// The mask of the low 31 - n bits.
int32_t BITS_low_mask(int n);
// Bit i (i < count) of the result is bit 30 - i of the word.
int32_t BITS_unpack(int count, int32_t word);
// Bit 30 - i of *word becomes bit i of the value (i < count); other bits stay.
void BITS_pack(int count, int32_t value, int32_t* word);
