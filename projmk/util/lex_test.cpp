#include "projmk/util/lex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "projmk/util/calloc.h"

namespace {

struct Token {
  int kind;
  std::string text;
  double value;  // integers and reals
  bool operator==(const Token& o) const { return kind == o.kind && text == o.text && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Token& t) {
  return out << "{" << t.kind << " \"" << t.text << "\" " << t.value << "}";
}

// Every token of the active source up to the end of file, each read by the
// operation that accepts its kind.
std::vector<Token> read_all_tokens() {
  std::vector<Token> tokens;
  for (int guard = 0; guard < 10000; ++guard) {
    int kind = LEX_next_kind();
    Token t{kind, LEX_token_text(), 0};
    if (kind == LEX_INTEGER) {
      int32_t v = 0;
      EXPECT_EQ(LEX_read_integer(&v), 1);
      t.value = v;
    } else if (kind == LEX_REAL) {
      EXPECT_EQ(LEX_read_real(&t.value), 1);
    } else if (kind == LEX_END_OF_LINE) {
      EXPECT_EQ(LEX_at_end_of_line(), 1);
    } else if (kind == LEX_END_OF_FILE) {
      tokens.push_back(t);
      break;
    } else {
      std::string text = t.text;
      EXPECT_EQ(LEX_match_word(text.c_str()), 1);
    }
    tokens.push_back(t);
  }
  return tokens;
}

class LexTest : public ::testing::Test {
 protected:
  void SetUp() override { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  void TearDown() override {
    while (pushed_-- > 0) LEX_pop_source();
  }
  // Makes `text` + byte 255 the active source.
  void push(const std::string& text) {
    buffers_.push_back(text + '\xff');
    LEX_push_source(buffers_.back().c_str());
    ++pushed_;
  }
  std::deque<std::string> buffers_{};  // elements never move
  int pushed_ = 0;
};

Token name(const char* t) { return {LEX_NAME, t, 0}; }
Token integer(const char* t, double v) { return {LEX_INTEGER, t, v}; }
Token real(const char* t, double v) { return {LEX_REAL, t, v}; }
Token punct(const char* t) { return {LEX_PUNCTUATION, t, 0}; }
Token string(const char* t) { return {LEX_STRING, t, 0}; }
Token other(const char* t) { return {LEX_OTHER, t, 0}; }
Token eol() { return {LEX_END_OF_LINE, "\n", 0}; }
Token eof() { return {LEX_END_OF_FILE, "", 0}; }

TEST_F(LexTest, TokensOfEachKindUnderTheOptions) {
  struct Case {
    const char* input;
    std::vector<int> options;
    std::vector<Token> tokens;
  };
  const std::vector<Case> cases = {
      {"ABC_1$ 12 -3", {}, {name("ABC_1$"), integer("12", 12), punct("-"), integer("3", 3), eof()}},
      {"ABC_1$ 12 -3", {LEX_SIGNED_NUMBERS}, {name("ABC_1$"), integer("12", 12), integer("-3", -3), eof()}},
      {"+7 - x", {LEX_SIGNED_NUMBERS}, {integer("+7", 7), integer("-", 0), name("x"), eof()}},
      {"1.5e3", {}, {real("1.5e3", 1500), eof()}},
      {"12EAST", {}, {real("12", 12), name("EAST"), eof()}},
      {".5", {}, {punct("."), integer("5", 5), eof()}},
      {"-2.5E-1", {LEX_SIGNED_NUMBERS}, {real("-2.5E-1", -0.25), eof()}},
      {"1.5", {-LEX_REALS}, {integer("1", 1), punct("."), integer("5", 5), eof()}},
      {"99999999999", {}, {integer("99999999999", 2147483647), eof()}},
      {"'it''s' x", {}, {string("it's"), name("x"), eof()}},
      {"'abc\nnext", {}, {other("abc"), name("next"), eof()}},
      {"'abc\r\nnext", {}, {other("abc"), name("next"), eof()}},
      {"'a\rb'", {}, {string("a\rb"), eof()}},
      {"'abc", {}, {other("abc"), eof()}},
      {"'ab\ncd' e", {LEX_MULTI_LINE}, {string("ab\n cd"), name("e"), eof()}},
      {"'ab\ncd", {LEX_MULTI_LINE}, {other("ab\n cd"), eof()}},
      {"a\nb", {LEX_MULTI_LINE}, {name("a"), name("b"), eof()}},
      {"a\r\nb\r\n", {}, {name("a"), eol(), name("b"), eol(), eof()}},
      {"a\rb", {}, {name("a"), name("b"), eof()}},
      {"12AB 3", {LEX_DIGIT_NAMES}, {name("12AB"), name("3"), eof()}},
      {"abc 'x y' 2e1", {LEX_UPPER_CASE}, {name("ABC"), string("X Y"), real("2E1", 20), eof()}},
      {"'a'", {LEX_NO_STRINGS}, {punct("'"), name("a"), punct("'"), eof()}},
      {"\x01 \x7f \xc8", {}, {{LEX_CONTROL, "\x01", 0}, {LEX_CONTROL, "\x7f", 0}, other("\xc8"), eof()}},
      {"", {}, {eof()}},
      {"a b\xff"
       "c",
       {},
       {name("a"), name("b"), eof()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    push(c.input);
    for (int option : c.options) LEX_set_option(option < 0 ? -option : option, option > 0);
    EXPECT_EQ(read_all_tokens(), c.tokens);
    LEX_pop_source();
    --pushed_;
  }
}

TEST_F(LexTest, SpecialCharactersCanBeChanged) {
  push("\"a\"\"b\" 'c' x;y");
  LEX_set_character(LEX_QUOTE_CHAR, '"');
  LEX_set_character(LEX_END_OF_LINE_CHAR, ';');
  EXPECT_EQ(read_all_tokens(), (std::vector<Token>{string("a\"b"), punct("'"), name("c"), punct("'"),
                                                   name("x"), punct(";"), name("y"), eof()}));
  push("ab#cd");
  LEX_set_character(LEX_END_OF_FILE_CHAR, '#');
  EXPECT_EQ(read_all_tokens(), (std::vector<Token>{name("ab"), eof()}));
}

TEST_F(LexTest, OverlongTokensAreCutAndTheRestConsumed) {
  std::string long_name(5000, 'N');
  push(long_name + " tail '" + std::string(6000, 's') + "'");
  char text[LEX_TEXT_SIZE];
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_EQ(std::strlen(text), LEX_TEXT_SIZE - 1);
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, "tail");
  ASSERT_EQ(LEX_read_string(text), 1);
  EXPECT_EQ(std::string(text), std::string(LEX_TEXT_SIZE - 1, 's'));
  EXPECT_EQ(LEX_at_end_of_file(), 1);
}

TEST_F(LexTest, CopiesAreCutToTheCallersBuffer) {
  push("abcdefgh 'string' 123");
  char small[4];
  ASSERT_EQ(LEX_read_word(small), 1);
  EXPECT_STREQ(small, "abc");
  ASSERT_EQ(LEX_read_delimited(small, sizeof small), 1);
  EXPECT_STREQ(small, "str");
  ASSERT_EQ(LEX_read_word(small, 2), 1);
  EXPECT_STREQ(small, "1");
}

TEST_F(LexTest, WrongReadLeavesTheTokenPending) {
  push("NAME 'str' 42 4.5");
  int32_t i = 0;
  double d = 0;
  char text[64];
  EXPECT_EQ(LEX_read_integer(&i), 0);
  EXPECT_EQ(LEX_read_string(text), 0);
  EXPECT_EQ(LEX_read_real(&d), 0);
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, "NAME");
  EXPECT_EQ(LEX_read_name(text), 0);
  ASSERT_EQ(LEX_read_string(text), 1);
  EXPECT_STREQ(text, "str");
  ASSERT_EQ(LEX_read_real(&d), 1);  // an integer read as a real
  EXPECT_EQ(d, 42);
  EXPECT_EQ(LEX_read_integer(&i), 0);
  ASSERT_EQ(LEX_read_word(text), 1);
  EXPECT_STREQ(text, "4.5");
}

TEST_F(LexTest, MatchWordLooksAtTheTextOnly) {
  push("'END' end");
  EXPECT_EQ(LEX_match_word("END"), 1);  // a string with the text
  EXPECT_EQ(LEX_match_word("END"), 0);
  push("end");
  LEX_set_option(LEX_UPPER_CASE, 1);
  EXPECT_EQ(LEX_match_word("eNd"), 1);  // token and keyword both upper-cased
}

TEST_F(LexTest, MatchTextMatchesSourceTextAcrossTokens) {
  push("MAX=120\n***END TABLE***\nrest\n*");
  EXPECT_EQ(LEX_match_text("MAX=12"), 1);
  int32_t v = 0;
  ASSERT_EQ(LEX_read_integer(&v), 1);
  EXPECT_EQ(v, 0);  // the literal took "12"; what is left of the number is "0"
  LEX_next_line();
  EXPECT_EQ(LEX_match_text("***END TABLE***X"), 0);
  EXPECT_EQ(LEX_match_text("***END TABLE***"), 1);
  LEX_next_line();
  char text[16];
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, "rest");
  LEX_next_line();
  EXPECT_EQ(LEX_match_text("**"), 0);  // would need a byte past the input
  EXPECT_EQ(LEX_match_text("*"), 1);
  EXPECT_EQ(LEX_at_end_of_file(), 1);
  EXPECT_EQ(LEX_match_text(""), 0);  // never at the end of file
}

TEST_F(LexTest, EndOfLineAndEndOfFileTests) {
  push("a\n");
  char text[8];
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_EQ(LEX_at_end_of_file(), 0);
  EXPECT_EQ(LEX_at_end_of_line(), 1);  // accepted
  EXPECT_EQ(LEX_at_end_of_line(), 1);  // end of file, not accepted
  EXPECT_EQ(LEX_at_end_of_file(), 1);
  EXPECT_EQ(LEX_at_end_of_file(), 1);
  push("");
  EXPECT_EQ(LEX_at_end_of_file(), 1);
}

// The standard record loop with a parser of "NAME INTEGER" records.
std::vector<std::string> record_loop(bool& ok) {
  std::vector<std::string> records;
  ok = true;
  while (!LEX_at_end_of_file()) {
    if (!LEX_match_word(";")) {
      char name[32];
      int32_t number = 0;
      if (!LEX_read_name(name) || !LEX_read_integer(&number)) {
        ok = false;
        break;
      }
      records.push_back(std::string(name) + "=" + std::to_string(number));
    }
    LEX_next_line();
  }
  return records;
}

TEST_F(LexTest, StandardRecordLoopGivesTheFileLayout) {
  struct Case {
    const char* file;
    std::vector<std::string> records;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"; heading 'quote\nA 1\n\n\n   B 2 trailing words\n;C 3\r\nD 4", {"A=1", "B=2", "D=4"}, true},
      {"A 1\n;last comment without break", {"A=1"}, true},
      {"A 1\r\n\r\n\tB 2\r\n", {"A=1", "B=2"}, true},
      {"\nA 1", {}, false},  // a blank first line hands its end of line to the parser
      {"A 1\nB x\nC 3", {"A=1"}, false},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    push(c.file);
    bool ok = false;
    EXPECT_EQ(record_loop(ok), c.records);
    EXPECT_EQ(ok, c.ok);
    LEX_pop_source();
    --pushed_;
  }
}

TEST_F(LexTest, NextLineLetsAStringOpenTheNextLineSpanLines) {
  push("skip\n 'two\nlines' z");
  LEX_next_line();
  char text[32];
  ASSERT_EQ(LEX_read_string(text), 1);
  EXPECT_STREQ(text, "two\n lines");
  ASSERT_EQ(LEX_read_name(text), 1);  // single-line mode again
}

TEST_F(LexTest, NestedSourcesResumeWithTokenAndSettings) {
  push("-5 outer");
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  int32_t v = 0;
  char text[16];
  EXPECT_EQ(LEX_read_name(text), 0);  // -5 pending
  push("-7");
  EXPECT_EQ(LEX_read_integer(&v), 0);  // defaults: "-" is punctuation
  LEX_pop_source();
  --pushed_;
  ASSERT_EQ(LEX_read_integer(&v), 1);
  EXPECT_EQ(v, -5);
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, "outer");
}

