// Scripted runs of the installed projmk, one site (registry, database,
// temporary folder) per test.  The same cases run on SQLite and PostgreSQL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/projmk_e2e/e2e_support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class E2E_SUITE : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = std::make_unique<E2E_site>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!site_->problem().empty()) GTEST_FAIL() << site_->problem();
  }
  E2E_site& site() { return *site_; }

  std::unique_ptr<E2E_site> site_;
};

const std::vector<std::string> p100_row = {"1", "P100", "Refinery Extension", "J-4711", "O'Brien & Sons", "Crude Unit"};
const char* const p100_description = "Site north, unit 4";

// Creates project P100 as a user does: number, schema, identification,
// accept; snapshots of the forms go to `pictures` when it is given.
std::string create_p100(const std::string& pictures = "") {
  auto snapshot = [&](const char* form) {
    return pictures.empty() ? std::string() : "snapshot " + std::string(form) + " " + pictures + "/" + form + ".png\n";
  };
  return "wait proj_create\n" + snapshot("proj_create") +
         "type proj_create 20 P100\n"
         "wait qdl_create_schema\n" +
         snapshot("qdl_create_schema") +
         "check qdl_create_schema 26 = tl_P100\n"
         "check qdl_create_schema 26 is locked\n"
         "press qdl_create_schema 1\n"
         "gone qdl_create_schema\n"
         "type proj_create 13 Refinery Extension\n"
         "type proj_create 17 J-4711\n"
         "type proj_create 22 O'Brien & Sons\n"
         "type proj_create 19 Crude Unit\n"
         "type proj_create 26 Site north, unit 4\n"
         "press proj_create 2\n";
}

// Ends a run at the commands form: dismiss it, then cancel the project form.
const char* const close_all =
    "wait proj_app_cmds\n"
    "press proj_app_cmds 4\n"
    "gone proj_app_cmds\n"
    "press proj_create 4\n";

#define EXPECT_LINES(run, ...) EXPECT_EQ(E2E_missing_line((run).out, {__VA_ARGS__}), "") << (run).out

// The fixed rows of a project's control tables.
void expect_control_tables(E2E_site& site, const std::string& number, const std::vector<std::string>& project_row,
                           const std::string& description) {
  std::string error;
  EXPECT_EQ(site.rows(number, "select table_name from qdl5tables order by table_name", &error),
            (Rows{{"mscatalog"}, {"site_project"}, {"task_rdb"}, {"task_schema"}, {"tltable_101"}}))
      << error;
  EXPECT_EQ(site.rows(number, "select system_unique_no, project_no, project_name, job_no, company_name, plant_name "
                              "from tltable_101", &error),
            Rows{project_row})
      << error;
  EXPECT_EQ(site.rows(number, "select system_unique_no, description_txt, sequence_no from site_project", &error),
            (Rows{{"1", description, "0"}}))
      << error;
  EXPECT_EQ(site.rows(number, "select entity_no, nextoccno, entitynum, tablename, system_unique_no from mscatalog",
                      &error),
            (Rows{{"88", "2", "88", "site_project", "88"}}))
      << error;
}

// No trace of the project: not registered, no schema.
void expect_nothing_of(E2E_site& site, const std::string& number) {
  EXPECT_EQ(site.registered(), std::vector<std::string>{});
  std::string error;
  EXPECT_EQ(site.rows(number, "select table_name from qdl5tables", &error), Rows{}) << number;
  EXPECT_FALSE(error.empty()) << "the schema of " << number << " exists";
}

TEST_F(E2E_SUITE, ANewProjectIsCreatedAndRegisteredWithItsControlTables) {
  E2E_run run = site().run(create_p100(site().folder().string()) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "notice proj_create: Looking up project P100 ...", "shown qdl_create_schema",
               "notice proj_create: Schema tl_P100 was created for project P100.",
               "notice proj_create: New project: enter its identification and press Accept.",
               "notice proj_create: Building the project control tables ...", "shown proj_app_cmds",
               "notice proj_app_cmds: Choose a task, then a command.");
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
  expect_control_tables(site(), "P100", p100_row, p100_description);
  for (const char* picture : {"proj_create.png", "qdl_create_schema.png"})
    EXPECT_TRUE(E2E_is_png(site().folder() / picture)) << picture;
}

