// Scripted runs of the installed projmk, one site (registry, database,
// temporary folder) per test.  The same cases run on SQLite and PostgreSQL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "projmk/registry/projfile.h"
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
               "notice proj_create: Schema tl_p100 was created for project P100.",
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
      "type proj_create 13 " +
      name +
      "\n"
      "type proj_create 17 J-2\n"
      "type proj_create 22 Example Ltd\n"
      "type proj_create 19 Unit 2\n"
      "type proj_create 26 " +
      description +
      "\n"
      // What the fields show is what is stored.
      "check proj_create 13 = A" +
      repeated("\u00d6", 19) +
      "\n"
      "check proj_create 26 = A" +
      repeated("\u00e9", 59) +
      "\n"
      "press proj_create 2\n" +
      std::string(close_all));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(
      run, "notice proj_create: At most 40 bytes fit in the project_name: the text was cut to what fits.",
      "notice proj_create: At most 120 bytes fit in the site/project name: the text was cut to what fits.");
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
// of the registered P100.  It is refused by name, and P100 keeps its schema
// to itself.
TEST_F(E2E_SUITE, ANumberThatDiffersOnlyInCaseDoesNotTakeARegisteredProjectsSchema) {
  ASSERT_EQ(site().run(create_p100() + close_all).status, 0);
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 p100\n"
      "press proj_create 2\n"
      "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  // Said by name, on entry and again on accept; no schema is asked for.
  const std::string refused =
      "notice proj_create: Project p100 cannot be created: the database does not tell schema names apart by "
      "case, "
      "and its schema is that of the registered project P100.";
  EXPECT_LINES(run, refused, "> press proj_create 2", refused);
  EXPECT_EQ(run.out.find("shown qdl_create_schema"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Building the project control tables"), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
  expect_control_tables(site(), "P100", p100_row, p100_description);
}


// A registration that fails says why, and clears the record and the fields
// that showed it: the user enters the number again and the project is looked
// up (and registered) anew.
TEST_F(E2E_SUITE, AfterAFailedRegistrationTheNumberCanBeEnteredAgain) {
  ASSERT_EQ(site().run("wait proj_create\npress proj_create 4\n").status, 0);  // makes the registry
  E2E_Unwritable registry(site().registry_folder() / "proj_file");
  if (!registry.ok()) GTEST_SKIP() << "the file system cannot make the registry unwritable";
  E2E_run run = site().run(create_p100() +
                           "check proj_create 20 = \"\"\n"
                           "check proj_create 13 = \"\"\n"
                           "check proj_create 26 = \"\"\n"
                           "type proj_create 20 P100\n"
                           "press proj_create 2\n"
                           "check proj_create 20 = \"\"\n"
                           "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string path = (site().registry_folder() / "proj_file").string();
  const std::string not_added = "The project could not be added to the project registry " + path + ".  " +
                                path + ": cannot open the file: Operation not permitted";
  EXPECT_LINES(run, "notice proj_create: Looking up project P100 ...", "notice proj_create: " + not_added,
               "> type proj_create 20 P100", "notice proj_create: Looking up project P100 ...",
               "notice proj_create: " + not_added);
  EXPECT_LINES(run, not_added);  // the message box of a console run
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

// Points the run at a database that answers but refuses every new schema;
// "" when done, else why it could not be arranged.  `guard` keeps the
// refusal up on SQLite for as long as it lives.
std::string refuse_schemas(E2E_site& site, std::map<std::string, std::optional<std::string>>& env,
                           std::unique_ptr<E2E_Unwritable>& guard) {
  if (E2E_POSTGRESQL) {
    // A role that may not create schemas in the test's database.
    std::string error;
    if (site.admin("drop role if exists e2e_reader; create role e2e_reader login", &error) != 1) return error;
    env["QDL_DATABASE"] = "postgresql:" + site.database_conninfo() + " user=e2e_reader";
  } else {
    // A database folder in which no file can be made, even by the super-user.
    const std::filesystem::path folder = site.folder() / "refusing_database";
    std::filesystem::create_directories(folder);
    guard = std::make_unique<E2E_Unwritable>(folder);
    if (!guard->ok()) return "the file system has no immutable flag";
    env["QDL_DATABASE"] = "sqlite:" + folder.string();
  }
  return "";
}

// Points the run at a database that cannot be reached at all.
void unreachable_database(E2E_site& site, std::map<std::string, std::optional<std::string>>& env) {
  if (E2E_POSTGRESQL) {
    env["QDL_DATABASE"] = "postgresql:host=" + (site.folder() / "no_server").string() + " dbname=none";
  } else {
    std::ofstream(site.folder() / "not_a_folder") << "x";
    env["QDL_DATABASE"] = "sqlite:" + (site.folder() / "not_a_folder" / "database").string();
  }
}

TEST_F(E2E_SUITE, ASchemaTheDatabaseRefusesEndsTheRunWithAFatalErrorAndRegistersNothing) {
  std::map<std::string, std::optional<std::string>> env;
  std::unique_ptr<E2E_Unwritable> guard;
  if (std::string problem = refuse_schemas(site(), env, guard); !problem.empty()) GTEST_SKIP() << problem;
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
  std::unique_ptr<E2E_Unwritable> guard;
  if (std::string problem = refuse_schemas(site(), env, guard); !problem.empty()) GTEST_SKIP() << problem;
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
  // The caller names the folder the base task's data is copied to, as setup.sh does.
  const std::string demo =
      std::regex_replace(text.str(), std::regex("@DEMO_RDB@"), (site().folder() / "rdb").string());
  E2E_run run = site().run(demo,
                           {{"TLX_DATA", site().folder().string()},
                            {"PRO_DD_TLXNUC", std::nullopt},
                            {"APP", std::nullopt},
                            {"PROJ_FILE", site().registry_folder().string() + "/"}},
                           (site().product() / E2E_BIN_DIR / "tlx").string());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "shown proj_app_cmds",
               "notice proj_app_cmds: The application tables of task PID were created.",
               "> press proj_create 4");
  EXPECT_EQ(site().registered(), std::vector<std::string>{"DEMO1"});
  // The P&ID task has its tables and their initial contents.
  std::string error;
  EXPECT_EQ(site().rows_in("demo1_pid", "select count(*) from drawing", &error),
            (std::vector<std::vector<std::string>>{{"4"}}))
      << error;
  EXPECT_EQ(site().rows("DEMO1", "select count(*) from site_project", &error),
            (std::vector<std::vector<std::string>>{{"3"}}))
      << error;
}

// Texts of blanks only are missing at creation as later: accept names the
// first of them and creates nothing.
TEST_F(E2E_SUITE, BlankOnlyTextsAreMissing) {
  E2E_run run = site().run(
      "wait proj_create\n"
      "type proj_create 20 P500\n"
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "gone qdl_create_schema\n"
      "type proj_create 13 \"   \"\n"
      "type proj_create 17 J-5\n"
      "type proj_create 22 Example Ltd\n"
      "type proj_create 19 Unit 5\n"
      "type proj_create 26 \"  \"\n"
      "press proj_create 2\n"
      "type proj_create 13 Tank Farm\n"
      "press proj_create 2\n"
      "press proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string path = (site().registry_folder() / "proj_file").string();
  EXPECT_LINES(
      run, "notice proj_create: The project name is missing (project registry " + path + ").",
      "> type proj_create 13 Tank Farm",
      "notice proj_create: The site/project description is missing (project registry " + path + ").");
  EXPECT_EQ(run.out.find("Building the project control tables"), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{});
}

// The create-schema dialog cancelled: accept offers it again instead of
// building tables in a schema that is not there.
TEST_F(E2E_SUITE, AcceptAfterTheSchemaDialogWasCancelledOffersItAgain) {
  std::string script = create_p100();
  script.replace(script.find("press qdl_create_schema 1\n"),
                 std::string("press qdl_create_schema 1\n").size(), "press qdl_create_schema 4\n");
  script +=
      "wait qdl_create_schema\n"
      "press qdl_create_schema 1\n"
      "gone qdl_create_schema\n"
      "press proj_create 2\n" +
      std::string(close_all);
  E2E_run run = site().run(script);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("does not exist"), std::string::npos) << run.out;
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
  expect_control_tables(site(), "P100", p100_row, p100_description);
}

// A database that cannot be reached: one box with its text, no dialog,
// status 1; for a typed number and for TLX_PROJECT alike.
TEST_F(E2E_SUITE, AnUnreachableDatabaseEndsTheRunInOneBox) {
  // P100 is registered: it must not be taken for a new project either.
  ASSERT_EQ(site().run(create_p100() + close_all).status, 0);
  std::map<std::string, std::optional<std::string>> env;
  unreachable_database(site(), env);
  const std::string scripts[] = {"wait proj_create\ntype proj_create 20 P100\n", ""};
  for (const std::string& script : scripts) {
    std::map<std::string, std::optional<std::string>> with = env;
    if (script.empty()) with["TLX_PROJECT"] = "P100";
    E2E_run run = site().run(script, with);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find("shown qdl_create_schema"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("error proj_error"), std::string::npos) << run.out;
    const size_t box = run.out.find("The database cannot be reached: ");
    EXPECT_NE(box, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The database cannot be reached: ", box + 1), std::string::npos) << run.out;
  }
  EXPECT_EQ(site().registered(), std::vector<std::string>{"P100"});
}

// Control characters and line breaks of TLX_PROJECT do not reach the
// one-line notices raw: ASCII ones, the 8-bit controls (NEL, CSI) and the
// line and paragraph separators, each shown as one "?".
TEST_F(E2E_SUITE, ControlCharactersOfTheNumberAreNotEchoedRaw) {
  const struct {
    const char* number;
    const char* raw;  // must not be in the transcript
    const char* shown;
  } cases[] = {
      {"P1\x1b[2J\nX", "\x1b", "P1?[2J?X"},
      {"P1\xc2\x85X", "\xc2\x85", "P1?X"},
      {"P1\xc2\x9b" "2JX", "\xc2\x9b", "P1?2JX"},
      {"P1\xe2\x80\xa8X\xe2\x80\xa9Y", "\xe2\x80\xa8", "P1?X?Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    E2E_run run = site().run("", {{"TLX_PROJECT", c.number}});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find(c.raw), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("Project number ") + c.shown), std::string::npos) << run.out;
  }
}

// A registry that another program holds locked: a notice names it while
// projmk waits; after PROJ_FILE_WAIT seconds a box says which file is
// locked, and nothing is half-registered.
TEST_F(E2E_SUITE, ALockedRegistryIsWaitedForAndThenNamed) {
  ASSERT_EQ(site().run("wait proj_create\npress proj_create 4\n").status, 0);  // makes the registry
  const std::string path = (site().registry_folder() / "proj_file").string();
  struct Case {
    int lock;
    std::string script;
    int status;
  } cases[] = {
      // Held exclusively at start-up: the run cannot even list the projects.
      {LOCK_EX, "", 1},
      // Held shared at accept: the tables are built, the registration waits and gives up.
      {LOCK_SH, create_p100() + "press proj_create 4\n", 0},
  };
  for (const Case& c : cases) {
    site().reset({"P100"});
    ASSERT_EQ(site().run("wait proj_create\npress proj_create 4\n").status, 0);
    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, c.lock), 0);
    E2E_run run = site().run(c.script, {{"PROJ_FILE_WAIT", "1"}});
    ::close(holder);
    EXPECT_EQ(run.status, c.status) << run.out;
    // Waited for once, for the set time, not once per attempt to open.
    const std::string waiting = "Waiting for the project registry " + path + ", which another program holds locked";
    const size_t first = run.out.find(waiting);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(waiting, first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(path + ": it is locked by another program"), std::string::npos) << run.out;
    EXPECT_EQ(site().registered(), std::vector<std::string>{});
  }
}

// A cut registry hides no project: the list holds every record the file
// still frames, and a notice says the registry is damaged and what to run.
TEST_F(E2E_SUITE, ADamagedRegistryListsEveryProjectAndSaysItIsDamaged) {
  ASSERT_EQ(site().run("wait proj_create\npress proj_create 4\n").status, 0);  // makes the registry
  const std::string path = (site().registry_folder() / "proj_file").string();
  std::vector<std::string> numbers;
  for (int i = 10; i < 22; ++i) {
    numbers.push_back("P" + std::to_string(i));
    PROJFILE_record entry{};
    std::memcpy(entry.number, numbers.back().data(), numbers.back().size());
    ASSERT_EQ(PROJFILE_add(path, entry), 1);
  }
  // The root's second child, a leaf in the middle, zeroed.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  auto word_at = [&](std::streamoff at) {
    unsigned char b[4] = {};
    file.seekg(at);
    file.read(reinterpret_cast<char*>(b), 4);
    return int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  };
  const int32_t leaf = word_at(word_at(36) + 24);
  file.seekp(leaf);
  file.write(std::string(244, '\0').data(), 244);
  file.close();

  std::string list;
  for (const std::string& n : numbers) list += (list.empty() ? "" : "|") + n;
  E2E_run run =
      site().run("wait proj_create\ncheck proj_create 20 list = " + list + "\npress proj_create 4\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run,
               "notice proj_create: The project registry " + path +
                   " is damaged: projects may be missing from the list.  Run \"projfile check\" on it, then "
                   "\"projfile repair\".");
}

// A database file or schema named like a project's schema but not made by
// this product is not adopted: the create-schema step refuses it by name, no
// table is written into it (the SQLite file is not even opened for writing),
// nothing is registered.
TEST_F(E2E_SUITE, AForeignSchemaNamedLikeAProjectsIsNotAdopted) {
  struct Case {
    const char* name;
    const char* number;
    bool with_table;  // a customers table, else empty
  } cases[] = {{"a customers table", "X1", true}, {"an empty file or schema", "X2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lowered = std::string("tl_") + c.number;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::filesystem::path file = site().folder() / "database" / (lowered + ".db");
    if (E2E_POSTGRESQL) {
      ASSERT_EQ(site().admin("create schema " + lowered +
                             (c.with_table ? "; create table " + lowered + ".customers (id integer)" : "")),
                1);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      if (c.with_table) {
        ASSERT_EQ(sqlite3_exec(db, "create table customers (id integer)", nullptr, nullptr, nullptr), SQLITE_OK);
      }
      sqlite3_close(db);
    }
    std::stringstream bytes_before;
    if (!E2E_POSTGRESQL) bytes_before << std::ifstream(file, std::ios::binary).rdbuf();
    E2E_run run = site().run(std::string("wait proj_create\n") + "type proj_create 20 " + c.number +
                             "\n"
                             "wait qdl_create_schema\n"
                             "press qdl_create_schema 1\n"
                             "wait proj_error\n"
                             "press proj_error 1\n");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("is not a schema of this product"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Building the project control tables"), std::string::npos) << run.out;
    EXPECT_EQ(site().registered(), std::vector<std::string>{});
    // What the foreign schema holds is as it was.
    if (E2E_POSTGRESQL) {
      std::string tables;
      for (const auto& row : site().rows(c.number, "select table_name from information_schema.tables where "
                                                   "table_schema = '" + lowered + "' order by table_name"))
        tables += (tables.empty() ? "" : ",") + row[0];
      EXPECT_EQ(tables, c.with_table ? "customers" : "") << run.out;
    } else {
      std::stringstream bytes_after;
      bytes_after << std::ifstream(file, std::ios::binary).rdbuf();
      EXPECT_EQ(bytes_after.str(), bytes_before.str()) << "the foreign file was changed";
    }
  }
}

// Every end of a run closes the database cleanly: the schema's file alone,
// copied without its write-ahead log, holds the project.  Cancel at the
// commands form is an orderly end; a script that fails ends the run at once.
TEST_F(E2E_SUITE, EveryEndLeavesTheProjectInTheSchemaFileAlone) {
  if (E2E_POSTGRESQL) GTEST_SKIP() << "SQLite files";
  const std::string ends[] = {close_all, "check proj_create 20 = not what it shows\n"};
  for (const std::string& end : ends) {
    site().reset({"P100"});
    E2E_run run = site().run(create_p100() + "wait proj_app_cmds\n" + end);
    EXPECT_NE(run.out.find("shown proj_app_cmds"), std::string::npos) << run.out;
    const std::filesystem::path copy = site().folder() / "copy";
    std::filesystem::remove_all(copy);
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(site().folder() / "database" / "tl_p100.db", copy / "tl_p100.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((copy / "tl_p100.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select project_name from tltable_101", -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << end;
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << end;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

// A relative SQLite folder in the setting is the caller's (~/ the caller's
// home): the launcher makes it absolute before it changes to binnt/, so that
// the project's schema lands there and nothing is made beside the programs.
// Blanks around it are taken off as the program takes them off, and no
// folder at all is refused by the program, not taken for the caller's.
TEST_F(E2E_SUITE, TheLauncherTakesARelativeDatabaseFolderFromTheCaller) {
  if (E2E_POSTGRESQL) GTEST_SKIP() << "a SQLite setting";
  const std::filesystem::path caller = site().folder() / "caller", home = site().folder() / "home";
  struct Case {
    std::string setting;
    std::filesystem::path schema_folder;  // empty: the setting is refused
  } cases[] = {
      {"sqlite:reldb", caller / "reldb"},
      {"sqlite:./dot", caller / "dot"},
      {"sqlite:../up", site().folder() / "up"},
      {"sqlite:~/inhome", home / "inhome"},
      {"  sqlite: spaced\t", caller / "spaced"},
      {"sqlite: " + (site().folder() / "absolute").string() + " ", site().folder() / "absolute"},
      {"sqlite:", {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove_all(caller);
    std::filesystem::create_directories(caller);
    std::filesystem::create_directories(home);
    E2E_run run = site().run(
        create_p100() + close_all,
        {{"TLX_DATA", site().folder().string()},
         {"PRO_DD_TLXNUC", std::nullopt},
         {"APP", std::nullopt},
         {"HOME", home.string()},
         {"QDL_DATABASE", c.setting},
         {"PROJ_FILE", (site().folder() / ("registry" + std::to_string(++round))).string() + "/"}},
        (site().product() / E2E_BIN_DIR / "tlx").string(), {"/usr/bin/env", "-C", caller.string()});
    if (c.schema_folder.empty()) {
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find("names no folder after \"sqlite:\""), std::string::npos) << run.out;
      EXPECT_FALSE(std::filesystem::exists(caller / "tl_p100.db")) << run.out;
    } else {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(std::filesystem::exists(c.schema_folder / "tl_p100.db")) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(site().product() / E2E_BIN_DIR / "reldb"));
  }
}

}  // namespace

// The whole new-project run killed at its N-th write-type system call, for
// every N up to the number of such calls the run makes (counted per thread,
// as strace counts its injections; the largest count of any thread), for each
// call that writes here: fdatasync and pwrite64 (the database files, the
// registry) and, on PostgreSQL, sendto (every statement).  After each kill a
// run with the same inputs must end with the project registered, its five
// tables with their rows, indexes and (PostgreSQL) grants, and a registry that
// projfile check passes.  Kill points run on a few sites at once.
namespace crash {

const char* const strace_program = "/usr/bin/strace";

// The calls of `syscall` per thread in a run traced into `log`.
int most_calls_of_a_thread(const std::filesystem::path& log, const std::string& syscall) {
  std::map<std::string, int> per_thread;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || line.find("resumed>") != std::string::npos) continue;
    const size_t call = line.find_first_not_of(' ', blank);
    if (call != std::string::npos && line.compare(call, syscall.size() + 1, syscall + "(") == 0)
      ++per_thread[line.substr(0, blank)];
  }
  int most = 0;
  for (const auto& [thread, calls] : per_thread) most = std::max(most, calls);
  return most;
}

// The run after a kill: the same inputs; the create-schema dialog comes up
// only when the schema is not there.
std::string rerun_script(bool schema_there) {
  std::string script = create_p100();
  if (schema_there) {
    const std::string dialog =
        "wait qdl_create_schema\n"
        "check qdl_create_schema 26 = tl_P100\n"
        "check qdl_create_schema 26 is locked\n"
        "press qdl_create_schema 1\n"
        "gone qdl_create_schema\n";
    script.replace(script.find(dialog), dialog.size(), "");
  }
  return script + close_all;
}

// Whether the killed run left the schema of P100.  SQLite: its file (which
// a reader could not open read-only while the killed run's WAL is there).
bool schema_there(E2E_site& site) {
  if (!E2E_POSTGRESQL) return std::filesystem::exists(site.folder() / "database" / "tl_p100.db");
  std::string error;
  site.rows("P100", "select count(*) from qdl5tables", &error);
  return error.empty();
}

// "" when the site holds the complete, registered P100; else what is wrong.
std::string complete_p100(E2E_site& site) {
  std::string error;
  if (site.registered() != std::vector<std::string>{"P100"}) return "P100 is not registered";
  const std::pair<const char*, Rows> expected[] = {
      {"select table_name from qdl5tables order by table_name",
       {{"mscatalog"}, {"site_project"}, {"task_rdb"}, {"task_schema"}, {"tltable_101"}}},
      {"select system_unique_no, project_no, project_name, job_no, company_name, plant_name from tltable_101",
       {p100_row}},
      {"select system_unique_no, description_txt, sequence_no from site_project",
       {{"1", p100_description, "0"}}},
      {"select entity_no, nextoccno, entitynum, tablename, system_unique_no from mscatalog",
       {{"88", "2", "88", "site_project", "88"}}},
      {"select table_name, index_name from qdl5indexes order by index_name",
       {{"mscatalog", "ndx97_1"}, {"task_rdb", "ndx98_1"}, {"task_schema", "ndx99_1"}}},
  };
  for (const auto& [query, rows] : expected) {
    Rows got = site.rows("P100", query, &error);
    if (got != rows) return std::string(query) + ": not as created" + (error.empty() ? "" : ": " + error);
  }
  if (E2E_POSTGRESQL) {
    Rows granted =
        site.rows("P100",
                  "select table_name from information_schema.table_privileges where grantee = 'PUBLIC' "
                  "and privilege_type = 'INSERT' and table_schema = 'tl_p100' order by table_name",
                  &error);
    if (granted != Rows{{"mscatalog"}, {"site_project"}, {"task_rdb"}, {"task_schema"}, {"tltable_101"}})
      return "the grants to public are not all there " + error;
  }
  // The registry's path is the last word of the command, where the program goes.
  E2E_run check = site.run("", {}, (site.registry_folder() / "proj_file").string(),
                           {(site.product() / E2E_BIN_DIR / "projfile").string(), "check"});
  if (check.status != 0) return "projfile check: " + check.out;
  return "";
}

}  // namespace crash

TEST_F(E2E_SUITE, ARunKilledAtAnyWriteLeavesAProjectTheSameInputsComplete) {
  if (!std::filesystem::exists(crash::strace_program)) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> syscalls = {"fdatasync", "pwrite64"};
  if (E2E_POSTGRESQL) syscalls.push_back("sendto");
  const std::string full_run = create_p100() + close_all;

  // A point is a kill, or for pwrite64 also a full disk (ENOSPC) at that call.
  struct Point {
    std::string syscall;
    int n;
    bool disk_full;
  };
  std::vector<Point> points;
  for (const std::string& syscall : syscalls) {
    site().reset({"P100"});
    const std::filesystem::path log = site().folder() / ("count_" + syscall + ".log");
    E2E_run counted = site().run(
        full_run, {}, "", {crash::strace_program, "-f", "-qq", "-o", log.string(), "-e", "trace=" + syscall});
    ASSERT_EQ(counted.status, 0) << counted.out;
    const int calls = crash::most_calls_of_a_thread(log, syscall);
    std::printf("%s: %d kill points\n", syscall.c_str(), calls);
    for (int n = 1; n <= calls; ++n) points.push_back({syscall, n, false});
    if (syscall == "pwrite64")
      for (int n = 1; n <= calls; ++n) points.push_back({syscall, n, true});
  }

  // Each worker takes the next point on its own site.
  const unsigned workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  std::mutex lock;
  size_t next = 0;
  std::vector<std::string> failures;
  std::map<std::string, int> killed, recovered;
  auto work = [&](unsigned worker) {
    E2E_site site("CrashPoints_" + std::to_string(worker));
    if (!site.problem().empty()) {
      std::lock_guard<std::mutex> hold(lock);
      failures.push_back(site.problem());
      return;
    }
    for (;;) {
      Point point;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (next == points.size()) return;
        point = points[next++];
      }
      site.reset({"P100"});
      const std::string inject =
          "inject=" + point.syscall + (point.disk_full ? ":error=ENOSPC" : ":signal=SIGKILL") +
          ":when=" + std::to_string(point.n);
      // Whatever the cut-off run does is allowed; a short wait for its forms
      // keeps one that a full disk left without them from waiting long.
      E2E_run first = site.run("timeout 3\n" + full_run, {}, "",
                               {crash::strace_program, "-f", "-qq", "-o", "/dev/null", "-e", inject});
      E2E_run again = site.run(crash::rerun_script(crash::schema_there(site)));
      std::string problem =
          again.status == 0 ? crash::complete_p100(site) : "status " + std::to_string(again.status);
      std::lock_guard<std::mutex> hold(lock);
      const std::string kind = point.syscall + (point.disk_full ? " disk full" : "");
      if (first.status == 128 + SIGKILL || point.disk_full) ++killed[kind];
      if (problem.empty())
        ++recovered[kind];
      else
        failures.push_back(kind + " #" + std::to_string(point.n) + " (first run status " +
                           std::to_string(first.status) + "): " + problem + "\n" + again.out);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();

  for (const auto& [kind, runs] : killed)
    std::printf("%s: %d runs cut off, %d recovered\n", kind.c_str(), runs, recovered[kind]);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GT(points.size(), 0u);
  for (const std::string& syscall : syscalls)
    if (syscall != "fdatasync") {
      EXPECT_GT(killed[syscall], 0) << syscall << " was never reached";
    }
}
