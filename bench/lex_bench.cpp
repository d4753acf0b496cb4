// Tokenising rate of the field reader on a reference-data-like buffer, against
// a plain memchr scan for the line breaks of the same buffer in the same run.
//
//   lex_bench [--megabytes N]   (default 16)
//
// The buffer holds attribute-file lines (numbers, names, type words, quoted
// strings with doubled apostrophes, reals, display formats) and comment lines.
// Every token is read by the operation of its kind, as the record parsers do.
// Each side runs five times; the best time counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "projmk/util/calloc.h"
#include "projmk/util/lex.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string make_file(size_t bytes) {
  std::string file;
  file.reserve(bytes + 256);
  file += "MAX=99999\n";
  char line[256];
  for (int i = 1; file.size() < bytes; ++i) {
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line, "; group %d of the general attributes, it's a comment\n", i / 10);
    } else {
      std::snprintf(line, sizeof line,
                    "%d ATTRIBUTE_%d A%d 'default ''%d''' /%d %d 'Description of %d' 'F10.2, I5' %d.%02d -%de3\n", i,
                    i, 4 + i % 60, i % 97, i % 7, i % 13, i, i % 1000, i % 100, i % 9);
    }
    file += line;
  }
  return file;
}

// Tokens read; every token kind through its reading operation.
size_t tokenise(const std::string& file) {
  LEX_push_source(file.c_str());
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  size_t tokens = 0;
  char text[LEX_TEXT_SIZE];
  for (;;) {
    int kind = LEX_next_kind();
    if (kind == LEX_END_OF_FILE) break;
    int32_t integer;
    double real;
    int accepted = kind == LEX_INTEGER       ? LEX_read_integer(&integer)
                   : kind == LEX_REAL        ? LEX_read_real(&real)
                   : kind == LEX_END_OF_LINE ? LEX_at_end_of_line()
                                             : LEX_read_word(text);
    if (!accepted) LEX_next_line();
    ++tokens;
  }
  LEX_pop_source();
  return tokens;
}

size_t count_lines(const std::string& file) {
  size_t lines = 0;
  const char* p = file.data();
  const char* end = p + file.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    ++lines;
    ++p;
  }
  return lines;
}

template <typename F>
double best_seconds(F run, size_t& result) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    auto start = clock_type::now();
    result = run();
    double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: lex_bench [--megabytes N]\n");
      return 2;
    }
  }
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  std::string file = make_file(megabytes << 20);
  file += static_cast<char>(LEX_EOF_BYTE);
  double mb = static_cast<double>(file.size()) / (1 << 20);

  size_t tokens = 0, lines = 0;
  double lex_seconds = best_seconds([&] { return tokenise(file); }, tokens);
  double scan_seconds = best_seconds([&] { return count_lines(file); }, lines);

  std::printf("buffer            %.1f MB, %zu lines, %zu tokens\n", mb, lines, tokens);
  std::printf("field reader      %8.1f MB/s  (%.1f M tokens/s)\n", mb / lex_seconds, tokens / lex_seconds / 1e6);
  std::printf("memchr line scan  %8.1f MB/s\n", mb / scan_seconds);
  std::printf("ratio             %8.4f  (field reader rate / memchr rate)\n", scan_seconds / lex_seconds);
  return 0;
}
