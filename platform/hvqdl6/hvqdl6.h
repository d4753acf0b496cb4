/*
 * hvqdl6.h - the database interface client, libhvqdl6.so.
 *
 * The program never links against this library: it loads it at run time and
 * binds every name below with dlsym.  The function-pointer types of the
 * binding table and the column entries of the SQL layer come from this header,
 * so the layout of the two structures and the prototypes are kept stable.
 *
 * All functions have C linkage and return a status: 0 success, 100 no (more)
 * rows, anything else an error.  QDLXget_sqlcode answers the status of the
 * last call; QDLXint_report_error hands out the message text of the last
 * failed call.  The names the program does not call take no arguments and
 * answer QDL_E_NOT_SUPPORTED.
 */
#ifndef HVQDL6_H
#define HVQDL6_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status values (32-bit signed). */
#define QDL_SUCCESS 0
#define QDL_NO_MORE_ROWS 100
/* Kept by the program's binding layer when it cannot reach this library. */
#define QDL_E_DYNAMIC_LOADING_FAILED (-1969966062) /* 8A94B412 */
#define QDL_E_REG_PRODUCT_MISSING (-1969966102)    /* 8A94B3EA */
#define QDL_E_PRODUCT_NOT_FOUND (-1969979022)      /* 8A948172 */
/* Statuses of the client itself. */
#define QDL_E_NOT_SUPPORTED (-1969963007)   /* 8A94C001 the name exists but does nothing here */
#define QDL_E_SYNTAX (-1969963006)          /* 8A94C002 statement not in the dialect */
#define QDL_E_NO_SCHEMA (-1969963005)       /* 8A94C003 schema does not exist */
#define QDL_E_UNKNOWN_TYPE (-1969963004)    /* 8A94C004 column type not known */
#define QDL_E_VALUE_TOO_LONG (-1969963003)  /* 8A94C005 value longer than its column */
#define QDL_E_BAD_STATEMENT (-1969963002)   /* 8A94C006 unknown statement id / not a query */
#define QDL_E_BAD_DESCRIPTOR (-1969963001)  /* 8A94C007 descriptor does not fit the statement */
#define QDL_E_DATABASE (-1969963000)        /* 8A94C008 the backend refused the statement */
#define QDL_E_CONNECT (-1969962999)         /* 8A94C009 configuration or connection failed */
#define QDL_E_CONVERSION (-1969962998)      /* 8A94C00A value does not convert to its type */
#define QDL_E_NO_MEMORY (-1969962997)       /* 8A94C00B out of memory */
#define QDL_E_FOREIGN_SCHEMA (-1969962996)  /* 8A94C00C the schema's name is taken, not by a schema */

/* Column type codes. */
#define QDL_TYPE_CHAR 1     /* char(n): n bytes, blank padded, no terminator */
#define QDL_TYPE_INTEGER 4  /* 32-bit signed */
#define QDL_TYPE_SMALLINT 5 /* 16-bit signed */
#define QDL_TYPE_REAL 7     /* 32-bit float */
#define QDL_TYPE_DOUBLE 8   /* 64-bit float */

/* Indicator values. */
#define QDL_IND_NULL (-1)
#define QDL_IND_NOT_NULL 0

/* Describe kinds of QDLXint_describe's third argument. */
#define QDL_DESCRIBE_INPUT 0
#define QDL_DESCRIBE_OUTPUT 1

/* Names: a column name has at most 18 significant characters; the schema
 * name list hands one NUL-padded name per 32-byte slot. */
#define QDL_NAME_MAX 18
#define QDL_NAME_FIELD 34
#define QDL_SCHEMA_SLOT 32
/* Longest char(n) column the client accepts. */
#define QDL_CHAR_MAX 1023

/* Column entry: one typed value cell. */
typedef struct QDLsqlvar {
    void *data;              /* where the value lies */
    int *ind;                /* 32-bit indicator (-1 null, 0 not null), or NULL */
    short type;              /* QDL_TYPE_* */
    short nullable;          /* non-zero when the column admits NULL */
    short length;            /* n for char(n); 4, 2, 4, 8 for the others */
    int client;              /* the client's own; the program does not read it */
    char name[QDL_NAME_FIELD]; /* NUL padded; at most 18 characters are used */
} QDLsqlvar;

/* Statement descriptor: header over an array of column entries.  The caller
 * sets the allocated count; QDLXint_describe sets the used count. */
typedef struct QDLsqlda {
    short allocated;         /* entries the array holds */
    short used;              /* entries that describe the statement */
    QDLsqlvar *entries;
} QDLsqlda;

/* ---- The functions the program calls ---------------------------------- */

/* Compiles `text`; stores a new statement id in *stmt_id.  mode 1, flags 0. */
int QDLXint_prepare(short *stmt_id, const char *text, int mode, int flags);
/* Sets desc->used to the number of result columns (output 1) or `?`
 * parameters (output 0); fills name, type, length and nullable of every entry
 * when desc->allocated is at least that number. */
int QDLXint_describe(short stmt_id, QDLsqlda *desc, int output);
/* Runs the prepared statement with the values of `in` (NULL: no parameters);
 * a query opens its cursor.  reserved NULL, mode 7, p5 1, p6 0. */
int QDLXint_execute(short *stmt_id, void *reserved, QDLsqlda *in, char mode, int p5, int p6);
/* Stores the next row through the entries' data and indicator addresses;
 * status 100 when no row is left.  reserved NULL, p4 0, mode 7. */
int QDLXint_fetch(short stmt_id, void *reserved, QDLsqlda *out, int p4, char mode);
/* Closes and releases the statement; *stmt_id becomes -1.  reserved NULL, mode 7. */
int QDLXint_clear(short *stmt_id, void *reserved, char mode);
/* Prepares and runs `text` in one step.  reserved NULL, reserved2 NULL,
 * mode 7, p6 0, p7 0.  *stmt_id is left -1. */
