// The handler of proj_create.
//
// A project number, once taken, stays the project of the run: the record is
// created when the first number is entered and never replaced, so that the
// control tables, the registry entry and the commands form always speak of
// the same project.  Cancel ends the process.
#include "projmk/project/projform.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/sqlexec.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/project/ctrltab.h"
#include "projmk/project/projform_text.h"
#include "projmk/registry/keyfile.h"
#include "projmk/registry/projfile.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"
#include "projmk/util/calloc.h"

namespace {

// Messages.
constexpr int32_t msg_number_changed = 173769830;
constexpr int32_t msg_enter_valid = 173769014;
constexpr int32_t msg_looking_up = 173769102;
constexpr int32_t msg_registered = 173769374;
constexpr int32_t msg_loaded = 173769590;
constexpr int32_t msg_new_project = 173769118;
constexpr int32_t msg_saved = 173769358;
constexpr int32_t msg_not_registered = 173769870;
constexpr int32_t msg_building = 173768998;
constexpr int32_t msg_not_added = 173769062;
constexpr int32_t msg_number_too_long = 173769006;
constexpr int32_t msg_number_bad_character = 173769046;
constexpr int32_t msg_text_cut = 173770102;
constexpr int32_t msg_registry_damaged = 173770126;
constexpr int32_t msg_schema_of_another = 173770134;
constexpr int32_t msg_no_database = 173770142;

// Label gadgets and their texts, in the order they are filled.
struct Label {
  int gadget;
  int32_t message;
};
constexpr Label labels[] = {{11, 173769350}, {12, 173769390}, {16, 173769398}, {18, 173769182},
                            {15, 173768950}, {21, 173769382}, {27, 173770062}};

// The identification fields: gadget, the record's slot, the name notices use.
struct Field {
  int gadget;
  size_t offset;
  size_t size;
  const char* notice_name;
};
constexpr Field identification[] = {
    {PROJFORM_G_PROJECT_NAME, offsetof(PROJECT_record, project_name), sizeof PROJECT_record::project_name, "project_name"},
    {PROJFORM_G_PLANT_NAME, offsetof(PROJECT_record, plant_name), sizeof PROJECT_record::plant_name, "plant_name"},
    {PROJFORM_G_JOB_NO, offsetof(PROJECT_record, job_no), sizeof PROJECT_record::job_no, "job_no"},
    {PROJFORM_G_COMPANY_NAME, offsetof(PROJECT_record, company_name), sizeof PROJECT_record::company_name, "company_name"},
    {PROJFORM_G_DESCRIPTION, offsetof(PROJECT_record, description), sizeof PROJECT_record::description, "site/project name"},
};

// What validation checks, in its order, with the message of each gap.
struct Required {
  int gadget;
  size_t offset;
  int32_t message;
};
constexpr Required required[] = {
    {PROJFORM_G_PROJECT_NO, offsetof(PROJECT_record, project_no), 173769278},
    {PROJFORM_G_PROJECT_NAME, offsetof(PROJECT_record, project_name), 173769270},
    {PROJFORM_G_JOB_NO, offsetof(PROJECT_record, job_no), 173769246},
    {PROJFORM_G_COMPANY_NAME, offsetof(PROJECT_record, company_name), 173769222},
    {PROJFORM_G_PLANT_NAME, offsetof(PROJECT_record, plant_name), 173769262},
    {PROJFORM_G_DESCRIPTION, offsetof(PROJECT_record, description), 173770070},
};

constexpr int locked_fields[] = {PROJFORM_G_PROJECT_NO, PROJFORM_G_PROJECT_NAME, PROJFORM_G_JOB_NO,
                                 PROJFORM_G_COMPANY_NAME, PROJFORM_G_PLANT_NAME, PROJFORM_G_DESCRIPTION};

// Seconds a notice stays readable before the form is taken away.
constexpr int farewell_seconds = 5;

// The handler's state.
PROJECT_record* record = nullptr;  // the form's user data once a number was entered
bool is_current = false;           // the record is the current project
int ctrl_state = 0;                // control-table state of the current project
bool identification_changed = false;

char* slot(PROJECT_record* r, size_t offset) { return reinterpret_cast<char*>(r) + offset; }
const char* slot(const PROJECT_record* r, size_t offset) { return reinterpret_cast<const char*>(r) + offset; }

// The form's texts are UTF-8: a text too long for its slot is cut before the
// character that does not fit whole, never inside it (the database refuses
// a broken character, or stores it broken).
void copy_cut(char* destination, size_t size, const char* text) {
  size_t length = strnlen(text, size - 1);
  if (text[length])
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(destination, text, length);
  destination[length] = '\0';
}

void notice(Form form, const std::string& text) { NOTICE_show(form, PROJFORM_G_NOTICE, text.c_str()); }

// A text of blanks only is no text: it is stored and read back as one blank,
// which every later run would count as missing.
bool blank(const char* text) { return text[std::strspn(text, " ")] == '\0'; }

// A text echoed into a one-line notice: control characters are shown as
// "?" so that a line break or an escape sequence cannot change the line.
// Besides the ASCII ones these are the 8-bit controls (NEL, CSI, ...) and
// the line and paragraph separators, each one "?" for its UTF-8 bytes.
std::string printable(const char* text) {
  std::string shown;
  for (size_t i = 0; text[i];) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    size_t width = 1;
    bool control = byte(i) < 0x20 || byte(i) == 0x7f;
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      control = true;
      width = 2;
    } else if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      control = true;
      width = 3;
    }
    if (control)
      shown += '?';
    else
      shown.append(text + i, width);
    i += width;
  }
  return shown;
}

