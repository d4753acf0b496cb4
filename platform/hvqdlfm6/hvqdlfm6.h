/*
 * hvqdlfm6.h - the database interface's forms library, libhvqdlfm6.so.
 *
 * The program never links against this library: it loads it at run time and
 * binds all 74 names of its forms table with dlsym.  Two of them do real work:
 *
 *   QDLXfrm_initialize (parameter block)
 *       keeps a copy of the 152-byte parameter block.  Two routine addresses
 *       in it are used by the create-schema dialog:
 *         offset 36: the show routine, called with the dialog's form before
 *                    the dialog appears (it may fill and lock the name field,
 *                    set the title and erase gadgets);
 *         offset 96: the execute routine, called with the dialog's form and
 *                    the statement "create schema NAME" when the user asks
 *                    for the schema; it runs the statement and deletes the
 *                    form when it is done with it.
 *       Answers 0.
 *   QDLXfrm_display_create_schema_form ()
 *       shows the create-schema dialog, a form of the forms library
 *       (platform/hvwdg2) already loaded in the process.  0 on success.
 *
 * Every other name takes no arguments and answers QDL_E_NOT_SUPPORTED.
 */
#ifndef HVQDLFM6_H
#define HVQDLFM6_H

#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvwdg2/hvwdg2.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QDLXFRM_PARAMS_SIZE 152
#define QDLXFRM_SHOW_ROUTINE_OFFSET 36
#define QDLXFRM_EXECUTE_ROUTINE_OFFSET 96

/* The dialog's form file on the forms search path, and its gadgets. */
#define QDLXFRM_CREATE_SCHEMA_FORM "qdl_create_schema"
#define QDLXFRM_G_EXECUTE 1
#define QDLXFRM_G_CANCEL 4
#define QDLXFRM_G_SCHEMA_NAME 26   /* field */
#define QDLXFRM_G_NAME_RULE 27     /* text: what a name may hold */
#define QDLXFRM_G_CLEAR 28         /* button: empties the name */
#define QDLXFRM_G_TITLE 29         /* text */
#define QDLXFRM_G_HELP 30          /* button: explains the name rule */
#define QDLXFRM_G_MESSAGE 53       /* field: one-row message line */
#define QDLXFRM_G_STATEMENT_LABEL 92 /* text */
#define QDLXFRM_G_STATEMENT 93     /* text: the statement the name gives */

/* Longest schema name: one 32-byte slot of the schema name list, with its
 * terminating zero. */
#define QDLXFRM_SCHEMA_NAME_MAX (QDL_SCHEMA_SLOT - 1)

/* Statuses of this library besides QDL_E_NOT_SUPPORTED. */
#define QDLXFRM_E_NOT_INITIALIZED (-1969962989) /* 8A94C013 display before QDLXfrm_initialize */
#define QDLXFRM_E_FORM (-1969962988)            /* 8A94C014 the dialog's form could not be made or shown */

/* The routines of the parameter block. */
typedef int (*QDLXfrm_show_routine)(Form schema_form);
typedef int (*QDLXfrm_execute_routine)(Form schema_form, char* statement);

int QDLXfrm_initialize(void* parameter_block);
int QDLXfrm_display_create_schema_form(void);

#ifdef __cplusplus
}
#endif

#endif
