// The ways shared code of projmk tells its user something, and the routines
// that end the run.  Implemented by the start-up module of projmk; unit tests of
// other modules link the recording stand-in of tests/support instead.
#pragma once

struct FIform_rec;  // a form of the forms library (platform/hvwdg2)

// Clears gadget `gadget` of `form`, then puts `text` into row 0, column 0.
void NOTICE_show(FIform_rec* form, int gadget, const char* text);
// NOTICE_show on gadget 25 of the commands form; dropped when that form is not up.
void NOTICE_show_on_commands(const char* text);

// Shows the error form with the text; an empty or null text shows nothing.
void ERRFORM_show(const char* text);
// Sets the severity flag to 1, then ERRFORM_show.
void ERRFORM_show_fatal(const char* text);
// Deletes the recorded error form, if any.
void ERRFORM_remove();
// The process-wide severity flag: 0 ordinary error, 1 fatal error.
void ERRFORM_set_severity(int severity);
int ERRFORM_severity();

// Plain message box: kind 1 error, 2 warning, 3 information, other: question.
void MSGBOX_show(const char* text, int kind);

// Exit statuses of projmk.  Callers that end the run on a fatal error pass
// STARTUP_EXIT_FATAL; the forms library's scripted runs and the stand-by
// routines have their own, so that a caller can tell the three apart.
enum {
  STARTUP_EXIT_OK = 0,       // an orderly end: cancel, or the last form went away
  STARTUP_EXIT_FATAL = 1,    // environment, product folder, message files, registry, forms, an error that ends the run
  STARTUP_EXIT_SCRIPT = 2,   // a scripted run of the forms could not go on
  STARTUP_EXIT_STANDBY = 3   // a routine of the drawing program was called
};

// The single exit routine: unmounts everything, then exits.  Orderly ends pass
// 0; ends on a fatal error (missing environment, message files or registry, an
// automatic run whose project is not registered) pass a non-zero status.
[[noreturn]] void STARTUP_exit(int status = 0);
// The status of the end that is not decided where it happens (the user
// cancels, the last form goes away): 0 unless a fatal error has been recorded
// on the way there.  The highest status recorded wins.
void STARTUP_set_end_status(int status);
int STARTUP_end_status();

// Never return.
[[noreturn]] void STUB_report_improper_call(const char* routine_name);
// Fatal errors of shared code (memory shortage, missing attribute names, ...).
// In projmk a stand-by routine: it reports an improper call and ends the run.
[[noreturn]] void ERRMSG_process_message(int code, const char* routine_name, const char* text);
