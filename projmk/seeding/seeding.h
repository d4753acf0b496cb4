// The seeding handler's entry points, as the shell and the project form call
// them: the commands form proj_app_cmds (form label 2), the reference-data
// form proj_applseed (label 3) and the schema-type form proj_applschem
// (label 4).
#pragma once

#include "platform/hvwdg2/hvwdg2.h"

// Opens the commands form with its task list; 1 when it is up.
int SEED_open_commands();
// The handler of form labels 2, 3 and 4; other labels are not its business.
void SEED_notify(int form_label, int gadget, double value, Form form);
// Deletes the commands, reference-data and schema-type forms that are up;
// each is forgotten.
void SEED_remove_forms();
// The commands form while it is up, else null.
Form SEED_commands_form();

// The create-schema dialog of the database interface serves the task schemas
// too while the commands form is up: the name it should offer ("" for an
// editable, empty one) and what follows when the typed schema was created.
bool SEED_wants_task_schema();
void SEED_task_schema_created(const char* schema_name);

// The table-name fix-up of accept, after the commands form is up: for every
// task of the task list, the mscatalog rows of the task's entities (but 97)
// whose tablename is still null get the entity's name.  1 when every update
// ran, 0 when one failed (error form); -1 without loaded reference data,
// when there is nothing to name them by and nothing is done.
int SEED_fix_table_names();

// Long work on the commands form (tree copies, dump loads) tells the user how
// far it is: the text goes to the commands form's notice line and the forms
// are served once, so the screen follows.  Nothing happens without the form.
void SEED_show_progress(const char* text);
