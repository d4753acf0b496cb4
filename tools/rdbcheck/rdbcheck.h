// The checker's end: prints the summary and exits (0 when the load
// succeeded, else 1).  The console shell of the checker calls it when the
// load would end projmk.
#pragma once

[[noreturn]] void RDBCHECK_finish(bool loaded);
// Checks the schema dumps of the tree (FOLDER/archret/TASK/import,
// files.lst, schema.dmp); each fault goes to the fault listener.
#include <string>
void RDBCHECK_check_dumps(const std::string& folder);
