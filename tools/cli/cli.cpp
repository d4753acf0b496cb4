/*
 * Answers the options the admin programs share and words their usage errors; ending the program is
 * left to the caller.
 */
#include "tools/cli/cli.h"

#include <cstdio>
#include <cstring>

int CLI_answer_standard_option(const CLI_program& program, int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(program.usage, stdout);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (tlx) %s\n", program.name, CLI_version());
    } else {
      continue;
    }
    // Flushed here so that a failed write, on a full disk for instance, reaches the exit status.
    status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    if (status != 0) std::fprintf(stderr, "%s: standard output could not be written\n", program.name);
    return 1;
  }
  return 0;
}

int CLI_usage_error(const CLI_program& program, const char* fault) {
  if (fault) std::fprintf(stderr, "%s: %s\n", program.name, fault);
  std::fputs(program.usage, stderr);
  return CLI_EXIT_USAGE;
}

const char* CLI_version() { return TLX_VERSION; }