TEST_F(E2E_SUITE, ARegisteredProjectLoadsItsIdentificationAndStoresItsEdits) {
  ASSERT_EQ(site().run(create_p100() + close_all).status, 0);

  // Picked from the list: the identification comes back; an edit is stored on accept.
  E2E_run run = site().run(
      "wait proj_create\n"
      "check proj_create 20 list = P100\n"
      "pick proj_create 20 P100\n"
      "check proj_create 13 = Refinery Extension\n"
      "check proj_create 22 = O'Brien & Sons\n"
      "check proj_create 26 = Site north, unit 4\n"
      "type proj_create 13 Refinery Extension II\n"
      "type proj_create 26 Site south\n"
      "press proj_create 2\n" +
      std::string(close_all));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "notice proj_create: Project P100 is registered; loading its identification ...",
               "notice proj_create: The project identification was loaded.",
               "notice proj_create: The project identification was saved.", "shown proj_app_cmds");
  EXPECT_EQ(run.out.find("shown qdl_create_schema"), std::string::npos) << run.out;

  std::vector<std::string> edited = p100_row;
  edited[2] = "Refinery Extension II";
  expect_control_tables(site(), "P100", edited, "Site south");
  run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P100\n"
      "check proj_create 13 = Refinery Extension II\n"
      "check proj_create 26 = Site south\n"
      "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
}

// A text longer than its slot is cut at the last whole character that fits:
// the database never receives part of a character.
TEST_F(E2E_SUITE, LongTextsAreCutAtAWholeCharacter) {
  auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // 40 and 120 characters, as many as the fields take, but more bytes than the slots hold.
  const std::string name = "A" + repeated("\u00d6", 39);
  const std::string description = "A" + repeated("\u00e9", 119);
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P400\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "gone qdl_create_schema\n"
      "type proj_create 13 " + name + "\n"
      "type proj_create 17 J-2\n"
      "type proj_create 22 Example Ltd\n"
      "type proj_create 19 Unit 2\n"
      "type proj_create 26 " + description + "\n"
      "press proj_create 2\n" +
      std::string(close_all));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P400"});
  expect_control_tables(site(), "P400", {"1", "P400", "A" + repeated("\u00d6", 19), "J-2", "Example Ltd", "Unit 2"},
                        "A" + repeated("\u00e9", 59));
}