TEST_F(LexTest, PushBeyondTheSaveAreaIsRefused) {
  for (int i = 0; i <= LEX_SAVE_AREA; ++i) push("s" + std::to_string(i));
  push("refused");
  --pushed_;  // the refused push does not need a pop
  char text[16];
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, ("s" + std::to_string(LEX_SAVE_AREA)).c_str());
  LEX_pop_source();
  --pushed_;
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_STREQ(text, ("s" + std::to_string(LEX_SAVE_AREA - 1)).c_str());
}

TEST_F(LexTest, NoSourceIsTheEndOfFile) {
  char text[8];
  EXPECT_EQ(LEX_at_end_of_file(), 1);
  EXPECT_EQ(LEX_read_name(text), 0);
  EXPECT_EQ(LEX_next_line(), 1);
}

TEST_F(LexTest, LineAndMarkerOfTheCurrentToken) {
  push("first\n  a\tbc  target rest\r\nnext");
  LEX_next_line();
  char text[64];
  ASSERT_EQ(LEX_read_name(text), 1);
  ASSERT_EQ(LEX_read_name(text), 1);
  int32_t number = 0;
  EXPECT_EQ(LEX_read_integer(&number), 0);  // "target" pending
  char line[64];
  LEX_get_line(line, sizeof line);
  EXPECT_STREQ(line, "  a\tbc  target rest");
  char marker[133];
  LEX_get_marker(marker, sizeof marker);
  EXPECT_STREQ(marker, "   \t    ^");
  char small[6];
  LEX_get_marker(small, sizeof small);
  EXPECT_STREQ(small, "   \t^");
  LEX_get_line(small, sizeof small);
  EXPECT_STREQ(small, "  a\tb");
}

