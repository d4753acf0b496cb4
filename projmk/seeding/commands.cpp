// The commands form proj_app_cmds (form label 2) and the schema-type form
// proj_applschem (label 4): the task list, the commands and their dispatch.
#include <filesystem>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/db/dbdict.h"
#include "projmk/project/projform.h"
#include "projmk/project/projform_text.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/seeding/applseed.h"
#include "projmk/seeding/apptab.h"
#include "projmk/seeding/seedctx.h"
#include "projmk/seeding/seedform.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

// Handles the events of the commands form and of the small form that asks for a schema type.
// Choosing a task makes it the context's current task, and a command button then runs on that
// task, either at once or after the type form has supplied "T" or "M". The pressed command and the
// type travel between the handlers in the shared SEED_context, while two file-level pointers say
// which forms are up. A null commands_form means the commands are closed: events are then dropped
// and notices discarded. Verifying, creating and extending tables need a schema of the chosen
// type, a seeded base task and loaded reference data, tested in that order.
constexpr const char* commands_name = "proj_app_cmds";
constexpr const char* schema_type_name = "proj_applschem";
// Gadget numbers of proj_app_cmds. 12, 21, 28 and 29 are also the values of context.command, so
// the number kept there is both the command to run and the button to reset afterwards.
enum {
  g_dismiss = 4,
  g_create_schema = 12,
  g_seed = 13,
  g_task = 15,
  g_verify = 21,
  g_notice = 25,
  g_schema = 27,
  g_create_tables = 28,
  g_add_columns = 29,
  g_status_first = 30,
  g_status_second = 37,
};
enum { g_type_continue = 1, g_type_cancel = 4, g_type_toggle = 24 };

constexpr int commands_gadgets[] = {4, 11, 12, 13, 15, 18, 21, 25, 26, 27, 28, 29, 30, 37, 0};
constexpr int schema_type_gadgets[] = {1, 4, 11, 17, 24, 0};
constexpr SEEDFORM_label commands_labels[] = {{11, 173768870}, {18, 173769846}, {26, 173768918},
                                              {12, 173768798}, {13, 173768838}, {21, 173769942},
                                              {28, 173768846}, {29, 173769750}};
constexpr SEEDFORM_label schema_type_labels[] = {{11, 173769758}, {17, 173769766}};

constexpr int32_t msg_choose_task = 173769774;
constexpr int32_t msg_list_ready = 173769782;
constexpr int32_t msg_load_failed = 173769422;
constexpr int32_t msg_no_task = 173768886;
constexpr int32_t msg_seeded_already = 173768878;
constexpr int32_t msg_choose_type = 173769718;
constexpr int32_t msg_choose_command = 173769566;
constexpr int32_t msg_schema_exists = 173768894;
constexpr int32_t msg_no_schema = 173769214;
constexpr int32_t msg_seed_base_first = 173769206;
constexpr int32_t msg_bad_task_name = 173770502;
constexpr int32_t msg_name_too_long = 173770558;

Form commands_form = nullptr;
Form schema_type_form = nullptr;

