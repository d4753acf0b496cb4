// The default schema of the connection, and statements run in one step.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/db/qdl_loader.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t msg_switching_schema = 173639110;
constexpr int warning_box = 2;

short default_schema_stmt = -1;
short immediate_stmt = -1;
std::string error_copy;
// The text of the last failed switch as handed back, which its warning box
// has shown already: a reporting form handed this text shows nothing more.
std::string switch_error;

bool interactive() { return SYSENV_value("TLX_MODE") == "INTERACTIVE"; }

}  // namespace

std::string& SQLEXEC_current_schema() {
  static std::string schema(18, ' ');
  return schema;
}

const char* SQLEXEC_client_error() {
  char* text = nullptr;
  QDLXint_report_error(nullptr, &text);
  error_copy = text ? text : "";
  return error_copy.c_str();
}

const char* SQLEXEC_own_error(const std::string& text) {
  error_copy = text;
  return error_copy.c_str();
}

int SQLEXEC_report(int ok, const char* error_text) {
  if (!ok && error_text && *error_text && error_text != switch_error.c_str()) ERRFORM_show_fatal(error_text);
  return ok;
}

void SQLEXEC_release(short* stmt_id) {
  if (*stmt_id != -1) QDLXint_clear(stmt_id, nullptr, SQLEXEC_CLIENT_MODE);
  *stmt_id = -1;
}

int SQLEXEC_set_default_schema(const char* schema, const char** error_text) {
  *error_text = nullptr;
  if (SQLEXEC_current_schema() == schema) return 1;
  // The name becomes part of the statement text: nothing but a plain name may.
  if (!SQLEXEC_plain_name(schema)) {
    *error_text = SQLEXEC_own_error(std::string("not a valid schema name: \"") + schema + "\"");
    return 0;
  }
  std::string statement = std::string("default schema ") + schema;
  if (interactive()) {
    char notice[256] = "";
    HVMSG_get_text(notice, sizeof notice, msg_switching_schema, "%s", schema);
    NOTICE_show_on_commands(notice);
  }
  default_schema_stmt = -1;
  QDLXint_prepare(&default_schema_stmt, statement.c_str(), SQLEXEC_PREPARE_MODE, 0);
  if (SQLEXEC_status() == 0) {
    QDLXint_execute(&default_schema_stmt, nullptr, nullptr, SQLEXEC_CLIENT_MODE, 1, 0);
    int status = SQLEXEC_status();
    if (status == 0 || status == QDL_NO_MORE_ROWS) {
      QDLXint_clear(&default_schema_stmt, nullptr, SQLEXEC_CLIENT_MODE);
      if (SQLEXEC_status() == 0) {
        default_schema_stmt = -1;
        if (interactive()) NOTICE_show_on_commands(" ");
        SQLEXEC_current_schema() = schema;
        return 1;
      }
    }
  }
  *error_text = SQLEXEC_client_error();
  SQLEXEC_release(&default_schema_stmt);
  // The client has no default schema now (a failed switch leaves none): the
  // next operation switches again, also to the schema of before.
  SQLEXEC_current_schema().assign(18, ' ');
  return 0;
}

bool SQLEXEC_plain_name(const char* name) {
  const char* c = name;
  while (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') ++c;
  if (c == name) return false;
  while (*c == ' ') ++c;
  return *c == '\0';
}

int SQLEXEC_use_schema(const char* schema) {
  const char* error_text = nullptr;
  return SQLEXEC_switch_schema(schema, &error_text);
}

int SQLEXEC_switch_schema(const char* schema, const char** error_text) {
  if (SQLEXEC_set_default_schema(schema, error_text)) return 1;
  if (*error_text) {
    char shown[1024];
    size_t n = 0;
    for (const char* c = *error_text; *c && n + 1 < sizeof shown; ++c)
      if (*c != '*') shown[n++] = *c;
    shown[n] = '\0';
    MSGBOX_show(shown, warning_box);
    switch_error = *error_text;
    *error_text = switch_error.c_str();
  }
  return 0;
}

void SQLEXEC_close_database() {
  if (!QDLDLD_client().loaded) return;
  QDLXterminate();
  SQLEXEC_current_schema().assign(18, ' ');  // the next connection has no default schema
}

int SQLEXEC_execute_immediate_raw(const char* text, const char** error_text) {
  *error_text = nullptr;
  QDLXint_execute_immediate(&immediate_stmt, nullptr, text, nullptr, SQLEXEC_CLIENT_MODE, 0, 0);
  if (SQLEXEC_status() == 0) {
    // The statement may have changed the connection's schema behind our back.
    SQLEXEC_current_schema().clear();
    return 1;
  }
  *error_text = SQLEXEC_client_error();
  return 0;
}
