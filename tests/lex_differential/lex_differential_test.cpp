// The field reader against its earlier self (reference_lex): over the shipped
// reference-data sets, generated rdbgen trees and the fuzz corpora, under
// every option and special character, both readers are driven by the same
// operations and must give the same results: each operation's outcome and
// output, and after it the token (kind, text), its line (start, text) and
// marker, and the calls of the open-string listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "projmk/util/calloc.h"
#include "projmk/util/lex.h"
#include "tests/lex_differential/reader_pair.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace {

using namespace lexdiff;

// Drives both readers over one buffer under one setup; the first difference
// fails the test with its place.
void compare(const std::string& name, const std::string& data, const ReadingSetup& setup, uint64_t seed, bool length_bound) {
  const std::string difference = first_difference(data, setup, seed, length_bound);
  EXPECT_EQ(difference, "") << name << " (" << setup.name << (length_bound ? ", length-bound" : "") << ")";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void compare_files(const std::vector<std::filesystem::path>& files) {
  ASSERT_FALSE(files.empty());
  uint64_t seed = 1;
  for (const auto& path : files) {
    const std::string data = read_file(path);
    for (const ReadingSetup& setup : setups()) {
      compare(path.string(), data, setup, seed++, false);
      if (::testing::Test::HasFailure()) return;
    }
    // A buffer of known length without its end byte, under the defaults.
    compare(path.string(), data, setups()[0], seed++, true);
    if (::testing::Test::HasFailure()) return;
  }
}

class LexDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
};

TEST_F(LexDifferential, ShippedReferenceDataSets) { compare_files(files_under(LEXDIFF_SAMPLES)); }

TEST_F(LexDifferential, FuzzCorpora) { compare_files(files_under(LEXDIFF_SEEDS)); }

TEST_F(LexDifferential, GeneratedTrees) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lexdiff-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  for (uint64_t seed : {1, 7}) {
    RDBGEN_sizes sizes;
    sizes.attributes = 400;
    sizes.entities = 12;
    sizes.entity_attributes = 30;
    sizes.relationships = 60;
    sizes.correlations = 80;
    sizes.code_lists = 6;
    sizes.codes = 30;
    sizes.seed = seed;
    RDBGEN_totals totals;
    std::string reason;
    const std::filesystem::path tree = folder / std::to_string(seed);
    ASSERT_EQ(RDBGEN_write_tree(tree.string(), sizes, totals, reason), 1) << reason;
    compare_files(files_under(tree));
  }
  std::filesystem::remove_all(folder);
}

// Hand-made edges the sets may lack: CR LF pairs, lone CRs, bytes 128-255,
// long tokens, unterminated strings at every kind of end, numbers at the
// 32-bit bounds and reals of every shape.
TEST_F(LexDifferential, Edges) {
  const std::string long_name(5000, 'n');
  const std::string long_digits(5000, '7');
  const std::vector<std::string> edges = {
      "",
      "\n\n  \n",
      "ABC_1$ 12 -3 +4 - + 1.5e3 12EAST .5 1. 1.e5 1e+ 1e-3x 00012 2147483647 2147483648 -2147483648 "
      "-2147483649 99999999999999999999\n",
      "'it''s' 'abc\nnext 'x'' '' ''''\r\n'open at end",
      "a\r\nb\rc\r\r\n\r 'x\r\n' 1.5\r\n",
      "12\r23 4\r2 ab\r2c 'q\r2q' x\re y\reE 7\re5 1.5\r\n2\r\n",
      "\x80\xfe\x01\x7f\t\v\f x \xff after the end",
      long_name + " " + long_digits + " '" + long_name + "' " + long_digits + ".5e3\n",
      "1.7976931348623157e308 4.9e-324 1e400 0.1 0.30000000000000004 123456789012345678901234.5 9007199254740993\n",
      "MAX=99 ; MAX= \n***END TABLE*** x\n; comment 'open\n12 'ok' 3\n",
      "-.5 +.5 -e3 .e3 -1.2.3 1e5e5 7E-2 7e+02 0e0\n",
      // Mantissas of more than 15 digits, most of them leading zeros.
      "0.000000000000000012345 000000000000000001.5 1234567890123456.5 123456789012345.6 0.1234567890123456 "
      "00000000000000000000 0.0000000000000000000e5 -0000000000000000.5e-3 000.000000000000001234e22\n",
  };
  uint64_t seed = 1000;
  for (const std::string& edge : edges) {
    for (const ReadingSetup& setup : setups()) {
      compare("edge", edge, setup, seed++, false);
      compare("edge", edge, setup, seed++, true);
      if (HasFailure()) return;
    }
  }
}

