// The database interface's forms library, loaded by path and bound by name
// as the program does: every name of the forms table is there, the unused
// ones answer "not supported", and the create-schema dialog calls the two
// routines of the parameter block with a checked name.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hvqdlfm6/hvqdlfm6.h"

namespace {

// The forms table, entries 1 to 74 in order.
const char* const kTable[] = {
    "QDLXfrm_initialize", "QDLXfrm_set_pre_notification_routine", "QDLXfrm_set_post_notification_routine",
    "QDLXfrm_set_form_init_routine", "QDLXfrm_set_form_exec_routine", "QDLXfrm_set_error_handler_routine",
    "QDLXfrm_schema_mgr_form_displayed", "QDLXfrm_display_schema_mgr_form", "QDLXfrm_schema_info_form_displayed",
    "QDLXfrm_display_schema_info_form", "QDLXfrm_erase_schema_info_form", "QDLXfrm_create_schema_form_displayed",
    "QDLXfrm_display_create_schema_form", "QDLXfrm_erase_create_schema_form", "QDLXfrm_dict_access_form_displayed",
    "QDLXfrm_erase_dict_access_form", "QDLXfrm_display_dict_access_form", "QDLXfrm_schema_access_form_displayed",
    "QDLXfrm_erase_schema_access_form", "QDLXfrm_display_schema_access_form", "QDLXfrm_drop_schema_form_displayed",
    "QDLXfrm_display_drop_schema_form", "QDLXfrm_erase_drop_schema_form", "QDLXfrm_schema_definition_form_displayed",
    "QDLXfrm_display_schema_definition_form", "QDLXfrm_erase_schema_definition_form", "QDLXfrm_schpass_form_displayed",
    "QDLXfrm_display_schpass_form", "QDLXfrm_erase_schpass_form", "QDLXfrm_node_info_form_displayed",
    "QDLXfrm_display_node_info_form", "QDLXfrm_erase_node_info_form", "QDLXfrm_db2pass_form_displayed",
    "QDLXfrm_display_db2pass_form", "QDLXfrm_erase_db2pass_form", "QDLXfrm_data_def_form_displayed",
    "QDLXfrm_display_data_def_form", "QDLXfrm_erase_data_def_form", "QDLXfrm_table_info_form_displayed",
    "QDLXfrm_display_table_info_form", "QDLXfrm_erase_table_info_form", "QDLXfrm_create_table_form_displayed",
    "QDLXfrm_display_create_table_form", "QDLXfrm_erase_create_table_form", "QDLXfrm_drop_table_form_displayed",
    "QDLXfrm_display_drop_table_form", "QDLXfrm_erase_drop_table_form", "QDLXfrm_alter_table_form_displayed",
    "QDLXfrm_display_alter_table_form", "QDLXfrm_erase_alter_table_form", "QDLXfrm_schema_file_form_displayed",
    "QDLXfrm_display_schema_file_form", "QDLXfrm_erase_schema_file_form", "QDLXfrm_set_form_displayed",
    "QDLXfrm_display_set_form", "QDLXfrm_erase_set_form", "QDLXfrm_qdl_dbs_form_displayed",
    "QDLXfrm_display_qdl_dbs_form", "QDLXfrm_erase_qdl_dbs_form", "QDLXfrm_get_qdl_forms_error",
    "QDLXfrm_generate_error_box", "QDLXfrm_enable_debug_form", "QDLXfrm_get_QDLfrm_debug_addr",
    "QDLXfrm_erase_schema_mgr_form", "QDLXfrm_locate_client_form_displayed", "QDLXfrm_display_locate_client_form",
    "QDLXfrm_erase_locate_client_form", "QDLXfrm_error_box", "QDLXfrm_include_form_displayed",
    "QDLXfrm_display_include_form", "QDLXfrm_erase_include_form", "QDLXfrm_exclude_form_displayed",
    "QDLXfrm_display_exclude_form", "QDLXfrm_erase_exclude_form",
};

// Opened once, on first use, and kept open, so the tests in this process share the library's
// state: its parameter block, its initialized flag and its current dialog. A failed open gives
// null, which each test asserts on before calling into the library.
void* library() {
  static void* handle = dlopen(HVQDLFM6_LIBRARY, RTLD_NOW);
  return handle;
}

// The cast takes the caller's word for the signature, so Function must match the routine's real
// type. A name that is not found gives null.
template <typename Function>
Function bound(const char* name) {
  return reinterpret_cast<Function>(dlsym(library(), name));
}

// What the routines of the block saw.
std::vector<Form> shows;
// Holds copies, because the text passed to the execute routine lives in a local string of the
// library that is gone once the call returns.
std::vector<std::string> statements;
// True plays a program whose statement succeeded; false leaves the form alive so that one dialog
// can take many names.
bool delete_on_execute = true;

int on_show(Form form) {
  shows.push_back(form);
  return 0;
}

// Deletes the form while the library is still inside its notification routine, as the header
// allows. This exercises the library's check that the form still exists before it resets the
// pressed button.
int on_execute(Form form, char* statement) {
  statements.push_back(statement);
  if (delete_on_execute) FIf_delete(form);
  return 0;
}

// Gives each test empty records and a newly initialized block. Initializing does not reset the
// library's current dialog, so a test has to delete the form it shows; otherwise the next display
// only raises the old one, on_show is not called and show_dialog returns null.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library(), nullptr) << dlerror();
    ASSERT_EQ(FI_enter(), FI_SUCCESS);
    FI_set_form_path(HVQDLFM6_FORMS);
    shows.clear();
    statements.clear();
    delete_on_execute = true;
    unsigned char block[QDLXFRM_PARAMS_SIZE] = {};
    QDLXfrm_show_routine show = on_show;
    QDLXfrm_execute_routine execute = on_execute;
    // Offset 36 is not a multiple of 8, so a 64-bit address there is unaligned and has to be
    // copied in bytewise. The rest of the block stays zero.
    std::memcpy(block + QDLXFRM_SHOW_ROUTINE_OFFSET, &show, sizeof show);
    std::memcpy(block + QDLXFRM_EXECUTE_ROUTINE_OFFSET, &execute, sizeof execute);
    ASSERT_EQ(initialize(block), 0);
    // If the library kept only the pointer, it would now read null routines and on_show would
    // never be called.
    std::memset(block, 0, sizeof block);  // the library keeps its own copy
  }
  // Shows the dialog; the form the show routine was given.
  Form show_dialog() {
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    // Callers check the returned form instead.
    EXPECT_EQ(display(), 0);
    return shows.empty() ? nullptr : shows.back();
  }
  std::string field(Form form, int gadget) {
    char text[200] = "";
    FIfld_get_text(form, gadget, 0, 0, sizeof text, text, nullptr, nullptr);
    return text;
  }

  int (*initialize)(void*) = bound<int (*)(void*)>("QDLXfrm_initialize");
  int (*display)() = bound<int (*)()>("QDLXfrm_display_create_schema_form");
};

