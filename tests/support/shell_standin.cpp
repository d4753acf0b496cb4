// The program-ending routines print what they were given and end the process
// (STARTUP_exit with its status, the stand-by routines with 3), so that tests
// check them with death tests.
#include "tests/support/shell_standin.h"

#include <cstdio>
#include <cstdlib>

#include "projmk/startup/shell.h"

namespace {
// Read by ERRFORM_show to choose between "errform" and "errform_fatal". ERRFORM_show_fatal leaves
// it set, so later plain forms count as fatal too until it is set back or the events are cleared.
int severity_flag = 0;

void record(const char* kind, const char* text, int number) {
  // A null text is stored as "", since a std::string cannot be built from a null pointer.
  SHELLSTANDIN_events().push_back({kind, text ? text : "", number});
}
}  // namespace

std::vector<SHELLSTANDIN_event>& SHELLSTANDIN_events() {
  static std::vector<SHELLSTANDIN_event> events;
  return events;
}

void SHELLSTANDIN_clear() {
  SHELLSTANDIN_events().clear();
  severity_flag = 0;
}

std::string SHELLSTANDIN_last(const std::string& kind) {
  auto& events = SHELLSTANDIN_events();
  // Searched from the back, so the newest event of the kind wins.
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->kind == kind) return it->text;
  return {};
}

void NOTICE_show(FIform_rec*, int gadget, const char* text) { record("notice", text, gadget); }
void NOTICE_show_on_commands(const char* text) { record("notice_commands", text, 25); }
void ERRFORM_show(const char* text) {
  // A null or empty text records nothing, though ERRFORM_show_fatal has raised the flag by then.
  if (text && *text) record(severity_flag ? "errform_fatal" : "errform", text, 0);
}
void ERRFORM_show_fatal(const char* text) {
  severity_flag = 1;
  ERRFORM_show(text);
}
void ERRFORM_remove() {}
void ERRFORM_set_severity(int severity) { severity_flag = severity; }
int ERRFORM_severity() { return severity_flag; }
void MSGBOX_show(const char* text, int kind) { record("msgbox", text, kind); }

void STARTUP_exit(int status) {
  std::fprintf(stderr, "STARTUP_exit %d\n", status);
  // Ends the process without running exit handlers or static destructors.
  std::_Exit(status);
}

void STARTUP_set_end_status(int status) { record("end_status", "", status); }
int STARTUP_end_status() {
  // The highest status recorded wins, whatever the order: 2 and then 1 gives 2. With none recorded
  // the answer is 0.
  int status = 0;
  for (const auto& event : SHELLSTANDIN_events())
    if (event.kind == "end_status" && event.number > status) status = event.number;
  return status;
}

void STUB_report_improper_call(const char* routine_name) {
  std::fprintf(stderr, "TLX2D function improperly called -- %s.\n", routine_name ? routine_name : "");
  std::_Exit(3);
}

void ERRMSG_process_message(int code, const char* routine_name, const char* text) {
  std::fprintf(stderr, "ERRMSG %d %s: %s\n", code, routine_name ? routine_name : "", text ? text : "");
  std::_Exit(3);
}
