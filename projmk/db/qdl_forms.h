// The 74 names of the database interface's forms library, libhvqdlfm6.so, as
// the program binds and calls them.  The two the program calls (initialise with
// the parameter block, show the create-schema dialog) are declared in the forms
// library's own header; the others take no arguments and answer a status.
#pragma once

#include "platform/hvqdlfm6/hvqdlfm6.h"
#include "projmk/db/qdl_binding.h"

extern "C" {
#define QDL_NAME(n) int n(void);
#define QDL_NAME_CALLED(n)
#include "projmk/db/qdl_forms_names.def"
#undef QDL_NAME
#undef QDL_NAME_CALLED
}