TEST(FormsTable, EveryNameIsThereAndTheUnusedOnesSayNotSupported) {
  ASSERT_NE(library(), nullptr) << dlerror();
  // Guards the list itself, so that a dropped entry cannot go unnoticed in the loop below.
  ASSERT_EQ(std::size(kTable), 74u);
  for (const char* name : kTable) {
    void* address = dlsym(library(), name);
    ASSERT_NE(address, nullptr) << name;
    std::string n = name;
    // These two do real work, and the first takes an argument, so they are only looked up here and
    // not called.
    if (n == "QDLXfrm_initialize" || n == "QDLXfrm_display_create_schema_form") continue;
    EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), QDL_E_NOT_SUPPORTED) << name;
  }
}

// Has to run before the first Dialog test in the same process, because the library never sets its
// initialized flag back to false. File order ensures this in a default run. The null block is
// refused without setting the flag.
TEST(FormsTable, DisplayBeforeInitialiseFails) {
  ASSERT_NE(library(), nullptr) << dlerror();
  EXPECT_EQ(bound<int (*)()>("QDLXfrm_display_create_schema_form")(), QDLXFRM_E_NOT_INITIALIZED);
  EXPECT_EQ(bound<int (*)(void*)>("QDLXfrm_initialize")(nullptr), QDLXFRM_E_NOT_INITIALIZED);
}

// Pressing execute trims the name, then applies the rules in order: empty, too long, first
// character, remaining characters. The first broken rule gives the message. The two long names
// mark the limit: 26 letters and 5 digits make 31 and pass, one more digit makes 32 and fails. The
// name with bytes C3 A4 fails because only ASCII letters count.
TEST_F(Dialog, ChecksTheNameBeforeTheStatement) {
  struct Case {
    const char* typed;
    const char* statement;  // null: refused
    const char* message;    // what field 53 then says
  } cases[] = {
      {"tl_p1001", "create schema tl_p1001", ""},
      {"  Task_PID2 ", "create schema Task_PID2", ""},
      {"_x", "create schema _x", ""},
      {"abcdefghijklmnopqrstuvwxyz01234", "create schema abcdefghijklmnopqrstuvwxyz01234", ""},
      {"abcdefghijklmnopqrstuvwxyz012345", nullptr, "A schema name has at most 31 characters."},
      {"", nullptr, "Type a schema name."},
      {"   ", nullptr, "Type a schema name."},
      {"1abc", nullptr, "A schema name starts with a letter or an underscore."},
      {"tl-1", nullptr, "A schema name holds only letters, digits and underscores."},
      {"a b", nullptr, "A schema name holds only letters, digits and underscores."},
      {"x; drop schema y", nullptr, "A schema name holds only letters, digits and underscores."},
      {"t\xC3\xA4st", nullptr, "A schema name holds only letters, digits and underscores."},
  };
  // Otherwise the first accepted name would delete the form that the remaining cases still need.
  delete_on_execute = false;
  Form form = show_dialog();
  ASSERT_NE(form, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    statements.clear();
    // An accepted name leaves the message field untouched on execute, so an earlier refusal's text
    // could otherwise be taken for this case's.
    FIfld_set_text(form, QDLXFRM_G_MESSAGE, 0, 0, "", 0);
    FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, c.typed, 0);
    FIg_call_notification_routine(form, QDLXFRM_G_EXECUTE);
    if (c.statement) {
      ASSERT_EQ(statements.size(), 1u);
      EXPECT_EQ(statements[0], c.statement);
      // "create schema " is 14 characters long, so the rest is the bare name. For the typed "
      // Task_PID2 " the field must now read "Task_PID2", because the library writes the trimmed
      // name back.
      EXPECT_EQ(field(form, QDLXFRM_G_SCHEMA_NAME), std::string(c.statement).substr(14))
          << "the routine reads the name the statement holds";
    } else {
      EXPECT_TRUE(statements.empty());
    }
    EXPECT_EQ(field(form, QDLXFRM_G_MESSAGE), c.message);
  }
  FIf_delete(form);
}

