// The reference-data load: fixed reading order, the rule chain, and what the
// user is told when it fails.
#include "projmk/refdata/rdbload.h"

#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/refdata/codelist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/rules/copyonly.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t MESSAGE_READING = 173769110;
constexpr int32_t MESSAGE_LOAD_FAILED = 173769422;
constexpr int32_t MESSAGE_ITEM_MISSING = 173703940;
constexpr int NOTICE_GADGET = 25;
// The run ends with this status when an item of the rule chain cannot be read.
constexpr int EXIT_REFERENCE_DATA = 1;

struct load_state {
  int16_t load_flag = 1;  // set until a load succeeds
  bool validation_read = false;
  int validation = RDBLOAD_VALIDATION_NONE;
  RDBLOAD_mount_routine mount = nullptr;
  RDBLOAD_form_routine form = nullptr;
};

load_state& state() {
  static load_state s;
  return s;
}

int read_validation_switch() {
  std::string value;
  if (!SYSENV_get("RDB_VALIDATION", value)) return RDBLOAD_VALIDATION_NONE;
  if (value == "UPG") return RDBLOAD_VALIDATION_UPG;
  if (value == "UPG_CONF_CH") return RDBLOAD_VALIDATION_UPG_CONF_CH;
  return RDBLOAD_VALIDATION_NONE;
}

// The tables of an earlier attempt are never used again.
void release_tables() {
  RDBATT_reset();
  ENTDAT_reset();
  RELATIONS_reset();
  CORRELATT_reset();
  ENTRULE_reset();
  RDBSTORE_release_tables();
}

// A reader of the rule chain failed: the user is told which item, and the run ends.
[[noreturn]] void end_on_missing_item(const char* keyword) {
  std::string path;
  if (!RDBFILE_get_item_path(RDBFILE_DATABASE, keyword, path)) path = keyword;
  std::string fault = std::string("the item ") + keyword + " could not be read; projmk ends here";
  RDBCHK_fault(RDBCHK_PROGRAM_END, fault.c_str());
  char text[512] = "";
  HVMSG_get_text(text, sizeof text, MESSAGE_ITEM_MISSING, nullptr);
  char shown[512] = "";
  HVMSG_prepare_path(path.c_str(), shown, sizeof shown);
  std::string message = std::string(text) + " " + shown;
  MSGBOX_show(message.c_str(), 1);
  STARTUP_exit(EXIT_REFERENCE_DATA);
}

struct chain_step {
  const char* keyword;
  int (*reader)();  // null: the item has no reader in projmk
};

constexpr chain_step rule_chain[] = {
    {"DB_IMPORT", nullptr},   {"NON_DEF_ATTS", nullptr}, {"SPECIAL_FMTS", nullptr},
    {"COPY_VALUES", nullptr}, {"COPY_PATHS", nullptr},   {"UNIQUE_ATTS", UNIQUEATT_read_data},
    {"UNIQUE_RELS", nullptr}, {"INDDEP_RELS", nullptr},  {"REL_FLAGS", nullptr},
    {"COPY_RELS", nullptr},   {"HISTORY", nullptr},      {"COPY_ONLY", COPYONLY_read_data},
    {"CONSTRAINTS", nullptr},
};

void run_rule_chain(int validation) {
  for (const chain_step& step : rule_chain) {
    bool copy_only = std::string(step.keyword) == "COPY_ONLY";
    bool skipped = copy_only && validation == RDBLOAD_VALIDATION_UPG;
    if (step.reader && !skipped && !step.reader()) end_on_missing_item(step.keyword);
    if (copy_only && validation == RDBLOAD_VALIDATION_UPG_CONF_CH) return;
  }
}

// On the notice line of the seeding form in use; without a form (a checker)
// there is no line to show it on.
void show_notice(FIform_rec* form, int32_t number, const char* argument) {
  if (!form) return;
  char text[512] = "";
  HVMSG_get_text(text, sizeof text, number, "%s", argument);
  NOTICE_show(form, NOTICE_GADGET, text);
}

}  // namespace

void RDBLOAD_register_seeding_routines(RDBLOAD_mount_routine mount, RDBLOAD_form_routine form) {
  state().mount = mount;
  state().form = form;
}

int RDBLOAD_load_reference_data(SEED_context* context) {
  load_state& s = state();
  if (!s.load_flag) return 1;
  if (!s.validation_read) {
    s.validation = read_validation_switch();
    s.validation_read = true;
  }
  FIform_rec* form = s.form ? s.form(context) : nullptr;
  show_notice(form, MESSAGE_READING, "tlx2d");
  if (!s.mount || !s.mount(context)) return 0;

  release_tables();
  RDBFILE_build_catalogue();
  RDBATT_register_genatt_routines(GENATT_routines());
  FMT_set_attribute_format_source(RDBATT_format_of_name);
  int read = RDBATT_read_data() && ENTDAT_read_data() && ENTDAT_read_attribute_lists() && RELATIONS_read_data() &&
             CORRELATT_read_data();
  if (read) {
    run_rule_chain(s.validation);
    ATTMAP_create_table();
    s.load_flag = 0;
    return 1;
  }
  char root[512] = "";
  HVMSG_prepare_path(RDBFILE_database_root().c_str(), root, sizeof root);
  show_notice(form, MESSAGE_LOAD_FAILED, root);
  return 0;
}

int RDBLOAD_is_loaded() { return state().load_flag ? 0 : 1; }

int RDBLOAD_validation() {
  load_state& s = state();
  if (!s.validation_read) {
    s.validation = read_validation_switch();
    s.validation_read = true;
  }
  return s.validation;
}

void RDBLOAD_reset() {
  load_state& s = state();
  s.load_flag = 1;
  s.validation_read = false;
  s.validation = RDBLOAD_VALIDATION_NONE;
  release_tables();
  CODELIST_reset();
}
