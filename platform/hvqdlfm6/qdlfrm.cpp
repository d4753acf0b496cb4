// The database interface's forms library: the parameter block and the
// create-schema dialog.
//
// The dialog is a form of the forms library the program has loaded.  The
// program's show routine fills it before it appears; when the user asks for
// the schema, the dialog checks the name, composes the statement and hands
// it to the program's execute routine, which runs it and deletes the form
// once the schema exists.  The name reaches the statement only after the
// check: one identifier of letters, digits and underscores.
#include <cstring>
#include <string>

#include "platform/hvqdlfm6/hvqdlfm6.h"

namespace {

unsigned char parameter_block[QDLXFRM_PARAMS_SIZE];
bool initialized = false;
Form dialog = nullptr;  // until it is deleted

// Routine addresses sit unaligned in the block: copy them out.
template <typename Routine>
Routine routine_at(size_t offset) {
  Routine routine = nullptr;
  std::memcpy(&routine, parameter_block + offset, sizeof routine);
  return routine;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty when the name can stand in a statement as it is, else why not.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "Type a schema name.";
  if (name.size() > QDLXFRM_SCHEMA_NAME_MAX)
    return "A schema name has at most " + std::to_string(QDLXFRM_SCHEMA_NAME_MAX) + " characters.";
  if (!is_letter(name[0]) && name[0] != '_') return "A schema name starts with a letter or an underscore.";
  for (char c : name)
    if (!is_letter(c) && !is_digit(c) && c != '_')
      return "A schema name holds only letters, digits and underscores.";
  return {};
}

const char kNameRule[] =
    "A schema name has 1 to 31 letters, digits or underscores and starts with a letter or an underscore.";

// The name as typed, without blanks around it; written back so that the
// execute routine reads the same name as the statement holds.
std::string read_name(Form form) {
  char text[200] = "";
  FIfld_get_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, sizeof text, text, nullptr, nullptr);
  std::string name = text;
  size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
  std::string trimmed = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (trimmed != name) FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, trimmed.c_str(), 0);
  return trimmed;
}

void show_statement(Form form) {
  std::string name = read_name(form);
  std::string problem = name_problem(name);
  FIg_set_text(form, QDLXFRM_G_STATEMENT, problem.empty() ? ("create schema " + name).c_str() : "");
  FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, name.empty() ? "" : problem.c_str(), 0);
}

// False once the form is deleted (a routine of the program may delete it).
bool not_deleted(Form form) {
  int shown = 0;
  return form && FIf_is_displayed(form, &shown) == FI_SUCCESS;
}

void execute(Form form) {
  std::string name = read_name(form);
  std::string problem = name_problem(name);
  if (!problem.empty()) {
    FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, problem.c_str(), 0);
    FIfld_pos_cursor(form, QDLXFRM_G_SCHEMA_NAME, 0, 0);
    return;
  }
  auto run = routine_at<QDLXfrm_execute_routine>(QDLXFRM_EXECUTE_ROUTINE_OFFSET);
  if (!run) {
    FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, "No routine to run the statement was given.", 0);
    return;
  }
  std::string statement = "create schema " + name;
  run(form, statement.data());
}

void dialog_notify(int, int gadget, double, Form form) {
  switch (gadget) {
    case QDLXFRM_G_EXECUTE:
      execute(form);
      break;
    case QDLXFRM_G_CANCEL:
      FIf_delete(form);
      break;
    case QDLXFRM_G_SCHEMA_NAME:
      show_statement(form);
      break;
    case QDLXFRM_G_CLEAR:
      FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, "", 0);
      show_statement(form);
      FIfld_pos_cursor(form, QDLXFRM_G_SCHEMA_NAME, 0, 0);
      break;
    case QDLXFRM_G_HELP:
      FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, kNameRule, 0);
      break;
  }
  // A pressed button is ready for the next press.
  if (gadget != QDLXFRM_G_SCHEMA_NAME && not_deleted(form)) FIg_reset(form, gadget);
  if (!not_deleted(dialog)) dialog = nullptr;
}

}  // namespace

#pragma GCC visibility push(default)

int QDLXfrm_initialize(void* block) {
  if (!block) return QDLXFRM_E_NOT_INITIALIZED;
  std::memcpy(parameter_block, block, sizeof parameter_block);
  initialized = true;
  return 0;
}

int QDLXfrm_display_create_schema_form(void) {
  if (!initialized) return QDLXFRM_E_NOT_INITIALIZED;
  if (not_deleted(dialog)) {
    FIf_raise(dialog);
    return 0;
  }
  dialog = nullptr;
  if (FI_enter() != FI_SUCCESS) return QDLXFRM_E_FORM;
  Form form = nullptr;
  if (FIf_new(0, QDLXFRM_CREATE_SCHEMA_FORM, dialog_notify, &form) != FI_SUCCESS) return QDLXFRM_E_FORM;
  if (auto show = routine_at<QDLXfrm_show_routine>(QDLXFRM_SHOW_ROUTINE_OFFSET)) show(form);
  if (!not_deleted(form)) return QDLXFRM_E_FORM;  // the show routine threw it away
  show_statement(form);
  if (FIf_display(form) != FI_SUCCESS) {
    FIf_delete(form);
    return QDLXFRM_E_FORM;
  }
  FIfld_pos_cursor(form, QDLXFRM_G_SCHEMA_NAME, 0, 0);
  dialog = form;
  return 0;
}

#define QDLXFRM_UNSUPPORTED(name) \
  extern "C" int name(void) { return QDL_E_NOT_SUPPORTED; }
#include "platform/hvqdlfm6/unsupported_names.def"
#undef QDLXFRM_UNSUPPORTED

#pragma GCC visibility pop