// A fault report shows the line of the token it is about: blank lines that
// the skip to the next line passes over are not that line.
TEST_F(LexTest, LineOfATokenAfterBlankLines) {
  struct Case {
    const char* text;
    const char* line;
    const char* marker;
  } cases[] = {
      {"1 a\n\n\n  2 b\n", "  2 b", "    ^"},
      {"1 a\r\n\r\n \t\r\n 2 b", " 2 b", "   ^"},
      {"1 a\n  \n\t2 b", "\t2 b", "\t  ^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    push(c.text);
    LEX_next_line();
    int32_t number = 0;
    ASSERT_EQ(LEX_read_integer(&number), 1);
    EXPECT_EQ(number, 2);
    char name[8];
    EXPECT_EQ(LEX_read_integer(&number), 0);  // "b" pending
    char line[64];
    LEX_get_line(line, sizeof line);
    EXPECT_STREQ(line, c.line);
    char marker[133];
    LEX_get_marker(marker, sizeof marker);
    EXPECT_STREQ(marker, c.marker);
    EXPECT_EQ(LEX_read_name(name), 1);
    LEX_pop_source();
    --pushed_;
  }
}

TEST_F(LexTest, DelimitedStringTakesItsDelimiterOnce) {
  push("  /a b/ |x| 'q'\n");
  char text[16];
  EXPECT_EQ(LEX_read_name(text), 0);  // "/" pending: scanned again from its start
  ASSERT_EQ(LEX_read_delimited(text), 1);
  EXPECT_STREQ(text, "a b");
  ASSERT_EQ(LEX_read_delimited(text), 1);
  EXPECT_STREQ(text, "x");
  ASSERT_EQ(LEX_read_string(text), 1);  // the quote character is the apostrophe again
  EXPECT_STREQ(text, "q");
  EXPECT_EQ(LEX_read_delimited(text), 0);  // an end of line delimits nothing
  EXPECT_EQ(LEX_at_end_of_line(), 1);
  push("|open");
  EXPECT_EQ(LEX_read_delimited(text), 0);
  EXPECT_EQ(LEX_token_kind(), LEX_OTHER);
}

TEST_F(LexTest, StringCopyTakesAtMost255Characters) {
  push("'" + std::string(255, 'a') + "' '" + std::string(256, 'b') + "'");
  int length = 0;
  char* copy = nullptr;
  ASSERT_EQ(LEX_read_string_copy(CALLOC_MARKED, &length, &copy), 1);
  EXPECT_EQ(length, 255);
  EXPECT_EQ(std::string(copy), std::string(255, 'a'));
  EXPECT_EQ(LEX_read_string_copy(CALLOC_MARKED, &length, &copy), 0);
  EXPECT_EQ(LEX_token_kind(), LEX_STRING);
}

TEST_F(LexTest, BufferOfKnownLengthEndsWithoutAnEndByte) {
  const char text[] = {'a', 'b', ' ', '1', '2'};
  LEX_push_source(text, sizeof text);
  ++pushed_;
  EXPECT_EQ(read_all_tokens(), (std::vector<Token>{name("ab"), integer("12", 12), eof()}));
}

class LineSourceTest : public LexTest {
 protected:
  FILE* stream(const std::string& content) {
    FILE* f = std::tmpfile();
    std::fputs(content.c_str(), f);
    std::rewind(f);
    files_.push_back(f);
    return f;
  }
  void TearDown() override {
    for (FILE* f : files_) std::fclose(f);
    LexTest::TearDown();
  }
  std::vector<FILE*> files_{};
};

TEST_F(LineSourceTest, LinesBecomeSourcesInTurn) {
  FILE* f = stream("\nfirst 1\n\n   second 'x'\nthird");
  char line[64];
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, f), 1);  // a leading break is an empty line
  ++pushed_;
  EXPECT_EQ(LEX_next_kind(), LEX_END_OF_LINE);
  std::vector<std::vector<Token>> lines;
  while (LEX_read_line_source(line, sizeof line, f)) lines.push_back(read_all_tokens());
  EXPECT_EQ(lines, (std::vector<std::vector<Token>>{{name("first"), integer("1", 1), eol(), eof()},
                                                    {name("second"), string("x"), eol(), eof()},
                                                    {name("third"), eol(), eof()}}));
  EXPECT_EQ(LEX_token_kind(), LEX_END_OF_FILE);
  EXPECT_EQ(LEX_at_end_of_file(), 1);
}

