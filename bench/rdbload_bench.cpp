// The reference-data load over an rdbgen tree of about 10 MB.
//
// Baseline, measured in the same run over the same files: one pass of the
// field reader alone (load each file, scan every token to its end).  The
// full load is projmk's load (attributes, entities and their lists,
// relationships, correlations, the rule chain) followed by reading every code
// list the attributes name, so every byte of the tree is read once in both;
// the run stops when the load reads another number of files than the tree
// holds.  Both sides are warmed by one untimed round (page cache, allocator).
// Each timed load starts from nothing, as projmk's one load of a run does:
// the tables of the round before are released before the clock starts.  The
// rounds alternate which side goes first.
//
// Reported: MB/s of both (best round of each), their ratio (target: the load
// takes at most 1.5 times the reader's time), the ratio within each round
// (median and worst), and the load's peak memory against the size of the
// files, measured in a fresh process (target: at most 3 times).
//
//   rdbload_bench [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/util/calloc.h"
#include "projmk/util/lex.h"
#include "tools/rdbgen/rdbgen_testing.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace {

constexpr int32_t POOL_SIZE = 2097152;  // the pool projmk starts with

// Sizes that give a tree of about 10 MB with every kind of file well filled.
RDBGEN_sizes bench_sizes() {
  RDBGEN_sizes s;
  s.attributes = 32000;
  s.entities = 999;
  s.entity_attributes = 220;
  s.relationships = 1999;
  s.correlations = 4999;
  s.code_lists = 400;
  s.codes = 480;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The field reader alone: every token of every file.  Returns the tokens seen.
long scan_files(const std::vector<std::string>& files) {
  long tokens = 0;
  char text[LEX_TEXT_SIZE];
  for (const std::string& path : files) {
    char* buffer = nullptr;
    if (!REFFILE_load(path.c_str(), &buffer)) {
      std::fprintf(stderr, "rdbload_bench: cannot read %s\n", path.c_str());
      std::exit(1);
    }
    LEX_push_source(buffer);
    while (!LEX_at_end_of_file()) {
      ++tokens;
      if (LEX_at_end_of_line()) continue;
      if (!LEX_read_word(text)) LEX_next_line();  // a control character or a stray byte
    }
    LEX_pop_source();
    CALLOC_free(buffer);
  }
  return tokens;
}

// The full load from nothing, its two parts timed; ends the run when the
// tree does not load cleanly or the load reads another number of files than
// `files`.
void full_load(const std::string& root, size_t files, double* load_seconds = nullptr,
               double* lists_seconds = nullptr) {
  RDBLOAD_reset();
  std::vector<std::string> faults;
  std::vector<int> failed;
  auto start = std::chrono::steady_clock::now();
  const int loaded = RDBGEN_load_tree(root, faults);
  if (load_seconds) *load_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  const int lists = loaded ? RDBGEN_read_code_lists(failed, faults) : 0;
  if (lists_seconds) *lists_seconds = seconds_since(start);
  if (!loaded || lists == 0 || !failed.empty() || !faults.empty()) {
    std::fprintf(stderr, "rdbload_bench: the generated tree did not load cleanly\n%s",
                 RDBGEN_joined(faults).c_str());
    std::exit(1);
  }
  if (static_cast<size_t>(RDBCHK_files_read()) != files) {
    std::fprintf(stderr, "rdbload_bench: the load read %d files, the tree holds %zu\n", RDBCHK_files_read(), files);
    std::exit(1);
  }
}

// A value in kB of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// In a fresh process: the growth of the resident set from before the load to
// its high-water mark, in kB.
int peak_child(const std::string& root, size_t files) {
  CALLOC_initialize(POOL_SIZE);
  const long before = status_kb("VmRSS");
  full_load(root, files);
  std::printf("%ld\n", status_kb("VmHWM") - before);
  return 0;
}

long measure_peak_kb(const std::string& root, size_t files) {
  std::string output;
  const int status = RDBGEN_run_capturing({"/proc/self/exe", "--peak", root, std::to_string(files)}, output);
  return status == 0 ? std::atol(output.c_str()) : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
    return peak_child(argv[2], static_cast<size_t>(std::atol(argv[3])));
  int repeat = 7;
  if (argc == 3 && std::strcmp(argv[1], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[2]));

  char pattern[] = "/tmp/rdbload-bench-XXXXXX";
  if (!mkdtemp(pattern)) return std::perror("rdbload_bench: mkdtemp"), 1;
  const std::string folder = pattern;
  const std::string tree = folder + "/tree";
  RDBGEN_totals totals;
  std::string reason;
  if (!RDBGEN_write_tree(tree, bench_sizes(), totals, reason)) {
    std::fprintf(stderr, "rdbload_bench: %s\n", reason.c_str());
    return 1;
  }
  std::vector<std::string> files;
  uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    files.push_back(e.path().string());
    bytes += e.file_size();
  }
  std::sort(files.begin(), files.end());
  const double megabytes = static_cast<double>(bytes) / 1e6;

  CALLOC_initialize(POOL_SIZE);
  // One untimed round of each warms the page cache and the allocator.
  scan_files(files);
  full_load(tree + "/", files.size());
  double reader_best = 1e30, load_best = 1e30, part_load = 0, part_lists = 0;
  std::vector<double> round_ratios;
  long tokens = 0;
  for (int i = 0; i < repeat; ++i) {
    double reader = 0, load = 0, lists = 0;
    auto time_reader = [&]() {
      auto start = std::chrono::steady_clock::now();
      tokens = scan_files(files);
      reader = seconds_since(start);
    };
    if (i % 2 == 0) time_reader();
    full_load(tree + "/", files.size(), &load, &lists);
    if (i % 2 == 1) time_reader();
    round_ratios.push_back((load + lists) / reader);
    reader_best = std::min(reader_best, reader);
    if (load + lists < load_best) {
      load_best = load + lists;
      part_load = load;
      part_lists = lists;
    }
  }
  const long peak_kb = measure_peak_kb(tree + "/", files.size());

  std::printf("tree: %zu files, %.2f MB (%ld tokens), every file read by both\n", files.size(), megabytes, tokens);
  std::printf("field reader alone: %.1f ms, %.1f MB/s (best of %d)\n", reader_best * 1e3,
              megabytes / reader_best, repeat);
  std::printf("full load:          %.1f ms, %.1f MB/s (best of %d)\n", load_best * 1e3, megabytes / load_best,
              repeat);
  std::printf("  of which the load of projmk %.1f ms, the code lists %.1f ms\n", part_load * 1e3,
              part_lists * 1e3);
  std::printf("load / field reader: %.2f (target: at most 1.5)\n", load_best / reader_best);
  std::printf("  within each round: median %.2f, worst %.2f\n", median(round_ratios),
              *std::max_element(round_ratios.begin(), round_ratios.end()));
  if (peak_kb >= 0)
    std::printf("peak memory of the load: %.1f MB, %.2f times the size of the files (target: at most 3)\n", peak_kb / 1e3,
                peak_kb * 1e3 / static_cast<double>(bytes));
  else
    std::printf("peak memory of the load: not measured\n");
  std::filesystem::remove_all(folder);
  return 0;
}
