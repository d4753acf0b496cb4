// The shell routines of projmk as the checker needs them: notices and boxes
// are not shown (every fault has been printed already), and every end of the
// run that the load would cause ends the check as a failed load.
#include <cstdio>

#include "projmk/startup/shell.h"
#include "tools/rdbcheck/rdbcheck.h"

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

void STARTUP_exit(int status) {
  std::printf("projmk would end here (status %d)\n", status);
  RDBCHECK_finish(false);
}

void STUB_report_improper_call(const char* routine_name) {
  std::printf("projmk would end here: %s improperly called\n", routine_name ? routine_name : "");
  RDBCHECK_finish(false);
}

void ERRMSG_process_message(int code, const char* routine_name, const char*) {
  std::printf("projmk would end here (code %d%s%s)\n", code, routine_name && *routine_name ? " in " : "",
              routine_name ? routine_name : "");
  RDBCHECK_finish(false);
}
