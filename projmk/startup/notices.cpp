// The three ways projmk tells its user something once the forms are up: the
// notice line of a form, the error form proj_error, and the plain message box;
// and the severity flag that makes the next error form end the run.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/hvwdg2/hvwdg2.h"
#include "platform/sys/sys.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

constexpr const char* error_form_name = "proj_error";
constexpr int error_text_gadget = 11;
constexpr int error_title_gadget = 12;
constexpr int cancel_gadget = 4;
constexpr int32_t message_fatal_title = 173770078;

int severity = 0;
Form error_form = nullptr;

void forget(Form form) {
  if (error_form == form) error_form = nullptr;
}

// What follows a fatal error once the user has seen it: the run ends through
// the project form's cancel, which takes every form down.
void end_after_fatal() {
  STARTUP_set_end_status(STARTUP_EXIT_FATAL);
  if (Form main = STARTUP_main_form()) {
    FIg_set_state_on(main, cancel_gadget);
    FIg_call_notification_routine(main, cancel_gadget);
  } else {
    STARTUP_pause(1);
  }
}

// The fatal variant's own handler: whatever the user does on it ends the run.
void fatal_notify(int, int, double, Form form) {
  FIf_delete(form);
  forget(form);
  end_after_fatal();
}

}  // namespace

void ERRFORM_set_severity(int value) { severity = value; }
int ERRFORM_severity() { return severity; }

void NOTICE_show(FIform_rec* form, int gadget, const char* text) {
  FIg_reset(form, gadget);
  FIfld_set_text(form, gadget, 0, 0, text ? text : "", 0);
}

void NOTICE_show_on_commands(const char* text) {
  if (Form commands = SEED_commands_form()) NOTICE_show(commands, 25, text);
}

void ERRFORM_show(const char* text) {
  if (!text || !*text) return;
  Form form = nullptr;
  const bool fatal = severity == 1;
  int status = FIf_new(STARTUP_LABEL_ERROR, error_form_name, fatal ? fatal_notify : NOTIFY_dispatch, &form);
  if (status == FI_SUCCESS && fatal) {
    char title[256] = {};
    HVMSG_get_text(title, sizeof title, message_fatal_title, nullptr);
    status = FIg_set_text(form, error_title_gadget, title);
  }
  if (status == FI_SUCCESS) status = FIfld_set_text(form, error_text_gadget, 0, 0, text, 0);
  if (status == FI_SUCCESS) status = FIf_display(form);
  if (status != FI_SUCCESS) {
    // Without a usable error form the text still reaches the user.
    if (form) FIf_delete(form);
    SYSBOX_show(fatal ? "Project Create - Fatal Error" : "Project Create - Error", text, SYSBOX_ERROR);
    // The box stands for the form: answering it ends the run all the same.
    if (fatal) end_after_fatal();
    return;
  }
  error_form = form;
}

void ERRFORM_show_fatal(const char* text) {
  severity = 1;
  ERRFORM_show(text);
}

void ERRFORM_remove() {
  if (!error_form) return;
  FIf_delete(error_form);
  error_form = nullptr;
}

// The ordinary variant, reached through NOTIFY_dispatch.
void ERRFORM_dismiss(Form form) {
  FIf_delete(form);
  forget(form);
  STARTUP_pause(1);
}

void MSGBOX_show(const char* text, int kind) {
  const SYSBOX_icon icon = kind == 1   ? SYSBOX_ERROR
                           : kind == 2 ? SYSBOX_WARNING
                           : kind == 3 ? SYSBOX_INFORMATION
                                       : SYSBOX_QUESTION;
  SYSBOX_beep(icon);
  const char* mode = STARTUP_get_settings().mode;
  if (mode && (std::strcmp(mode, "INTERACTIVE") == 0 || std::strcmp(mode, "PRJMAKE") == 0)) {
    SYSBOX_show("TLX 2D", text ? text : "", icon);
  } else {
    std::printf("%s\n\n", text ? text : "");
    std::fflush(stdout);
  }
}

namespace {

// A path as it was opened, not as it was formed, and whole: mapping it may
// make it longer (a temporary folder), never by more than a path can be.
std::string opened_path(const std::string& path) {
  std::vector<char> shown(path.size() + PATH_MAX + 1);
  HVMSG_prepare_path(path.c_str(), shown.data(), shown.size());
  return shown.data();
}

}  // namespace

void MSGCAT_open_files() {
  static const char* const files[] = {"tlx2dfmes.msg", "tlx2dftxt.msg", "tlx2dginf.msg", "tlx2dgerr.msg"};
  static const char* const cannot_open = "Unable to locate and or initialize message file";
  const char* language = STARTUP_get_settings().language;
  const std::string folder = std::string(STARTUP_product_directory()) + "resources\\messages\\";
  if (!language || !*language) {
    // Without a language there is no folder to look in: an empty one would
    // make the path name a file in the messages folder itself.
    SYSBOX_show("Project Create - Fatal Error",
                std::string(cannot_open) + " : " + opened_path(folder) + "<TLX_LANGUAGE>/" + files[0] +
                    " (TLX_LANGUAGE is not set)",
                SYSBOX_ERROR);
    STARTUP_exit(STARTUP_EXIT_FATAL);
  }
  for (const char* file : files) {
    const std::string path = folder + language + "\\" + file;
    if (HVMSG_open_file(path.c_str(), 1) == 1) continue;
    SYSBOX_show("Project Create - Fatal Error", std::string(cannot_open) + " : " + opened_path(path),
                SYSBOX_ERROR);
    STARTUP_exit(STARTUP_EXIT_FATAL);
  }
}
