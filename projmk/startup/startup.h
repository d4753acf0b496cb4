// The shell of projmk: the way from process entry to process exit, the one
// notification routine of every form, and the settings read at start.
#pragma once

#include <span>
#include <string>

#include "platform/hvwdg2/hvwdg2.h"

// Form labels: what the notification routine receives for each form.
enum {
  STARTUP_LABEL_PROJECT = 1,   // proj_create
  STARTUP_LABEL_COMMANDS = 2,  // proj_app_cmds
  STARTUP_LABEL_SEED = 3,      // proj_applseed
  STARTUP_LABEL_SCHEMA = 4,    // proj_applschem
  STARTUP_LABEL_ERROR = 5      // proj_error
};

// Sizes of the parse buffers of the product definition path and of the
// product directory.
constexpr int STARTUP_NODE_SIZE = 50;
constexpr int STARTUP_DIR_SIZE = 256;
constexpr int STARTUP_FILE_SIZE = 50;

// The process settings, read once at start.  Each is the environment's own
// text, or null when the variable is unset; none is copied.
struct STARTUP_settings {
  const char* mode = nullptr;            // TLX_MODE
  const char* rdb_validation = nullptr;  // RDB_VALIDATION
  const char* language = nullptr;        // TLX_LANGUAGE
  const char* working_dir = nullptr;     // PWD
  const char* product_path = nullptr;    // PRO_DD_TLXNUC
  const char* temp_dir = nullptr;        // TMP, read when the message files are opened
};
STARTUP_settings& STARTUP_get_settings();
// The local folder of the product installation; ends in a separator once the
// product folder has been mounted ("" before).
const char* STARTUP_product_directory();
// The product directory's buffer of STARTUP_DIR_SIZE bytes, filled by the mount.
char* STARTUP_product_directory_buffer();

// Splits the product definition path into node, directory and file name
// (zero-filled buffers of STARTUP_NODE_SIZE, STARTUP_DIR_SIZE and
// STARTUP_FILE_SIZE bytes; longer parts are cut to fit).  Unifies the
// separators of `path` in place: every separator of the other kind than the
// first one met is rewritten to the first kind.
void STARTUP_parse_product_path(char* path, char* node, char* directory, char* file);

// One entry of a ";"-separated list followed by `sub_folder`: the text up to
// the next ";", a backslash when it does not end in one, then the sub-folder.
// Advances `*list` past the ";" (or to the end).  An empty entry yields the
// bare sub-folder.
std::string PATHLIST_next_entry(const char** list, const char* sub_folder);
// The existing `sub_folder` folders of the entries of `list`, in list order,
// joined with ";"; `count` receives how many there are.
void PATHLIST_build(std::string& out, int& count, const char* list, const char* sub_folder);

// The two search paths of the forms library for a root (a folder list, or
// "$NAME" for the list held by variable NAME), and whether each is installed.
// When the root gives no folders, only the task's menu folders make up the
// paths, and an empty one is not installed.
struct STARTUP_form_paths {
  std::string forms;
  std::string symbols;
  bool install_forms = false;
  bool install_symbols = false;
};
STARTUP_form_paths STARTUP_compute_form_paths(const char* root);
// Installs the search paths computed for the root in the forms library.
// Always returns 0.
int STARTUP_set_form_paths(const char* root);

// Start-up through the event loop to the end of the run; never returns.
[[noreturn]] void STARTUP_run();

// The notification routine of every form but the fatal error form.
void NOTIFY_dispatch(int form_label, int gadget_label, double value, Form form);

// The project form, recorded while it exists.
Form STARTUP_main_form();
void STARTUP_set_main_form(Form form);

// Dismisses an ordinary error form (form label 5): deletes it, forgets it
// when it is the recorded one, and pauses a second.
void ERRFORM_dismiss(Form form);

// Opens the four message files of the product directory and TLX_LANGUAGE;
// ends the run with a fatal box when one cannot be opened.
void MSGCAT_open_files();

// Pauses the program for `seconds` (the pauses after an error form and
// before a form is taken away, so that the user can read what it said).
void STARTUP_pause(int seconds);

// A gadget that a form of the program must have, and the kind the program
// uses it as (FI_TEXT, FI_BUTTON, FI_TOGGLE or FI_FIELD; 0: any kind).
struct STARTUP_required_gadget {
  const char* form;
  int gadget;
  int kind;
};
// Every gadget of every form that the program addresses by number
// (required_gadgets.cpp; README.md says how to add to it).
std::span<const STARTUP_required_gadget> STARTUP_required_gadget_table();
// Loads each form named in `required` once and checks its entries in order:
// "" when all hold, else the text for the first that does not (the form
// cannot be loaded, lacks the gadget, or has it of another kind; the text
// names the form, the gadget, the kind found and the kind wanted).
std::string STARTUP_check_forms(std::span<const STARTUP_required_gadget> required);
// At start-up, before the registry is located: STARTUP_check_forms on the
// table; on a problem a fatal box with its text, then STARTUP_exit.
void STARTUP_require_forms();
// The text for a form that FIf_new refused with `status`.
std::string STARTUP_form_load_problem(const char* form_name, int status);
// The text for a gadget of a live form that is missing or, unless
// `wanted_kind` is 0, of another kind; "" when it is as wanted.
std::string STARTUP_gadget_problem(Form form, const char* form_name, int gadget, int wanted_kind);

// Checks, when a form is created, that it has every gadget of the
// zero-terminated list and that the table's gadgets of that form have their
// kinds.  On the first that fails: the form is deleted, a fatal box names
// form and gadget, then STARTUP_exit.  The start-up check covers the forms of
// the table; this one covers a form file changed since.
void STARTUP_require_gadgets(Form form, const char* form_name, const int* gadgets);
