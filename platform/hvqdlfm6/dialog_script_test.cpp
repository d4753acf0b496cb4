// The create-schema dialog in scripted runs of a program that loads the
// library at run time: the show routine fills it, bad names never reach the
// execute routine, a good one reaches it as one statement, and a picture of
// the dialog is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hvwdg2/script_run.h"

namespace {

// One scripted run of the driver. The args go to its command line and the script plays the user;
// the transcript it prints is then checked against the two lists. The name labels the run and also
// becomes the test's suffix, so it must be unique and hold only letters, digits and underscores.
struct DialogCase {
  const char* name;
  std::vector<std::string> args;
  std::string script;
  std::vector<std::string> lines;   // in this order
  std::vector<std::string> absent;  // nowhere
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DialogCase. Without it, failure messages would dump the struct's raw bytes.
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class DialogRun : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogRun, Transcript) {
  const DialogCase& c = GetParam();
  SCRIPTRUN_result run =
      SCRIPTRUN_run(SCRIPTRUN_folder(HVQDLFM6_BUILD_FOLDER, "dialog_runs"), c.name, c.script, HVQDLFM6_DRIVER, c.args);
  // The driver returns the status of its form loop, or 2 when setup fails, so zero means that the
  // library loaded, both names were bound and the loop ended normally.
  EXPECT_EQ(run.status, 0) << run.out;
  SCRIPTRUN_expect_lines(run.out, c.lines);
  // This is a substring search over the whole transcript: the entry "execute routine" in the
  // cancel case rules out a call with whatever statement.
  for (const std::string& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

const std::string kPicture = std::string(HVQDLFM6_BUILD_FOLDER) + "/dialog_runs/qdl_create_schema.png";

// A refused name leaves the dialog up, so one script can try several names in a row: 9lives fails
// on its first character, "a;drop table x" on its semicolon, the empty text on its length, and "
// task_pid " passes once trimmed. A statement the driver refuses also leaves the form up, so that
// script has to press gadget 4 to end the run.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogRun,
    ::testing::Values(
        DialogCase{"project_schema",
                   {"project", "tl_p1001"},
                   "check qdl_create_schema 26 is locked\n"
                       "check qdl_create_schema 29 = Project Schema Creation\n"
                       "check qdl_create_schema 27 is hidden\n"
                       "check qdl_create_schema 93 is hidden\n"
                       "press qdl_create_schema 1\n",
                   {"initialize 0", "show routine", "shown qdl_create_schema", "display 0",
                    "execute routine: create schema tl_p1001 (field 26: tl_p1001)", "deleted qdl_create_schema",
                    "loop ended 0"},
                   {"script:"}},
        DialogCase{"bad_names_never_reach_the_routine",
                   {"task"},
                   "type qdl_create_schema 26 9lives\n"
                   "press qdl_create_schema 1\n"
                   "type qdl_create_schema 26 a;drop table x\n"
                   "press qdl_create_schema 1\n"
                   "type qdl_create_schema 26 \"\"\n"
                   "press qdl_create_schema 1\n"
                   "type qdl_create_schema 26 \"  task_pid \"\n"
                   "press qdl_create_schema 1\n",
                   {"notice qdl_create_schema: A schema name starts with a letter or an underscore.",
                    "notice qdl_create_schema: A schema name holds only letters, digits and underscores.",
                    "notice qdl_create_schema: Type a schema name.",
                    "execute routine: create schema task_pid (field 26: task_pid)", "deleted qdl_create_schema",
                    "loop ended 0"},
                   {"execute routine: create schema 9lives", "execute routine: create schema a;"}},
        DialogCase{"refused_statement_keeps_the_dialog",
                   {"task"},
                   "type qdl_create_schema 26 refused_one\n"
                   "press qdl_create_schema 1\n"
                   "check qdl_create_schema 26 = refused_one\n"
                   "press qdl_create_schema 4\n",
                   {"execute routine: create schema refused_one (field 26: refused_one)", "refused",
                    "deleted qdl_create_schema", "loop ended 0"},
                   {}},
        DialogCase{"cancel",
                   {"task"},
                   "type qdl_create_schema 26 task_pfd\npress qdl_create_schema 4\n",
                   {"deleted qdl_create_schema", "loop ended 0"},
                   {"execute routine"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The snapshot has to come before the press of gadget 4, because cancel deletes the form.
TEST(DialogPicture, IsAPng) {
  SCRIPTRUN_result run = SCRIPTRUN_run(SCRIPTRUN_folder(HVQDLFM6_BUILD_FOLDER, "dialog_runs"), "picture",
                                       "snapshot qdl_create_schema " + kPicture + "\npress qdl_create_schema 4\n",
                                       HVQDLFM6_DRIVER, {"project", "tl_p1001"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(SCRIPTRUN_is_png(kPicture));
}

}  // namespace
