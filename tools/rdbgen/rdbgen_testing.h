// Helpers for the programs that check reference-data trees (the tests of
// rdbgen and of the installed sample sets) and for the load benchmark.
#pragma once

#include <map>
#include <string>
#include <vector>

// Runs projmk's reference-data load over the tree at `root` (ending in "/")
// from nothing, keeping every fault the readers record as one text (file,
// line, message, the line and its marker).  1 when the load succeeded.  A
// reader that would end projmk ends the calling program, as it would end
// projmk.
int RDBGEN_load_tree(const std::string& root, std::vector<std::string>& faults);
// After a load: reads every code list that a general attribute names.  The
// numbers of the lists that could not be read go to `failed`; the faults
// recorded meanwhile are appended to `faults`.  The number of lists read.
int RDBGEN_read_code_lists(std::vector<int>& failed, std::vector<std::string>& faults);

// Runs a program (never through a shell) with standard output and error into
// `output`; the exit status, 128 + signal when it was killed, -1 when it
// could not be started.
int RDBGEN_run_capturing(const std::vector<std::string>& argv, std::string& output);

// Every regular file below a folder, by its path relative to the folder,
// with its bytes.
std::map<std::string, std::string> RDBGEN_files_of(const std::string& folder);

// The lines of a list joined, each followed by a line break.
std::string RDBGEN_joined(const std::vector<std::string>& lines);
