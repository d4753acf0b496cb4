// The create-schema step: the database interface's own dialog creates the
// project schema "tl_" + project number, and calls back here to fill the
// dialog and to run the statement it composed.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "projmk/db/qdl_forms.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/projform.h"
#include "projmk/project/projform_text.h"
#include "projmk/seeding/apptab.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

constexpr int32_t msg_display_failed = 173769038;
constexpr int32_t msg_title_first = 173769510;
constexpr int32_t msg_title_second = 173769502;
constexpr int32_t msg_creating = 173769030;
constexpr int32_t msg_created = 173769406;
constexpr int32_t msg_new_project = 173769118;
constexpr int32_t msg_task_title_first = 173768918;
constexpr int32_t msg_task_title_second = 173768830;
constexpr int32_t msg_bad_task_schema = 173770534;

constexpr int erased_gadgets[] = {QDLXFRM_G_NAME_RULE, QDLXFRM_G_HELP, QDLXFRM_G_CLEAR, QDLXFRM_G_STATEMENT_LABEL,
                                  QDLXFRM_G_STATEMENT};

Form schema_form = nullptr;

void clear_message(Form form) { FIg_reset(form, QDLXFRM_G_MESSAGE); }

// The schema as the database named it: it may fold the case of the name
// typed (tl_P1 becomes tl_p1), and the notice tells what is there.
std::string created_name(const char* typed) {
  char* names = nullptr;
  int count = 0;
  std::string found = typed;
  if (SQLEXEC_get_schema_names(&names, &count) == 1)
    for (int i = 0; i < count; ++i) {
      const char* name = names + static_cast<size_t>(i) * QDL_SCHEMA_SLOT;
      if (strncasecmp(name, typed, QDL_SCHEMA_SLOT) == 0) found.assign(name, strnlen(name, QDL_SCHEMA_SLOT));
    }
  std::free(names);
  return found;
}

}  // namespace

// The dialog's own cancel takes it away without telling us.
Form SCHEMAFORM_form() {
  int displayed = 0;
  if (schema_form && (FIf_is_displayed(schema_form, &displayed) != FI_SUCCESS || !displayed)) schema_form = nullptr;
  return schema_form;
}

void SCHEMAFORM_open() {
  ERRFORM_set_severity(0);
  static bool initialized = false;
  if (!initialized) {
    unsigned char block[QDLXFRM_PARAMS_SIZE] = {};
    QDLXfrm_show_routine show = SCHEMAFORM_on_show;
    QDLXfrm_execute_routine execute = SCHEMAFORM_on_execute;
    std::memcpy(block + QDLXFRM_SHOW_ROUTINE_OFFSET, &show, sizeof show);
    std::memcpy(block + QDLXFRM_EXECUTE_ROUTINE_OFFSET, &execute, sizeof execute);
    if (int status = QDLXfrm_initialize(block); status != 0) {
      std::printf("QDLfrm_initialize() failed; sts = %d\n", status);
      STARTUP_exit(STARTUP_EXIT_FATAL);
    }
    initialized = true;
  }
  if (int status = QDLXfrm_display_create_schema_form(); status != 0) {
    std::printf("%s\n", PROJTEXT_message(msg_display_failed, "%d", status).c_str());
    STARTUP_exit(STARTUP_EXIT_FATAL);
  }
}

int SCHEMAFORM_on_show(Form form) {
  // While the commands form is up the dialog creates a task schema, whose
  // name the user types.
  const bool task_schema = SEED_wants_task_schema();
  const std::string name = task_schema ? std::string() : std::string("tl_") + PROJFORM_current_project_no();
  FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, name.c_str(), 0);
  FIfld_set_mode(form, QDLXFRM_G_SCHEMA_NAME, 0, task_schema ? FI_INSERT : FI_REVIEW);
  const std::string title = task_schema ? PROJTEXT_message(msg_task_title_first, nullptr) + " " +
                                              PROJTEXT_message(msg_task_title_second, nullptr)
                                        : PROJTEXT_message(msg_title_first, nullptr) + " " +
                                              PROJTEXT_message(msg_title_second, nullptr);
  FIg_set_text(form, QDLXFRM_G_TITLE, title.c_str());
  for (int gadget : erased_gadgets) FIg_erase(form, gadget);
  schema_form = form;
  return 0;
}

int SCHEMAFORM_on_execute(Form form, char* statement) {
  char name[200] = {};
  FIfld_get_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, sizeof name, name, nullptr, nullptr);
  const char* number = PROJFORM_current_project_no();
  const bool task_schema = SEED_wants_task_schema();
  // The name is recorded in task_schema, whose column holds 18 characters.
  if (task_schema && !TASKSCHEMA_valid_name(name)) {
    FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, PROJTEXT_message(msg_bad_task_schema, "%s", name).c_str(), 0);
    return 0;
  }
  FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, PROJTEXT_message(msg_creating, "%s%s", name, number).c_str(), 0);
  const char* error_text = nullptr;
  if (SQLEXEC_execute_immediate_raw(statement, &error_text)) {
    clear_message(form);
    FIf_delete(form);
    schema_form = nullptr;
    if (task_schema) {
      SEED_task_schema_created(name);
    } else if (Form main = STARTUP_main_form()) {
      NOTICE_show(main, PROJFORM_G_NOTICE,
                  PROJTEXT_message(msg_created, "%s%s", created_name(name).c_str(), number).c_str());
      NOTICE_show(main, PROJFORM_G_NOTICE, PROJTEXT_message(msg_new_project, nullptr).c_str());
    }
  } else {
    // Without its schema the project cannot go on: dismissing the error
    // ends the run, and nothing has been registered.
    ERRFORM_set_severity(1);
    ERRFORM_show(error_text);
    clear_message(form);
  }
  return 0;
}

void SCHEMAFORM_remove() {
  if (!SCHEMAFORM_form()) return;
  FIf_delete(schema_form);
  schema_form = nullptr;
}
