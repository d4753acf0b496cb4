// Tokenising rate of the field reader on a reference-data-like buffer, against
// a plain memchr scan for the line breaks of the same buffer in the same run.
//
//   lex_bench [--megabytes N] [--rounds R]   (defaults 16 and 9)
//
// The buffer holds attribute-file lines (numbers, names, type words, quoted
// strings with doubled apostrophes, reals, display formats) and comment lines.
// Every token is read by the operation of its kind, as the record parsers do.
// Each round times both sides once, in alternating order, and gives one ratio;
// the median of the rounds' ratios is the figure (a shared machine's noise
// hits single rounds), with the best rate of each side beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
double seconds(F run, size_t& result) {
  auto start = clock_type::now();
  result = run();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 16;
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: lex_bench [--megabytes N] [--rounds R]\n");
      return 2;
    }
  }
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  std::string file = make_file(megabytes << 20);
  file += static_cast<char>(LEX_EOF_BYTE);
  double mb = static_cast<double>(file.size()) / (1 << 20);

  size_t tokens = 0, lines = 0;
  // One untimed pass of each warms the caches.
  tokenise(file);
  count_lines(file);
  double lex_best = 1e30, scan_best = 1e30;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double lex_seconds = 0, scan_seconds = 0;
    if (round % 2 == 0) lex_seconds = seconds([&] { return tokenise(file); }, tokens);
    scan_seconds = seconds([&] { return count_lines(file); }, lines);
    if (round % 2 == 1) lex_seconds = seconds([&] { return tokenise(file); }, tokens);
    ratios.push_back(scan_seconds / lex_seconds);
    lex_best = std::min(lex_best, lex_seconds);
    scan_best = std::min(scan_best, scan_seconds);
  }

  std::printf("buffer            %.1f MB, %zu lines, %zu tokens\n", mb, lines, tokens);
  std::printf("field reader      %8.1f MB/s  (%.1f M tokens/s, best of %d)\n", mb / lex_best, tokens / lex_best / 1e6,
              rounds);
  std::printf("memchr line scan  %8.1f MB/s  (best of %d)\n", mb / scan_best, rounds);
  std::printf("ratio             %8.4f  (field reader rate / memchr rate, median of %d rounds; worst %.4f, best %.4f)\n",
              median(ratios), rounds, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
