// Arbitrary bytes as reference-data files through the field reader: the
// standard record loop with every token operation, a plain token walk, the
// line-by-line source of dump files, and each line taken as a display format
// and as a date text.  Besides staying inside every buffer (the scanned copy
// ends exactly at its end byte), the reader must make progress: each accepted
// token consumes input and each record ends a line, so the loops are bounded
// by the input size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/util/calloc.h"
#include "projmk/util/formats.h"
#include "projmk/util/lex.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// One setting profile per pass: the defaults, the options the reference-data
// readers switch on, and the rarely used ones.
void apply_profile(int profile) {
  LEX_reset_settings();
  if (profile == 1) {
    LEX_set_option(LEX_SIGNED_NUMBERS, 1);
    LEX_set_option(LEX_DIGIT_NAMES, 1);
    LEX_set_option(LEX_MULTI_LINE, 1);
  } else if (profile == 2) {
    LEX_set_option(LEX_UPPER_CASE, 1);
    LEX_set_option(LEX_REALS, 0);
    LEX_set_option(LEX_NO_STRINGS, 1);
    LEX_set_character(LEX_QUOTE_CHAR, '"');
    LEX_set_character(LEX_END_OF_LINE_CHAR, ';');
  }
}

// A record parser that tries every reading of the fields of a line.
void parse_record() {
  char text[LEX_TEXT_SIZE];
  char small[8];
  int32_t integer = 0;
  double real = 0;
  LEX_match_text("MAX=");
  LEX_match_text("***END TABLE***");
  LEX_read_integer(&integer);
  LEX_read_name(small);
  LEX_read_string(text);
  LEX_read_real(&real);
  int length = 0;
  char* copy = nullptr;
  if (LEX_read_string_copy(CALLOC_MARKED, &length, &copy)) require(static_cast<int>(std::strlen(copy)) <= length);
  LEX_read_word(small);
  LEX_read_delimited(text);
  LEX_match_word(",");
  LEX_at_end_of_line();
  char line[40];
  LEX_get_line(line, sizeof line);
  char marker[133];
  LEX_get_marker(marker, sizeof marker);
  require(std::strlen(marker) < sizeof marker);
}

void record_loop(size_t size) {
  size_t records = 0;
  while (!LEX_at_end_of_file()) {
    if (!LEX_match_word(";")) parse_record();
    LEX_next_line();
    require(++records <= size + 1);
  }
}

// Accepts every token in turn through the operation of its kind.
void token_walk(size_t size) {
  size_t tokens = 0;
  char text[LEX_TEXT_SIZE];
  for (;;) {
    int kind = LEX_next_kind();
    require(std::strlen(LEX_token_text()) < LEX_TEXT_SIZE);
    if (kind == LEX_END_OF_FILE) break;
    int32_t integer = 0;
    double real = 0;
    int accepted = kind == LEX_INTEGER ? LEX_read_integer(&integer)
                   : kind == LEX_REAL  ? LEX_read_real(&real)
                   : kind == LEX_END_OF_LINE ? LEX_at_end_of_line()
                                              : (std::strcpy(text, LEX_token_text()), LEX_match_word(text));
    // A control character 0 is the one token no keyword can match: skip its line.
    if (!accepted) LEX_next_line();
    require(++tokens <= size + 1);
  }
}

void line_source(const uint8_t* data, size_t size) {
  if (size == 0) return;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!stream) return;
  char line[32];
  size_t lines = 0;
  while (LEX_read_line_source(line, sizeof line, stream)) {
    require(std::memchr(line, LEX_EOF_BYTE, sizeof line) != nullptr);
    LEX_set_option(LEX_SIGNED_NUMBERS, 1);
    int32_t integer = 0;
    char text[LEX_TEXT_SIZE];
    LEX_match_text("***END TABLE***");
    LEX_read_integer(&integer);
    LEX_read_string(text);
    token_walk(sizeof line);
    require(++lines <= size);
  }
  require(LEX_at_end_of_file() == 1);
  LEX_pop_source();
  std::fclose(stream);
}

// Each line as a display format applied to values, and as a date text.
void formats(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int n = 0; n < 64 && start < all.size(); ++n) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, std::min(end, all.size()) - start).c_str();
    start = end == std::string::npos ? all.size() : end + 1;
    if (line.size() > 200) line.resize(200);

    int position = 0;
    char item[64];
    for (int items = 0; FMT_split_items(line.c_str(), &position, item, sizeof item); ++items) {
      require(items <= 200);
      char* format = nullptr;
      short kind = FMT_KIND_NONE;
      FMT_parse_item(item, CALLOC_MARKED, &format, &kind);
      char text[64];
      int32_t integer = 1234;
      double real = 12.5;
      FMT_value_to_text(format, kind, FMT_TYPE_INTEGER, &integer, text, sizeof text);
      FMT_value_to_text(format, kind, FMT_TYPE_DOUBLE, &real, text, sizeof text);
      FMT_value_to_text(format, kind, FMT_TYPE_CHAR, line.c_str(), text, sizeof text);
      char value[16];
      FMT_text_to_value(format, kind, FMT_TYPE_CHAR, line.c_str(), value, sizeof value, text, sizeof text);
      FMT_text_to_value(format, kind, FMT_TYPE_INTEGER, line.c_str(), &integer, sizeof integer, text, sizeof text);
      FMT_text_to_value(format, kind, FMT_TYPE_DOUBLE, line.c_str(), &real, sizeof real, text, sizeof text);
    }
    short date_kind = 0;
    if (FMT_detect_date_kind(line.c_str(), FMT_KIND_DATE8, &date_kind)) {
      char date[FMT_DATE_TEXT_SIZE];
      std::snprintf(date, sizeof date, "%s", line.c_str());
      char packed[FMT_PACKED_SIZE];
      FMT_pack_date(date_kind, date, sizeof date, packed);
      int32_t when = 0;
      FMT_packed_to_time(packed, &when);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = false;
  if (!initialized) {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    initialized = true;
  }
  // A loaded file: the bytes and the end byte, in a block of exactly that size.
  std::vector<char> file(data, data + size);
  file.push_back(static_cast<char>(LEX_EOF_BYTE));
  file.shrink_to_fit();
  for (int profile = 0; profile < 3; ++profile) {
    LEX_push_source(file.data());
    apply_profile(profile);
    record_loop(size);
    LEX_pop_source();

    LEX_push_source(reinterpret_cast<const char*>(data), size);
    apply_profile(profile);
    token_walk(size);
    LEX_pop_source();
  }
  line_source(data, size);
  formats(data, size);
  CALLOC_reset_to_start();
  return 0;
}
