// The seeding handler's entry points, as the shell and the project form call
// them.  This release opens the commands form and lets the user close it; the
// seeding commands themselves come with the seeding module.
#pragma once

#include "platform/hvwdg2/hvwdg2.h"

// Opens the commands form proj_app_cmds; 1 when it is up.
int SEED_open_commands();
// The handler of form labels 2, 3 and 4; other labels are not its business.
void SEED_notify(int form_label, int gadget, double value, Form form);
// Deletes the commands, reference-data and schema-type forms that are up.
void SEED_remove_forms();
// The commands form while it is up, else null.
Form SEED_commands_form();
