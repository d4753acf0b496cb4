// The project record: the project number and the identification of the
// project, as the project form shows them and the control tables store them.
// Zero-filled when created; each field is a zero-terminated text cut to its
// slot.  The database columns hold 12 characters of the number, 40 of each
// name and 120 of the description.
#pragma once

#include <cstddef>

struct PROJECT_record {
  char project_no[19];     // gadget 20 of proj_create
  char project_name[41];   // gadget 13
  char plant_name[41];     // gadget 19
  char job_no[41];         // gadget 17
  char company_name[41];   // gadget 22
  char description[121];   // gadget 26, the site/project description
};

static_assert(sizeof(PROJECT_record) == 304, "the project record is 304 bytes");
static_assert(offsetof(PROJECT_record, project_name) == 19);
static_assert(offsetof(PROJECT_record, plant_name) == 60);
static_assert(offsetof(PROJECT_record, job_no) == 101);
static_assert(offsetof(PROJECT_record, company_name) == 142);
static_assert(offsetof(PROJECT_record, description) == 183);
