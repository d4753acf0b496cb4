// A synthetic reference-data tree of a chosen size, for benchmarks of the
// load and as seeds of the readers' fuzz targets.
//
// The tree is complete (the 22 sub-folders of a base task) and valid: the
// load of projmk reads it without a fault, whatever the sizes within their
// bounds.  The same sizes and seed always give the same bytes.
#pragma once

#include <cstdint>
#include <string>

struct RDBGEN_sizes {
  int attributes = 8000;       // general attributes, numbered from 0 (131 to 32767)
  int entities = 999;          // entities, numbered from 1 (1 to 999)
  int entity_attributes = 60;  // attributes in each entity's list (1 to 254, at most `attributes`)
  int relationships = 1999;    // relationships, numbered from 1 (0 to 1999)
  int correlations = 4999;     // correlations, numbered from 1 (0 to 4999)
  int code_lists = 300;        // code lists, numbered from 1 (0 to 400)
  int codes = 40;              // codes in each code list (1 to 9999)
  int dump_tables = 0;         // tables of the schema dump of task RDBGEN_DUMP_TASK (0: no dump)
  int dump_rows = 0;           // rows of that dump in all (0 to 10,000,000)
  uint64_t seed = 1;
};

// The task of the dump: the entities of this class word (numbers 1, 6, 11, ...)
// give its tables, archret/TSK2 holds import, files.lst and schema.dmp.
constexpr const char* RDBGEN_DUMP_TASK = "TSK2";
// The dump's sites: "Generated site 0" .. (numbers 0 to 2).
constexpr int RDBGEN_DUMP_SITES = 3;

// What a write produced.
struct RDBGEN_totals {
  int files = 0;
  uint64_t bytes = 0;
};

// 1 when every size lies within its bound, else 0 and a one-line reason.
int RDBGEN_check_sizes(const RDBGEN_sizes& sizes, std::string& reason);
// Writes the tree into `folder`, which must be absent or empty.  1 and the
// totals, else 0 and a one-line reason (the sizes are checked first).
int RDBGEN_write_tree(const std::string& folder, const RDBGEN_sizes& sizes, RDBGEN_totals& totals,
                      std::string& reason);
