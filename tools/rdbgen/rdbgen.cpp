// rdbgen [OPTIONS] FOLDER: writes a synthetic reference-data tree of a chosen
// size into FOLDER (absent or empty), for benchmarks of the load and as fuzz
// seeds.  Exit status 0 when the tree was written, 1 when it could not be,
// 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/rdbgen/rdbgen_tree.h"

namespace {

// Turns the command line into an RDBGEN_sizes and a folder, has the sizes checked and then has the
// tree written. Parsing goes through a table whose rows point at the integers they set, so an
// option left out keeps its initial value and a repeated one takes the last. RDBGEN_check_sizes
// comes before RDBGEN_write_tree, so refused sizes end the run with status 2 before the writer is
// called.
void usage() {
  std::fprintf(stderr,
               "usage: rdbgen [OPTIONS] FOLDER\n"
               "  writes a valid synthetic reference-data tree into FOLDER (absent or empty)\n"
               "  --attributes N          general attributes (131-32767, default 8000)\n"
               "  --entities N            entities (1-999, default 999)\n"
               "  --entity-attributes N   attributes per entity (1-254, default 60)\n"
               "  --relationships N       relationships (0-1999, default 1999)\n"
               "  --correlations N        correlations (0-4999, default 4999)\n"
               "  --code-lists N          code lists (0-400, default 300)\n"
               "  --codes N               codes per code list (1-9999, default 40)\n"
               "  --dump-tables N         tables of a schema dump of task TSK2 (0-200, default 0: none)\n"
               "  --dump-rows N           rows of that dump in all, over three sites (default 0)\n"
               "  --seed N                seed of the content (default 1)\n");
}

// A whole decimal number, nothing after it.
bool parse_number(const char* text, long long& value) {
  // strtoll converts nothing in an empty text and leaves end at the terminator, which would
  // otherwise pass as 0.
  if (!*text) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0';
}

struct Option {
  const char* name;
  int* size;
};

}  // namespace

int main(int argc, char** argv) {
  RDBGEN_sizes sizes;
  int seed = 1;
  const Option options[] = {
      {"--attributes", &sizes.attributes},
      {"--entities", &sizes.entities},
      {"--entity-attributes", &sizes.entity_attributes},
      {"--relationships", &sizes.relationships},
      {"--correlations", &sizes.correlations},
      {"--code-lists", &sizes.code_lists},
      {"--codes", &sizes.codes},
      {"--dump-tables", &sizes.dump_tables},
      {"--dump-rows", &sizes.dump_rows},
      {"--seed", &seed},
  };
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (folder) return usage(), 2;
      folder = arg;
      continue;
    }
    const Option* option = nullptr;
    for (const Option& o : options)
      if (std::strcmp(arg, o.name) == 0) option = &o;
    long long value = 0;
    // The order of the tests matters: the option must be known and a value must follow before
    // argv[i + 1] is parsed. The upper limit also keeps the later cast to int exact.
    if (!option || i + 1 >= argc || !parse_number(argv[i + 1], value) || value < 0 || value > 10000000) {
      std::fprintf(stderr, "rdbgen: %s needs a number\n", arg);
      return usage(), 2;
    }
    *option->size = static_cast<int>(value);
    // Steps over the value, so that the loop goes on with the argument after it.
    ++i;
  }
  if (!folder) return usage(), 2;
  // The table can only point at int, so the seed is parsed as one and widened here.
  sizes.seed = static_cast<uint64_t>(seed);
  std::string reason;
  if (!RDBGEN_check_sizes(sizes, reason)) {
    std::fprintf(stderr, "rdbgen: %s\n", reason.c_str());
    return 2;
  }
  RDBGEN_totals totals;
  if (!RDBGEN_write_tree(folder, sizes, totals, reason)) {
    std::fprintf(stderr, "rdbgen: %s\n", reason.c_str());
    return 1;
  }
  std::printf("rdbgen: %d files, %llu bytes in %s\n", totals.files,
              static_cast<unsigned long long>(totals.bytes), folder);
  return 0;
}