// The setups the usual path reads under (the defaults, with signed numbers
// and multi-line mode either way) and one it does not.
std::vector<const ReadingSetup*> usual_setups() {
  std::vector<const ReadingSetup*> chosen;
  for (const ReadingSetup& setup : setups()) {
    const std::string name = setup.name;
    if (name == "defaults" || name == "signed numbers" || name == "multi-line" || name == "upper case")
      chosen.push_back(&setup);
  }
  return chosen;
}

// The usual path reads a token only where its runs end 16 bytes or more
// before the limit and leaves the rest to the rule: every prefix of a text of
// all kinds of tokens, so that each token meets the limit at each of its
// bytes and at each distance behind it, in both kinds of buffer.
TEST_F(LexDifferential, EveryLengthOfABuffer) {
  const std::string text =
      "A1 12 -3e3 1.5E-2 'it''s' 'x' 7. 1e 9999999999 +4 ; ab_c$ 123.25 -77 'a''''b' 0.0e9 x\r\n"
      "\t\v\f  \n12.5e+3 'open\nnext 1.2345678901234567 MAX=99 '' 42\r2 \x80 1e-22 1e23 ** 'Description of 12' "
      "ATTRIBUTE_12 A7 'default ''26''' /4 6 'F10.2, I5' 123.23 -3e3\n; group, it's\n";
  ASSERT_GT(text.size(), 200u);
  uint64_t seed = 5000;
  for (size_t n = 0; n <= 200; ++n) {
    for (const ReadingSetup* setup : usual_setups()) {
      compare("prefix " + std::to_string(n), text.substr(0, n), *setup, seed++, false);
      compare("prefix " + std::to_string(n), text.substr(0, n), *setup, seed++, true);
      if (HasFailure()) return;
    }
  }
}

