// Scripted runs of the forms library, each in a child process (the library
// reads its script once per process): the transcript on standard output,
// the exit status, and that runs which cannot go on end instead of hanging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"
#include "platform/hvwdg2/script_run.h"

namespace {

// Runs the driver program with the form names as its arguments; it labels them 1, 2 and so on in
// that order. The name also names the script and transcript files in a folder shared by all runs,
// so two runs with the same name would overwrite each other's files.
SCRIPTRUN_result run_script(const std::string& name, const std::string& script, const std::vector<std::string>& forms) {
  return SCRIPTRUN_run(SCRIPTRUN_folder(HVWDG2_BUILD_FOLDER, "script_runs"), name, script, HVWDG2_SCRIPT_DRIVER, forms);
}

// One scripted run and what it must leave behind. The expected lines have to match whole
// transcript lines in order, but other lines may stand between them. The absent texts are searched
// as substrings, so "notify" rules out every event and "script:" every message of the script
// reader.
struct ScriptCase {
  // Becomes the test's name as well as the file name, so it must be unique and consist of letters,
  // digits and underscores.
  const char* name;
  const char* script;
  std::vector<std::string> forms;
  // The child's exit status, which is what FI_process_forms returned. A child ended by a signal
  // gives 128 plus the signal number, so a crash does not pass for a script failure unless the
  // numbers coincide.
  int status;
  std::vector<std::string> lines;   // in this order
  std::vector<std::string> absent;  // nowhere in the transcript
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ScriptCase. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ScriptedRun : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedRun, TranscriptAndStatus) {
  const ScriptCase& c = GetParam();
  // The child has ended by the time this returns, so the transcript is complete. Status, order and
  // absence are then checked separately, and the whole transcript is printed when the status is
  // wrong.
  SCRIPTRUN_result run = run_script(c.name, c.script, c.forms);
  EXPECT_EQ(run.status, c.status) << run.out;
  SCRIPTRUN_expect_lines(run.out, c.lines);
  for (const std::string& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// The driver prints the loop's status as a number, so the expected "loop ended" lines are put
// together from the constant. It is defined ahead of the cases that use it.
const std::string kFailed = std::to_string(FI_SCRIPT_FAILED);

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedRun,
    ::testing::Values(
        ScriptCase{
            "session",
            "# every kind of action once\n"
            "type probe 13 hello world\n"
            "pick probe 14 beta\n"
            "toggle probe 12 on\n"
            "check probe 12 = Shared\n"
            "toggle probe 12 on\n"
            "type probe 15 \"two\\nlines\"\n"
            "check probe 15 = \"two\\nlines\"\n"
            "press probe 18\n"
            "answer no\n"
            "press probe 11\n"
            "wait oops 2\n"
            "press oops 1\n"
            "gone oops\n"
            "check probe 13 = hello world\n"
            "check probe 14 list = alpha|beta\n"
            "press probe 4\n",
            {"probe"},
            0,
            {"shown probe", "notify 1 13 0", "notice probe: read hello world", "notify 1 14 1",
             "notice probe: read beta", "notify 1 12 1", "notify 1 15 0", "box Probe: Go on?", "> answer no",
             "answer no", "asked: no", "notify 1 11 1", "shown oops", "error oops [Error]: it went wrong",
             "notify 101 1 1", "deleted oops", "notify 1 4 1", "deleted probe", "loop ended 0"},
            // the second "toggle on" found it on already: no second event
            {"notify 1 12 0", "script:"}},
        ScriptCase{
            "unanswered_box_takes_default",
            "press probe 18\npress probe 4\n",
            {"probe"},
            0,
            {"box Probe: Go on?", "answer yes (default)", "asked: yes", "deleted probe", "loop ended 0"},
            {}},
        ScriptCase{"form_replaced_in_one_routine",
                   "press probe 19\nwait probe\npress probe 4\n",
                   {"probe"},
                   0,
                   {"notify 1 19 1", "deleted probe", "shown probe", "notify 1 4 1", "deleted probe",
                    "loop ended 0"},
                   {}},
        ScriptCase{"used_up_with_forms_left",
                   "type probe 13 x\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"notify 1 13 0",
                    "script: used up while forms are still shown (probe) and there is no display to go on",
                    "loop ended " + kFailed},
                   {}},
        ScriptCase{"form_never_shown",
                   "wait nosuch 0.2\npress probe 4\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: form nosuch was not shown within 0.2 seconds (shown: probe)",
                    "loop ended " + kFailed},
                   {"notify 1 4"}},
        ScriptCase{"form_never_gone",
                   "timeout 0.2\ngone probe\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 2: form probe was still shown after 0.2 seconds"},
                   {}},
        ScriptCase{"bad_line_stops_before_anything_runs",
                   "press probe 4\njump probe 1\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 2: unknown action 'jump'", "loop ended " + kFailed},
                   {"notify"}},
        ScriptCase{"locked_field_refuses_typing",
                   "type probe 25 x\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: gadget 25 of probe is locked"},
                   {"notify"}},
        ScriptCase{"check_that_fails",
                   "type probe 13 abc\ncheck probe 13 = abd\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 2: gadget 13 of probe shows \"abc\", expected \"abd\""},
                   {}},
        ScriptCase{"pick_of_a_missing_row",
                   "pick probe 14 gamma\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: gadget 14 of probe has no list row \"gamma\""},
                   {"notify 1 14"}},
        // A tab in TEXT goes in as text, in a one-row field and in a text box;
        // the longest wait allowed is a day.
        ScriptCase{"tab_typed_as_text",
                   "timeout 86400\n"
                   "type probe 13 \"a\\tb \\\"q\\\" c\\\\d\"\n"
                   "check probe 13 = \"a\\tb \\\"q\\\" c\\\\d\"\n"
                   "type probe 15 \"c\\td\"\n"
                   "check probe 15 = \"c\\td\"\n"
                   "press probe 4\n",
                   {"probe"},
                   0,
                   {"notify 1 13 0", "notice probe: read a\tb \"q\" c\\d", "notify 1 15 0", "loop ended 0"},
                   {"script:"}},
        // Lines the grammar does not allow stop the run before anything is
        // replayed, with their line number.
        ScriptCase{"endless_timeout",
                   "press probe 11\ntimeout inf\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 2: timeout takes a number of seconds from 0 to 86400"},
                   {"notify"}},
        ScriptCase{"timeout_beyond_a_day",
                   "timeout 86401\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: timeout takes a number of seconds from 0 to 86400"},
                   {"notify"}},
        ScriptCase{"timeout_not_a_number",
                   "timeout nan\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: timeout takes a number of seconds from 0 to 86400"},
                   {"notify"}},
        ScriptCase{"endless_wait",
                   "wait probe 1e300\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: bad number of seconds: from 0 to 86400"},
                   {"notify"}},
        ScriptCase{"endless_gone",
                   "gone probe infinity\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: bad number of seconds: from 0 to 86400"},
                   {"notify"}},
        ScriptCase{"closing_quote_escaped",
                   "type probe 13 \"x\\\"\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: unbalanced quotes: no closing quote"},
                   {"notify"}},
        ScriptCase{
            "quote_inside_a_quoted_text",
            "\n# a comment\ntype probe 13 \"a\"b\"\n",
            {"probe"},
            FI_SCRIPT_FAILED,
            {"script: line 3: unbalanced quotes: text after the closing quote (a quote inside is written "
             "\\\")"},
            {"notify"}},
        ScriptCase{"unknown_escape",
                   "check probe 13 = \"\\q\"\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 1: unknown escape \\q (known: \\\" \\\\ \\n \\t)"},
                   {"notify"}},
        ScriptCase{"answer_of_a_missing_button",
                   "press probe 18\nanswer ok\n",
                   {"probe"},
                   FI_SCRIPT_FAILED,
                   {"script: line 2: the message box has no ok button", "answer yes (default)", "asked: yes"},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptedRunSnapshot, WritesAPngOfTheForm) {
  std::filesystem::path png = SCRIPTRUN_folder(HVWDG2_BUILD_FOLDER, "script_runs") / "probe.png";
  // A picture left by an earlier run would satisfy the check below even if this run wrote nothing.
  std::filesystem::remove(png);
  // Pressing gadget 4 after the snapshot deletes the form. Without it the script would be used up
  // with a form still shown, and the run would end in failure.
  SCRIPTRUN_result run = run_script("snapshot", "snapshot probe " + png.string() + "\npress probe 4\n", {"probe"});
  EXPECT_EQ(run.status, 0) << run.out;
  SCRIPTRUN_expect_lines(run.out, {"snapshot probe " + png.string()});
  // Looks at the signature only: the file has to be a PNG, but what it shows is not compared.
  EXPECT_TRUE(SCRIPTRUN_is_png(png));
}