// The wait cursor for as long as a handler works.
struct BusyCursor {
  BusyCursor() { SYSCURSOR_set_busy(true); }
  ~BusyCursor() { SYSCURSOR_set_busy(false); }
  // Not copyable: the destructor of a copy would switch the busy cursor off while the handler is
  // still working.
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Does nothing once the commands form is gone, so handlers may report after a step that could have
// closed it.
void notice(const std::string& text) {
  if (commands_form) NOTICE_show(commands_form, g_notice, text.c_str());
}

bool is_base(const SEED_task* task) { return task && task->name == SEED_BASE_TASK; }

// Tells whether task_schema has a schema_type column. Without that column there is no type to ask
// for and commands run with "T".
bool schema_types_known() {
  const std::string project = DBDICT_project_schema();
  return DBDICT_column_exists(project.c_str(), "task_schema", "schema_type");
}

void remove_schema_type_form() {
  if (!schema_type_form) return;
  FIf_delete(schema_type_form);
  schema_type_form = nullptr;
}

// Field 27 names the task schemas of the current task.
void show_task_schemas(const SEED_context& context) {
  // With a "T" schema a and an "M" schema b the text is "T: a   M: b"; a type without a schema is
  // left out, and a task with neither empties the field.
  std::string text;
  for (char type : {'T', 'M'})
    if (const char* name = SEED_schema_of_type(context.current, type))
      text += std::string(text.empty() ? "" : "   ") + type + ": " + name;
  FIfld_set_text(commands_form, g_schema, 0, 0, text.c_str(), 0);
}

// 1 when the task is chosen and its name fits the task_name columns of
// task_rdb and task_schema; otherwise the notice line says why not.
int recordable(const SEED_task* task) {
  if (!task) {
    notice(PROJTEXT_message(msg_no_task, nullptr));
    return 0;
  }
  // A name of exactly SEED_TASK_RECORD_MAX characters still fits.
  if (task->name.size() <= SEED_TASK_RECORD_MAX) return 1;
  notice(PROJTEXT_message(msg_name_too_long, "%d%s", SEED_TASK_RECORD_MAX, task->name.c_str()));
  return 0;
}

// Runs context.command for the current task and context.schema_type. Callers set both and make
// sure that current is not null, because the task's name is used here without a test.
void run_command(SEED_context& context, Form form) {
  SEED_task* task = context.current;
  // Null when the task has no schema of this type: command 12 needs that, while the other commands
  // refuse it.
  const char* schema = SEED_schema_of_type(task, context.schema_type);
  if (context.command == g_create_schema) {
    if (schema)
      notice(PROJTEXT_message(msg_schema_exists, "%s", schema));
    else
      TASKSCHEMA_create(context, commands_form);
  } else {
    SEED_task* base = SEED_find_task(context, SEED_BASE_TASK);
    if (!schema) {
      notice(PROJTEXT_message(msg_no_schema, "%s", task->name.c_str()));
    } else if (!base->seed.seeded) {
      notice(PROJTEXT_message(msg_seed_base_first, "%s", SEED_BASE_TASK));
    } else if (!RDBLOAD_load_reference_data(&context)) {
      notice(PROJTEXT_message(msg_load_failed, "%s", base->seed.path.c_str()));
    } else {
      // The entities are listed only after the reference data has loaded.
      std::vector<entity_slot*> entities = ENTDAT_list_entities_of_class(task->name.c_str());
      if (context.command == g_verify)
        APPTAB_verify(task->name.c_str(), schema, entities);
      else if (context.command == g_create_tables)
        APPTAB_create_and_load(context, commands_form);
      else
        APPTAB_add_columns(task->name.c_str(), schema, entities);
    }
    if (form) {
      FIg_erase(form, g_status_first);
      FIg_erase(form, g_status_second);
    }
  }
  // The form is tested again because a long load serves events through SEED_show_progress, and a
  // dismissal among them clears commands_form.
  if (commands_form) show_task_schemas(context);
}

void command_pressed(SEED_context& context, int gadget) {
  // Recorded before anything can return, because the type form's handler later reads it to know
  // what to run and which button to reset.
  context.command = gadget;
  NOTICE_show(commands_form, g_notice, "");
  if (!recordable(context.current)) {
    FIg_reset(commands_form, gadget);
    return;
  }
  APPLSEED_remove_form();
  // Here the command only opens the type form; schema_type_event runs it on Continue. The button
  // stays unreset until that form is answered.
  if (!is_base(context.current) && schema_types_known()) {
    remove_schema_type_form();
    if (FIf_new(STARTUP_LABEL_SCHEMA, schema_type_name, NOTIFY_dispatch, &schema_type_form) != FI_SUCCESS)
      return;
    STARTUP_require_gadgets(schema_type_form, schema_type_name, schema_type_gadgets);
    SEEDFORM_set_labels(schema_type_form, schema_type_labels);
    FIf_display(schema_type_form);
    notice(PROJTEXT_message(msg_choose_type, nullptr));
    return;
  }
  context.schema_type = 'T';
  run_command(context, commands_form);
  if (commands_form) FIg_reset(commands_form, gadget);
}

void seed_pressed(SEED_context& context) {
  NOTICE_show(commands_form, g_notice, "");
  remove_schema_type_form();
  SEED_task* task = context.current;
  // recordable comes first: it rejects a null task before seed.seeded is read. After the form is
  // activated, the button is reset by seed_form_event once that form has gone.
  if (recordable(task) && !task->seed.seeded) {
    APPLSEED_activate_form(task, &SEED_find_task(context, SEED_BASE_TASK)->seed);
    return;
  }
  if (task && task->seed.seeded) notice(PROJTEXT_message(msg_seeded_already, "%s", task->name.c_str()));
  FIg_reset(commands_form, g_seed);
}

void task_chosen(SEED_context& context) {
  FIfld_set_text(commands_form, g_schema, 0, 0, "", 0);
  char text[256] = {};
  FIfld_get_text(commands_form, g_task, 0, 0, sizeof text, text, nullptr, nullptr);
  // Trailing blanks of the field are not part of the name: "PID  " becomes "PID".
  std::string name = text;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!SEED_valid_task_name(name.c_str())) {
    // With no current task, a later command or Seed press is stopped by recordable instead of
    // acting on the task chosen before.
    context.current = nullptr;
    notice(PROJTEXT_message(msg_bad_task_name, "%s", name.c_str()));
    return;
  }
  context.current = SEED_find_task(context, name);
  std::error_code ec;
  // No separator is added, so the product directory has to end with one. Seed is offered only for
  // a task that has a folder there; with the error code overload a failed lookup counts as no
  // folder instead of throwing.
  const std::string folder = std::string(STARTUP_product_directory()) + name;
  if (std::filesystem::exists(SYSPATH_native(folder), ec))
    FIg_display(commands_form, g_seed);
  else
    FIg_erase(commands_form, g_seed);
  show_task_schemas(context);
  // The base task has only its T schema, the project schema.
  if (is_base(context.current) && !SEED_schema_of_type(context.current, 'T')) {
    // Choosing the base task without its schema runs command 12 at once, as if its button had been
    // pressed, but without the type question.
    context.command = g_create_schema;
    context.schema_type = 'T';
    run_command(context, commands_form);
  }
}

