// State and helpers shared by the files of the SQL layer.
#pragma once

#include <string>

#include "platform/hvqdl6/hvqdl6.h"

// The constant arguments the client expects in its calls.
constexpr char SQLEXEC_CLIENT_MODE = 7;
constexpr int SQLEXEC_PREPARE_MODE = 1;

// The current default schema (18 blanks at start, which no schema name equals;
// empty after a statement run in one step).
std::string& SQLEXEC_current_schema();

// SQLEXEC_use_schema that also hands back the text it showed.  The operations
// that must not run in another schema use it: on a failure their caller gets 0
// and this text, never the answer of a statement that did not run.
int SQLEXEC_switch_schema(const char* schema, const char** error_text);

// True for a name that may become part of a statement text as it stands:
// letters, digits and '_', then nothing but blanks (names read from char
// columns come blank padded).
bool SQLEXEC_plain_name(const char* name);

// The status of the last client call.
inline int SQLEXEC_status() { return QDLXget_sqlcode(); }

// The client's message of the last failed call, copied so that it outlives
// the client calls that follow (releasing a statement, say).  Valid until the
// next call of this routine.
const char* SQLEXEC_client_error();
// A message of the SQL layer itself, kept like the client's.
const char* SQLEXEC_own_error(const std::string& text);

// The reporting forms: a failure with a text shows it in the fatal error form.
int SQLEXEC_report(int ok, const char* error_text);
template <auto Raw, typename... A>
int SQLEXEC_reporting(A... args) {
  const char* error_text = nullptr;
  int ok = Raw(args..., &error_text);
  return SQLEXEC_report(ok, error_text);
}

// Releases a statement when one is prepared in *stmt_id (its status is not
// looked at: this runs on failure paths, after the message was copied).
void SQLEXEC_release(short* stmt_id);
