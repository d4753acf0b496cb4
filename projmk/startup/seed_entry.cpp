// The commands form as this release has it: it opens on accept with its
// texts and the base task, and can be closed again.  The seeding commands
// (task schemas, reference data, application tables) are not part of this
// release, so their buttons are shown disabled rather than doing nothing.
#include "projmk/startup/seed_entry.h"

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/project/projform.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

constexpr const char* commands_form_name = "proj_app_cmds";
constexpr int dismiss_gadget = 4;
constexpr int task_gadget = 15;
constexpr int notice_gadget = 25;
constexpr int32_t message_choose_task = 173769774;

struct Label {
  int gadget;
  int32_t message;
};
constexpr Label labels[] = {{11, 173768870}, {18, 173769846}, {26, 173768918}, {12, 173768798},
                            {13, 173768838}, {21, 173769942}, {28, 173768846}, {29, 173769750}};
constexpr int command_gadgets[] = {12, 13, 21, 28, 29};
constexpr int used_gadgets[] = {4, 11, 12, 13, 15, 18, 21, 25, 26, 27, 28, 29, 0};

Form commands_form = nullptr;

}  // namespace

Form SEED_commands_form() { return commands_form; }

int SEED_open_commands() {
  Form form = nullptr;
  if (FIf_new(STARTUP_LABEL_COMMANDS, commands_form_name, NOTIFY_dispatch, &form) != FI_SUCCESS) return 0;
  STARTUP_require_gadgets(form, commands_form_name, used_gadgets);
  commands_form = form;
  char text[256];
  for (const Label& label : labels) {
    text[0] = '\0';
    HVMSG_get_text(text, sizeof text, label.message, nullptr);
    FIg_set_text(form, label.gadget, text);
  }
  for (int gadget : command_gadgets) FIg_disable(form, gadget);
  FIfld_set_list_text(form, task_gadget, 0, 0, "tlx2d", 0);
  FIfld_set_text(form, task_gadget, 0, 0, "tlx2d", 0);
  if (FIf_display(form) != FI_SUCCESS) {
    SEED_remove_forms();
    return 0;
  }
  text[0] = '\0';
  HVMSG_get_text(text, sizeof text, message_choose_task, nullptr);
  NOTICE_show(form, notice_gadget, text);
  return 1;
}

void SEED_notify(int form_label, int gadget, double, Form) {
  if (form_label != STARTUP_LABEL_COMMANDS || gadget != dismiss_gadget) return;
  SYSCURSOR_set_busy(true);
  ERRFORM_remove();
  SCHEMAFORM_remove();
  SEED_remove_forms();
  SYSCURSOR_set_busy(false);
}

void SEED_remove_forms() {
  if (!commands_form) return;
  FIf_delete(commands_form);
  commands_form = nullptr;
}
