// Notices, error forms and boxes for programs that run projmk's shared code
// without any form (the reference-data checker, the fuzz targets): nothing is
// shown, because such a program reports what it needs in its own way.  The
// severity flag is kept, as the shared code reads it back.  Each program
// supplies its own ends of the run (STARTUP_exit and the stand-by routines).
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
