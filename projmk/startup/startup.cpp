// Start-up, the notification dispatch and the end of the run.
//
// The order of the start-up steps is what the rest of the program relies on:
// the product folder is mounted before APP is derived from it, the forms
// library is up before the search paths are set, the message files are open
// before anything can be told through them, and the registry is found before
// the project form lists its projects.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/sys/sys.h"
#include "platform/tlxmount/tlxmount.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/projform.h"
#include "projmk/registry/projfile.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"
#include "projmk/util/calloc.h"

namespace {

constexpr const char* fatal_caption = "Project Create - Fatal Error";
constexpr const char* project_form_name = "proj_create";
constexpr int accept_gadget = 2;

Form main_form = nullptr;
int end_status = STARTUP_EXIT_OK;

[[noreturn]] void fatal_box(const std::string& text) {
  SYSBOX_show(fatal_caption, text, SYSBOX_ERROR);
  STARTUP_exit(STARTUP_EXIT_FATAL);
}

void read_settings() {
  STARTUP_settings& settings = STARTUP_get_settings();
  settings.mode = std::getenv("TLX_MODE");
  settings.rdb_validation = std::getenv("RDB_VALIDATION");
  settings.language = std::getenv("TLX_LANGUAGE");
  settings.working_dir = std::getenv("PWD");
  settings.product_path = std::getenv("PRO_DD_TLXNUC");
}

// Steps 3 to 6: the product folder and APP.
void mount_product_folder() {
  const char* given = STARTUP_get_settings().product_path;
  // The separators are unified in a copy: the environment keeps its text.
  std::string rewritten = given;
  char node[STARTUP_NODE_SIZE], directory[STARTUP_DIR_SIZE], file[STARTUP_FILE_SIZE];
  STARTUP_parse_product_path(rewritten.data(), node, directory, file);

  char* product = STARTUP_product_directory_buffer();
  char reason[256] = {};
  if (!TLXMOUNT_filesystem_mount(node, directory, product, reason))
    fatal_box(std::string("The product folder ") + directory + " cannot be reached (PRO_DD_TLXNUC=" + given +
              "): " + reason);
  // On this system '/' ends a folder as well as '\'; the style of the folder
  // is kept.
  size_t length = std::strlen(product);
  if (length == 0 || (product[length - 1] != '\\' && product[length - 1] != '/')) {
    if (length + 1 >= static_cast<size_t>(STARTUP_DIR_SIZE)) fatal_box(std::string("The product folder name is too long: ") + product);
    product[length] = std::strchr(product, '\\') && !std::strchr(product, '/') ? '\\' : '/';
    product[length + 1] = '\0';
  }
  struct stat st;
  if (::stat(SYSPATH_native(product).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    fatal_box(std::string("The product folder ") + product + " does not exist (PRO_DD_TLXNUC=" + given + ").");
  if (rewritten != product) SYSENV_set("APP", std::string(product) + "resources\\forms");
}

}  // namespace

void STARTUP_set_end_status(int status) {
  if (status > end_status) end_status = status;
}
int STARTUP_end_status() { return end_status; }

Form STARTUP_main_form() { return main_form; }
void STARTUP_set_main_form(Form form) { main_form = form; }

void STARTUP_pause(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

int STARTUP_set_form_paths(const char* root) {
  STARTUP_form_paths paths = STARTUP_compute_form_paths(root);
  if (paths.install_forms) FI_set_form_path(paths.forms.c_str());
  if (paths.install_symbols) FI_set_symbol_path(paths.symbols.c_str());
  return 0;
}

void NOTIFY_dispatch(int form_label, int gadget_label, double value, Form form) {
  PROJFORM_notify(form_label, gadget_label, value, form);
  SEED_notify(form_label, gadget_label, value, form);
  if (form_label == STARTUP_LABEL_ERROR) ERRFORM_dismiss(form);
  if (Form schema_form = SCHEMAFORM_form()) FIf_raise(schema_form);
}

void STARTUP_exit(int status) {
  // Every end, fatal ones too, closes the database cleanly: the client
  // folds what is still in a schema's write-ahead log into its file, so that
  // the file alone holds the project.  A run that never used the database
  // does not load the client for this.
  SQLEXEC_close_database();
  TLXMOUNT_unmount_all();
  std::fflush(nullptr);
  // The forms are still up; their own exit handlers have nothing to save,
  // and running them from inside the event loop could only fail.
  std::_Exit(status);
}

void STARTUP_run() {
  read_settings();
  STARTUP_settings& settings = STARTUP_get_settings();
  if (!settings.product_path || !*settings.product_path) {
    // A box needs the window system: the forms library brings it up.
    FI_enter();
    SYSBOX_show(fatal_caption,
                "Environment error.  Execute this software by clicking the \"Create Project\" icon.", SYSBOX_ERROR);
    std::fflush(nullptr);
    std::_Exit(STARTUP_EXIT_FATAL);
  }
  FI_enter();
  mount_product_folder();
  STARTUP_set_form_paths("$APP");

  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  settings.temp_dir = std::getenv("TMP");
  MSGCAT_open_files();
  // Every form is checked before the registry is located, which may create
  // it: a wrong form file ends the run before anything is made.
  STARTUP_require_forms();
  PROJFILE_locate();

  Form form = nullptr;
  int status = FIf_new(STARTUP_LABEL_PROJECT, project_form_name, NOTIFY_dispatch, &form);
  if (status != FI_SUCCESS) {
    SYSBOX_show(fatal_caption, STARTUP_form_load_problem(project_form_name, status), SYSBOX_ERROR);
    STARTUP_set_end_status(STARTUP_EXIT_FATAL);
  } else {
    main_form = form;
    std::string preset;
    PROJFORM_setup(form, preset);
    if (FIf_display(form) != FI_SUCCESS) {
      SYSBOX_show(fatal_caption, "The form proj_create cannot be shown.", SYSBOX_ERROR);
      STARTUP_set_end_status(STARTUP_EXIT_FATAL);
    } else {
      if (!preset.empty()) {
        FIg_disable(form, accept_gadget);
        PROJFORM_notify(STARTUP_LABEL_PROJECT, -1, 0, form);
      }
      if (FI_process_forms() == FI_SCRIPT_FAILED) STARTUP_set_end_status(STARTUP_EXIT_SCRIPT);
    }
  }
  QDLXterminate();
  STARTUP_exit(STARTUP_end_status());
}