// Takes down the dependent forms before the commands form. Clearing the pointer makes SEED_notify
// ignore events that still arrive.
void dismiss() {
  APPLSEED_remove_form();
  remove_schema_type_form();
  ERRFORM_remove();
  SCHEMAFORM_remove();
  FIf_delete(commands_form);
  commands_form = nullptr;
}

void commands_event(SEED_context& context, int gadget) {
  switch (gadget) {
    case g_dismiss:
      dismiss();
      break;
    case g_task:
      task_chosen(context);
      break;
    case g_seed:
      seed_pressed(context);
      break;
    case g_create_schema:
    case g_verify:
    case g_create_tables:
    case g_add_columns:
      command_pressed(context, gadget);
      break;
  }
}

void schema_type_event(SEED_context& context, int gadget) {
  if (gadget == g_type_continue) {
    int on = 0;
    FIg_get_state(schema_type_form, g_type_toggle, &on);
    context.schema_type = on ? 'M' : 'T';
    remove_schema_type_form();
    run_command(context, commands_form);
    // The command just run may have led to the commands form being closed, hence the test.
    if (commands_form) FIg_reset(commands_form, context.command);
  } else if (gadget == g_type_cancel) {
    remove_schema_type_form();
    if (commands_form) FIg_reset(commands_form, context.command);
    notice(PROJTEXT_message(msg_choose_command, nullptr));
  }
}

