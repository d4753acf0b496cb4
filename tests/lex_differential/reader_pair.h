// The two readers of the differential test side by side (the current one
// of projmk/util/lex.h and reference_lex), the operations they are driven by
// and the driver that compares them over one buffer: shared by
// lex_differential_test and the differential fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "projmk/util/lex.h"

namespace lexdiff {

// One reader's operations, so that one driver runs both.
struct Reader {
  void (*push)(const char*);
  void (*push_length)(const char*, size_t);
  void (*pop)();
  void (*reset_settings)();
  void (*set_character)(int, char);
  void (*set_option)(int, int);
  int (*match_word)(const char*);
  int (*match_text)(const char*);
  int (*read_word)(char*, size_t);
  int (*read_integer)(int32_t*);
  int (*read_real)(double*);
  int (*read_string)(char*, size_t);
  int (*read_name)(char*, size_t);
  int (*read_string_copy)(int, int*, char**);
  int (*read_delimited)(char*, size_t);
  int (*at_end_of_line)();
  int (*at_end_of_file)();
  int (*next_line)();
  void (*get_line)(char*, size_t);
  void (*get_marker)(char*, size_t);
  void (*set_listener)(LEX_open_string_listener);
  int (*token_kind)();
  const char* (*token_text)();
  const char* (*line_start)();
  int (*next_kind)();
};

extern const Reader current;
extern const Reader reference;

// Calls of the open-string listener since the count was last set to 0.
extern int open_strings;
void count_open_string();

// Settings a source starts with (after the defaults).
struct ReadingSetup {
  const char* name;
  std::vector<std::pair<int, int>> options;      // option, on
  std::vector<std::pair<int, char>> characters;  // setting, character
};

// Every setup the readers are compared under.
const std::vector<ReadingSetup>& setups();

// A small deterministic generator for the choice of operations.
struct Chooser {
  uint64_t state;
  unsigned next(unsigned n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state >> 33) % n);
  }
};

inline constexpr int OPTIONS[] = {LEX_DIGIT_NAMES,    LEX_UPPER_CASE, LEX_MULTI_LINE,
                                  LEX_SIGNED_NUMBERS, LEX_REALS,      LEX_NO_STRINGS};
inline constexpr int CHARACTERS[] = {LEX_END_OF_LINE_CHAR, LEX_ESCAPE_CHAR, LEX_END_OF_FILE_CHAR,
                                     LEX_QUOTE_CHAR};
inline constexpr char SPECIALS[] = {'\n', '\'', '"', ';', 'e', '1', ' ', '\r', static_cast<char>(255)};

// Runs operation `op` (0-16) on a reader and describes what it did and what
// the reader then holds; `show_text`: the token's text is asked for after it.
std::string step(const Reader& r, unsigned op, unsigned argument, bool show_text = true);

// Chooses the next operation as a record parser would, now and then any;
// whether the choice looked at the token.
bool choose(Chooser& chooser, unsigned& op, unsigned& argument);

// Drives both readers over `data` (a heap block of its exact size, with the
// end byte behind it unless `length_bound`) under `setup` with the
// operations chosen from `seed`: empty when they agree throughout, else
// what each gave at the first difference and the step it came at.
std::string first_difference(const std::string& data, const ReadingSetup& setup, uint64_t seed,
                             bool length_bound);

}  // namespace lexdiff