TEST(ScriptedRunSnapshot, UnwritableFileStopsTheRun) {
  // The folder does not exist, so the picture cannot be saved. The script has no closing press,
  // since the run must end at the failed line by itself.
  SCRIPTRUN_result run = run_script("snapshot_bad", "snapshot probe /nonexistent/folder/x.png\n", {"probe"});
  EXPECT_EQ(run.status, FI_SCRIPT_FAILED);
  SCRIPTRUN_expect_lines(run.out, {"script: line 1: cannot write /nonexistent/folder/x.png"});
}

// A box text is shown as it stands, also when it looks like markup: a path
// with "<b>" in it is that path, not bold text.
TEST(ScriptedBoxes, TextsThatLookLikeMarkupAreShownAsTheyStand) {
  // The variable does two jobs in the driver: it replaces the question in the box and switches on
  // the watcher that prints how the box treats its text. No answer line follows the press, so the
  // box takes its default and the second press closes the form.
  SCRIPTRUN_result run =
      SCRIPTRUN_run(SCRIPTRUN_folder(HVWDG2_BUILD_FOLDER, "script_runs"), "box_markup", "press probe 18\npress probe 4\n",
                    HVWDG2_SCRIPT_DRIVER, {"probe"}, {"HVWDG2_DRIVER_BOX_TEXT=Open /data/<b>unit</b>/x.msg?"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The first line shows that the text reached the transcript unchanged, the second that the box
  // itself did not read it as markup. Both are needed, since the transcript alone would look the
  // same with bold text on the screen.
  SCRIPTRUN_expect_lines(run.out, {"box Probe: Open /data/<b>unit</b>/x.msg?", "box text shown as it stands",
                                   "answer yes (default)", "loop ended 0"});
}

}  // namespace
