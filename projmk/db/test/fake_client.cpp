// A stand-in for libhvqdl6.so in the binding and SQL-layer unit tests.
//
// It exports every bound name.  The names the program calls keep a log of what
// reached them (statement texts and the values of input descriptors); a test
// makes a statement fail by its first words.  Compiled with a bound name
// defined to another name, it becomes a library that lacks that name.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/hvqdl6/hvqdl6.h"

namespace {

std::string log_text;
std::vector<std::pair<std::string, int>> failures;  // statement prefix, status
std::map<short, std::string> statements;
short next_id = 1;
int status = 0;
std::string error = "";

void note(const std::string& line) { log_text += line + "\n"; }

int answer(const std::string& text) {
  for (const auto& [prefix, code] : failures) {
    if (text.compare(0, prefix.size(), prefix) == 0) {
      if (code != QDL_NO_MORE_ROWS) error = "** fake client: " + text + " **";
      return status = code;
    }
  }
  return status = 0;
}

std::string values_of(const QDLsqlda* in) {
  std::string out;
  for (int i = 0; in && i < in->used; ++i) {
    const QDLsqlvar& v = in->entries[i];
    out += i ? "," : "";
    if (v.ind && *v.ind == QDL_IND_NULL) {
      out += "NULL";
      continue;
    }
    char text[64] = "";
    switch (v.type) {
      case QDL_TYPE_CHAR:
        out += "'" +
               std::string(static_cast<const char*>(v.data),
                           strnlen(static_cast<const char*>(v.data), v.length)) +
               "'";
        continue;
      case QDL_TYPE_INTEGER:
        std::snprintf(text, sizeof text, "%d", *static_cast<const int*>(v.data));
        break;
      case QDL_TYPE_SMALLINT:
        std::snprintf(text, sizeof text, "%d", *static_cast<const short*>(v.data));
        break;
      case QDL_TYPE_DOUBLE:
        std::snprintf(text, sizeof text, "%g", *static_cast<const double*>(v.data));
        break;
    }
    out += text;
  }
  return out;
}

}  // namespace

extern "C" {

// What reached the library since the last call, one line per call.
const char* FAKEQDL_take_log() {
  static std::string taken;
  taken = log_text;
  log_text.clear();
  return taken.c_str();
}

// Statements beginning with `prefix` answer `code` when they run.
void FAKEQDL_fail(const char* prefix, int code) { failures.emplace_back(prefix, code); }
void FAKEQDL_reset_failures() { failures.clear(); }

int QDLXint_prepare(short* stmt_id, const char* text, int, int) {
  note(std::string("prepare ") + text);
  *stmt_id = next_id++;
  statements[*stmt_id] = text;
  return status = 0;
}

int QDLXint_describe(short, QDLsqlda* desc, int) {
  desc->used = 0;
  return status = 0;
}

int QDLXint_execute(short* stmt_id, void*, QDLsqlda* in, char, int, int) {
  std::string text = statements[*stmt_id];
  note("execute " + text + (in ? " [" + values_of(in) + "]" : ""));
  return answer(text);
}

int QDLXint_fetch(short, void*, QDLsqlda*, int, char) { return status = QDL_NO_MORE_ROWS; }

int QDLXint_clear(short* stmt_id, void*, char) {
  note("clear " + statements[*stmt_id]);
  statements.erase(*stmt_id);
  *stmt_id = -1;
  return status = 0;
}

int QDLXint_execute_immediate(short* stmt_id, void*, const char* text, void*, int, int, int) {
  note(std::string("immediate ") + text);
  *stmt_id = -1;
  return answer(text);
}

int QDLXint_report_error(void*, char** text) {
  *text = error.data();
  return 0;
}

int QDLXget_sqlcode(void) { return status; }

int QDLXint_set_sqlcode(int code) { return status = code; }

int QDLXget_schema_names(char* names, int* count) {
  static const char* const known[] = {"alpha", "beta"};
  if (names)
    for (int i = 0; i < *count && i < 2; ++i)
      std::snprintf(names + i * QDL_SCHEMA_SLOT, QDL_SCHEMA_SLOT, "%s", known[i]);
  *count = 2;
  return status = 0;
}

int QDLXterminate(void) {
  note("terminate");
  return status = 0;
}

#define QDL_NAME(n) \
  int n(void) { return QDL_E_NOT_SUPPORTED; }
#define QDL_NAME_CALLED(n)
#include "projmk/db/qdl_client_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
}
