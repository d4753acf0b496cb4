// The checker's end: prints the summary and exits (0 when the load
// succeeded, else 1).  The console shell of the checker calls it when the
// load would end projmk.
#pragma once

[[noreturn]] void RDBCHECK_finish(bool loaded);
