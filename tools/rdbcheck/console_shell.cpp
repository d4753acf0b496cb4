// The ends of the run as the checker needs them: every end that the load would
// cause ends the check as a failed load.  Notices and boxes are not shown
// (every fault has been printed already): the quiet notices of projmk/startup.
#include <cstdio>

#include "projmk/startup/shell.h"
#include "tools/rdbcheck/rdbcheck.h"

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
