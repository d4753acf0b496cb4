// The stand-by routines: routines of the product's drawing program that code
// shared with it names, but that projmk does not contain.  Each one reports
// the improper call and ends the run (STUB_report_improper_call); none of
// them uses the arguments its caller passes.
#pragma once

#define STANDBY(name) [[noreturn]] void name(...);
#include "projmk/startup/standby_names.def"
#undef STANDBY

// Every stand-by routine by name: the list's order, then
// ERRMSG_process_message; ends with a null name.
struct STANDBY_entry {
  const char* name;
  void (*call)();
};
extern const STANDBY_entry STANDBY_routines[];
