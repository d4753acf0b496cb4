// Statements the layer runs for its caller from a text: one statement, the
// next unique number of a table, the first row of a query, the schema list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"

namespace {

short execute_text_stmt = -1;
short next_number_stmt = -1;

}  // namespace

// Returns 1 when the statement ran, 0 with a null text when it found no row, and 0 with a text
// when a step failed.
int SQLEXEC_execute_text_raw(const char* schema, const char* text, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  execute_text_stmt = -1;
  QDLXint_prepare(&execute_text_stmt, text, SQLEXEC_PREPARE_MODE, 0);
  if (SQLEXEC_status() == 0) {
    QDLXint_execute(&execute_text_stmt, nullptr, nullptr, SQLEXEC_CLIENT_MODE, 1, 0);
    int status = SQLEXEC_status();
    if (status == QDL_NO_MORE_ROWS) {
      SQLEXEC_release(&execute_text_stmt);
      return 0;
    }
    if (status == 0) {
      // The release counts as well: 1 needs a good status from prepare, execute and clear.
      QDLXint_clear(&execute_text_stmt, nullptr, SQLEXEC_CLIENT_MODE);
      if (SQLEXEC_status() == 0) return 1;
    }
  }
  *error_text = SQLEXEC_client_error();
  SQLEXEC_release(&execute_text_stmt);
  return 0;
}

int SQLEXEC_execute_text(const char* schema, const char* text) {
  return SQLEXEC_reporting<SQLEXEC_execute_text_raw>(schema, text);
}

// Reads the largest number and adds one, reserving nothing: until a row with that number is
// stored, another call gives the same answer. *next is written only on success.
int SQLEXEC_next_unique_no(const char* schema, const char* table, int* next, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) {
    SQLEXEC_release(&next_number_stmt);
    return 0;
  }
  // The table name becomes part of the statement text.
  if (!SQLEXEC_plain_name(table)) {
    *error_text = SQLEXEC_own_error(std::string("not a valid table name: \"") + table + "\"");
    return 0;
  }
  std::string query = std::string("select max(system_unique_no) from ") + table;
  // The largest number arrives through a one-entry descriptor; an empty table
  // answers NULL, which the indicator tells apart from a number.
  int largest = 0, indicator = QDL_IND_NOT_NULL;
  QDLsqlvar entry = {};
  entry.data = &largest;
  entry.ind = &indicator;
  entry.type = QDL_TYPE_INTEGER;
  entry.length = sizeof largest;
  QDLsqlda out = {1, 1, &entry};

  next_number_stmt = -1;
  QDLXint_prepare(&next_number_stmt, query.c_str(), SQLEXEC_PREPARE_MODE, 0);
  if (SQLEXEC_status() == 0) {
    QDLXint_set_sqlcode(0);
    QDLXint_execute(&next_number_stmt, nullptr, nullptr, SQLEXEC_CLIENT_MODE, 1, 0);
  }
  // After a failed prepare or execute the status is still that call's, so the fetch is skipped and
  // the code below reports the step that failed.
  if (SQLEXEC_status() == 0) QDLXint_fetch(next_number_stmt, nullptr, &out, 0, SQLEXEC_CLIENT_MODE);
  int status = SQLEXEC_status();
  if (status == QDL_NO_MORE_ROWS) {
    SQLEXEC_release(&next_number_stmt);
    return 0;
  }
  if (status == 0) {
    // The statement can go before the result is used, since the fetched number and its indicator
    // are local variables.
    QDLXint_clear(&next_number_stmt, nullptr, SQLEXEC_CLIENT_MODE);
    if (SQLEXEC_status() == 0) {
      next_number_stmt = -1;
      // The indicator is tested first, as largest means nothing for NULL. A largest of 41 gives 42
      // and NULL gives 1, but 2147483647 plus one would overflow an int.
      if (indicator != QDL_IND_NULL && largest == INT32_MAX) {
        *error_text = SQLEXEC_own_error(std::string("table ") + table + " holds the largest unique number, " +
                                        std::to_string(INT32_MAX) + ": there is no next one");
        return 0;
      }
      *next = (indicator == QDL_IND_NULL ? 0 : largest) + 1;
      return 1;
    }
  }
  *error_text = SQLEXEC_client_error();
  SQLEXEC_release(&next_number_stmt);
  return 0;
}

// Asks the client first for the count, then for the names. Name i starts at i * QDL_SCHEMA_SLOT in
// one block, which the caller releases with std::free.
int SQLEXEC_get_schema_names(char** names, int* count) {
  *names = nullptr;
  *count = 0;
  int n = 0;
  QDLXget_schema_names(nullptr, &n);
  int status = SQLEXEC_status();
  char* buffer = nullptr;
  if (status == 0) {
    // At least one slot is allocated, because calloc may return null for a size of zero.
    buffer = static_cast<char*>(std::calloc(n > 0 ? n : 1, QDL_SCHEMA_SLOT));
    QDLXget_schema_names(buffer, &n);
    status = SQLEXEC_status();
  }
  // Covers a failure of either call; buffer is still null after the first, which free accepts. The
  // caller's outputs stay null and 0.
  if (status != 0) {
    std::free(buffer);
    std::printf("%s\n", SQLEXEC_client_error());
    return status;
  }
  *names = buffer;
  *count = n;
  return 1;
}

// Runs the whole life of a statement for one row. When the query finds no row the result is 0 with
// a null text, yet *desc is already set, so callers must go by the result.
int SQLEXEC_select_row_raw(const char* schema, const char* query, QDLsqlda** desc, const char** error_text) {
  *desc = nullptr;
  short stmt_id = -1;
  if (!SQLEXEC_prepare_raw(schema, query, &stmt_id, error_text)) return 0;
  // The chain stops at the first step that fails, and error_text is then the one that step set.
  if (SQLEXEC_describe_raw(schema, stmt_id, SQLEXEC_DESCRIBE_OUTPUT, desc, error_text) &&
      SQLEXEC_open_raw(schema, stmt_id, nullptr, error_text) &&
      SQLEXEC_fetch_raw(schema, stmt_id, *desc, error_text)) {
    const char* close_error = nullptr;
    SQLEXEC_close_raw(schema, stmt_id, &close_error);
    return 1;
  }
  // SQLEXEC_close_raw begins by setting its text argument to null, so passing error_text would
  // lose the reason for the failure.
  const char* close_error = nullptr;
  SQLEXEC_close_raw(schema, stmt_id, &close_error);
  return 0;
}

// Prints the failure to standard output instead of opening the fatal error form, so it does not go
// through SQLEXEC_reporting. A query without rows prints nothing.
int SQLEXEC_select_row(const char* schema, const char* query, QDLsqlda** desc) {
  const char* error_text = nullptr;
  int ok = SQLEXEC_select_row_raw(schema, query, desc, &error_text);
  if (!ok && error_text) std::printf("%s\n", error_text);
  return ok;
}
