// The ends of the run for the reference-data fuzz targets: every end the load
// would cause comes back to the target as a refdata_fuzz_end, so one input's
// end does not end the fuzzer.  Notices are dropped by the quiet notices of
// projmk/startup.
#include "fuzz/refdata_fuzz_shell.h"

#include "projmk/startup/shell.h"

void STARTUP_exit(int status) { throw refdata_fuzz_end{status}; }
void STUB_report_improper_call(const char*) { throw refdata_fuzz_end{3}; }
void ERRMSG_process_message(int code, const char*, const char*) { throw refdata_fuzz_end{code}; }
