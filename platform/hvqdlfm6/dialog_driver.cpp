// A program for the scripted runs of the create-schema dialog: it loads the
// library by path and binds its two routines as projmk does, and gives it a
// show and an execute routine that behave like projmk's.
//   hvqdlfm6_driver project NAME   the name is set and locked (project schema)
//   hvqdlfm6_driver task           the name is typed by the user (task schema)
// A name containing "refused" plays a database that refuses the statement.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hvqdlfm6/hvqdlfm6.h"

namespace {

std::string preset;  // the project schema's name, or empty

int on_show(Form form) {
  std::printf("show routine\n");
  if (!preset.empty()) {
    FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, preset.c_str(), 0);
    FIfld_set_mode(form, QDLXFRM_G_SCHEMA_NAME, 0, FI_REVIEW);
  }
  FIg_set_text(form, QDLXFRM_G_TITLE, preset.empty() ? "Task Schema Creation" : "Project Schema Creation");
  for (int gadget : {27, 30, 28, 92, 93}) FIg_erase(form, gadget);
  return 0;
}

int on_execute(Form form, char* statement) {
  char name[200] = "";
  FIfld_get_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, sizeof name, name, nullptr, nullptr);
  std::printf("execute routine: %s (field 26: %s)\n", statement, name);
  std::fflush(stdout);
  if (std::strstr(name, "refused")) {
    FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, "", 0);
    std::printf("refused\n");
  } else {
    FIf_delete(form);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::string(argv[1]) == "project" && argc > 2) preset = argv[2];
  if (FI_enter() != FI_SUCCESS) return 2;
  FI_set_form_path(HVQDLFM6_FORMS);
  void* library = dlopen(HVQDLFM6_LIBRARY, RTLD_NOW);
  if (!library) {
    std::printf("cannot load: %s\n", dlerror());
    return 2;
  }
  auto initialize = reinterpret_cast<int (*)(void*)>(dlsym(library, "QDLXfrm_initialize"));
  auto display = reinterpret_cast<int (*)()>(dlsym(library, "QDLXfrm_display_create_schema_form"));
  if (!initialize || !display) return 2;

  unsigned char block[QDLXFRM_PARAMS_SIZE] = {};
  QDLXfrm_show_routine show = on_show;
  QDLXfrm_execute_routine execute = on_execute;
  std::memcpy(block + QDLXFRM_SHOW_ROUTINE_OFFSET, &show, sizeof show);
  std::memcpy(block + QDLXFRM_EXECUTE_ROUTINE_OFFSET, &execute, sizeof execute);
  std::printf("initialize %d\n", initialize(block));
  std::printf("display %d\n", display());
  std::fflush(stdout);
  int status = FI_process_forms();
  std::printf("loop ended %d\n", status);
  return status;
}