// The wait cursor for as long as the handler works.
struct Busy {
  Busy() { SYSCURSOR_set_busy(true); }
  ~Busy() { SYSCURSOR_set_busy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

PROJECT_record* new_record(Form form) {
  void* piece = nullptr;
  CALLOC_allocate(sizeof(PROJECT_record), CALLOC_HEAP, &piece);
  FIf_set_user_pointer(form, piece);
  return static_cast<PROJECT_record*>(piece);
}

void release_record(Form form) {
  FIf_set_user_pointer(form, nullptr);
  CALLOC_free(record);
  record = nullptr;
  CALLOC_reset_to_start();
}

bool registered(const char* number) {
  PROJFILE_record entry;
  return PROJFILE_lookup(PROJFILE_get_path(), number, entry) == 1;
}

// The database folds the case of schema names: a registered number spelt
// with other cases (P100 for p100) names the same schema.
std::string schema_of_another_project(const char* number) {
  int count = 0;
  std::vector<std::string> numbers;
  PROJFILE_list(PROJFILE_get_path(), count, numbers);
  for (const std::string& other : numbers)
    if (other != number && strcasecmp(other.c_str(), number) == 0) return other;
  return "";
}

// The database must answer before a schema is asked for: without it the
// create-schema dialog can only fail, and a registered project would be
// taken for a new one.  One box with the server's text ends the run.
// Also tells whether a schema of that name (in any case) is there.
bool database_reachable(const char* schema = nullptr, bool* listed = nullptr) {
  char* names = nullptr;
  int count = 0;
  const int status = SQLEXEC_get_schema_names(&names, &count);
  if (listed) {
    *listed = false;
    for (int i = 0; status == 1 && schema && i < count; ++i)
      if (strncasecmp(names + static_cast<size_t>(i) * QDL_SCHEMA_SLOT, schema, QDL_SCHEMA_SLOT) == 0)
        *listed = true;
  }
  std::free(names);
  if (status == 1) return true;
  MSGBOX_show(PROJTEXT_message(msg_no_database, "%s", SQLEXEC_client_error()).c_str(), 1);
  STARTUP_exit(STARTUP_EXIT_FATAL);
}

// The create-schema step, unless the schema that would be made is that of
// another registered project (which the database would refuse, or worse),
// or a schema of ours of that name is there and the database refused to use
// it (its dictionary cannot be read, the user may not use it): then the
// database's reason is shown instead of asking for a schema that exists.
// A file or schema that is not one of this product's is not listed; the
// create-schema step then refuses it by name.
void ask_for_schema(Form form) {
  const std::string other = schema_of_another_project(record->project_no);
  if (!other.empty()) {
    notice(form, PROJTEXT_message(msg_schema_of_another, "%s%s", record->project_no, other.c_str()));
    return;
  }
  const std::string schema = std::string("tl_") + record->project_no;
  bool listed = false;
  if (!database_reachable(schema.c_str(), &listed)) return;
  if (listed && !CTRLTAB_state_reason().empty()) {
    ERRFORM_show(CTRLTAB_state_reason().c_str());
    return;
  }
  if (!SCHEMAFORM_form()) SCHEMAFORM_open();
}

void load_identification(Form form) {
  const char* error_text = nullptr;
  if (CTRLTAB_load_project(form, record, &error_text))
    notice(form, PROJTEXT_message(msg_loaded, nullptr));
  else
    ERRFORM_show(error_text);
}

// Takes the project number into the record: a new one, or the one that a
// failed registration cleared.  0, with the record released, when the number
// cannot be a project's.
int take_project_number(Form form) {
  if (!record) record = new_record(form);
  char text[200] = {};
  if (PROJFORM_read_field(form, PROJFORM_G_PROJECT_NO, text) != 0 || !text[0] || text[0] == ' ') {
    notice(form, PROJTEXT_message(msg_enter_valid, "%s", "project_no"));
    release_record(form);
    return 0;
  }
  char problem[512];
  if (!PROJFORM_check_project_no(text, problem, sizeof problem)) {
    notice(form, problem);
    release_record(form);
    return 0;
  }
  copy_cut(record->project_no, sizeof record->project_no, text);
  notice(form, PROJTEXT_message(msg_looking_up, "%s", printable(record->project_no).c_str()));
  return 1;
}

void project_number_entered(Form form) {
  // A record whose texts a failed registration cleared takes a number again:
  // the user re-enters them and accepts once more.
  if (record && record->project_no[0]) {
    char text[200] = {};
    PROJFORM_read_field(form, PROJFORM_G_PROJECT_NO, text);
    if (std::strcmp(text, record->project_no) != 0) {
      notice(form, PROJTEXT_message(msg_number_changed, nullptr));
      FIfld_set_text(form, PROJFORM_G_PROJECT_NO, 0, 0, record->project_no, 0);
    }
    return;
  }
  if (!take_project_number(form)) return;

  // A number that is not registered may still have its schema, or even its
  // tables, from a run that ended before the registration: the state says
  // what is there, so that the run continues from it instead of asking for
  // a schema that exists.
  const bool known = registered(record->project_no);
  ctrl_state = CTRLTAB_state(record->project_no);
  if (ctrl_state == CTRLTAB_NO_SCHEMA && !database_reachable()) return;
  // What is there then belongs to that project, not to a run of this number:
  // the number is new, and its schema can only be asked for (and refused).
  if (!known && ctrl_state != 0 && !schema_of_another_project(record->project_no).empty()) ctrl_state = 0;
  is_current = true;
  if (known && ctrl_state == 1) {
    notice(form, PROJTEXT_message(msg_registered, "%s", record->project_no));
    load_identification(form);
  } else if (ctrl_state == CTRLTAB_NO_PROJECT_TABLE || ctrl_state == CTRLTAB_NO_IDENTIFICATION) {
    // The identification is typed, and the tables (or their missing rows)
    // are made on accept.  Whatever of it is stored already is shown.
    if (ctrl_state == CTRLTAB_NO_IDENTIFICATION) {
      const char* ignored = nullptr;
      CTRLTAB_load_project(form, record, &ignored);
    }
    notice(form, PROJTEXT_message(msg_new_project, nullptr));
    ctrl_state = 0;
  } else if (ctrl_state == 0) {
    ask_for_schema(form);
  } else if (PROJFORM_build_and_register(form, ctrl_state, record)) {
    ctrl_state = 1;
    load_identification(form);
  }
  identification_changed = false;
}

void identification_edited(Form form, const Field& field) {
  if (!record) return;
  char text[200] = {};
  if (PROJFORM_read_field(form, field.gadget, text) == 0) {
    char* stored = slot(record, field.offset);
    copy_cut(stored, field.size, text);
    // The field shows what is stored: a text cut to its slot is put back cut.
    if (std::strcmp(stored, text) != 0) {
      FIfld_set_text(form, field.gadget, 0, 0, stored, 0);
      notice(form,
             PROJTEXT_message(msg_text_cut, "%d%s", static_cast<int>(field.size - 1), field.notice_name));
    }
  } else {
    notice(form, PROJTEXT_message(msg_enter_valid, "%s", field.notice_name));
  }
  identification_changed = true;
}

void delete_project_form(Form form) {
  FIf_delete(form);
  STARTUP_set_main_form(nullptr);
}

void open_commands(Form form) {
  if (SEED_open_commands()) return;
  STARTUP_set_end_status(STARTUP_EXIT_FATAL);
  STARTUP_pause(farewell_seconds);
  delete_project_form(form);
}

void accept(Form form) {
  SEED_remove_forms();
  ERRFORM_remove();
  if (ctrl_state == 0) {
    // The create-schema dialog was cancelled or closed: without its schema
    // the project cannot be built, so the dialog is offered again.
    if (record && record->project_no[0] &&
        (CTRLTAB_state(record->project_no) == CTRLTAB_NO_SCHEMA ||
         !schema_of_another_project(record->project_no).empty())) {
      ask_for_schema(form);
      return;
    }
    if (!PROJFORM_build_and_register(form, -1, record)) return;
    ctrl_state = 1;
  } else if (identification_changed) {
    if (!CTRLTAB_update_project(form, record)) return;
    notice(form, PROJTEXT_message(msg_saved, nullptr));
    identification_changed = false;
  }
  if (!PROJFORM_validate(form, record)) return;
  open_commands(form);
  // The catalogue rows of an upgraded mscatalog get their table names once
  // the task list and the reference data are there to name them.
  if (CTRLTAB_tablename_fixup() && SEED_fix_table_names() >= 0) CTRLTAB_clear_tablename_fixup();
}

void cancel() {
  SEED_remove_forms();
  ERRFORM_remove();
  SCHEMAFORM_remove();
  STARTUP_exit(STARTUP_end_status());
}

// The run that TLX_PROJECT asks for: the project is taken as registered, its
// tables completed and its identification loaded without the user.
void automatic_run(Form form) {
  if (!take_project_number(form)) {
    STARTUP_set_end_status(STARTUP_EXIT_FATAL);
    STARTUP_pause(farewell_seconds);
    delete_project_form(form);
    return;
  }
  if (!registered(record->project_no)) {
    notice(form, PROJTEXT_message(msg_not_registered, "%s", record->project_no));
    STARTUP_set_end_status(STARTUP_EXIT_FATAL);
    STARTUP_pause(farewell_seconds);
    delete_project_form(form);
    return;
  }
  ctrl_state = CTRLTAB_state(record->project_no);
  if (ctrl_state == CTRLTAB_NO_SCHEMA && !database_reachable()) return;
  if (ctrl_state == 1) notice(form, PROJTEXT_message(msg_registered, "%s", record->project_no));
  is_current = true;
  if (ctrl_state == CTRLTAB_NO_PROJECT_TABLE || ctrl_state == CTRLTAB_NO_IDENTIFICATION) {
    // A run that died before the identification was stored: the user types it.
    const char* ignored = nullptr;
    CTRLTAB_load_project(form, record, &ignored);
    notice(form, PROJTEXT_message(msg_new_project, nullptr));
    ctrl_state = 0;
    FIg_enable(form, PROJFORM_G_ACCEPT);
    return;
  }
  if (ctrl_state != 1 && PROJFORM_build_and_register(form, ctrl_state, record)) ctrl_state = 1;

  const char* error_text = nullptr;
  if (!CTRLTAB_load_project(form, record, &error_text)) {
    STARTUP_set_end_status(STARTUP_EXIT_FATAL);
    ERRFORM_show(error_text);
    delete_project_form(form);
    return;
  }
  // A gap in the stored identification: the user completes the form, told
  // which text is missing, and accepts as usual.
  if (!PROJFORM_validate(form, record)) {
    FIg_enable(form, PROJFORM_G_ACCEPT);
    return;
  }
  PROJFORM_lock_fields(form);
  open_commands(form);
}

}  // namespace

const char* PROJFORM_current_project_no() { return record && is_current ? record->project_no : ""; }

int PROJFORM_check_project_no(const char* text, char* out, int size) {
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') continue;
    // A character that is not ASCII is named whole, however many bytes it has.
    size_t end = i + 1;
    while (end < length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string character(text + i, end - i);
    std::string message = PROJTEXT_message(msg_number_bad_character, "%s%s", printable(text).c_str(),
                                           printable(character.c_str()).c_str());
    copy_cut(out, size, message.c_str());
    return 0;
  }
  if (length > static_cast<size_t>(PROJFORM_PROJECT_NO_MAX)) {
    std::string message = PROJTEXT_message(msg_number_too_long, "%s", printable(text).c_str());
    copy_cut(out, size, message.c_str());
    return 0;
  }
  return 1;
}

void PROJFORM_setup(Form form, std::string& preset) {
  // A wait for a registry another program holds is told on this form.
  static Form notice_form = nullptr;
  notice_form = form;
  PROJFILE_set_wait_notice([](const char* text) { NOTICE_show(notice_form, PROJFORM_G_NOTICE, text); });
  // The dictionary and control-table queries work in the schema of the project
  // this form holds.
  DBDICT_set_project_source(PROJFORM_current_project_no);
  for (const Label& label : labels)
    FIg_set_text(form, label.gadget, PROJTEXT_message(label.message, nullptr).c_str());
  preset.clear();
  std::string value;
  if (SYSENV_get("TLX_PROJECT", value) && !value.empty()) {
    FIfld_set_text(form, PROJFORM_G_PROJECT_NO, 0, 0, value.c_str(), 0);
    preset = value;
    return;
  }
  std::vector<std::string> numbers;
  if (PROJFILE_read_numbers(PROJFILE_get_path(), numbers) != 1)
    notice(form, PROJTEXT_message(msg_registry_damaged, "%s", PROJFILE_get_path().c_str()));
  for (size_t row = 0; row < numbers.size(); ++row)
    FIfld_set_list_text(form, PROJFORM_G_PROJECT_NO, static_cast<int>(row), 0, numbers[row].c_str(), 0);
}

int PROJFORM_read_field(Form form, int gadget, char* destination) {
  destination[0] = '\0';
  FIfld_finish_edit(form, gadget);
  int selected = 0, position = 0;
  return FIfld_get_text(form, gadget, 0, 0, 200, destination, &selected, &position) == FI_SUCCESS ? 0 : 1;
}

int PROJFORM_validate(Form form, const PROJECT_record* r) {
  for (const Required& field : required) {
    const char* text = r ? slot(r, field.offset) : "";
    if (!blank(text)) continue;
    notice(form, PROJTEXT_message(field.message, "%s", PROJFILE_get_path().c_str()));
    FIfld_pos_cursor(form, field.gadget, 0, 0);
    return 0;
  }
  return 1;
}

void PROJFORM_lock_fields(Form form) {
  for (int gadget : locked_fields) {
    FIfld_set_mode(form, gadget, 0, FI_REVIEW);
    FIg_redisplay(form, gadget);
  }
}

int PROJFORM_build_and_register(Form form, int state, PROJECT_record* r) {
  if (state == -1 && !PROJFORM_validate(form, r)) return 0;
  notice(form, PROJTEXT_message(msg_building, nullptr));
  if (!CTRLTAB_build(form, state, r)) return 0;
  // Registered only now that its tables are complete: a project in the
  // registry always has them.
  if (registered(r->project_no)) return 1;
  PROJFILE_record entry = {};
  std::memcpy(entry.number, r->project_no, std::strlen(r->project_no));
  if (PROJFILE_add(PROJFILE_get_path(), entry)) return 1;
  // Why, in a box: the registry's own reason (read-only, full disk, locked
  // by another program).  The record is cleared, as the user re-enters the
  // project, and so are the fields that showed it.
  const std::string text =
      PROJTEXT_message(msg_not_added, "%s", PROJFILE_get_path().c_str()) + "  " + KEYFILE_last_error_text();
  notice(form, text);
  MSGBOX_show(text.c_str(), 1);
  std::memset(r, 0, sizeof *r);
  FIfld_set_text(form, PROJFORM_G_PROJECT_NO, 0, 0, "", 0);
  for (const Field& field : identification) FIfld_set_text(form, field.gadget, 0, 0, "", 0);
  return 0;
}

void PROJFORM_notify(int form_label, int gadget, double value, Form form) {
  if (form_label != 1) return;
  Busy busy;
  switch (gadget) {
    case -1:
      automatic_run(form);
      return;
    case PROJFORM_G_PROJECT_NO:
      project_number_entered(form);
      return;
    case PROJFORM_G_ACCEPT:
      accept(form);
      return;
    case PROJFORM_G_CANCEL:
      if (value != 0) cancel();
      return;
    default:
      for (const Field& field : identification)
        if (field.gadget == gadget) identification_edited(form, field);
  }
}