int QDLXint_execute_immediate(short *stmt_id, void *reserved, const char *text, void *reserved2,
                              int mode, int p6, int p7);
/* Sets *text to the message of the last failed call ("" when none); the text
 * stays the client's until the next call. */
int QDLXint_report_error(void *reserved, char **text);
/* The status of the last call. */
int QDLXget_sqlcode(void);
/* Sets the status (the program resets it to 0 before an execution). */
int QDLXint_set_sqlcode(int code);
/* names NULL: *count = number of schemas.  Else `names` holds *count slots of
 * 32 bytes; each gets one NUL-padded schema name. */
int QDLXget_schema_names(char *names, int *count);
/* Shuts the client down: rolls back an open transaction, releases every
 * statement and closes the database. */
int QDLXterminate(void);

/* ---- Bound but not used by the program: answer QDL_E_NOT_SUPPORTED ---- */

int QDLXascii_to_datetime(void);
int QDLXrestore_schema_file_checksum(void);
int QDLXint_clear_async(void);
int QDLXint_close(void);
int QDLXint_process_debug(void);
int QDLXint_process_debug_no_output(void);
int QDLXdatetime_to_ascii(void);
int QDLXint_error_msg(void);
int QDLXint_term_error_msg(void);
int QDLXint_set_error(void);
int QDLXint_clear_error(void);
int QDLXget_superschema_names(void);
int QDLXget_superschema_definition(void);
int QDLXget_async_stmts(void);
int QDLXget_schema_info(void);
int QDLXget_db_info(void);
int QDLXget_schema_file(void);
int QDLXint_get_flags(void);
int QDLXget_ansi_mode(void);
int QDLXget_enabled_databases(void);
int QDLXget_verify_mode(void);
int QDLXget_autocommit_mode(void);
int QDLXget_default_schema_name(void);
int QDLXget_current_stmt_schema_name(void);
int QDLXget_parameters(void);
int QDLXget_schema_transactions(void);
int QDLXget_app_version(void);
int QDLXinitialize(void);
int QDLXstart_client(void);
int QDLXlocate_schema_file(void);
int QDLXget_schema_file_location(void);
int QDLXlocate_client(void);
int QDLXget_client_location(void);
int QDLXint_show_app_memory(void);
int QDLXint_show_app_stmts(void);
int QDLXint_show_async_stmts(void);
int QDLXint_show_cli_memory(void);
int QDLXint_show_cli_stmts(void);
int QDLXint_show_cli_hash_table(void);
int QDLXint_show_cli_servers(void);
int QDLXint_show_cli_struct_mgrs(void);
int QDLXint_select(void);
int QDLXint_schema_mgr(void);
int QDLXint_report_superschema_error(void);
int QDLXstop_client(void);
int QDLXint_test_completion(void);
int QDLXint_get_debug_flags(void);
int QDLXget_qdlca(void);
int QDLXget_dbca(void);
int QDLXget_superschema_error(void);
int QDLXget_superschema_warning(void);
int QDLXint_get_language_code(void);
int QDLXget_language_name(void);
int QDLXint_get_client_addresses(void);
int QDLXget_qdl_sqltype_code(void);
int QDLXget_qdl_sqltype_string(void);
int QDLXrap_initialize(void);
int QDLXrap_print_input_sqlda(void);
int QDLXrap_print_output_sqlda(void);
int QDLXrap_print_describe_sqlda(void);
int QDLXrap_print_test_sqlda(void);
int QDLXrap_print_client_parms(void);
int QDLXrap_print_schema_file_parms(void);
int QDLXrap_compare_fetch(void);
int QDLXcom_clear_sqlca(void);
int QDLXcom_depd(void);
int QDLXcom_error_code(void);
int QDLXcom_fclose(void);
int QDLXcom_fgets(void);
int QDLXcom_fopen(void);
int QDLXcom_generate_local_exe_path(void);
int QDLXcom_get_execute_mode_name(void);
int QDLXcom_get_output_device_name(void);
int QDLXcom_get_qdldir(void);
int QDLXcom_init_hms_msg(void);
int QDLXcom_isalpha(void);
int QDLXcom_isdigit(void);
int QDLXcom_islower(void);
int QDLXcom_isspace(void);
int QDLXcom_isupper(void);
int QDLXcom_longjmp(void);
int QDLXcom_lower_strcpy(void);
int QDLXcom_output_db_info(void);
int QDLXcom_voutput_debug(void);
int QDLXcom_output_debug_flags(void);
int QDLXcom_output_schema_info(void);
int QDLXcom_output_sqlvar(void);
int QDLXcom_parse_command_line(void);
int QDLXcom_read_rap_file(void);
int QDLXcom_resetjmp(void);
int QDLXcom_qdl_lang_dir(void);
int QDLXcom_set_debug_output_device(void);
int QDLXcom_setjmp(void);
int QDLXcom_stat(void);
int QDLXcom_strcmp_ic(void);
int QDLXcom_strncmp_ic(void);
int QDLXcom_substr_ic(void);
int QDLXcom_tmpnam(void);
int QDLXcom_tolower(void);
int QDLXcom_toupper(void);
int QDLXcom_hmsg(void);
int QDLXget_blankstrip_mode(void);
int QDLXget_autorename_mode(void);
int QDLXint_upgrade_parms_file(void);
int QDLXcom_strncpy_ic(void);
int QDLXfree_memory(void);
int QDLXget_platform(void);
int QDLXcom_multiwide(void);
int QDLXcom_wcstombs(void);

#ifdef __cplusplus
}
#endif

#endif /* HVQDL6_H */