TEST_F(LineSourceTest, LongLineIsCutAndSettingsStay) {
  FILE* f = stream(std::string(100, 'L') + "\n-4\n");
  char line[16];
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, f), 1);
  ++pushed_;
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  char text[32];
  ASSERT_EQ(LEX_read_name(text), 1);
  EXPECT_EQ(std::string(text), std::string(13, 'L'));
  ASSERT_EQ(LEX_read_line_source(line, sizeof line, f), 1);
  int32_t v = 0;
  ASSERT_EQ(LEX_read_integer(&v), 1);
  EXPECT_EQ(v, -4);
}

class RefFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    std::string pattern = (std::filesystem::temp_directory_path() / "lex_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

TEST_F(RefFileTest, LoadGivesTheBytesAndTheEndByte) {
  // The buffer is not cleared first: every byte must be the file's.  Files
  // whose last byte is the end byte or a NUL, and one of several pieces.
  const std::string contents[] = {
      std::string(""),        std::string("A 1\n"),     std::string(200000, 'x'),
      std::string("A 1\xff"), std::string("\xff"),      std::string("A 1\0", 4),
      std::string("\0", 1),   std::string(65535, '\0'), std::string(131069, '\xff')};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    std::string path = write("f.dat", content);
    char* buffer = nullptr;
    ASSERT_EQ(REFFILE_load(path.c_str(), &buffer), 1);
    EXPECT_EQ(std::string(buffer, content.size()), content);
    EXPECT_EQ(static_cast<unsigned char>(buffer[content.size()]), LEX_EOF_BYTE);
    CALLOC_free(buffer);
  }
}

