// Where the dialog finds its installation: the product folder from the
// registry file, the parameter file "ntparams.dat" in the program folder, and
// the graphics-only project files "*.gpr".
#pragma once

#include <array>
#include <string>
#include <vector>

// Lines of the parameter file, by position; the others are read and not used.
enum SETUP_param_line {
  SETUP_HELP_FOLDER = 0,
  SETUP_DESIGN_FOLDER = 2,
  SETUP_PROJECT_FOLDER = 3,
  SETUP_LAST_PROJECT = 12,
  SETUP_PARAM_LINES = 14,
};

// Lines of a graphics-only project file.  Every line names a folder; those
// not listed here must exist and are not used further.
enum SETUP_project_line {
  SETUP_PROJECT_PID_RDB = 1,
  SETUP_PROJECT_PFD_RDB = 4,
  SETUP_PROJECT_DESIGN = 7,
  SETUP_PROJECT_LINES = 8,
};

using SETUP_params = std::array<std::string, SETUP_PARAM_LINES>;
using SETUP_project = std::array<std::string, SETUP_PROJECT_LINES>;

// Registry key and value that hold the product folder.
extern const char* const SETUP_PRODUCT_KEY;
extern const char* const SETUP_PRODUCT_VALUE;

// Paths handed to these routines are local paths (PATH_resolve's results with
// names appended), used as they stand.  Only the folder specifications read
// from the registry and the files go through the path mapping, in PATH_resolve
// and for the product folder.

// Reads the first `count` lines of a text file into `lines` (at most 255
// characters each, the line end removed; lines the file does not have are
// empty).  Returns 1, or 0 with the reason in `error` (an errno value) when the
// file cannot be opened or read.
int SETUP_read_lines(const std::string& path, size_t count, std::vector<std::string>& lines, int& error);

// The product folder from the registry and the parameter file of the program
// folder.  Returns 1 when both were read; otherwise shows the box that tells
// which of them failed and returns 0.
int SETUP_read_parameters(SETUP_params& params);

// Reads a project file; 1 when it could be opened, else 0 and `error`.
int SETUP_read_project(const std::string& path, SETUP_project& project, int& error);

// Names of the files of a folder whose names end in `suffix` (".gpr",
// ".dgn"; compared without regard to case), in the order of a case-blind
// sort, which is the order the original file search gave; names that differ
// only in case follow each other in byte order.
std::vector<std::string> SETUP_list_files(const std::string& folder, const std::string& suffix);