void seed_form_event(SEED_context& context, int gadget, Form form) {
  NOTICE_show(commands_form, g_notice, "");
  // Read before APPLSEED_notify, since that call can end the form whose task is needed below.
  SEED_task* task = APPLSEED_task();
  int seeded = 0;
  std::string message;
  APPLSEED_notify(gadget, form, &seeded, message);
  if (!message.empty()) notice(message);
  // Once the base task is seeded, the task field is filled anew and the user is asked to choose a
  // task.
  if (seeded && is_base(task)) {
    notice(PROJTEXT_message(msg_choose_task, nullptr));
    SEED_fill_task_field(context, commands_form);
  }
  if (!APPLSEED_form()) {
    FIg_reset(commands_form, g_seed);
    // After a failure that closed the form, its message stays visible; the general prompt appears
    // only when there was no message or the seeding succeeded.
    if (message.empty() || seeded) notice(PROJTEXT_message(msg_choose_command, nullptr));
  }
}

// The form for the reference data loader to work with: the seeding form while it is up, otherwise
// the commands form, which may be null.
Form current_seeding_form(SEED_context*) { return APPLSEED_form() ? APPLSEED_form() : commands_form; }

}  // namespace

Form SEED_commands_form() { return commands_form; }

int SEED_open_commands() {
  RDBLOAD_register_seeding_routines(APPLSEED_mount_base, current_seeding_form);
  SEED_context& context = SEED_get_context();
  Form form = nullptr;
  if (FIf_new(STARTUP_LABEL_COMMANDS, commands_name, NOTIFY_dispatch, &form) != FI_SUCCESS) return 0;
  STARTUP_require_gadgets(form, commands_name, commands_gadgets);
  // Set before the form is displayed, so that SEED_remove_forms can delete it if the display
  // fails.
  commands_form = form;
  SEEDFORM_set_labels(form, commands_labels);
  if (FIf_display(form) != FI_SUCCESS) {
    SEED_remove_forms();
    return 0;
  }
  BusyCursor busy;
  notice(PROJTEXT_message(msg_choose_task, nullptr));
  context.schema_type = 'T';
  context.command = 0;
  SEED_build_task_list(context);
  if (!SEED_fill_task_field(context, form)) return 0;
  notice(PROJTEXT_message(msg_list_ready, nullptr));
  FIf_set_user_pointer(form, &context);
  // Puts the base task into the field and handles it like a user's choice, so the form starts with
  // a current task and, where it was lacking, the request for the base schema.
  FIfld_set_text(form, g_task, 0, 0, SEED_BASE_TASK, 0);
  commands_event(context, g_task);
  return 1;
}

void SEED_notify(int form_label, int gadget, double, Form form) {
  if (form_label != STARTUP_LABEL_COMMANDS && form_label != STARTUP_LABEL_SEED &&
      form_label != STARTUP_LABEL_SCHEMA)
    return;
  // Events from any of the three forms are ignored once the commands form is gone, because the
  // handlers use it without further tests.
  if (!commands_form) return;
  BusyCursor busy;
  SEED_context& context = SEED_get_context();
  if (form_label == STARTUP_LABEL_COMMANDS)
    commands_event(context, gadget);
  else if (form_label == STARTUP_LABEL_SCHEMA)
    schema_type_event(context, gadget);
  else
    seed_form_event(context, gadget, form);
}

// Unlike dismiss, this may be called when no commands form is up, and it leaves the error form and
// the create-schema dialog alone.
void SEED_remove_forms() {
  APPLSEED_remove_form();
  remove_schema_type_form();
  if (commands_form) FIf_delete(commands_form);
  commands_form = nullptr;
}

bool SEED_wants_task_schema() { return commands_form && TASKSCHEMA_pending(); }

// Completes a command 12 that was waiting for the dialog. Field 27 is refreshed here because
// run_command may have filled it before the schema existed.
void SEED_task_schema_created(const char* schema_name) {
  SEED_context& context = SEED_get_context();
  TASKSCHEMA_created(context, schema_name);
  if (commands_form) show_task_schemas(context);
}

// Shows the text and then lets waiting events be served, so a handler, even dismiss, can run
// inside this call. Code that reports progress must test commands_form again afterwards.
void SEED_show_progress(const char* text) {
  if (!commands_form) return;
  NOTICE_show(commands_form, g_notice, text);
  SYSPROC_dispatch();
}
