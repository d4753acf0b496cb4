// The second half of command 28: the initial contents of a task's new tables
// from the schema dump of its reference data.
#pragma once

enum {
  SEED_LOAD_FAILED = 0,  // the reason has been shown
  SEED_LOAD_DONE = 1,    // the tables hold the dump's rows
  SEED_LOAD_NONE = -1    // no dump was loaded: the task's reference data has none
};
// Loads the dump of `task` into `schema` from the base task's reference data
// at node and path.
int SEED_load_initial_contents(const char* task, const char* schema, const char* node, const char* path);
