// The reference-data form proj_applseed (form label 3): the user picks a data
// set, names the node and path of the task's reference data, and chooses
// whether a location is used where it lies.
#include "projmk/seeding/applseed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sys/sys.h"
#include "projmk/project/projform.h"
#include "projmk/project/projform_text.h"
#include "projmk/registry/projfile.h"
#include "projmk/seeding/seedform.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"

namespace {

constexpr const char* form_name = "proj_applseed";
enum {
  g_execute = 1,
  g_cancel = 4,
  g_data_set = 21,
  g_node = 22,
  g_path = 23,
  g_share = 24,
  g_notice = 25,
};
// A form smaller than this in either direction is deleted and created a second time when it is
// opened.
constexpr int min_extent = 250;
constexpr int used_gadgets[] = {1, 4, 11, 17, 18, 19, 21, 22, 23, 24, 25, 0};
constexpr SEEDFORM_label labels[] = {{11, 173769742}, {17, 173769550}, {18, 173769430}, {19, 173769446}};

constexpr int32_t msg_share_on = 173769574;
constexpr int32_t msg_share_off = 173769526;
constexpr int32_t msg_choose = 173769158;
constexpr int32_t msg_copied_set = 173769166;
constexpr int32_t msg_shared_set = 173769174;
constexpr int32_t msg_unknown = 173769238;
constexpr int32_t msg_choose_first = 173769614;
constexpr int32_t msg_looking = 173769790;
constexpr int32_t msg_uses_other = 173769838;
constexpr int32_t msg_need_set = 173769302;
constexpr int32_t msg_need_node = 173769286;
constexpr int32_t msg_need_path = 173769294;
constexpr int32_t msg_seeded = 173769478;
constexpr int32_t msg_not_seeded = 173769462;
constexpr int32_t msg_path_too_long = 173770542;
constexpr int32_t msg_node_too_long = 173770550;

// What the task_rdb columns hold; a longer text is refused, not cut.
constexpr int node_max = 26;
// The limit is tested after the closing separator is added, so 100 typed characters without one
// make 101 and are refused.
constexpr int path_max = 100;

// Both are set when the form opens and cleared when it goes; a non-null form is the sign that one
// is up.
Form seed_form = nullptr;
SEED_task* seed_task = nullptr;
// The choices made so far. Execute reads this record and not the fields, so each handler has to
// keep it in step with what the form shows.
SEED_record working;

void notice(Form form, const std::string& text) { NOTICE_show(form, g_notice, text.c_str()); }

std::string field_text(Form form, int gadget) {
  char text[512] = {};
  FIfld_get_text(form, gadget, 0, 0, sizeof text, text, nullptr, nullptr);
  std::string value = text;
  // Blanks and tabs at both ends are dropped, and a field holding nothing else counts as empty, so
  // the checks for missing input catch it.
  size_t first = value.find_first_not_of(" \t"), last = value.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

bool is_registered(const std::string& number) {
  PROJFILE_record entry;
  return !number.empty() && PROJFILE_lookup(PROJFILE_get_path(), number.c_str(), entry) == 1;
}

void share_toggle(Form form, int on, bool enabled) {
  FIg_set_state(form, g_share, on);
  if (enabled)
    FIg_enable(form, g_share);
  else
    FIg_disable(form, g_share);
  FIg_display(form, g_share);
}

// Record and fields change together here, so what the user sees is what execute will use.
void set_location(Form form, const std::string& node, const std::string& path) {
  working.node = node;
  working.path = path;
  FIfld_set_text(form, g_node, 0, 0, node.c_str(), 0);
  FIfld_set_text(form, g_path, 0, 0, path.c_str(), 0);
}

void lock_location(Form form, bool locked) {
  FIfld_set_mode(form, g_node, 0, locked ? FI_REVIEW : FI_INSERT);
  FIfld_set_mode(form, g_path, 0, locked ? FI_REVIEW : FI_INSERT);
}

// Sorts the chosen name into a standard set, the share marker or another registered project, in
// that order. The running project is turned away even when typed by hand, since it cannot be its
// own source.
void data_set_chosen(Form form) {
  const std::string name = field_text(form, g_data_set);
  const char* task = seed_task->name.c_str();
  const std::vector<std::string> standard = APPLSEED_standard_sets();
  if (std::find(standard.begin(), standard.end(), name) != standard.end()) {
    share_toggle(form, 0, false);
    working.share_flag = 0;
    notice(form, PROJTEXT_message(msg_copied_set, "%s%s", task, PROJFORM_current_project_no()));
  } else if (name == APPLSEED_share_marker()) {
    // The toggle shows on but is disabled: with the marker, sharing is part of the choice, while
    // node and path stay open for the user to fill in.
    share_toggle(form, 1, false);
    working.share_flag = 1;
    lock_location(form, false);
    notice(form, PROJTEXT_message(msg_shared_set, nullptr));
  } else if (name != PROJFORM_current_project_no() && is_registered(name)) {
    FIg_reset(form, g_share);
    // Only for another project may the user switch between copying and sharing; share_switched
    // then looks up the location.
    share_toggle(form, 0, true);
    working.share_flag = 0;
    notice(form, PROJTEXT_message(msg_copied_set, "%s%s", task, PROJFORM_current_project_no()));
  } else {
    notice(form, PROJTEXT_message(msg_unknown, "%s", name.c_str()));
    // Leaving here skips the assignment below, so an unknown name does not replace the data set
    // chosen before.
    return;
  }
  working.data_set = name;
}

void path_entered(Form form) {
  std::string path = field_text(form, g_path);
  // The added separator follows the style already in the path: "/data/ref" becomes "/data/ref/",
  // while "D:\ref" becomes "D:\ref\". An empty path stays empty, so execute still reports it as
  // missing.
  if (!path.empty() && path.back() != '\\' && path.back() != '/')
    path += path.find('\\') == std::string::npos ? '/' : '\\';
  // A cut path would name another folder than the one copied to: refused.
  if (path.size() > path_max) {
    // Emptying the record makes execute ask for a path, where otherwise it would go on with the
    // one entered earlier.
    working.path.clear();
    notice(form, PROJTEXT_message(msg_path_too_long, "%d%s", path_max, path.c_str()));
    return;
  }
  working.path = path;
  FIfld_set_text(form, g_path, 0, 0, path.c_str(), 0);
}

// Another project's data used where it lies: its task_rdb row names the place.
void share_switched(Form form) {
  // Without a data set there is no project whose location could be looked up, so the toggle is put
  // back to off.
  if (working.data_set.empty()) {
    FIg_set_state(form, g_share, 0);
    notice(form, PROJTEXT_message(msg_choose_first, nullptr));
    return;
  }
  int on = 0;
  FIg_get_state(form, g_share, &on);
  if (!on) {
    working.share_flag = 0;
    // The fields may still name the other project's folder; they are emptied so that a copy is not
    // aimed at it.
    set_location(form, "", "");
    lock_location(form, false);
    notice(form,
           PROJTEXT_message(msg_copied_set, "%s%s", seed_task->name.c_str(), PROJFORM_current_project_no()));
    return;
  }
  set_location(form, "", "");
  // While sharing, the location comes from the other project's row, so the user must not edit it.
  lock_location(form, true);
  notice(form, PROJTEXT_message(msg_looking, nullptr));
  std::string node, path;
  if (APPLSEED_other_location(working.data_set, seed_task->name.c_str(), node, path)) {
    set_location(form, node, path);
    working.share_flag = 1;
    notice(form, PROJTEXT_message(msg_uses_other, "%s", seed_task->name.c_str()));
  } else {
    // A failed lookup undoes the whole switch: flag and toggle go off, and the fields are empty
    // and open again.
    working.share_flag = 0;
    FIg_set_state(form, g_share, 0);
    set_location(form, "", "");
    lock_location(form, false);
    notice(form, PROJTEXT_message(msg_unknown, "%s", working.data_set.c_str()));
  }
}

// Seeds the task from the working record. Success and most failures close the form and leave a
// message for the caller; SEED_UNRECORDED keeps the form up.
void execute(Form form, int* seeded, std::string& message) {
  struct Need {
    bool missing;
    int32_t message;
    int gadget;
  };
  // Only the first gap is reported, in the order data set, node, path; the cursor goes to its
  // field and the button is released for another try.
  for (const Need& need : {Need{working.data_set.empty(), msg_need_set, g_data_set},
                           Need{working.node.empty(), msg_need_node, g_node},
                           Need{working.path.empty(), msg_need_path, g_path}}) {
    if (!need.missing) continue;
    notice(form, PROJTEXT_message(need.message, nullptr));
    FIfld_pos_cursor(form, need.gadget, 0, 0);
    FIg_reset(form, g_execute);
    return;
  }
  // The seeding takes its record by reference and may alter it, so it gets a copy and the working
  // record still matches the form if the form stays up.
  SEED_record record = working;
  int code = APPLSEED_seed_task(record, seed_task->name.c_str(), form);
  if (code == SEED_OK) {
    // This has to come before the form is removed, because the removal clears seed_task.
    seed_task->seed = record;
    *seeded = 1;
    message = PROJTEXT_message(msg_seeded, nullptr);
    APPLSEED_remove_form();
  } else if (code == SEED_UNRECORDED) {
    FIg_set_state_off(form, g_execute);
  } else {
    message = PROJTEXT_message(msg_not_seeded, nullptr);
    APPLSEED_remove_form();
  }
}

}  // namespace

Form APPLSEED_form() { return seed_form; }
SEED_task* APPLSEED_task() { return seed_task; }

// Does nothing when no form is up. The task is only let go here, not deleted.
void APPLSEED_remove_form() {
  if (!seed_form) return;
  FIf_delete(seed_form);
  seed_form = nullptr;
  seed_task = nullptr;
}

void APPLSEED_activate_form(SEED_task* task, const SEED_record* preset) {
  if (seed_form) return;
  Form form = nullptr;
  // A form that comes up too small is thrown away once; the second one is kept whatever its size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FIf_new(STARTUP_LABEL_SEED, form_name, NOTIFY_dispatch, &form) != FI_SUCCESS) return;
    int width = 0, height = 0;
    FIf_get_size(form, &width, &height);
    if (width >= min_extent && height >= min_extent) break;
    if (attempt == 0) FIf_delete(form);
  }
  STARTUP_require_gadgets(form, form_name, used_gadgets);
  seed_form = form;
  seed_task = task;
  // Starts from an empty record, so nothing chosen in an earlier use of the form carries over.
  working = SEED_record{};
  SEEDFORM_set_labels(form, labels);
  FIg_set_on_text(form, g_share, PROJTEXT_message(msg_share_on, nullptr).c_str());
  FIg_set_off_text(form, g_share, PROJTEXT_message(msg_share_off, nullptr).c_str());

