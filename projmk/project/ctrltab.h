// The project's control tables.
//
// Every project owns the database schema "tl_" followed by its number, and in
// it five tables that describe the project:
//
//   tltable_101   the identification: one row, system_unique_no 1, number,
//                 project name, job number, company name, plant name
//   mscatalog     the entity catalogue; the row of entity 88 catalogues
//                 site_project itself
//   site_project  the site/project description: one row, system_unique_no 1
//   task_rdb      where each task's reference data lies
//   task_schema   each task's schemas
//
// This module tells in which state a project's tables are, creates what is
// missing, brings older layouts up to date, and reads and updates the
// identification.  Values from the user enter the statements as literals
// with their quotes doubled; the project number names the schema only when
// it is a plain name.
#pragma once

#include <string>

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/project/project_record.h"

// Control-table states (CTRLTAB_state).
enum {
  CTRLTAB_COMPLETE = 1,           // all five tables, mscatalog with its newer columns
  CTRLTAB_NO_SCHEMA = 0,          // the schema cannot be used (it does not exist yet)
  CTRLTAB_NO_PROJECT_TABLE = -1,  // tltable_101 is missing
  CTRLTAB_NO_UNIQUE_NO = -2,      // tltable_101 lacks system_unique_no
  CTRLTAB_TABLES_MISSING = -3,    // one of the other four tables is missing
  CTRLTAB_OLD_CATALOGUE = -4,     // mscatalog lacks system_unique_no, entitynum or tablename
  // All five tables are there, but a run that died while making them, or
  // an earlier release, left out a part of them:
  CTRLTAB_NO_IDENTIFICATION = -5,  // tltable_101 or site_project has no row: the user types it
  CTRLTAB_INCOMPLETE = -6          // an index or the catalogue row of site_project is missing
};

// Messages of the build.
constexpr int CTRLTAB_MSG_BUILDING = 173768998;     // no arguments
constexpr int CTRLTAB_MSG_TABLE_READY = 173769686;  // "%s%s": table, project number
constexpr int CTRLTAB_MSG_NOT_BUILT = 173769022;    // "%s": the registry's path

// The state of the tables of project `project_no`.
int CTRLTAB_state(const char* project_no);
// Why the last CTRLTAB_state was 0: the database's text of the failed
// switch to the schema ("" when it gave none).
const std::string& CTRLTAB_state_reason();
// Creates and upgrades the tables from `state` on (-1 everything, including
// the rows of an existing tltable_101 or site_project that has none; -2
// tltable_101 first; anything else the other four tables); tables that exist
// get what they lack (grant, index, fixed row); notices go to the
// form's notice line.  1 when the tables are complete afterwards.  On a
// failure the database's text is shown in the error form when a create
// statement failed (which makes it fatal), else on the notice line.
int CTRLTAB_build(Form form, int state, const PROJECT_record* record);
// Creates tltable_101 in `schema`, grants it and inserts the record's row.
int CTRLTAB_create_project_table(const char* schema, const PROJECT_record* record);
// Inserts the mscatalog row of entity 88, site_project.
int CTRLTAB_catalogue_site_project(const char* schema);
// Reads the identification and the description into the form's fields and
// the record.  1 when they were read; 0 with the database's text (or a text
// of its own when tltable_101 has no row).  A project without its
// description row reads an empty description.
int CTRLTAB_load_project(Form form, PROJECT_record* record, const char** error_text);
// Validates the record (the form's rule) and stores its identification and
// description.  1 when every statement succeeded; a database text is shown
// in the error form.
int CTRLTAB_update_project(Form form, const PROJECT_record* record);

// The table-name fix-up flag: set when the build added tablename to an older
// mscatalog, whose rows then still need their table names.
int CTRLTAB_tablename_fixup();
void CTRLTAB_clear_tablename_fixup();
