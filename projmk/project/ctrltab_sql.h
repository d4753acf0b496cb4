// What the two files of the control tables share: the project schema's name
// and statements that keep the database's text of the last failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/project/project_record.h"

// "tl_" followed by the project number.
std::string CTRLTAB_schema_of(const char* project_no);

// Runs one statement in `schema`.  On a failure the database's text (none
// for a statement that touched no row) is kept for CTRLTAB_failure_text.
int CTRLTAB_run(const std::string& schema, const std::string& statement);
// The same for a statement that fills a new column of an older table: an
// empty table has nothing to fill, which is no failure.
int CTRLTAB_run_fill(const std::string& schema, const std::string& statement);
// The first row of a query: 1 when found, else 0 (the text kept as above).
int CTRLTAB_first_row(const std::string& schema, const std::string& query, QDLsqlda** row);
// The first column of the first row of a count query.
int CTRLTAB_count(const std::string& schema, const std::string& query, int32_t* count);
// Keeps the database's text of a failure (null or empty: a failure without text).
void CTRLTAB_keep_failure(const char* text);
// A failure of this module's own, kept like the database's texts.
void CTRLTAB_set_failure(const std::string& text);
// The text of the last failure since CTRLTAB_clear_failure; null when it had none.
const char* CTRLTAB_failure_text();
void CTRLTAB_clear_failure();

// Runs `work` as one transaction in `schema`: committed when it returns
// true, rolled back otherwise (the text of what failed is kept).  1 when
// committed, 0 when rolled back, CTRLTAB_NOT_STARTED when no transaction could
// be begun there (the schema cannot be used).
constexpr int CTRLTAB_NOT_STARTED = -1;
int CTRLTAB_in_transaction(const std::string& schema, const std::function<bool()>& work);

// Inserts the tltable_101 row: system_unique_no 1 and the record's
// identification.
int CTRLTAB_insert_identification(const std::string& schema, const PROJECT_record* record);

// Inserts the site_project row: system_unique_no 1, the record's
// description, sequence_no 0.
int CTRLTAB_insert_description(const std::string& schema, const PROJECT_record* record);

// Shows a text on the form's notice line.
void CTRLTAB_notice(Form form, const std::string& text);