// A file that shrinks and grows again while it is loaded (another process
// rewriting it): a load either fails or gives, up to the end byte, bytes the
// file held; no byte of the buffer is left unwritten.  A read that overlaps a
// truncation may see the zeros the system put in the cut page's tail, so a
// zero passes; the heap piece is filled with other bytes before each load.
TEST_F(RefFileTest, AFileRewrittenDuringTheLoadGivesItsBytesOrNothing) {
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += "A " + std::to_string(i) + "\n";
  const std::string path = write("moving.dat", content);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    for (size_t cut = 0; !stop; cut = (cut + 70001) % content.size()) {
      if (ftruncate(fd, static_cast<off_t>(cut)) != 0) break;
      for (size_t at = cut; at < content.size(); at += 50000) {
        const size_t n = std::min<size_t>(50000, content.size() - at);
        if (pwrite(fd, content.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) break;
      }
    }
    close(fd);
  });
  // Until loads have both failed and succeeded many times: the file has
  // then changed during loads.
  int loaded = 0;
  int failed = 0;
  for (int round = 0; round < 20000 && (loaded < 200 || failed < 200); ++round) {
    // The heap piece the load is likely to get holds other bytes first.
    void* earlier = std::malloc(content.size() + 1);
    std::memset(earlier, 0x55, content.size() + 1);
    std::free(earlier);
    char* buffer = nullptr;
    if (!REFFILE_load(path.c_str(), &buffer)) {
      ++failed;
      continue;
    }
    ++loaded;
    const size_t size =
        static_cast<size_t>(static_cast<const char*>(rawmemchr(buffer, LEX_EOF_BYTE)) - buffer);
    ASSERT_LE(size, content.size());
    size_t foreign = 0;
    for (size_t i = 0; i < size; ++i) foreign += buffer[i] != content[i] && buffer[i] != '\0';
    EXPECT_EQ(foreign, 0u) << "round " << round << ", " << size << " bytes";
    CALLOC_free(buffer);
  }
  stop = true;
  writer.join();
  EXPECT_GT(loaded, 0);
}

