// The command-line conventions of the admin programs (projfile, rdbcheck,
// rdbgen):
//
//   PROGRAM --help      the usage on standard output, exit status 0
//   PROGRAM --version   "PROGRAM (tlx) VERSION" on standard output, status 0
//   a usage error       the fault and the usage on standard error, status 2
//
// Every fault message of these programs starts with the program's name.
#pragma once

struct CLI_program {
  const char* name;   // "rdbgen"
  const char* usage;  // the whole usage text, "usage: rdbgen ...\n" and more lines
};

constexpr int CLI_EXIT_USAGE = 2;

// When an argument is --help or --version, answers it and returns 1 with
// `status` the exit status; otherwise returns 0.
int CLI_answer_standard_option(const CLI_program& program, int argc, char** argv, int& status);

// A usage error: "PROGRAM: FAULT" (when `fault` is not null) and the usage
// on standard error; returns CLI_EXIT_USAGE.
int CLI_usage_error(const CLI_program& program, const char* fault);

// The product version, "1.0.0".
const char* CLI_version();
