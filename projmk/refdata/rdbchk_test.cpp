// The readers leave their keyword tests out when RDBCHK_may_be_keyword says
// the pending token cannot be one: that must hold for every token a number
// or a line end can be scanned as, under every setting of the reader.
#include "projmk/refdata/rdbchk.h"

#include <gtest/gtest.h>

#include <string>

#include "projmk/util/lex.h"

namespace {

// Every keyword and punctuation mark the readers test where they may skip,
// and the marks they test next to those.  Not "+" or "-": under signed
// numbers a lone sign is an integer whose text is the sign, which
// LEX_match_word("-") matches, so no test of a sign may be skipped.
const char* const KEYWORDS[] = {";",    "L",    ",",    "/",    "(",        "not", "FIRST", "LAST",
                                "POS",  "MIN",  "MAX",  "CASE", "COMPNODE", "NOT", "CAT",   "TEXT",
                                "DESC", "USER", "NAME", "FMT",  "=",        ")",   "|",     "\\"};

// Words that look like numbers, signs alone and glued to keywords, with
// blank, CR and comment line ends, and the file ending in a number.
const char* const TEXT =
    "-1 +2 - + 007 99999999999 -99999999999 1.5 -1.5 1e3 1E3 .5 -0 12L 5, 3; 4/ 7( 8not\n"
    "L1 ;2 ,3 /4 (5 not6 -L +; 1.2.3 1e 1e+ 0x10\r\n"
    "\n  \r\n; 1 2\n12 'L' '12' 13\t\f\v14 -\r\n+\n1";

struct Setting {
  int option;  // 0: none
  int on;
  int end_of_line;  // 0: the default
};

TEST(RdbChk, ANumberOrALineEndIsNeverAKeywordUnderAnySetting) {
  const Setting settings[] = {
      {0, 0, 0},
      {LEX_SIGNED_NUMBERS, 1, 0},
      {LEX_UPPER_CASE, 1, 0},
      {LEX_DIGIT_NAMES, 1, 0},
      {LEX_REALS, 0, 0},
      {LEX_MULTI_LINE, 1, 0},
      {LEX_NO_STRINGS, 1, 0},
      {LEX_SIGNED_NUMBERS, 1, '\r'},
      {LEX_UPPER_CASE, 1, '\t'},
      // A printing end-of-line character is punctuation, no line end.
      {LEX_SIGNED_NUMBERS, 1, ';'},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(std::to_string(setting.option) + " " + std::to_string(setting.on) + " " +
                 std::to_string(setting.end_of_line));
    std::string buffer = std::string(TEXT) + static_cast<char>(LEX_EOF_BYTE);
    LEX_push_source(buffer.c_str());
    if (setting.option) LEX_set_option(setting.option, setting.on);
    if (setting.option == LEX_UPPER_CASE) LEX_set_option(LEX_SIGNED_NUMBERS, 1);
    if (setting.end_of_line) LEX_set_character(LEX_END_OF_LINE_CHAR, static_cast<char>(setting.end_of_line));
    int skipped = 0;
    for (int tokens = 0; LEX_next_kind() != LEX_END_OF_FILE && tokens < 1000; ++tokens) {
      if (!RDBCHK_may_be_keyword()) {
        ++skipped;
        for (const char* keyword : KEYWORDS)
          EXPECT_EQ(LEX_match_word(keyword), 0) << keyword << " at token " << tokens;
      }
      // Every other token is accepted by its own text; a line end by itself.
      if (LEX_at_end_of_line()) continue;
      const std::string text = LEX_token_text();
      ASSERT_EQ(LEX_match_word(text.c_str()), 1) << "token " << tokens << " " << text;
    }
    EXPECT_EQ(LEX_next_kind(), LEX_END_OF_FILE);
    // Line ends at least (with digit names, numbers are names).
    EXPECT_GT(skipped, 5);
    LEX_pop_source();
  }
}

}  // namespace
