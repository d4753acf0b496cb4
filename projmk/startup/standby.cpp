// The stand-by routines and the report of their improper call.
#include "projmk/startup/standby.h"

#include <cstdio>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/startup/shell.h"

void STUB_report_improper_call(const char* routine_name) {
  std::string text = std::string("TLX2D function improperly called -- ") + (routine_name ? routine_name : "") +
                     ".  Notify Harvane.\n";
  SYSBOX_show("TLX2D PRODUCT ERROR", text, SYSBOX_ERROR);
  // Ends at once, without unmounting: the state that led here is not one
  // the exit routine can be trusted with.
  std::fflush(nullptr);
  std::_Exit(STARTUP_EXIT_STANDBY);
}

void ERRMSG_process_message(int code, const char* routine_name, const char* text) {
  // The box only names the routine; what the shared code wanted to say
  // still goes to the log of the run.
  std::fprintf(stderr, "projmk: error %d in %s: %s\n", code, routine_name ? routine_name : "", text ? text : "");
  STUB_report_improper_call("ERRMSG_process_message");
}

#define STANDBY(name) \
  void name(...) { STUB_report_improper_call(#name); }
#include "projmk/startup/standby_names.def"
#undef STANDBY

namespace {
[[noreturn]] void call_errmsg() { ERRMSG_process_message(0, "", ""); }
}  // namespace

#define STANDBY(name) {#name, [] { name(); }},
const STANDBY_entry STANDBY_routines[] = {
#include "projmk/startup/standby_names.def"
    {"ERRMSG_process_message", call_errmsg},
    {nullptr, nullptr},
};
#undef STANDBY
