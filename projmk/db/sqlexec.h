// The SQL layer: every database action of projmk goes through here.
//
// Every operation takes the schema first and makes it the default schema of
// the one connection before it acts; the layer remembers the current default
// so that consecutive operations in one schema send no extra statement.
//
// Each statement operation has two forms.  The raw form (name ending in _raw)
// returns 1 on success or 0, and then hands back the client's error text
// through its last argument (null when there was no error: end of rows, or a
// row that was not found).  The reporting form returns the same but shows a
// handed-back text itself in the fatal error form.  Handed-back texts stay
// valid until the next failing database operation; callers never free them.
#pragma once

#include "platform/hvqdl6/hvqdl6.h"

// Describe kinds.
enum { SQLEXEC_DESCRIBE_INPUT = 14001, SQLEXEC_DESCRIBE_OUTPUT = 14002 };

// 1 when `schema` is the default schema; on a failure shows the client's text
// (without its '*' characters) in a warning box and returns 0.
int SQLEXEC_use_schema(const char* schema);
// Makes `schema` the default schema; a name equal to the current one (compared
// exactly) sends nothing.  Only plain names (letters, digits, '_', trailing
// blanks) are sent; any other text fails with an error text naming it.
int SQLEXEC_set_default_schema(const char* schema, const char** error_text);

int SQLEXEC_prepare_raw(const char* schema, const char* text, short* stmt_id, const char** error_text);
int SQLEXEC_prepare(const char* schema, const char* text, short* stmt_id);

// The result columns (SQLEXEC_DESCRIBE_OUTPUT) or the `?` parameters
// (SQLEXEC_DESCRIBE_INPUT) as a new descriptor with entries, indicators for
// the nullable ones and a row buffer, all in the current cache.  A statement
// without parameters gives 1 and no descriptor (null).
int SQLEXEC_describe_raw(const char* schema, short stmt_id, int kind, QDLsqlda** desc,
                         const char** error_text);
int SQLEXEC_describe(const char* schema, short stmt_id, int kind, QDLsqlda** desc);

// Runs a prepared statement with parameter values (or none); opens a query's cursor.
int SQLEXEC_open_raw(const char* schema, short stmt_id, QDLsqlda* params, const char** error_text);
int SQLEXEC_open(const char* schema, short stmt_id, QDLsqlda* params);

// Runs a prepared statement with one row of values; null sentinels are sent as
// NULL.  "No row" counts as success.
int SQLEXEC_execute_row_raw(const char* schema, short stmt_id, QDLsqlda* row, const char** error_text);
int SQLEXEC_execute_row(const char* schema, short stmt_id, QDLsqlda* row);

// Stores the next row; NULLs arrive as null sentinels, chars blank padded.
// 0 without an error text at the end of the rows.
int SQLEXEC_fetch_raw(const char* schema, short stmt_id, QDLsqlda* out, const char** error_text);
int SQLEXEC_fetch(const char* schema, short stmt_id, QDLsqlda* out);

int SQLEXEC_close_raw(const char* schema, short stmt_id, const char** error_text);
int SQLEXEC_close(const char* schema, short stmt_id);

// Prepares and runs one statement.  A statement that touches no row gives 0
// without an error text; a failed switch of the default schema gives 0 with
// the switch's text, and the statement does not run.
int SQLEXEC_execute_text_raw(const char* schema, const char* text, const char** error_text);
int SQLEXEC_execute_text(const char* schema, const char* text);

// Ends the program's use of its database cleanly: an open unit of work is
// rolled back, each schema's log is folded into its file (SQLite keeps
// written pages in a -wal file beside it until then, and a copy of the file
// alone would lack them), and the connection is closed.  A client that was
// never loaded is not loaded for this.  Call it at every end of the run,
// fatal ones included, before the process exits (an exit that skips the
// process's exit handlers, such as _Exit, closes nothing by itself); calling
// it again is harmless, and a later operation connects anew.
void SQLEXEC_close_database();

// Runs a statement in one step without a schema switch; afterwards the next
// operation sends its default-schema statement again.
int SQLEXEC_execute_immediate_raw(const char* text, const char** error_text);

// The largest system_unique_no of `table` plus 1 (1 for an empty table).
int SQLEXEC_next_unique_no(const char* schema, const char* table, int* next, const char** error_text);

// The defined schemas: *names (malloc'ed, the caller frees it) holds *count
// NUL-padded names of QDL_SCHEMA_SLOT bytes each.  Returns 1; on a failure
// prints the error text on standard output and returns the client's status.
int SQLEXEC_get_schema_names(char** names, int* count);

// Prepares, describes, opens and fetches the first row of a query into a new
// descriptor.  1 when a row was found; 0 without an error text when none was.
int SQLEXEC_select_row_raw(const char* schema, const char* query, QDLsqlda** desc, const char** error_text);
// The same; an error text is printed on standard output.
int SQLEXEC_select_row(const char* schema, const char* query, QDLsqlda** desc);
