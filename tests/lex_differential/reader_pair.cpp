#include "tests/lex_differential/reader_pair.h"

#include <cstring>
#include <memory>
#include <sstream>

#include "projmk/util/calloc.h"
#include "tests/lex_differential/reference_lex.h"

namespace lexdiff {

namespace ref = reference_lex;

const Reader current = {LEX_push_source,    LEX_push_source,      LEX_pop_source,
                        LEX_reset_settings, LEX_set_character,    LEX_set_option,
                        LEX_match_word,     LEX_match_text,       LEX_read_word,
                        LEX_read_integer,   LEX_read_real,        LEX_read_string,
                        LEX_read_name,      LEX_read_string_copy, LEX_read_delimited,
                        LEX_at_end_of_line, LEX_at_end_of_file,   LEX_next_line,
                        LEX_get_line,       LEX_get_marker,       LEX_set_open_string_listener,
                        LEX_token_kind,     LEX_token_text,       LEX_line_start,
                        LEX_next_kind};

const Reader reference = {
    ref::LEX_push_source,    ref::LEX_push_source,      ref::LEX_pop_source,
    ref::LEX_reset_settings, ref::LEX_set_character,    ref::LEX_set_option,
    ref::LEX_match_word,     ref::LEX_match_text,       ref::LEX_read_word,
    ref::LEX_read_integer,   ref::LEX_read_real,        ref::LEX_read_string,
    ref::LEX_read_name,      ref::LEX_read_string_copy, ref::LEX_read_delimited,
    ref::LEX_at_end_of_line, ref::LEX_at_end_of_file,   ref::LEX_next_line,
    ref::LEX_get_line,       ref::LEX_get_marker,       ref::LEX_set_open_string_listener,
    ref::LEX_token_kind,     ref::LEX_token_text,       ref::LEX_line_start,
    ref::LEX_next_kind};

int open_strings = 0;
void count_open_string() { ++open_strings; }

const std::vector<ReadingSetup>& setups() {
  static const std::vector<ReadingSetup> all = {
      {"defaults", {}, {}},
      {"digit names", {{LEX_DIGIT_NAMES, 1}}, {}},
      {"upper case", {{LEX_UPPER_CASE, 1}}, {}},
      {"multi-line", {{LEX_MULTI_LINE, 1}}, {}},
      {"signed numbers", {{LEX_SIGNED_NUMBERS, 1}}, {}},
      {"no reals", {{LEX_REALS, 0}}, {}},
      {"no strings", {{LEX_NO_STRINGS, 1}}, {}},
      {"every option switched",
       {{LEX_DIGIT_NAMES, 1},
        {LEX_UPPER_CASE, 1},
        {LEX_MULTI_LINE, 1},
        {LEX_SIGNED_NUMBERS, 1},
        {LEX_REALS, 0},
        {LEX_NO_STRINGS, 1}},
       {}},
      {"signed, multi-line, upper case",
       {{LEX_SIGNED_NUMBERS, 1}, {LEX_MULTI_LINE, 1}, {LEX_UPPER_CASE, 1}},
       {}},
      {"end of line ;", {}, {{LEX_END_OF_LINE_CHAR, ';'}}},
      {"end of line CR", {}, {{LEX_END_OF_LINE_CHAR, '\r'}}},
      {"end of line a letter, multi-line", {{LEX_MULTI_LINE, 1}}, {{LEX_END_OF_LINE_CHAR, 'e'}}},
      {"end of line a digit", {}, {{LEX_END_OF_LINE_CHAR, '2'}}},
      {"end of line a letter, upper case", {{LEX_UPPER_CASE, 1}}, {{LEX_END_OF_LINE_CHAR, 'e'}}},
      {"end of file a letter", {}, {{LEX_END_OF_FILE_CHAR, 'e'}}},
      {"end of file a digit, signed", {{LEX_SIGNED_NUMBERS, 1}}, {{LEX_END_OF_FILE_CHAR, '1'}}},
      {"end of file a blank", {}, {{LEX_END_OF_FILE_CHAR, ' '}}},
      {"end of file the line feed", {}, {{LEX_END_OF_FILE_CHAR, '\n'}}},
      {"quote \"", {}, {{LEX_QUOTE_CHAR, '"'}}},
      {"quote a letter", {}, {{LEX_QUOTE_CHAR, 'A'}}},
      {"quote the line feed, multi-line", {{LEX_MULTI_LINE, 1}}, {{LEX_QUOTE_CHAR, '\n'}}},
      {"escape changed", {}, {{LEX_ESCAPE_CHAR, '/'}}},
  };
  return all;
}

namespace {
const char* const WORDS[] = {";", "MAX", "=", "LAST", "(", "CAT", "", "Y"};
const char* const LITERALS[] = {"MAX=", "***END", ";", "\n", "1", ""};
}  // namespace

// Runs one operation on a reader and describes what it did and what the
// reader then holds.  `show_text`: the token's text is asked for after the
// operation (LEX_token_text moves a text left in the source into the text
// area, so without it the next operation meets the text where the scan left
// it).
std::string step(const Reader& r, unsigned op, unsigned argument, bool show_text) {
  std::ostringstream out;
  char text[LEX_TEXT_SIZE + 8];
  std::memset(text, 0x5a, sizeof text);
  int32_t integer = -12345;
  double real = -1.25;
  int result = 0;
  const size_t sizes[] = {sizeof text, 1, 2, 17};
  const size_t size = sizes[argument % 4];
  switch (op) {
    case 0:
      result = r.next_kind();
      break;
    case 1:
      result = r.read_integer(&integer);
      break;
    case 2:
      result = r.read_real(&real);
      break;
    case 3:
      result = r.read_word(text, size);
      break;
    case 4:
      result = r.read_string(text, size);
      break;
    case 5:
      result = r.read_name(text, size);
      break;
    case 6:
      result = r.match_word(WORDS[argument % (sizeof WORDS / sizeof *WORDS)]);
      break;
    case 7:
      // Never after the end of the file (the reader's rule for its callers).
      result =
          r.at_end_of_file() ? -1 : r.match_text(LITERALS[argument % (sizeof LITERALS / sizeof *LITERALS)]);
      break;
    case 8:
      result = r.read_delimited(text, size);
      break;
    case 9:
      result = r.at_end_of_line();
      break;
    case 10:
      result = r.at_end_of_file();
      break;
    case 11:
      result = r.next_line();
      break;
    case 12: {
      int length = -1;
      char* copy = nullptr;
      result = r.read_string_copy(CALLOC_HEAP, &length, &copy);
      if (result) {
        out << " copy " << length << ":" << copy;
        CALLOC_free(copy);
      }
      break;
    }
    case 13:
      r.set_option(OPTIONS[argument % 6], static_cast<int>((argument / 6) % 2));
      break;
    case 14:
      r.set_character(CHARACTERS[argument % 4], SPECIALS[(argument / 4) % sizeof SPECIALS]);
      break;
    case 15:
      r.reset_settings();
      break;
    case 16:
      out << " text now [" << r.token_text() << "]";
      break;
    default:
      break;
  }
  out << "op " << op << "/" << argument << " -> " << result << " int " << integer << " real ";
  uint64_t bits;
  std::memcpy(&bits, &real, sizeof bits);
  out << bits;
  if (op >= 3 && op <= 8 && op != 6 && op != 7 && result)
    out << " text [" << std::string(text, strnlen(text, size)) << "]";
  out << " | kind " << r.token_kind();
  if (show_text) out << " [" << r.token_text() << "]";
  r.get_line(text, sizeof text);
  out << " line [" << text << "]";
  r.get_marker(text, 140);
  out << " marker [" << text << "]";
  return out.str();
}

// The operation for the current token as a record parser reads it (the
// kind looked at is the current reader's; the driver lets the reference look
// too); or, now and then, any operation (options and special characters
// switched too).  Returns whether the choice looked at the token.
bool choose(Chooser& chooser, unsigned& op, unsigned& argument) {
  argument = chooser.next(1000);
  if (chooser.next(10) < 7) {
    switch (current.next_kind()) {
      case LEX_INTEGER:
        op = 1;
        break;
      case LEX_REAL:
        op = 2;
        break;
      case LEX_STRING:
        op = chooser.next(3) == 0 ? 12 : 4;
        break;
      case LEX_NAME:
        op = 5;
        break;
      case LEX_END_OF_LINE:
        op = 9;
        break;
      case LEX_PUNCTUATION:
        op = 3;
        break;
      default:
        op = 11;
        break;
    }
    argument = 0;
    return true;
  }
  op = chooser.next(15);
  // Switches are rare, so that most of a file is read under its setup.
  if (op >= 13 && chooser.next(8) != 0) op = 0;
  return false;
}

// The buffer is a heap block of its exact size, so that a sanitizer build
// sees any read behind it.
std::string first_difference(const std::string& data, const ReadingSetup& setup, uint64_t seed,
                             bool length_bound) {
  const size_t size = data.size() + (length_bound ? 0 : 1);
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(size);
  const char* const bytes = block.get();
  std::memcpy(block.get(), data.data(), data.size());
  if (!length_bound) block[data.size()] = static_cast<char>(LEX_EOF_BYTE);
  std::vector<std::string> last(2);
  const Reader* readers[2] = {&current, &reference};
  for (const Reader* r : readers) {
    if (length_bound)
      r->push_length(bytes, size);
    else
      r->push(bytes);
    for (auto [option, on] : setup.options) r->set_option(option, on);
    for (auto [setting, character] : setup.characters) r->set_character(setting, character);
    r->set_listener(count_open_string);
  }
  Chooser chooser{seed};
  const size_t limit = size * 4 + 200;
  size_t steps = 0;
  for (; steps < limit; ++steps) {
    unsigned op = 0, argument = 0;
    open_strings = 0;
    const bool looked = choose(chooser, op, argument);
    const int looked_open = open_strings;
    for (int i = 0; i < 2; ++i) {
      open_strings = 0;
      // The reference looks at its token as the current reader did.
      if (looked && i == 1) reference.next_kind();
      if (looked && i == 0) open_strings = looked_open;
      std::string seen = step(*readers[i], op, argument);
      const char* start = readers[i]->line_start();
      seen += " at " + std::to_string(start - bytes);
      last[i] = seen + " open " + std::to_string(open_strings);
    }
    if (last[0] != last[1]) break;
    // Both look (the look scans a token when the last was accepted).
    const bool current_at_end = current.at_end_of_file() != 0;
    const bool reference_at_end = reference.at_end_of_file() != 0;
    if (current_at_end && reference_at_end) break;
  }
  for (const Reader* r : readers) {
    r->set_listener(nullptr);
    r->pop();
  }
  if (last[0] == last[1]) return "";
  return "current   " + last[0] + "\nreference " + last[1] + "\nat step " + std::to_string(steps);
}

}  // namespace lexdiff
