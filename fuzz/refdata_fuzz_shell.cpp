// The shell routines for the reference-data fuzz targets: notices are
// dropped, and every end of the run the load would cause comes back to the
// target as a refdata_fuzz_end, so one input's end does not end the fuzzer.
#include "fuzz/refdata_fuzz_shell.h"

#include "projmk/startup/shell.h"

namespace {
int severity = 0;
}

void NOTICE_show(FIform_rec*, int, const char*) {}
void NOTICE_show_on_commands(const char*) {}
void ERRFORM_show(const char*) {}
void ERRFORM_show_fatal(const char*) { severity = 1; }
void ERRFORM_remove() {}
void ERRFORM_set_severity(int value) { severity = value; }
int ERRFORM_severity() { return severity; }
void MSGBOX_show(const char*, int) {}
void STARTUP_exit(int status) { throw refdata_fuzz_end{status}; }
void STUB_report_improper_call(const char*) { throw refdata_fuzz_end{3}; }
void ERRMSG_process_message(int code, const char*, const char*) { throw refdata_fuzz_end{code}; }
