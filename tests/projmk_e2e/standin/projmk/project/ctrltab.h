// Stand-in for the control tables' interface, used only while the real one
// (projmk/project/ctrltab.h) is not in the tree: the end-to-end tests then
// build projmk's form over ctrltab_standin.cpp.  Same names and arguments.
#pragma once

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/project/project_record.h"

int CTRLTAB_state(const char* project_no);
int CTRLTAB_build(Form form, int state, PROJECT_record* record);
int CTRLTAB_load_project(Form form, PROJECT_record* record, const char** error_text);
int CTRLTAB_update_project(Form form, PROJECT_record* record);
