// The gadgets that projmk addresses by number, form by form, with the kind
// each must be, and the check of the form files against them.
//
// The check runs at start-up on every form of the table before the registry
// is located (which may create it) and so before any project can be created
// or registered: a form file that does not belong to this program is
// reported at once, not half-way through building a project.
#include <set>
#include <string>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/sys/sys.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

// One entry per gadget: the form, the gadget number, and the kind the
// program uses it as.  A gadget the program only sets a text on, shows or
// hides is still given the kind it has for the user (a label is FI_TEXT, a
// command FI_BUTTON).  Keep the entries of a form together.
constexpr STARTUP_required_gadget table[] = {
    // proj_create (projmk/project): accept, cancel, labels, fields, notice.
    {"proj_create", 2, FI_BUTTON},
    {"proj_create", 4, FI_BUTTON},
    {"proj_create", 11, FI_TEXT},
    {"proj_create", 12, FI_TEXT},
    {"proj_create", 15, FI_TEXT},
    {"proj_create", 16, FI_TEXT},
    {"proj_create", 18, FI_TEXT},
    {"proj_create", 21, FI_TEXT},
    {"proj_create", 27, FI_TEXT},
    {"proj_create", 13, FI_FIELD},
    {"proj_create", 17, FI_FIELD},
    {"proj_create", 19, FI_FIELD},
    {"proj_create", 20, FI_FIELD},
    {"proj_create", 22, FI_FIELD},
    {"proj_create", 26, FI_FIELD},
    {"proj_create", 25, FI_FIELD},
    // proj_app_cmds (the commands form): labels, commands, task list, task
    // schema, dismiss, notice.
    {"proj_app_cmds", 11, FI_TEXT},
    {"proj_app_cmds", 18, FI_TEXT},
    {"proj_app_cmds", 26, FI_TEXT},
    {"proj_app_cmds", 12, FI_BUTTON},
    {"proj_app_cmds", 13, FI_BUTTON},
    {"proj_app_cmds", 21, FI_BUTTON},
    {"proj_app_cmds", 28, FI_BUTTON},
    {"proj_app_cmds", 29, FI_BUTTON},
    {"proj_app_cmds", 4, FI_BUTTON},
    {"proj_app_cmds", 15, FI_FIELD},
    {"proj_app_cmds", 27, FI_FIELD},
    {"proj_app_cmds", 25, FI_FIELD},
    // status texts the commands hide.
    {"proj_app_cmds", 30, 0},
    {"proj_app_cmds", 37, 0},
    // proj_applseed (projmk/seeding/applseed.cpp): labels, data set with its
    // list, node, path, share toggle, notice, execute, cancel.
    {"proj_applseed", 11, FI_TEXT},
    {"proj_applseed", 17, FI_TEXT},
    {"proj_applseed", 18, FI_TEXT},
    {"proj_applseed", 19, FI_TEXT},
    {"proj_applseed", 21, FI_FIELD},
    {"proj_applseed", 22, FI_FIELD},
    {"proj_applseed", 23, FI_FIELD},
    {"proj_applseed", 24, FI_TOGGLE},
    {"proj_applseed", 25, FI_FIELD},
    {"proj_applseed", 1, FI_BUTTON},
    {"proj_applseed", 4, FI_BUTTON},
    // proj_applschem (projmk/seeding/commands.cpp): labels, type toggle,
    // continue, cancel.
    {"proj_applschem", 11, FI_TEXT},
    {"proj_applschem", 17, FI_TEXT},
    {"proj_applschem", 24, FI_TOGGLE},
    {"proj_applschem", 1, FI_BUTTON},
    {"proj_applschem", 4, FI_BUTTON},
    // proj_error (notices.cpp): error text and title.
    {"proj_error", 11, FI_FIELD},
    {"proj_error", 12, FI_TEXT},
    // qdl_create_schema, the database interface's create-schema dialog, as
    // the create-schema step fills it (projmk/project/schemaform.cpp): schema
    // name, title and message line; the gadgets it hides may be of any kind.
    {"qdl_create_schema", 26, FI_FIELD},
    {"qdl_create_schema", 29, FI_TEXT},
    {"qdl_create_schema", 53, FI_FIELD},
    {"qdl_create_schema", 27, 0},
    {"qdl_create_schema", 28, 0},
    {"qdl_create_schema", 30, 0},
    {"qdl_create_schema", 92, 0},
    {"qdl_create_schema", 93, 0},
};

