// The project's identification in tltable_101 and its description in
// site_project: created with the tables, read into the form, updated from it.
#include <cstddef>
#include <cstdio>
#include <string>

#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/project/ctrltab.h"
#include "projmk/project/ctrltab_sql.h"
#include "projmk/project/projform.h"
#include "projmk/startup/shell.h"

namespace {

// The identification's columns in the order of the statements, with the form
// gadget and the record slot of each.
struct ident_field {
  const char* column;
  int gadget;
  size_t offset;
  size_t size;
};

#define RECORD_SLOT(field) offsetof(PROJECT_record, field), sizeof(PROJECT_record::field)
const ident_field ident_fields[] = {
    {"project_no", PROJFORM_G_PROJECT_NO, RECORD_SLOT(project_no)},
    {"project_name", PROJFORM_G_PROJECT_NAME, RECORD_SLOT(project_name)},
    {"job_no", PROJFORM_G_JOB_NO, RECORD_SLOT(job_no)},
    {"company_name", PROJFORM_G_COMPANY_NAME, RECORD_SLOT(company_name)},
    {"plant_name", PROJFORM_G_PLANT_NAME, RECORD_SLOT(plant_name)},
};
const ident_field description_field = {"description_txt", PROJFORM_G_DESCRIPTION, RECORD_SLOT(description)};
#undef RECORD_SLOT

const char* slot(const PROJECT_record* record, const ident_field& field) {
  return reinterpret_cast<const char*>(record) + field.offset;
}

// A stored value as the form shows it: without trailing blanks, and one
// blank for a value of blanks only (which is how a blank entry was stored).
std::string shown_value(const QDLsqlvar* entry) {
  std::string text = SQLDA_trimmed_text(entry);
  return text.empty() ? " " : text;
}

void put_field(Form form, PROJECT_record* record, const ident_field& field, const std::string& value) {
  FIfld_set_text(form, field.gadget, 0, 0, value.c_str(), 0);
  std::snprintf(reinterpret_cast<char*>(record) + field.offset, field.size, "%s", value.c_str());
}

std::string missing_identification(const std::string& schema) {
  return "The project's identification is missing: tltable_101 of schema " + schema + " has no row.";
}

// Stores the description: an update of its row, or the row when it is missing.
int store_description(const std::string& schema, const PROJECT_record* record) {
  int32_t rows = 0;
  if (!CTRLTAB_count(schema, "select count(*) from site_project where system_unique_no = 1", &rows)) return 0;
  if (rows == 0) return CTRLTAB_insert_description(schema, record);
  return CTRLTAB_run(schema, "update site_project set description_txt = " +
                                 SQLBLD_literal(record->description) + " where system_unique_no = 1");
}

}  // namespace

int CTRLTAB_insert_description(const std::string& schema, const PROJECT_record* record) {
  return CTRLTAB_run(schema,
                     "insert into site_project (system_unique_no, description_txt, sequence_no) values (1, " +
                         SQLBLD_literal(record->description) + ", 0)");
}

int CTRLTAB_insert_identification(const std::string& schema, const PROJECT_record* record) {
  std::string values = "1";
  for (const ident_field& field : ident_fields) values += ", " + SQLBLD_literal(slot(record, field));
  return CTRLTAB_run(
      schema,
      "insert into tltable_101 (system_unique_no, project_no, project_name, job_no, company_name, "
      "plant_name) values (" +
          values + ")");
}

// One unit of work, as every control table: a run that dies in it leaves no
// tltable_101 without its row.
int CTRLTAB_create_project_table(const char* schema, const PROJECT_record* record) {
  const std::string name = schema;
  const int made = CTRLTAB_in_transaction(name, [&] {
    if (!CTRLTAB_run(name,
                     "create table tltable_101 (system_unique_no integer, project_no char(12), project_name "
                     "char(40), job_no char(40), company_name char(40), plant_name char(40))")) {
      ERRFORM_set_severity(1);
      return false;
    }
    return CTRLTAB_run(name, "grant all on tltable_101 to public") &&
           CTRLTAB_insert_identification(name, record);
  });
  if (made == CTRLTAB_NOT_STARTED) ERRFORM_set_severity(1);
  return made == 1 ? 1 : 0;
}

int CTRLTAB_load_project(Form form, PROJECT_record* record, const char** error_text) {
  *error_text = nullptr;
  const std::string schema = CTRLTAB_schema_of(record->project_no);
  QDLsqlda* row = nullptr;
  if (!CTRLTAB_first_row(schema,
                         "select project_no, project_name, job_no, company_name, plant_name from tltable_101",
                         &row)) {
    if (!CTRLTAB_failure_text()) CTRLTAB_set_failure(missing_identification(schema));
    *error_text = CTRLTAB_failure_text();
    return 0;
  }
  for (const ident_field& field : ident_fields) {
    QDLsqlvar* value = nullptr;
    put_field(form, record, field, SQLDA_find_column(row, field.column, &value) ? shown_value(value) : " ");
  }
  // A project whose description was never stored reads an empty one, which
  // the form then asks for; a database failure is reported.
  if (CTRLTAB_first_row(schema, "select description_txt from site_project where system_unique_no = 1",
                        &row)) {
    put_field(form, record, description_field, shown_value(&row->entries[0]));
  } else {
    put_field(form, record, description_field, "");
    if ((*error_text = CTRLTAB_failure_text())) return 0;
  }
  return 1;
}

int CTRLTAB_update_project(Form form, const PROJECT_record* record) {
  if (!PROJFORM_validate(form, record)) return 0;
  const std::string schema = CTRLTAB_schema_of(record->project_no);
  std::string assignments;
  for (const ident_field& field : ident_fields)
    assignments += std::string(assignments.empty() ? "" : ", ") + field.column + " = " +
                   SQLBLD_literal(slot(record, field));
  CTRLTAB_clear_failure();
  if (CTRLTAB_run(schema, "update tltable_101 set " + assignments) && store_description(schema, record))
    return 1;
  if (!CTRLTAB_failure_text()) CTRLTAB_set_failure(missing_identification(schema));
  ERRFORM_show(CTRLTAB_failure_text());
  return 0;
}