TEST_F(Dialog, ShowRoutineGetsTheFormBeforeItAppears) {
  Form seen_shown = nullptr;
  // Starts at -1 so that a 0 afterwards proves the show routine ran and the query filled it in.
  int displayed_during_show = -1;
  static Form* seen = &seen_shown;
  static int* during = &displayed_during_show;
  unsigned char block[QDLXFRM_PARAMS_SIZE] = {};
  // Only a lambda without captures converts to a plain function pointer, so it reaches the test's
  // variables through the static pointers above.
  QDLXfrm_show_routine show = [](Form form) {
    *seen = form;
    FIf_is_displayed(form, during);
    FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, "tl_p7", 0);
    return 0;
  };
  std::memcpy(block + QDLXFRM_SHOW_ROUTINE_OFFSET, &show, sizeof show);
  // Replaces the block from SetUp as a whole, so the execute routine set there is gone and its
  // slot is null.
  ASSERT_EQ(initialize(block), 0);
  ASSERT_EQ(display(), 0);
  ASSERT_NE(seen_shown, nullptr);
  EXPECT_EQ(displayed_during_show, 0);
  int displayed = 0;
  FIf_is_displayed(seen_shown, &displayed);
  EXPECT_EQ(displayed, 1);
  char statement[64] = "";
  FIg_get_text(seen_shown, QDLXFRM_G_STATEMENT, sizeof statement, statement);
  // Display composes the statement after the show routine returns, which is why a name set there
  // already appears in it.
  EXPECT_STREQ(statement, "create schema tl_p7") << "the statement the name gives, before any press";
  // Without an execute routine in the block the statement goes nowhere.
  FIg_call_notification_routine(seen_shown, QDLXFRM_G_EXECUTE);
  EXPECT_EQ(field(seen_shown, QDLXFRM_G_MESSAGE), "No routine to run the statement was given.");
  FIf_delete(seen_shown);
}

// While the form exists, display raises it and skips the show routine, so the count stays at 1.
// Once the execute routine has deleted it, the library drops its handle and the next display
// builds a new form, bringing the count to 2. Cancel deletes that one without reaching the execute
// routine.
TEST_F(Dialog, OneDialogAtATimeAndANewOneAfterTheRoutineDeletedIt) {
  Form first = show_dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(display(), 0);
  EXPECT_EQ(shows.size(), 1u) << "a second display while it is up shows the same dialog";
  FIfld_set_text(first, QDLXFRM_G_SCHEMA_NAME, 0, 0, "tl_a", 0);
  FIg_call_notification_routine(first, QDLXFRM_G_EXECUTE);
  ASSERT_EQ(statements.size(), 1u);
  int displayed = 0;
  EXPECT_EQ(FIf_is_displayed(first, &displayed), FI_INVALID_FORM) << "the routine deleted it";
  Form second = show_dialog();
  EXPECT_EQ(shows.size(), 2u);
  EXPECT_NE(second, first);
  FIg_call_notification_routine(second, QDLXFRM_G_CANCEL);
  EXPECT_EQ(FIf_is_displayed(second, &displayed), FI_INVALID_FORM);
  EXPECT_EQ(statements.size(), 1u) << "cancel runs nothing";
}

// Clear empties the name and refreshes the statement; help writes the name rule to the message
// field. Neither closes the dialog, so the test deletes it itself.
TEST_F(Dialog, ClearAndHelp) {
  Form form = show_dialog();
  ASSERT_NE(form, nullptr);
  FIfld_set_text(form, QDLXFRM_G_SCHEMA_NAME, 0, 0, "tl_b", 0);
  FIg_call_notification_routine(form, QDLXFRM_G_CLEAR);
  EXPECT_EQ(field(form, QDLXFRM_G_SCHEMA_NAME), "");
  FIg_call_notification_routine(form, QDLXFRM_G_HELP);
  EXPECT_NE(field(form, QDLXFRM_G_MESSAGE).find("31 letters, digits or underscores"), std::string::npos);
  FIf_delete(form);
}

}  // namespace