TEST_F(E2E_SUITE, ASecondProjectNumberRestoresTheFirst) {
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P100\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "gone qdl_create_schema\n"
      "type proj_create 20 P200\n"
      "check proj_create 20 = P100\n"
      "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "> type proj_create 20 P200", "notice proj_create: The project number cannot be changed in this run.");
  // Cancelled before accept: nothing is registered.
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

// The database folds the case of schema names: p100 would share the schema
// of the registered P100.  It is asked for as a new schema, which the
// database refuses, and P100 keeps its schema to itself.
TEST_F(E2E_SUITE, ANumberThatDiffersOnlyInCaseDoesNotTakeARegisteredProjectsSchema) {
  ASSERT_EQ(site().run(create_p100() + close_all).status, 0);
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 p100\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "wait proj_error\n"
      "press proj_error 1\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out.find("Building the project control tables"), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
  expect_control_tables(site(), "P100", p100_row, p100_description);
}


// A registration that fails clears the record: the user enters the number
// again and the project is looked up (and registered) anew.
TEST_F(E2E_SUITE, AfterAFailedRegistrationTheNumberCanBeEnteredAgain) {
  ASSERT_EQ(site().run("wait proj_create\npress proj_create 4\n").status, 0);  // makes the registry
  E2E_Unwritable registry(site().registry_folder() / "proj_file");
  if (!registry.ok()) GTEST_SKIP() << "the file system cannot make the registry unwritable";
  E2E_run run = site().run(create_p100() +
                           "type proj_create 20 P100\n"
                           "check proj_create 20 = P100\n"
                           "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string not_added = "notice proj_create: The project could not be added to the project registry " +
                                site().registry_folder().string() + "/proj_file.";
  EXPECT_LINES(run, "notice proj_create: Looking up project P100 ...", not_added, "> type proj_create 20 P100",
               "notice proj_create: Looking up project P100 ...", not_added);
  EXPECT_EQ(run.out.find("cannot be changed"), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

TEST_F(E2E_SUITE, AcceptReportsTheMissingFieldsOneByOne) {
  // The project name typed before any number is not kept.
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 13 Early Name\n"
      "press proj_create 2\n"
      "type proj_create 20 P300\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "gone qdl_create_schema\n"
      "press proj_create 2\n"
      "type proj_create 13 Tank Farm\n"
      "press proj_create 2\n"
      "type proj_create 17 J-1\n"
      "press proj_create 2\n"
      "type proj_create 22 Example Ltd\n"
      "press proj_create 2\n"
      "type proj_create 19 Unit 7\n"
      "press proj_create 2\n"
      "type proj_create 26 \" \"\n"
      "press proj_create 2\n"
      "type proj_create 26 East site\n"
      "press proj_create 2\n" +
      std::string(close_all));
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string registry = " (project registry " + site().registry_folder().string() + "/proj_file).";
  EXPECT_LINES(run, "notice proj_create: The project number is missing" + registry,
               "notice proj_create: The project name is missing" + registry,
               "notice proj_create: The job number is missing" + registry,
               "notice proj_create: The company name is missing" + registry,
               "notice proj_create: The plant name is missing" + registry,
               "notice proj_create: The site/project description is missing" + registry,
               "notice proj_create: The site/project description is missing" + registry, "shown proj_app_cmds");
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P300"});
  expect_control_tables(site(), "P300", {"1", "P300", "Tank Farm", "J-1", "Example Ltd", "Unit 7"}, "East site");
}

TEST_F(E2E_SUITE, CancelEndsTheRunAndCreatesNothing) {
  E2E_run run = site().run("wait proj_create\npress proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "shown proj_create", "> press proj_create 4");
  expect_nothing_of(site(), "P100");
}

TEST_F(E2E_SUITE, TheAutomaticRunOpensARegisteredCompleteProject) {
  ASSERT_EQ(site().run(create_p100() + close_all).status, 0);
  E2E_run run = site().run(
      "wait proj_app_cmds\n"
      "check proj_create 20 is locked\n"
      "check proj_create 13 is locked\n"
      "check proj_create 26 is locked\n"
      "check proj_create 2 is disabled\n"
      "check proj_create 19 = Crude Unit\n" +
          std::string(close_all),
      {{"TLX_PROJECT", "P100"}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "notice proj_create: Project P100 is registered; loading its identification ...",
               "shown proj_app_cmds");
}

TEST_F(E2E_SUITE, TheAutomaticRunOfAnUnregisteredProjectEndsWithAnError) {
  E2E_run run = site().run("", {{"TLX_PROJECT", "P999"}});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_LINES(run, "notice proj_create: Project P999 is not registered.", "deleted proj_create");
  expect_nothing_of(site(), "P999");
}

TEST_F(E2E_SUITE, AnInvalidProjectNumberIsNamedAndCreatesNothing) {
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P-100\n"
      "type proj_create 20 ABCDEFGHIJKLM\n"
      "type proj_create 20 \" P1\"\n"
      "type proj_create 20 tl;drop\n"
      "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run,
               "notice proj_create: Project number P-100 cannot name a database schema: \"-\" is not a letter, digit "
               "or underscore.",
               "notice proj_create: Project number ABCDEFGHIJKLM is too long: a project number has at most 12 "
               "characters.",
               "notice proj_create: Enter a valid project_no: it must not be empty or begin with a blank.",
               "notice proj_create: Project number tl;drop cannot name a database schema: \";\" is not a letter, "
               "digit or underscore.");
  EXPECT_EQ(run.out.find("shown qdl_create_schema"), std::string::npos) << run.out;
  expect_nothing_of(site(), "P-100");
}

// Points the run at a database that refuses every new schema; "" when done,
// else why it could not be arranged.
std::string refuse_schemas(E2E_site& site, std::map<std::string, std::optional<std::string>>& env) {
  if (E2E_POSTGRESQL) {
    // A role that may not create schemas in the test's database.
    std::string error;
    if (site.admin("drop role if exists e2e_reader; create role e2e_reader login", &error) != 1) return error;
    env["QDL_DATABASE"] = "postgresql:" + site.database_conninfo() + " user=e2e_reader";
  } else {
    // A database folder that cannot be made.
    std::ofstream(site.folder() / "not_a_folder") << "x";
    env["QDL_DATABASE"] = "sqlite:" + (site.folder() / "not_a_folder" / "database").string();
  }
  return "";
}

TEST_F(E2E_SUITE, ASchemaTheDatabaseRefusesEndsTheRunWithAFatalErrorAndRegistersNothing) {
  std::map<std::string, std::optional<std::string>> env;
  ASSERT_EQ(refuse_schemas(site(), env), "");
  const std::string picture = (site().folder() / "proj_error.png").string();
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P100\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "wait proj_error\n"
      "snapshot proj_error " +
          picture +
          "\n"
          "press proj_error 1\n",
      env);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("error proj_error [Fatal Error]: "), std::string::npos) << run.out;
  EXPECT_TRUE(E2E_is_png(picture));
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

// An error form that cannot be made leaves its text in a box; a fatal one
// still ends the run when the box is answered, as dismissing the form would.
TEST_F(E2E_SUITE, AFatalErrorWithoutItsFormEndsTheRunAfterItsBox) {
  site().use_product_copy();
  const std::filesystem::path form = site().product() / "resources" / "forms" / "forms" / "proj_error.ui";
  std::stringstream text;
  text << std::ifstream(form).rdbuf();
  const std::string ui = std::regex_replace(text.str(), std::regex("<number>11</number>"), "<number>99</number>");
  ASSERT_NE(ui, text.str());
  std::ofstream(form) << ui;
  std::map<std::string, std::optional<std::string>> env;
  ASSERT_EQ(refuse_schemas(site(), env), "");
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P100\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n",
      env);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("box Project Create - Fatal Error: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("script: "), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

// Start-up failures: each ends with its box and a non-zero status, before
// anything is registered.
TEST_F(E2E_SUITE, StartUpFailuresAreReportedInABox) {
  const std::string product = site().product().string();
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string box;
  };
  const Case cases[] = {
      {"product variable unset",
       {{"PRO_DD_TLXNUC", std::nullopt}},
       "box Project Create - Fatal Error: Environment error.  Execute this software by clicking the \"Create "
       "Project\" icon."},
      {"product folder on an unknown node",
       {{"PRO_DD_TLXNUC", "farnode:" + product + "/"}},
       "box Project Create - Fatal Error: The product folder " + product + "/ cannot be reached"},
      {"product folder missing",
       {{"PRO_DD_TLXNUC", product + "/missing/"}},
       "box Project Create - Fatal Error: The product folder " + product + "/missing/ does not exist"},
      {"language without message files",
       {{"TLX_LANGUAGE", "klingon"}},
       "box Project Create - Fatal Error: Unable to locate and or initialize message file : " + product +
           "/resources/messages/klingon/tlx2dfmes.msg"},
      {"language longer than a short buffer",
       {{"TLX_LANGUAGE", std::string(500, 'x')}},
       "box Project Create - Fatal Error: Unable to locate and or initialize message file : " + product +
           "/resources/messages/" + std::string(500, 'x') + "/tlx2dfmes.msg\n"},
      {"language unset",
       {{"TLX_LANGUAGE", std::nullopt}},
       "box Project Create - Fatal Error: Unable to locate and or initialize message file : " + product +
           "/resources/messages/<TLX_LANGUAGE>/tlx2dfmes.msg (TLX_LANGUAGE is not set)"},
      {"language empty",
       {{"TLX_LANGUAGE", ""}},
       "box Project Create - Fatal Error: Unable to locate and or initialize message file : " + product +
           "/resources/messages/<TLX_LANGUAGE>/tlx2dfmes.msg (TLX_LANGUAGE is not set)"},
      {"registry folder missing",
       {{"PROJ_FILE", site().folder().string() + "/nowhere/"}},
       "box Project Create - Fatal Error: The project registry folder " + site().folder().string() +
           "/nowhere/ does not exist."},
  };
  for (const Case& c : cases) {
    E2E_run run = site().run("", c.env);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.box), std::string::npos) << c.what << ": no \"" << c.box << "\"\n" << run.out;
    EXPECT_EQ(run.out.find("shown proj_create"), std::string::npos) << c.what << "\n" << run.out;
  }
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

TEST_F(E2E_SUITE, ABrokenProductIsReportedInABox) {
  site().use_product_copy();
  const std::filesystem::path forms = site().product() / "resources" / "forms" / "forms";
  const std::filesystem::path messages = site().product() / "resources" / "messages" / "english";

  std::filesystem::remove(messages / "tlx2dgerr.msg");
  E2E_run run = site().run("");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Unable to locate and or initialize message file : " + site().product().string() +
                         "/resources/messages/english/tlx2dgerr.msg"),
            std::string::npos)
      << run.out;
  std::filesystem::copy_file(std::filesystem::path(E2E_PRODUCT) / "resources/messages/english/tlx2dgerr.msg",
                             messages / "tlx2dgerr.msg");

  // An empty message file is as broken as a missing one: the forms would
  // come up with blank labels.  A FIFO in its place must not hold the
  // start-up until somebody writes into it.
  const std::function<void(const std::filesystem::path&)> spoilers[] = {
      [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc).close(); },
      [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      },
  };
  for (const auto& spoil : spoilers) {
    spoil(messages / "tlx2dftxt.msg");
    run = site().run("");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(
        run.out.find("box Project Create - Fatal Error: Unable to locate and or initialize message file : " +
                     site().product().string() + "/resources/messages/english/tlx2dftxt.msg"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("shown proj_create"), std::string::npos) << run.out;
    std::filesystem::remove(messages / "tlx2dftxt.msg");
    std::filesystem::copy_file(std::filesystem::path(E2E_PRODUCT) / "resources/messages/english/tlx2dftxt.msg",
                               messages / "tlx2dftxt.msg");
  }

  // A form file whose project number field lost its gadget number.
  std::stringstream text;
  text << std::ifstream(forms / "proj_create.ui").rdbuf();
  const std::string ui = std::regex_replace(text.str(), std::regex("<number>20</number>"), "<number>99</number>");
  ASSERT_NE(ui, text.str());
  std::ofstream(forms / "proj_create.ui") << ui;
  run = site().run("");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("box Project Create - Fatal Error: The form proj_create has no gadget 20"), std::string::npos)
      << run.out;

  std::filesystem::remove(forms / "proj_create.ui");
  run = site().run("");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("box Project Create - Fatal Error: The form proj_create cannot be loaded: there is no "
                         "proj_create.ui"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

// A form file whose gadget is of another kind than the program uses it as,
// or lacks one, in any form the program needs: the run ends at start-up with
// a box naming form, gadget and kinds, before the registry is even made.
TEST_F(E2E_SUITE, AFormFileThatDoesNotFitEndsTheRunBeforeAnythingIsMade) {
  site().use_product_copy();
  const std::filesystem::path forms = site().product() / "resources" / "forms" / "forms";
  struct Case {
    const char* what;
    const char* file;
    std::string pattern, replacement, box;
  } cases[] = {
      {"the project number made a push button", "proj_create.ui",
       "<widget class=\"QComboBox\" name=\"project_no\">",
       "<widget class=\"QPushButton\" name=\"project_no\">",
       "box Project Create - Fatal Error: The form proj_create has gadget 20 as a button where the program "
       "needs a "
       "field: its form file does not belong to this program."},
      {"the commands form without its task list", "proj_app_cmds.ui", "<number>15</number>",
       "<number>95</number>",
       "box Project Create - Fatal Error: The form proj_app_cmds has no gadget 15: its form file does not "
       "belong to "
       "this program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::stringstream text;
    text << std::ifstream(forms / c.file).rdbuf();
    const std::string ui = std::regex_replace(text.str(), std::regex(c.pattern), c.replacement);
    ASSERT_NE(ui, text.str());
    std::ofstream(forms / c.file) << ui;
    // A user who would go on to create a project finds the run ended.
    E2E_run run = site().run(create_p100() + close_all);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_LINES(run, c.box);
    EXPECT_EQ(run.out.find("shown proj_create"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("deleted "), std::string::npos) << "forms never shown are not reported\n"
                                                           << run.out;
    EXPECT_FALSE(std::filesystem::exists(site().registry_folder() / "proj_file")) << "the registry was made";
    expect_nothing_of(site(), "P100");
    std::ofstream(forms / c.file) << text.str();
  }
}

TEST_F(E2E_SUITE, TheLauncherRunsTheDemo) {
  const std::filesystem::path script = std::filesystem::path(E2E_PRODUCT) / "demo" / "demo.script";
  std::stringstream text;
  text << std::ifstream(script).rdbuf();
  ASSERT_FALSE(text.str().empty()) << script;
  E2E_run run = site().run(text.str(),
                           {{"TLX_DATA", site().folder().string()},
                            {"PRO_DD_TLXNUC", std::nullopt},
                            {"APP", std::nullopt},
                            {"PROJ_FILE", site().registry_folder().string() + "/"}},
                           (site().product() / E2E_BIN_DIR / "tlx").string());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "shown proj_app_cmds", "> press proj_create 4");
  EXPECT_EQ(site().registered(), std::vector<std::string>{"DEMO1"});
}

}  // namespace