// Words for the kinds in the boxes.
const char* kind_name(int kind) {
  switch (kind) {
    case FI_TEXT:
      return "a text";
    case FI_BUTTON:
      return "a button";
    case FI_TOGGLE:
      return "a toggle";
    case FI_FIELD:
      return "a field";
    default:
      return "a widget of no gadget kind";
  }
}

const char* const not_ours = ": its form file does not belong to this program.";

}  // namespace

std::span<const STARTUP_required_gadget> STARTUP_required_gadget_table() { return table; }

std::string STARTUP_form_load_problem(const char* form_name, int status) {
  if (status == FI_NO_SUCH_FORM) {
    std::string forms_path;
    SYSENV_get("APP", forms_path);
    return std::string("The form ") + form_name + " cannot be loaded: there is no " + form_name +
           ".ui in the forms folders of APP=" + forms_path;
  }
  return std::string("The form ") + form_name + " cannot be loaded: its form file is damaged.";
}

std::string STARTUP_gadget_problem(Form form, const char* form_name, int gadget, int wanted_kind) {
  int kind = 0;
  if (FIg_get_type(form, gadget, &kind) != FI_SUCCESS)
    return std::string("The form ") + form_name + " has no gadget " + std::to_string(gadget) + not_ours;
  if (wanted_kind == 0 || kind == wanted_kind) return "";
  return std::string("The form ") + form_name + " has gadget " + std::to_string(gadget) + " as " + kind_name(kind) +
         " where the program needs " + kind_name(wanted_kind) + not_ours;
}

namespace {

// The first entry of `required` for the form `name` that `form` fails, or "".
std::string form_problem(Form form, const std::string& name,
                         std::span<const STARTUP_required_gadget> required) {
  for (const STARTUP_required_gadget& entry : required) {
    if (name != entry.form) continue;
    std::string problem = STARTUP_gadget_problem(form, name.c_str(), entry.gadget, entry.kind);
    if (!problem.empty()) return problem;
  }
  return "";
}

[[noreturn]] void fatal_box(const std::string& problem) {
  SYSBOX_show("Project Create - Fatal Error", problem, SYSBOX_ERROR);
  STARTUP_exit(STARTUP_EXIT_FATAL);
}

}  // namespace

std::string STARTUP_check_forms(std::span<const STARTUP_required_gadget> required) {
  std::set<std::string> checked;
  for (const STARTUP_required_gadget& entry : required) {
    if (!checked.insert(entry.form).second) continue;
    Form form = nullptr;
    const int status = FIf_new(0, entry.form, nullptr, &form);
    if (status != FI_SUCCESS) return STARTUP_form_load_problem(entry.form, status);
    const std::string problem = form_problem(form, entry.form, required);
    FIf_delete(form);
    if (!problem.empty()) return problem;
  }
  return "";
}

void STARTUP_require_forms() {
  const std::string problem = STARTUP_check_forms(STARTUP_required_gadget_table());
  if (!problem.empty()) fatal_box(problem);
}

void STARTUP_require_gadgets(Form form, const char* form_name, const int* gadgets) {
  std::string problem;
  for (const int* gadget = gadgets; *gadget && problem.empty(); ++gadget)
    problem = STARTUP_gadget_problem(form, form_name, *gadget, 0);
  if (problem.empty()) problem = form_problem(form, form_name, table);
  if (problem.empty()) return;
  FIf_delete(form);
  fatal_box(problem);
}
