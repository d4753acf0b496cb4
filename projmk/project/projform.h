// The project form proj_create (form label 1) and the create-schema step.
//
// The handler decides whether a project number is new or registered, has the
// database interface create the project's schema when there is none, has the
// control tables built, registers the project, keeps the stored
// identification in step with the form and, on accept, opens the commands
// form.  The same handler runs the automatic path when TLX_PROJECT names the
// project in advance.
#pragma once

#include <string>

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/project/project_record.h"

// Gadgets of proj_create.
enum {
  PROJFORM_G_ACCEPT = 2,
  PROJFORM_G_CANCEL = 4,
  PROJFORM_G_PROJECT_NAME = 13,
  PROJFORM_G_JOB_NO = 17,
  PROJFORM_G_PLANT_NAME = 19,
  PROJFORM_G_PROJECT_NO = 20,
  PROJFORM_G_COMPANY_NAME = 22,
  PROJFORM_G_NOTICE = 25,
  PROJFORM_G_DESCRIPTION = 26
};

// Longest project number: the schema is named "tl_" followed by it.
constexpr int PROJFORM_PROJECT_NO_MAX = 12;

// Fills the form before it is first shown: the label texts, then either the
// preset project number from TLX_PROJECT (returned in `preset`, which is
// emptied otherwise) or the list of registered project numbers.
void PROJFORM_setup(Form form, std::string& preset);
// The handler; acts only for form label 1.  Gadget -1 is the automatic run.
void PROJFORM_notify(int form_label, int gadget, double value, Form form);
// Reads row 0 of a field into `destination` (at least 200 bytes, at most 199
// characters kept); 0 on success.
int PROJFORM_read_field(Form form, int gadget, char* destination);
// 1 when all six texts of the record are present (a null record has none);
// otherwise names the first missing one on the notice line, puts the input
// focus on its gadget and returns 0.
int PROJFORM_validate(Form form, const PROJECT_record* record);
// Locks the project number and identification fields against editing.
void PROJFORM_lock_fields(Form form);
// Builds the control tables in the given state and registers the project
// when it is not registered yet; 1 on success.
int PROJFORM_build_and_register(Form form, int state, PROJECT_record* record);
// 1 when `text` can name the project's schema: letters, digits and '_', at
// most PROJFORM_PROJECT_NO_MAX characters.  Otherwise 0, and `notice` (of
// `size` bytes) says what is wrong with it.
int PROJFORM_check_project_no(const char* text, char* notice, int size);
// The current project's number ("" until a project number has been taken);
// the project schema is "tl_" followed by it.
const char* PROJFORM_current_project_no();

// The create-schema step through the database interface's forms library.
void SCHEMAFORM_open();
// The routines of the library's parameter block.
int SCHEMAFORM_on_show(Form schema_form);
int SCHEMAFORM_on_execute(Form schema_form, char* statement);
// Deletes the create-schema form if it is up.
void SCHEMAFORM_remove();
// The create-schema form while it is on the screen, else null.
Form SCHEMAFORM_form();
