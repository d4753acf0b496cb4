// The start-up check of the form files: the shipped forms pass it, and each
// way a form file can fail the program (missing, damaged, a gadget missing
// or of another kind) is named with the form, the gadget, the kind found and
// the kind wanted.  Runs the forms library on the offscreen platform over
// copies of the shipped form files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/sys/sys.h"
#include "projmk/startup/startup.h"

namespace {

// Exercises the form check against real form files without touching the shipped ones. The fixture
// copies them into a temporary folder and points the forms library there; a test may then spoil a
// copy with edit_form and compare the text that STARTUP_check_forms returns. An empty text means
// that every form passed.
const std::filesystem::path shipped = std::filesystem::path(TLX_SOURCE_FORMS);

std::string read_text(const std::filesystem::path& file) {
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

// Replaces the one match of `pattern` in a form file.
void edit_form(const std::filesystem::path& file, const std::string& pattern, const std::string& replacement) {
  const std::string before = read_text(file);
  const std::string after = std::regex_replace(before, std::regex(pattern), replacement);
  // A pattern that matches nothing would leave the form intact and the case would test nothing, so
  // it fails here instead.
  ASSERT_NE(after, before) << pattern << " is not in " << file;
  // The temporary stream closes at the end of the statement, so the new text is on disk before the
  // check loads the form.
  std::ofstream(file) << after;
}

class RequiredGadgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FI_enter(), FI_SUCCESS);
    // Assigning a new folder destroys the previous one, which is how a repeated SetUp starts from
    // unspoilt copies.
    folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    forms = std::filesystem::path(folder->path().toStdString());
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
      if (entry.path().extension() == ".ui") std::filesystem::copy_file(entry.path(), forms / entry.path().filename());
    FI_set_form_path(forms.c_str());
    // The library loads from the form path set above; APP is set as well because the message for a
    // missing form quotes it.
    SYSENV_set("APP", forms.string());
  }

  // Owns the folder on disk: its destructor removes the copies, so `forms` is valid only as long
  // as this object lives.
  std::unique_ptr<QTemporaryDir> folder;
  std::filesystem::path forms;
};

// Repeats the ending used by the check itself, whose constant is private to its file; a change of
// wording must be made in both.
const char* const not_ours = ": its form file does not belong to this program.";

TEST_F(RequiredGadgets, TheShippedFormsHaveEveryGadgetOfItsKind) {
  EXPECT_EQ(STARTUP_check_forms(STARTUP_required_gadget_table()), "");
  // The table names every form the program drives by number.
  for (const char* name :
       {"proj_create", "proj_app_cmds", "proj_applseed", "proj_applschem", "proj_error", "qdl_create_schema"}) {
    // The check visits only forms that the table lists, so a form dropped from the table would
    // pass unnoticed without this search.
    bool listed = false;
    for (const STARTUP_required_gadget& entry : STARTUP_required_gadget_table())
      listed = listed || std::string(entry.form) == name;
    EXPECT_TRUE(listed) << name;
  }
}

TEST_F(RequiredGadgets, AFormThatDoesNotFitIsNamedWithGadgetAndKinds) {
  // `text` is the expected beginning of the message, not necessarily all of it.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string text;
  } cases[] = {
      {"project number made a push button",
       [](const std::filesystem::path& forms) {
         edit_form(forms / "proj_create.ui", "<widget class=\"QComboBox\" name=\"project_no\">",
                   "<widget class=\"QPushButton\" name=\"project_no\">");
       },
       std::string("The form proj_create has gadget 20 as a button where the program needs a field") + not_ours},
      {"a command made a check box",
       [](const std::filesystem::path& forms) {
         edit_form(forms / "proj_app_cmds.ui", "<widget class=\"QPushButton\" name=\"seed\">",
                   "<widget class=\"QCheckBox\" name=\"seed\">");
       },
       std::string("The form proj_app_cmds has gadget 13 as a toggle where the program needs a button") + not_ours},
      {"the error title made a frame",
       [](const std::filesystem::path& forms) {
         // A QFrame still carries the gadget number, so the lookup succeeds and the kind is what
         // fails; a lost number is the separate case below.
         edit_form(forms / "proj_error.ui", "<widget class=\"QLabel\" name=\"title\">",
                   "<widget class=\"QFrame\" name=\"title\">");
       },
       std::string("The form proj_error has gadget 12 as a widget of no gadget kind where the program needs a "
                   "text") +
           not_ours},
      {"the task list lost its number",
       [](const std::filesystem::path& forms) {
         edit_form(forms / "proj_app_cmds.ui", "<number>15</number>", "<number>95</number>");
       },
       std::string("The form proj_app_cmds has no gadget 15") + not_ours},
      {"the commands form missing",
       [](const std::filesystem::path& forms) { std::filesystem::remove(forms / "proj_app_cmds.ui"); },
       "The form proj_app_cmds cannot be loaded: there is no proj_app_cmds.ui in the forms folders of APP="},
      {"the error form damaged",
       [](const std::filesystem::path& forms) { std::ofstream(forms / "proj_error.ui") << "<ui version=\"4.0\">"; },
       "The form proj_error cannot be loaded: its form file is damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one test body, so the fixture is rebuilt by hand for each. Otherwise the
    // spoilt proj_create of the first case would be reported again in the later ones, since the
    // check stops at the first problem.
    TearDown();
    SetUp();
    c.spoil(forms);
    const std::string problem = STARTUP_check_forms(STARTUP_required_gadget_table());
    // Only the beginning is compared, because the message for a missing form ends with the
    // temporary folder, which differs from run to run.
    EXPECT_EQ(problem.substr(0, c.text.size()), c.text);
  }
}

// The first entry that fails is the one named, in the order of the table.
TEST_F(RequiredGadgets, EntriesAreCheckedInTheirOrder) {
  // Gadget 20 is a field and passes, gadget 2 is a button and fails as a toggle, and the absent
  // gadget 99 is never reached.
  const STARTUP_required_gadget table[] = {
      {"proj_create", 20, FI_FIELD}, {"proj_create", 2, FI_TOGGLE}, {"proj_create", 99, FI_TEXT}};
  EXPECT_EQ(STARTUP_check_forms(table),
            std::string("The form proj_create has gadget 2 as a button where the program needs a toggle") + not_ours);
  // Kind 0 asks only that the gadget exists, so the same button 2 now passes.
  const STARTUP_required_gadget any_kind[] = {{"proj_create", 2, 0}, {"proj_error", 11, FI_FIELD}};
  EXPECT_EQ(STARTUP_check_forms(any_kind), "");
}

}  // namespace
