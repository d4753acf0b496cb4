// Statements the caller owns: prepare, describe, open, execute a row, fetch, close.
#include <cstring>

#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"

namespace {

// The id of every SQLEXEC_prepare passes through this variable.
short prepare_stmt = -1;

// 1 on status 0 (or 100 when `no_row_ok`), else 0 with the client's text.
int outcome(bool no_row_ok, const char** error_text) {
  int status = SQLEXEC_status();
  if (status == 0 || (no_row_ok && status == QDL_NO_MORE_ROWS)) return 1;
  *error_text = SQLEXEC_client_error();
  return 0;
}

// Any kind other than SQLEXEC_DESCRIBE_OUTPUT is described as input. The result is the client's
// raw status, so 0 means success here, unlike the 1 of the functions around it.
int describe_into(short stmt_id, QDLsqlda* desc, int kind) {
  QDLXint_describe(stmt_id, desc, kind == SQLEXEC_DESCRIBE_OUTPUT ? QDL_DESCRIBE_OUTPUT : QDL_DESCRIBE_INPUT);
  return SQLEXEC_status();
}

}  // namespace

// The id is handed out only on success; after a failure *stmt_id keeps what the caller put there.
// A prepared statement belongs to the caller until SQLEXEC_close_raw releases it.
int SQLEXEC_prepare_raw(const char* schema, const char* text, short* stmt_id, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  // The previous id was already copied to its caller, who may still be using that statement, so it
  // is forgotten here and not released.
  prepare_stmt = -1;
  QDLXint_prepare(&prepare_stmt, text, SQLEXEC_PREPARE_MODE, 0);
  if (!outcome(false, error_text)) return 0;
  *stmt_id = prepare_stmt;
  return 1;
}

// Describes twice: once to count the entries, once to fill them. *desc stays null on every
// failure, but also on a success with no parameters, so callers must test the pointer as well as
// the result.
int SQLEXEC_describe_raw(const char* schema, short stmt_id, int kind, QDLsqlda** desc,
                         const char** error_text) {
  *error_text = nullptr;
  *desc = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  // With no room for entries, this pass only yields the count: for a query of two columns, used
  // comes back as 2 and the second pass gets two entries.
  QDLsqlda work = {0, 0, nullptr};
  if (describe_into(stmt_id, &work, kind) != 0) return outcome(false, error_text);
  short n = work.used;
  // The null descriptor returned here can go straight to SQLEXEC_open_raw or
  // SQLEXEC_execute_row_raw, which both accept null.
  if (kind != SQLEXEC_DESCRIBE_OUTPUT && n == 0) return 1;

  work.allocated = n;
  work.entries = static_cast<QDLsqlvar*>(SQLDA_allocate_current(n * sizeof(QDLsqlvar)));
  if (describe_into(stmt_id, &work, kind) != 0) return outcome(false, error_text);
  // The entries were allocated for n columns, so a different count in the second pass cannot be
  // laid out in them.
  if (work.used != n) {
    *error_text = SQLEXEC_own_error("the statement's columns changed while it was described");
    return 0;
  }
  for (int i = 0; i < work.used; ++i)
    work.entries[i].ind =
        work.entries[i].nullable ? static_cast<int*>(SQLDA_allocate_current(sizeof(int))) : nullptr;
  // The row buffer is sized for the laid-out row, so a row of any width fits.
  SQLDA_layout_data(&work, SQLDA_allocate_current(SQLDA_layout_size(&work) + 8));
  // work lives on the stack, so its header is copied to allocated memory; the entries and the row
  // buffer it points to are shared, not copied.
  QDLsqlda* result = static_cast<QDLsqlda*>(SQLDA_allocate_current(sizeof(QDLsqlda)));
  *result = work;
  *desc = result;
  return 1;
}

int SQLEXEC_open_raw(const char* schema, short stmt_id, QDLsqlda* params, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  QDLXint_set_sqlcode(0);
  if (params) SQLDA_trim_char_values(params);
  QDLXint_execute(&stmt_id, nullptr, params, SQLEXEC_CLIENT_MODE, 1, 0);
  return outcome(false, error_text);
}

// The statement stays prepared, so it can run again with the next row. Touching no row counts as
// success here, whereas SQLEXEC_execute_text_raw answers 0 for it.
int SQLEXEC_execute_row_raw(const char* schema, short stmt_id, QDLsqlda* row, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  if (row) {
    // Must come before the nulls are marked: a value sent as NULL in one row and set to 'cd' for
    // the next would otherwise go out as NULL again.
    for (int i = 0; i < row->used; ++i)
      if (row->entries[i].ind) *row->entries[i].ind = QDL_IND_NOT_NULL;
    SQLDA_nulls_to_indicators(row);
    SQLDA_trim_char_values(row);
  }
  QDLXint_execute(&stmt_id, nullptr, row, SQLEXEC_CLIENT_MODE, 1, 0);
  return outcome(true, error_text);
}

// A 0 has two meanings: with a null text the rows are at an end, with a text the fetch or the
// schema switch failed.
int SQLEXEC_fetch_raw(const char* schema, short stmt_id, QDLsqlda* out, const char** error_text) {
  *error_text = nullptr;
  if (!SQLEXEC_switch_schema(schema, error_text)) return 0;
  QDLXint_fetch(stmt_id, nullptr, out, 0, SQLEXEC_CLIENT_MODE);
  int status = SQLEXEC_status();
  if (status == QDL_NO_MORE_ROWS) return 0;
  if (status != 0) return outcome(false, error_text);
  SQLDA_indicators_to_nulls(out);
  SQLDA_pad_char_values(out);
  return 1;
}

int SQLEXEC_close_raw(const char* schema, short stmt_id, const char** error_text) {
  *error_text = nullptr;
  // Releasing needs no schema: no switch, so a release on a failure path
  // neither shows a failed switch a second time nor replaces its text.
  (void)schema;
  // stmt_id is this function's own copy, so the caller's variable keeps the released id and must
  // not be used again.
  QDLXint_clear(&stmt_id, nullptr, SQLEXEC_CLIENT_MODE);
  return outcome(false, error_text);
}

int SQLEXEC_prepare(const char* schema, const char* text, short* stmt_id) {
  return SQLEXEC_reporting<SQLEXEC_prepare_raw>(schema, text, stmt_id);
}

int SQLEXEC_describe(const char* schema, short stmt_id, int kind, QDLsqlda** desc) {
  return SQLEXEC_reporting<SQLEXEC_describe_raw>(schema, stmt_id, kind, desc);
}

int SQLEXEC_open(const char* schema, short stmt_id, QDLsqlda* params) {
  return SQLEXEC_reporting<SQLEXEC_open_raw>(schema, stmt_id, params);
}

int SQLEXEC_execute_row(const char* schema, short stmt_id, QDLsqlda* row) {
  return SQLEXEC_reporting<SQLEXEC_execute_row_raw>(schema, stmt_id, row);
}

// The end of the rows returns 0 without showing anything, because SQLEXEC_report acts only on a
// text.
int SQLEXEC_fetch(const char* schema, short stmt_id, QDLsqlda* out) {
  return SQLEXEC_reporting<SQLEXEC_fetch_raw>(schema, stmt_id, out);
}

int SQLEXEC_close(const char* schema, short stmt_id) {
  return SQLEXEC_reporting<SQLEXEC_close_raw>(schema, stmt_id);
}