TEST_F(RefFileTest, LoadFailsForWhatIsNotARegularFile) {
  char* buffer = nullptr;
  EXPECT_EQ(REFFILE_load((dir_ + "/missing").c_str(), &buffer), 0);
  EXPECT_EQ(REFFILE_load(dir_.c_str(), &buffer), 0);
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(REFFILE_load(fifo.c_str(), &buffer), 0);
  // A link planted in place of a file is followed: to a FIFO it fails at once
  // as well (the open must not wait for a writer).
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  EXPECT_EQ(REFFILE_load(link.c_str(), &buffer), 0);
  int descriptor = -1;
  EXPECT_EQ(REFFILE_open(link.c_str(), &descriptor), 0);
  EXPECT_EQ(buffer, nullptr);
}

// REFFILE_open hands its descriptor to the caller, who may read it any way:
// it blocks as usual and is not inherited by child processes.
TEST_F(RefFileTest, OpenGivesABlockingDescriptorThatReadsAll) {
  std::string path = write("h.dat", "A 1\n");
  int descriptor = -1;
  ASSERT_EQ(REFFILE_open(path.c_str(), &descriptor), 1);
  EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
  char* buffer = nullptr;
  ASSERT_EQ(REFFILE_read_all(descriptor, &buffer), 1);
  EXPECT_EQ(std::string(buffer, 4), "A 1\n");
  EXPECT_EQ(static_cast<unsigned char>(buffer[4]), LEX_EOF_BYTE);
  CALLOC_free(buffer);
  EXPECT_EQ(REFFILE_close(descriptor), 1);
}

// A regular file too large for a buffer opens (the caller decides what an
// unreadable file means: the attribute list's optional companion reports
// "cannot read the file" only when it opened), but cannot be read whole.
TEST_F(RefFileTest, ATooLargeFileOpensButIsNotRead) {
  // Sparse: no disk space used.
  std::string path = write("huge.dat", "");
  ASSERT_EQ(truncate(path.c_str(), INT32_MAX), 0);
  int descriptor = -1;
  ASSERT_EQ(REFFILE_open(path.c_str(), &descriptor), 1);
  char* buffer = nullptr;
  EXPECT_EQ(REFFILE_read_all(descriptor, &buffer), 0);
  EXPECT_EQ(REFFILE_close(descriptor), 1);
  EXPECT_EQ(REFFILE_load(path.c_str(), &buffer), 0);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(RefFileTest, BackslashPathsReachTheFile) {
  std::string path = write("g.dat", "Q");
  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  char* buffer = nullptr;
  ASSERT_EQ(REFFILE_load(windows.c_str(), &buffer), 1);
  EXPECT_EQ(buffer[0], 'Q');
  CALLOC_free(buffer);
}

}  // namespace