  std::vector<std::string> sets;
  int count = 0;
  PROJFILE_list(PROJFILE_get_path(), count, sets);
  sets.push_back(APPLSEED_share_marker());
  for (const std::string& name : APPLSEED_standard_sets()) sets.push_back(name);
  std::sort(sets.begin(), sets.end());
  int row = 0;
  for (const std::string& name : sets) {
    // The running project is left out without using up a row number, so the list has no gap.
    if (name == PROJFORM_current_project_no()) continue;
    if (int status = FIfld_set_list_text(form, g_data_set, row++, 0, name.c_str(), 0); status != FI_SUCCESS) {
      char text[128];
      std::snprintf(text, sizeof text, "Bad return (%0x) on FIfld_set_list_text in APPLSEED_activate_form.",
                    status);
      SYSBOX_show("Prjmake WARNING", text, SYSBOX_ERROR);
    }
  }
  // The toggle stays hidden until a data set is chosen, when share_toggle displays it in the state
  // that fits.
  FIg_erase(form, g_share);
  if (preset && !preset->data_set.empty()) {
    working.data_set = preset->data_set;
    working.share_flag = preset->share_flag;
    FIfld_set_text(form, g_data_set, 0, 0, preset->data_set.c_str(), 0);
    set_location(form, preset->node, preset->path);
    if (preset->share_flag == 0) FIg_set_state(form, g_share, 0);
  } else {
    // Copies go to this computer unless the user names another node.
    set_location(form, SYSHOST_name(), "");
  }
  FIf_display(form);
  notice(form, PROJTEXT_message(msg_choose, nullptr));
}

void APPLSEED_notify(int gadget, Form form, int* seeded, std::string& message) {
  *seeded = 0;
  switch (gadget) {
    case g_data_set:
      data_set_chosen(form);
      break;
    case g_node: {
      std::string node = field_text(form, g_node);
      // A name over the limit is recorded as empty, so with 27 characters execute asks for a node
      // again and does not use the previous one.
      working.node = node.size() > node_max ? std::string() : node;
      if (node.size() > node_max)
        notice(form, PROJTEXT_message(msg_node_too_long, "%d%s", node_max, node.c_str()));
      break;
    }
    case g_path:
      path_entered(form);
      break;
    case g_share:
      share_switched(form);
      break;
    case g_execute:
      execute(form, seeded, message);
      break;
    case g_cancel:
      APPLSEED_remove_form();
      break;
  }
}