// Tokens of every usual kind and every shape of real that the usual path
// converts itself or leaves to the general conversion (15, 16 and 17 digits,
// powers of ten of 22 and 23, exponents of 3 and 4 digits, a zero mantissa
// with any power, no digits at all), after 0 to 33 blanks and with the
// buffer's end at each of the 18 bytes behind them.
TEST_F(LexDifferential, TokenShapesNearTheEnd) {
  const std::vector<std::string> shapes = {
      "123456789012345.5", "12345678901234.5", "9007199254740993.0", "900719925474099.3e1", "4503599627370497.5", "1234567890.12345", "0.000000000000001", "1.5e22", "1.5e23",
      "1e-22", "1e-23", "0e999", "0.0e9999", "5e1234", "5e123", "-0.0", "+.5", "-.", "-.e5", "1.e5", "1e+",
      "1e-x", "12E3x", "0000000000000001.5", "1.5\r\n", "12\r", "-12\r3", "7e\r5", "'a''b''c'", "'a''b",
      "''''", "'" + std::string(40, 'x') + "''" + std::string(40, 'y') + "'", std::string(70, 'n'),
      std::string(70, '7'), std::string(20, '9') + ".5", "2147483648", "-2147483649", "999999999", "A_$@%9",
      "Attribute_name_of_20", "'Description of 1234'", std::string(31, 'q'), "'" + std::string(31, 's') + "'",
      "ab\r", "'x\r\n'", "\xff", "\x80x"};
  const size_t leads[] = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33};
  uint64_t seed = 9000;
  for (const std::string& shape : shapes) {
    for (size_t lead : leads) {
      std::string text;
      for (size_t i = 0; i < lead; ++i) text += i % 3 == 2 ? '\t' : ' ';
      text += shape + " next 12 'tail' 1.5\n";
      const size_t end = lead + shape.size();
      for (size_t behind = 0; behind <= 18 && end + behind <= text.size(); ++behind) {
        for (const ReadingSetup* setup : usual_setups()) {
          compare("shape [" + shape + "] after " + std::to_string(lead), text.substr(0, end + behind), *setup, seed++,
                  (behind + lead) % 2 == 0);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Line sources: each line of a stream read by LEX_read_line_source (which
// keeps the settings from line to line and puts every line into the same
// buffer) against the reference reading the same bytes as a buffer of its
// own, with the settings switched so far set again; settings are switched
// now and then within a line.
TEST_F(LexDifferential, LineSources) {
  std::string stream_text;
  for (int i = 1; i <= 150; ++i) {
    char line[256];
    if (i % 7 == 0)
      std::snprintf(line, sizeof line, "; comment %d, it's\n", i);
    else
      std::snprintf(line, sizeof line,
                    "%d ATTRIBUTE_%d A%d 'default ''%d''' /%d %d 'Description of it' 'F10.2, I5' %d.%02d -%de3 x\r\n", i,
                    i, i % 60, i % 97, i % 7, i % 13, i % 1000, i % 100, i % 9);
    stream_text += line;
    if (i % 25 == 0) stream_text += "\n\n   " + std::string(300, 'w') + " 1.5 " + std::string(200, '7') + "\n";
  }
  FILE* stream = fmemopen(stream_text.data(), stream_text.size(), "r");
  ASSERT_NE(stream, nullptr);
  Chooser chooser{77};
  std::vector<std::pair<unsigned, unsigned>> switches;  // settings operations so far
  char line[600];
  std::string last[2];
  int lines = 0;
  current.set_listener(count_open_string);
  reference.set_listener(count_open_string);
  while (last[0] == last[1] && LEX_read_line_source(line, sizeof line, stream)) {
    ++lines;
    const std::string copy(line, std::strlen(line));
    reference.push(copy.data());
    for (auto [op, argument] : switches) step(reference, op, argument);
    for (int steps = 0; steps < 200 && last[0] == last[1]; ++steps) {
      unsigned op = 0, argument = 0;
      open_strings = 0;
      const bool looked = choose(chooser, op, argument);
      const int looked_open = open_strings;
      if (op >= 13 && op <= 15) switches.push_back({op, argument});
      for (int i = 0; i < 2; ++i) {
        open_strings = 0;
        if (looked && i == 1) reference.next_kind();
        if (looked && i == 0) open_strings = looked_open;
        const Reader& r = i == 0 ? current : reference;
        const char* base = i == 0 ? line : copy.data();
        last[i] = step(r, op, argument) + " at " + std::to_string(r.line_start() - base) + " open " +
                  std::to_string(open_strings);
      }
      // Both look (the look scans a token when the last was accepted).
      const bool current_at_end = current.at_end_of_file() != 0;
      const bool reference_at_end = reference.at_end_of_file() != 0;
      if (current_at_end && reference_at_end) break;
    }
    reference.pop();
  }
  std::fclose(stream);
  current.pop();
  current.set_listener(nullptr);
  reference.set_listener(nullptr);
  EXPECT_EQ(last[0], last[1]) << "line " << lines;
  EXPECT_GT(lines, 150);
}

// Sources within sources, as a reader of included files uses them: generated
// buffers pushed while a token of the source below is pending (up to the
// save area's limit and one more, which is refused), popped, read on; the
// token's text asked for only now and then, so that it is often read where
// the scan left it, also after a suspension, a resumption and switched
// settings.  Every buffer is a heap block of its exact size, so that a
// sanitizer build sees any read behind a buffer of known length.
namespace nested {

// Pieces of the generated buffers: the characters the rules treat specially
// and tokens of every kind, some of them repeated into runs longer than the
// sixteen-byte blocks of the scan.
std::string generated_buffer(Chooser& chooser) {
  static const std::vector<std::string> pieces = {
      "a",         "Zq",     "0",    "9",    " ",   "\t",   "\n",
      "\r",        "\r\n",   "'",    "''",   "\"",  ".",    "e",
      "E",         "+",      "-",    ";",    "=",   "\xff", std::string(1, '\0'),
      "\x80",      "_",      "$",    "12.5", "1e5", "abc",  "'x y'",
      "MAX=",      "***END", "\x01", "\v",   "\f",  "1.",   ".5",
      "2147483648"};
  std::string out;
  const unsigned count = chooser.next(120);
  for (unsigned i = 0; i < count; ++i) {
    const std::string& piece = pieces[chooser.next(static_cast<unsigned>(pieces.size()))];
    const unsigned repeat = chooser.next(12) == 0 ? chooser.next(40) : 1;
    for (unsigned k = 0; k < repeat; ++k) out += piece;
  }
  return out;
}

struct Block {
  std::unique_ptr<char[]> bytes;
  size_t size;
};

// Where a line start lies: which block and where in it.
std::string place(const char* p, const std::vector<Block>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i)
    if (p >= blocks[i].bytes.get() && p <= blocks[i].bytes.get() + blocks[i].size)
      return std::to_string(i) + ":" + std::to_string(p - blocks[i].bytes.get());
  return "elsewhere";
}

// Pushes a new generated block on both readers, under generated settings.
void push_block(Chooser& chooser, std::vector<Block>& blocks) {
  std::string data = generated_buffer(chooser);
  const bool length_bound = chooser.next(3) == 0;
  if (!length_bound) data += static_cast<char>(LEX_EOF_BYTE);
  blocks.push_back({std::make_unique<char[]>(data.size()), data.size()});
  char* bytes = blocks.back().bytes.get();
  std::memcpy(bytes, data.data(), data.size());
  std::vector<std::pair<int, int>> options;
  for (unsigned i = chooser.next(4); i > 0; --i)
    options.push_back({OPTIONS[chooser.next(6)], static_cast<int>(chooser.next(2))});
  std::vector<std::pair<int, char>> characters;
  for (unsigned i = chooser.next(3) == 0 ? chooser.next(3) : 0; i > 0; --i)
    characters.push_back({CHARACTERS[chooser.next(4)], SPECIALS[chooser.next(sizeof SPECIALS)]});
  for (const Reader* r : {&current, &reference}) {
    if (length_bound)
      r->push_length(bytes, data.size());
    else
      r->push(bytes);
    for (auto [option, on] : options) r->set_option(option, on);
    for (auto [setting, character] : characters) r->set_character(setting, character);
  }
}

}  // namespace nested

TEST_F(LexDifferential, NestedSourcesAndUnsettledTexts) {
  for (uint64_t round = 0; round < 3000; ++round) {
    Chooser chooser{round * 0x9E3779B97F4A7C15ULL + 1};
    std::vector<nested::Block> blocks;
    int depth = 0;
    nested::push_block(chooser, blocks);
    ++depth;
    current.set_listener(count_open_string);
    reference.set_listener(count_open_string);
    std::string last[2];
    std::string done;
    for (int steps = 0; steps < 400 && depth > 0 && last[0] == last[1]; ++steps) {
      // 0-16 step()'s operations, 17 a push, 18 a pop, the rest a look at
      // the next kind.
      const unsigned op = chooser.next(22);
      const unsigned argument = chooser.next(1000);
      const bool show_text = chooser.next(4) == 0;
      done += " " + std::to_string(op) + "/" + std::to_string(argument) + (show_text ? "t" : "");
      if (op == 17) {
        // The save area holds LEX_SAVE_AREA suspended sources: one push more
        // is refused, and the active source reads on.
        const bool refused = depth > LEX_SAVE_AREA;
        nested::push_block(chooser, blocks);
        if (!refused) ++depth;
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        const Reader& r = i == 0 ? current : reference;
        open_strings = 0;
        if (op == 18) r.pop();
        last[i] = step(r,
                       op == 18  ? 16
                       : op > 18 ? 0
                                 : op,
                       argument, show_text) +
                  " at " + nested::place(r.line_start(), blocks) + " open " + std::to_string(open_strings);
      }
      if (op == 18) --depth;
    }
    for (; depth > 0; --depth) {
      current.pop();
      reference.pop();
    }
    current.set_listener(nullptr);
    reference.set_listener(nullptr);
    ASSERT_EQ(last[0], last[1]) << "round " << round << ", operations" << done;
  }
}

// Reals of random shapes, most of them of the usual shape that is converted
// without strtod (up to 15 digits, exponents of up to 3 digits, powers of
// ten near 22 either way), others just outside it: every real the reader
// gives is strtod's value of its text in the C locale, bit for bit (the sign
// of a zero too), and the whole stream reads as the reference reads it.
namespace reals {

std::string digits(Chooser& chooser, unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) out += static_cast<char>('0' + chooser.next(10));
  // Leading and trailing zeros, which count as digits of the shape.
  if (count > 0 && chooser.next(4) == 0) out[0] = '0';
  if (count > 1 && chooser.next(4) == 0) out[count - 1] = '0';
  return out;
}

// A sign for a pick of 0 ("-") or 1 ("+"), none for any other.
const char* sign_of(unsigned pick) { return pick == 0 ? "-" : pick == 1 ? "+" : ""; }

std::string random_real(Chooser& chooser) {
  std::string out = sign_of(chooser.next(4));
  const unsigned whole = chooser.next(5) == 0 ? chooser.next(20) : chooser.next(9);
  out += digits(chooser, whole);
  if (chooser.next(5) != 0) {
    out += '.';
    out += digits(chooser, chooser.next(5) == 0 ? chooser.next(20) : chooser.next(16 - std::min(whole, 15u)));
  }
  if (chooser.next(2) == 0) {
    out += chooser.next(2) == 0 ? 'e' : 'E';
    out += sign_of(chooser.next(3));
    const unsigned powers[] = {0, 1, 15, 20, 21, 22, 23, 24, 37, 99, 307, 308, 309, 324, 325, 999};
    const unsigned power = chooser.next(3) == 0 ? chooser.next(1000) : powers[chooser.next(16)];
    std::string written = std::to_string(power);
    // Leading zeros in the exponent: e007, e-000, e0022.
    for (unsigned zeros = chooser.next(4) == 0 ? chooser.next(3) + 1 : 0; zeros > 0; --zeros)
      written = "0" + written;
    if (chooser.next(10) != 0) out += written;
  }
  return out;
}

double c_strtod(const char* text) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, c_locale);
}

uint64_t bits_of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace reals

TEST_F(LexDifferential, RealsAgainstStrtod) {
  const std::vector<std::string> fixed = {"-0.0",
                                          "-0",
                                          "-0e0",
                                          "-0.0e-999",
                                          "0e999",
                                          "-.0",
                                          "0.000000000000000",
                                          "0.00000000000001",
                                          "100000000000000.0",
                                          "999999999999999",
                                          "999999999999999.0e22",
                                          "999999999999999e-22",
                                          "1e22",
                                          "1e23",
                                          "1e-22",
                                          "1e-23",
                                          "1e007",
                                          "1e-000",
                                          "1.e5",
                                          "1e",
                                          "1E+",
                                          ".5",
                                          "-.5",
                                          "+.5",
                                          "123456789012345e-7",
                                          "0.1e-21",
                                          "9.99999999999999e22",
                                          "4.9e-324",
                                          "1e308",
                                          "1.7976931348623157e308",
                                          "1e309",
                                          "1e-400",
                                          "8.98846567431158e307",
                                          "0.3",
                                          "2.5e-3"};
  Chooser chooser{20202};
  std::vector<std::string> texts = fixed;
  for (int i = 0; i < 60000; ++i) texts.push_back(reals::random_real(chooser));
  for (bool signed_numbers : {false, true}) {
    std::string stream;
    for (size_t i = 0; i < texts.size(); ++i)
      stream += texts[i] + (i % 9 == 8 ? "\n" : i % 3 == 0 ? "  " : " ");
    std::string buffer = stream + std::string(1, static_cast<char>(LEX_EOF_BYTE));
    LEX_push_source(buffer.data());
    LEX_set_option(LEX_SIGNED_NUMBERS, signed_numbers);
    size_t reals_seen = 0;
    while (LEX_next_kind() != LEX_END_OF_FILE) {
      if (LEX_next_kind() != LEX_REAL) {
        char word[LEX_TEXT_SIZE];
        if (!LEX_read_word(word) && !LEX_at_end_of_line()) LEX_next_line();
        continue;
      }
      const std::string text = LEX_token_text();
      double value = 0;
      ASSERT_EQ(LEX_read_real(&value), 1);
      ++reals_seen;
      ASSERT_EQ(reals::bits_of(value), reals::bits_of(reals::c_strtod(text.c_str())))
          << "[" << text << "] signed numbers " << signed_numbers;
    }
    LEX_pop_source();
    EXPECT_GT(reals_seen, texts.size() / 2);
    // The same stream against the reference, in pieces of a few hundred reals.
    for (size_t at = 0; at < stream.size(); at += 4000) {
      const size_t end = std::min(stream.size(), stream.find('\n', at + 4000));
      compare("reals from " + std::to_string(at), stream.substr(at, end - at + 1),
              setups()[signed_numbers ? 4 : 0], at, at % 8000 == 0);
      if (HasFailure()) return;
    }
  }
}

// Texts of 0 to 40 characters (names, strings, strings with doubled quotes,
// integers) read into callers' heap blocks of exactly 1 to 33 and 64 bytes,
// with the text's end at every distance from the source's end and under
// settings that keep the text in the source or copy it to the text area:
// the text cut to the block, terminated, as the reference gives it, and
// nothing written or read outside either block (a sanitizer build sees it).
TEST_F(LexDifferential, TextsIntoCallersBlocksOfEverySize) {
  std::vector<std::string> tokens;
  for (size_t n = 0; n <= 40; ++n) {
    if (n > 0) tokens.push_back(std::string(n - 1, 'n') + "9");
    tokens.push_back("'" + std::string(n, 's') + "'");
    if (n >= 2)
      tokens.push_back("'" + std::string(n / 2, 'a') + "''" + std::string(n - n / 2 - 1, 'b') + "'");
    if (n > 0 && n < 12) tokens.push_back(std::string(n, '7'));
  }
  const size_t sizes[] = {1, 2, 15, 16, 17, 30, 31, 32, 33, 64};
  enum Read { NAME, STRING, WORD, DELIMITED };
  for (const std::string& token : tokens) {
    for (size_t behind = 0; behind <= 20; ++behind) {
      const std::string data = "  " + token + std::string(behind, ' ');
      for (bool upper_case : {false, true}) {
        for (size_t size : sizes) {
          for (Read read : {NAME, STRING, WORD, DELIMITED}) {
            std::string seen[2];
            for (int i = 0; i < 2; ++i) {
              const Reader& r = i == 0 ? current : reference;
              const std::unique_ptr<char[]> source = std::make_unique<char[]>(data.size());
              std::memcpy(source.get(), data.data(), data.size());
              const std::unique_ptr<char[]> text = std::make_unique<char[]>(size);
              r.push_length(source.get(), data.size());
              r.set_option(LEX_UPPER_CASE, upper_case);
              r.next_kind();
              int result = 0;
              switch (read) {
                case NAME:
                  result = r.read_name(text.get(), size);
                  break;
                case STRING:
                  result = r.read_string(text.get(), size);
                  break;
                case WORD:
                  result = r.read_word(text.get(), size);
                  break;
                case DELIMITED:
                  result = r.read_delimited(text.get(), size);
                  break;
              }
              seen[i] = std::to_string(result);
              if (result)
                seen[i] += " [" + std::string(text.get(), strnlen(text.get(), size)) + "] " +
                           std::to_string(strnlen(text.get(), size));
              const int next = r.next_kind();
              seen[i] += " then " + std::to_string(next) + " [" + r.token_text() + "]";
              r.pop();
            }
            ASSERT_EQ(seen[0], seen[1]) << "[" << data << "] into " << size << " bytes, read " << read
                                        << (upper_case ? ", upper case" : "");
          }
        }
      }
    }
  }
}

// Line sources in callers' heap blocks of exactly the line's size and one or
// two bytes more or less (a longer line is cut), the line's last token of 1
// to 31 characters ending at the block's end: every token as the reference
// reads the same bytes, and in the sanitizer build nothing read outside the
// block.
TEST_F(LexDifferential, LineSourcesInBlocksOfTheLinesSize) {
  std::vector<std::string> lines;
  for (size_t n = 1; n <= 31; ++n) {
    lines.push_back("12 " + std::string(n, 'n'));
    lines.push_back("x '" + std::string(n, 's') + "'");
    lines.push_back("A 1.5 " + std::string(n, '7'));
    lines.push_back(std::string(n, 'a') + " " + std::string(32 - n, 'b') + " 'it''s " + std::string(n, 'c') + "'");
  }
  for (const std::string& text : lines) {
    // LEX_read_line_source keeps size - 3 characters, the end of line, the
    // end byte and a terminator.
    for (size_t size = text.size() + 1; size <= text.size() + 5; ++size) {
      FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
      ASSERT_NE(stream, nullptr);
      const std::unique_ptr<char[]> line = std::make_unique<char[]>(size);
      ASSERT_EQ(LEX_read_line_source(line.get(), size, stream), 1);
      std::fclose(stream);
      const std::string copy(line.get(), std::strlen(line.get()));
      reference.push(copy.data());
      std::string seen[2];
      for (int i = 0; i < 2; ++i) {
        const Reader& r = i == 0 ? current : reference;
        for (int tokens = 0; tokens < 20 && !r.at_end_of_file(); ++tokens) {
          char word[32];
          const int kind = r.next_kind();
          const int read = kind == LEX_STRING ? r.read_string(word, sizeof word)
                           : kind == LEX_NAME ? r.read_name(word, sizeof word)
                                              : r.read_word(word, sizeof word);
          seen[i] += std::to_string(kind) + ":" + std::to_string(read) + "[" + (read ? word : "") + "] ";
          if (!read) r.next_line();
        }
      }
      reference.pop();
      LEX_pop_source();
      ASSERT_EQ(seen[0], seen[1]) << "[" << text << "] in " << size << " bytes";
    }
  }
}

}  // namespace
