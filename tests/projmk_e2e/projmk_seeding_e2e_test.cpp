// Scripted runs of the installed projmk through the seeding of a project:
// the base task's reference data copied or shared, task schemas, application
// tables with their indexes and catalogue rows, verifying and adding
// columns, and the ways each of them fails.  Every run is read back from the
// database and the file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tests/projmk_e2e/e2e_scripts.h"
#include "tests/projmk_e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class E2E_SEED_SUITE : public E2E_site_test {
 protected:
  E2E_SEED_SUITE() : E2E_site_test("tlxseed") {}
};

#define EXPECT_LINES(run, ...) EXPECT_EQ(E2E_missing_line((run).out, {__VA_ARGS__}), "") << (run).out

std::string host() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

const std::vector<std::string> base_folders = {
    "archret", "attlst",  "cell",   "code",  "data", "domain", "entity",  "formlist",
    "forms",   "impdesc", "import", "iparm", "map",  "mdl",    "mdlapps", "mdlnt",
    "ntforms", "relshps", "report", "table", "view", "window"};
const Rows pid_tables = {{"drawing"},  {"equipment"},   {"instrument"}, {"nozzle"},
                         {"pipe_run"}, {"signal_line"}, {"valve"}};

std::string new_project(const std::string& number = "P100") { return E2E_new_project(number); }
std::string open_project(const std::string& number = "P100") { return E2E_open_project(number); }
std::string seed_base(const std::string& data_set, const std::string& path) {
  return E2E_seed_base(data_set, path);
}

// Opens the seeding form from the commands form and executes it with the
// data used where it lies at `location`.
std::string seed_where_it_lies(const fs::path& location) {
  return "press proj_app_cmds 13\n"
         "wait proj_applseed\n"
         "pick proj_applseed 21 SHARED\n"
         "type proj_applseed 23 " +
         location.string() +
         "\n"
         "press proj_applseed 1\n";
}

const char* const close_all = E2E_close_all;
std::string pid_command(int gadget, bool m_type = false) { return E2E_task_command("PID", gadget, m_type); }
std::string create_pid_schema(const std::string& name, bool m_type = false) {
  return E2E_create_task_schema("PID", name, m_type);
}

std::string installed_din_english(const E2E_site& site) {
  return (site.product() / "rdb/x2d_e/tlx2d/rdb").string();
}

// A copy of the installed base-task data under the scratch folder, which a
// test may change.
fs::path copy_of_din_english(const E2E_site& site, const fs::path& copy) {
  fs::copy(installed_din_english(site), copy, fs::copy_options::recursive);
  return copy;
}

// How many of the indexes cover exactly these columns, in any order.
int indexes_over(const std::vector<std::string>& indexes, std::set<std::string> columns) {
  int count = 0;
  for (const std::string& index : indexes) {
    std::set<std::string> names;
    std::stringstream list(index.substr(1, index.size() - 2));
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    if (names == columns) ++count;
  }
  return count;
}

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    names.insert(it->path().lexically_relative(folder).string());
  return names;
}

// The column lists of the table's indexes, in the database's own words.
std::vector<std::string> index_definitions(const E2E_site& site, const std::string& schema,
                                           const std::string& table) {
  std::vector<std::string> out;
  Rows rows =
      E2E_POSTGRESQL
          ? site.rows_in(schema, "select indexdef from pg_indexes where tablename = '" + table +
                                     "' and schemaname = current_schema() order by indexname")
          : site.rows_in(schema, "select sql from sqlite_master where type = 'index' and tbl_name = '" +
                                     table + "' order by name");
  for (const auto& row : rows) {
    std::string text = row[0].substr(row[0].find('('));
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    out.push_back(text);
  }
  return out;
}

// The registry file of a product copy names `base` as the DIN base (no DIN
// base at all when it is empty).
void set_din_base(const E2E_site& site, const std::string& base) {
  const fs::path registry = site.product() / "registry.reg";
  std::ifstream in(registry);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    kept += line.find("\"DecompressPath\"") == std::string::npos ? line + "\n"
            : base.empty()                                       ? std::string()
                                                                 : "\"DecompressPath\"=\"" + base + "\"\n";
  in.close();
  std::ofstream(registry) << kept;
}

// A product copy whose DIN base is a short folder under `scratch` holding a
// copy of the installed DIN_English base-task data (task_rdb holds paths of
// 100 characters); returns that copy, the source of a DIN_English seeding.
fs::path din_base_in(E2E_site& site, const fs::path& scratch) {
  site.use_product_copy();
  set_din_base(site, (scratch / "din").string());
  fs::create_directories(scratch / "din/x2d_e/tlx2d");
  return copy_of_din_english(site, scratch / "din/x2d_e/tlx2d/rdb");
}

// A small file system mounted for the life of the object (root only).
class Scratch_mount {
 public:
  Scratch_mount(const fs::path& at, const char* options) : at_(at) {
    fs::create_directories(at);
    ok_ = mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Scratch_mount() {
    if (ok_) umount2(at_.c_str(), MNT_DETACH);
  }
  Scratch_mount(const Scratch_mount&) = delete;
  Scratch_mount& operator=(const Scratch_mount&) = delete;
  bool ok() const { return ok_; }
  bool make_read_only() { return mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  fs::path at_;
  bool ok_ = false;
};

TEST_F(E2E_SEED_SUITE, TheBaseTaskIsSeededFromDinEnglishAndListsTheTasksOfItsReferenceData) {
  const fs::path target = data() / "tlx2d";
  const std::string pictures = site().folder().string();
  E2E_run run = site().run(new_project() + "snapshot proj_app_cmds " + pictures +
                           "/proj_app_cmds_base.png\n"
                           "check proj_app_cmds 15 list = tlx2d\n"
                           "press proj_app_cmds 13\n"
                           "wait proj_applseed\n"
                           "check proj_applseed 21 list = DIN_English|DIN_German|SHARED\n"
                           "check proj_applseed 22 = " +
                           host() +
                           "\n"
                           "check proj_applseed 24 is hidden\n"
                           "pick proj_applseed 21 DIN_English\n"
                           "check proj_applseed 24 is disabled\n"
                           "type proj_applseed 23 " +
                           target.string() +
                           "\n"
                           "snapshot proj_applseed " +
                           pictures +
                           "/proj_applseed.png\n"
                           "press proj_applseed 1\n"
                           "gone proj_applseed\n"
                           "check proj_app_cmds 15 list = PID|PFD|tlx2d\n"
                           "pick proj_app_cmds 15 PID\n"
                           "snapshot proj_app_cmds " +
                           pictures +
                           "/proj_app_cmds_drawing.png\n"
                           "press proj_app_cmds 12\n"
                           "wait proj_applschem\n"
                           "snapshot proj_applschem " +
                           pictures +
                           "/proj_applschem.png\n"
                           "press proj_applschem 4\n"
                           "gone proj_applschem\n"
                           "press proj_app_cmds 13\n"
                           "wait proj_applseed\n"
                           "check proj_applseed 21 = DIN_English\n"
                           "snapshot proj_applseed " +
                           pictures +
                           "/proj_applseed_drawing.png\n"
                           "press proj_applseed 4\n"
                           "gone proj_applseed\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "notice proj_app_cmds: Schema tl_P100 was created for project P100.",
               "shown proj_applseed", "notice proj_applseed: Seeding the reference data of task tlx2d ...",
               "notice proj_applseed: The reference data of task tlx2d is recorded.",
               "notice proj_app_cmds: The reference data was seeded.");
  std::string error;
  EXPECT_EQ(
      site().rows("P100", "select system_unique_no, task_name, task_schema, schema_type from task_schema",
                  &error),
      (Rows{{"1", "tlx2d", "tl_P100", "T"}}))
      << error;
  EXPECT_EQ(site().rows("P100",
                        "select system_unique_no, task_name, task_rdb_node, task_rdb_path, "
                        "seed_share_proj_no, seed_share_flag from task_rdb",
                        &error),
            (Rows{{"1", "tlx2d", host(), target.string() + "/", "DIN_English", "0"}}))
      << error;
  // The whole set was copied, the files byte for byte.
  EXPECT_EQ(entries_of(target), entries_of(installed_din_english(site())));
  for (const std::string& folder : base_folders) EXPECT_TRUE(fs::is_directory(target / folder)) << folder;
  std::ifstream a(target / "data/attributes"), b(installed_din_english(site()) + "/data/attributes");
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_EQ(sa.str(), sb.str());
  for (const char* picture : {"proj_app_cmds_base.png", "proj_applseed.png", "proj_app_cmds_drawing.png",
                              "proj_applschem.png", "proj_applseed_drawing.png"})
    EXPECT_TRUE(E2E_is_png(site().folder() / picture)) << picture;
}

TEST_F(E2E_SEED_SUITE, SeedingSharedUsesTheDataWhereItLiesAndCopiesNothing) {
  const fs::path shared = copy_of_din_english(site(), data() / "shared");
  const auto before = entries_of(shared);
  E2E_run run = site().run(new_project() +
                           "press proj_app_cmds 13\n"
                           "wait proj_applseed\n"
                           "pick proj_applseed 21 SHARED\n"
                           "check proj_applseed 24 is on\n"
                           "type proj_applseed 23 " +
                           shared.string() +
                           "\n"
                           "press proj_applseed 1\n"
                           "gone proj_applseed\n"
                           "check proj_app_cmds 15 list = PID|PFD|tlx2d\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Copying the reference data"), std::string::npos) << run.out;
  std::string error;
  EXPECT_EQ(site().rows("P100",
                        "select task_name, task_rdb_node, task_rdb_path, seed_share_proj_no, seed_share_flag "
                        "from task_rdb",
                        &error),
            (Rows{{"tlx2d", host(), shared.string() + "/", "SHARED", "1"}}))
      << error;
  EXPECT_EQ(entries_of(shared), before);
}

// The drawing task: its schema of type T (and M), its tables with the row
// templates' columns, the indexes and catalogue rows; verifying and adding
// a dropped column with the attribute's default in the existing rows.
TEST_F(E2E_SEED_SUITE, TheDrawingTaskGetsItsSchemasTablesIndexesAndCatalogueRows) {
  const fs::path target = data() / "tlx2d";
  E2E_run run = site().run(new_project() + seed_base("DIN_English", target.string()) +
                           "gone proj_applseed\n" + create_pid_schema("p100_pid") + pid_command(28) +
                           pid_command(21) + create_pid_schema("p100_pidm", true) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(
      run, "notice proj_app_cmds: Schema p100_pid was created for project P100.",
      "notice proj_app_cmds: Creating table pipe_run (14) (4/7) of task PID ...",
      "notice proj_app_cmds: Loading the initial contents of the application tables of task PID ...",
      "notice proj_app_cmds: The application tables of task PID were created.",
      "notice proj_app_cmds: The application tables of task PID are complete and their indexes were rebuilt.",
      "notice proj_app_cmds: Schema p100_pidm was created for project P100.");
  std::string error;
  EXPECT_EQ(
      site().rows("P100",
                  "select system_unique_no, task_name, task_schema, schema_type from task_schema "
                  "order by system_unique_no",
                  &error),
      (Rows{{"1", "tlx2d", "tl_P100", "T"}, {"2", "PID", "p100_pid", "T"}, {"3", "PID", "p100_pidm", "M"}}))
      << error;
  EXPECT_EQ(site().rows_in("p100_pid", "select table_name from qdl5tables order by table_name", &error),
            pid_tables)
      << error;
  // pipe_run has the columns of entity.14, in its order.
  Rows columns = site().rows_in(
      "p100_pid",
      E2E_POSTGRESQL ? "select column_name from information_schema.columns where table_name = "
                       "'pipe_run' and table_schema = current_schema() order by ordinal_position"
                     : "select name from pragma_table_info('pipe_run')",
      &error);
  ASSERT_EQ(columns.size(), 38u) << error;
  EXPECT_EQ(columns.front(), std::vector<std::string>{"system_unique_no"});
  EXPECT_EQ(columns[4], std::vector<std::string>{"line_no"});
  // The unique number, the unique attributes, and the correlated attribute of each relationship.
  std::vector<std::string> indexes = index_definitions(site(), "p100_pid", "pipe_run");
  EXPECT_EQ(std::set<std::string>(indexes.begin(), indexes.end()).size(), indexes.size());
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), "(system_unique_no)"), indexes.end());
  EXPECT_EQ(indexes_over(indexes, {"line_seq_no", "area_code"}), 1) << ::testing::PrintToString(indexes);
  // One catalogue row per table, none for the control tables.
  EXPECT_EQ(site().rows("P100",
                        "select entity_no, nextoccno, entitynum, tablename, system_unique_no from mscatalog "
                        "where entity_no between 11 and 17 order by entity_no",
                        &error),
            (Rows{{"11", "1", "11", "drawing", "11"},
                  {"12", "1", "12", "equipment", "12"},
                  {"13", "1", "13", "nozzle", "13"},
                  {"14", "1", "14", "pipe_run", "14"},
                  {"15", "1", "15", "instrument", "15"},
                  {"16", "1", "16", "valve", "16"},
                  {"17", "1", "17", "signal_line", "17"}}))
      << error;
  EXPECT_EQ(site().rows("P100", "select count(*) from mscatalog where entity_no between 96 and 99", &error),
            (Rows{{"0"}}));

  // Rows that were there before three columns were lost.
  ASSERT_EQ(site().change("p100_pid",
                          "insert into drawing (system_unique_no) values (7); "
                          "insert into pipe_run (system_unique_no) values (8); "
                          "alter table drawing drop column dwg_scale; "
                          "alter table pipe_run drop column fluid_group; "
                          "alter table pipe_run drop column line_from",
                          &error),
            1)
      << error;
  run = site().run(open_project() + pid_command(21) +
                   "wait proj_error\n"
                   "press proj_error 1\n" +
                   pid_command(29) + pid_command(21) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "error proj_error [Error]: Table drawing lacks these columns:", "", "   dwg_scale",
               "notice proj_app_cmds: Verifying the application tables failed.",
               "notice proj_app_cmds: alter table drawing add dwg_scale char(10)",
               "notice proj_app_cmds: The missing columns of the application tables of task PID were added.",
               "notice proj_app_cmds: The application tables of task PID are complete and their indexes were "
               "rebuilt.");
  // (The tables hold the schema dump's rows too: only the test's own are read.)
  EXPECT_EQ(site().rows_in("p100_pid", "select dwg_scale from drawing where system_unique_no = 7", &error),
            (Rows{{"NTS"}}))
      << error;
  EXPECT_EQ(site().rows_in("p100_pid",
                           "select fluid_group, line_from from pipe_run where system_unique_no = 8", &error),
            (Rows{{"2", "<null>"}}))
      << error;
}

// An older project's task_schema without schema_type: command 29 of the base
// task adds the column and makes every row's type T.
TEST_F(E2E_SEED_SUITE, AddingColumnsToTheBaseTaskGivesOlderTaskSchemaRowsTypeT) {
  const fs::path target = data() / "tlx2d";
  ASSERT_EQ(
      site()
          .run(new_project() + seed_base("DIN_English", target.string()) + "gone proj_applseed\n" + close_all)
          .status,
      0);
  std::string error;
  ASSERT_EQ(site().change("tl_P100",
                          "alter table task_schema drop column schema_type; "
                          "insert into task_schema (system_unique_no, task_name, task_schema) "
                          "values (2, 'PID', 'p100_pid')",
                          &error),
            1)
      << error;
  E2E_run run = site().run(open_project() +
                           "pick proj_app_cmds 15 tlx2d\n"
                           "press proj_app_cmds 29\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(
      run, "notice proj_app_cmds: alter table task_schema add schema_type char(1)",
      "notice proj_app_cmds: The missing columns of the application tables of task tlx2d were added.");
  EXPECT_EQ(
      site().rows("P100", "select system_unique_no, schema_type from task_schema order by system_unique_no",
                  &error),
      (Rows{{"1", "T"}, {"2", "T"}}))
      << error;
}

TEST_F(E2E_SEED_SUITE, CommandsStopWithTheirNoticesWhenTheyCannotGoOn) {
  const fs::path target = data() / "tlx2d";
  E2E_run run = site().run(new_project() +
                           // No task: a name that cannot be one leaves none chosen.
                           "type proj_app_cmds 15 no such task\n"
                           "press proj_app_cmds 21\n"
                           // A name longer than the control tables record.
                           "type proj_app_cmds 15 LONGTASK\n"
                           "press proj_app_cmds 12\n"
                           // The base task's schema exists already.
                           "pick proj_app_cmds 15 tlx2d\n"
                           "press proj_app_cmds 12\n"
                           // Before the base task is seeded no command reads reference data.
                           "press proj_app_cmds 28\n" +
                           // A drawing task without its schema.
                           seed_base("DIN_English", target.string()) + "gone proj_applseed\n" +
                           pid_command(21) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(
      run,
      "notice proj_app_cmds: Task name no such task cannot be used: a task name has 1 to 14 letters, "
      "digits or underscores.",
      "notice proj_app_cmds: Choose a task first.",
      "notice proj_app_cmds: Schema tl_P100 exists already; nothing was created.",
      "notice proj_app_cmds: Seed the reference data of task tlx2d first.",
      "notice proj_app_cmds: Task PID has no schema of this type yet; create it first.");
  std::string error;
  EXPECT_EQ(site().rows("P100", "select count(*) from task_schema", &error), (Rows{{"1"}})) << error;
}

// Another project's data used where it lies: its task_rdb row fills node and
// path, which the user cannot change then.
TEST_F(E2E_SEED_SUITE, AnotherProjectsDataIsSharedWhereItLies) {
  const fs::path shared = copy_of_din_english(site(), data() / "shared");
  ASSERT_EQ(site()
                .run(new_project("P100") + seed_base("SHARED", shared.string()) + "gone proj_applseed\n" +
                     close_all)
                .status,
            0);
  const auto before = entries_of(shared);
  E2E_run run = site().run(new_project("P200") +
                           "press proj_app_cmds 13\n"
                           "wait proj_applseed\n"
                           "check proj_applseed 21 list = DIN_English|DIN_German|P100|SHARED\n"
                           "pick proj_applseed 21 P100\n"
                           "check proj_applseed 24 is enabled\n"
                           "toggle proj_applseed 24 on\n"
                           "check proj_applseed 22 = " +
                           host() +
                           "\n"
                           "check proj_applseed 23 = " +
                           shared.string() +
                           "/\n"
                           "check proj_applseed 23 is locked\n"
                           "press proj_applseed 1\n"
                           "gone proj_applseed\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run,
               "notice proj_applseed: Task tlx2d uses the chosen project's reference data where it lies.");
  std::string error;
  EXPECT_EQ(site().rows("P200",
                        "select task_name, task_rdb_node, task_rdb_path, seed_share_proj_no, seed_share_flag "
                        "from task_rdb",
                        &error),
            (Rows{{"tlx2d", host(), shared.string() + "/", "P100", "1"}}))
      << error;
  EXPECT_EQ(entries_of(shared), before);
}

// The standard sets are those the installation has: DIN ones under the
// registry's DIN base, exd ones beside the folder that ntparams.dat names.
TEST_F(E2E_SEED_SUITE, TheDataSetListOffersTheStandardSetsThatExist) {
  site().use_product_copy();
  fs::create_directories(data() / "std/exd");
  fs::create_directories(data() / "std/exdf");
  std::ofstream(site().product() / "binnt/ntparams.dat") << "help\n\n" << (data() / "std").string() << "/\n";
  const fs::path registry = site().product() / "registry.reg";
  std::ifstream in(registry);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.find("DecompressPath") == std::string::npos) kept += line + "\n";
  in.close();
  std::ofstream(registry) << kept;
  const std::string look =
      "press proj_app_cmds 13\n"
      "wait proj_applseed\n"
      "check proj_applseed 21 list = ";
  const std::string cancel = "press proj_applseed 4\ngone proj_applseed\n";
  E2E_run run = site().run(new_project() + look + "SHARED|exd_English|exd_French\n" + cancel + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  fs::remove(site().product() / "binnt/ntparams.dat");
  run = site().run(open_project() + look + "SHARED\n" + cancel + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
}

// A shared location lacking a sub-folder, holding a file of a sub-folder's
// name, or lacking a creatable folder it cannot make (read-only) is
// incomplete; the creatable folders are made where they can be.
TEST_F(E2E_SEED_SUITE, ASharedLocationLackingASubFolderFailsAfterTheCreatableOnesAreMade) {
  const fs::path root = data() / "mnt";
  enum Kind { lacking, file_for_folder, read_only };
  for (Kind kind : {lacking, file_for_folder, read_only}) {
    SCOPED_TRACE(kind);
    std::optional<Scratch_mount> mounted;
    if (kind == read_only) {
      mounted.emplace(root, "size=64m");
      if (!mounted->ok()) continue;  // (mounting needs root)
    }
    fs::create_directories(root);
    const fs::path shared = copy_of_din_english(site(), root / "shared");
    fs::remove_all(shared / "seed");
    if (kind == read_only) {
      ASSERT_TRUE(mounted->make_read_only());
    } else {
      fs::remove_all(shared / "window");
      fs::remove_all(shared / "environ");
    }
    if (kind == file_for_folder) std::ofstream(shared / "window") << "not a folder";
    const std::string project = "P" + std::to_string(100 + 10 * kind);
    E2E_run run = site().run(new_project(project) + seed_where_it_lies(shared) +
                             "wait proj_error\n"
                             "press proj_error 1\n" +
                             close_all);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_LINES(run, "error proj_error [Error]: The reference-data tree at this location is incomplete.");
    if (kind != read_only) {
      EXPECT_TRUE(fs::is_directory(shared / "seed"));
      EXPECT_TRUE(fs::is_directory(shared / "environ"));
    }
    if (kind == lacking) {
      EXPECT_FALSE(fs::exists(shared / "window"));
    }
    std::string error;
    EXPECT_EQ(site().rows(project, "select count(*) from task_rdb", &error), (Rows{{"0"}})) << error;
    mounted.reset();
    fs::remove_all(root);
  }
}

// A copy that cannot be written takes back what it copied; the task stays
// unseeded and the user can seed it again.
TEST_F(E2E_SEED_SUITE, AFailedCopyRemovesWhatItCopiedAndLeavesTheTaskUnseeded) {
  const fs::path target = data() / "target";
  fs::create_directories(target / "data");
  std::ofstream(target / "mine.txt") << "the user's own";
  E2E_Unwritable locked(target / "data");
  if (!locked.ok()) GTEST_SKIP() << "the file system cannot make a folder unwritable";
  E2E_run run = site().run(new_project() + seed_base("DIN_English", target.string()) +
                           "wait proj_error\n"
                           "press proj_error 1\n"
                           "press proj_app_cmds 13\n"
                           "wait proj_applseed\n"
                           "press proj_applseed 4\n"
                           "gone proj_applseed\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("error proj_error [Error]: Copying the reference data to " + target.string()),
            std::string::npos)
      << run.out;
  EXPECT_LINES(run, "notice proj_app_cmds: The reference data was not seeded.", "shown proj_applseed");
  EXPECT_EQ(entries_of(target), (std::set<std::string>{"data", "mine.txt"}));
  std::string error;
  EXPECT_EQ(site().rows("P100", "select count(*) from task_rdb", &error), (Rows{{"0"}})) << error;
}

TEST_F(E2E_SEED_SUITE, ATargetInsideTheSourceIsRefusedBeforeAnythingIsCopied) {
  const fs::path shared = copy_of_din_english(site(), data() / "shared");
  const auto before = entries_of(shared);
  // Another project that uses the data in place is the source of P200's copy.
  ASSERT_EQ(site()
                .run(new_project("P100") + seed_where_it_lies(shared) + "gone proj_applseed\n" + close_all)
                .status,
            0);
  E2E_run run = site().run(new_project("P200") + seed_base("P100", (shared / "copy").string()) +
                           "wait proj_error\n"
                           "press proj_error 1\n" +
                           close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("error proj_error [Error]: The target folder " + (shared / "copy").string()),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("or lies inside it: nothing was copied."), std::string::npos) << run.out;
  EXPECT_EQ(entries_of(shared), before);
}

// The source under another name: a trailing separator, "..", a link to it
// or into it.  Each is refused and the source keeps what it held.
TEST_F(E2E_SEED_SUITE, ATargetThatIsTheSourceUnderAnotherNameIsRefused) {
  const fs::path source = din_base_in(site(), data());
  fs::create_directory_symlink(source, data() / "to_source");
  fs::create_directory_symlink(source / "data", data() / "to_data");
  const auto before = entries_of(source);
  const std::vector<std::string> targets = {source.string() + "/",
                                            source.string() + "/data/..",
                                            (data() / "to_source").string(),
                                            (data() / "to_source/new").string(),
                                            (data() / "to_data/../new").string(),
                                            source.string() + "//new/"};
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    const std::string number = "P1" + std::to_string(i) + "0";
    E2E_run run = site().run(new_project(number) + seed_base("DIN_English", targets[i]) +
                             "wait proj_error\n"
                             "press proj_error 1\n" +
                             close_all);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("or lies inside it: nothing was copied."), std::string::npos) << run.out;
    EXPECT_EQ(entries_of(source), before);
    std::string error;
    EXPECT_EQ(site().rows(number, "select count(*) from task_rdb", &error), (Rows{{"0"}})) << error;
  }
}

// A copy that cannot be made whole (a FIFO in the source, a source lacking a
// sub-folder, a file system that fills up or is read-only) removes the files and the folders it made and
// keeps what was there; the task stays unseeded.
TEST_F(E2E_SEED_SUITE, AFailedCopyLeavesNoFolderItMadeAndKeepsWhatWasThere) {
  const fs::path source = din_base_in(site(), data());
  struct Case {
    const char* name;
    const char* mount_options;  // a file system of its own at data()/mnt, or none
    bool read_only;
    const char* error;
  };
  const Case cases[] = {
      {"fifo", nullptr, false, "data/pipe is neither a file nor a folder; nothing was copied"},
      {"incomplete", nullptr, false, "The reference-data tree at this location is incomplete."},
      {"full", "size=8k", false, "error proj_error [Error]: Copying the reference data to "},
      {"read-only", "size=1m", true, "error proj_error [Error]: "},
  };
  int number = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = data() / "mnt";
    std::optional<Scratch_mount> mounted;
    if (c.mount_options) {
      mounted.emplace(root, c.mount_options);
      if (!mounted->ok()) continue;  // (mounting needs root)
    }
    fs::create_directories(root);
    std::ofstream(root / "own.dat") << "the user's own";
    if (c.read_only) {
      ASSERT_TRUE(mounted->make_read_only());
    }
    const bool fifo = std::string(c.name) == "fifo";
    if (fifo) {
      ASSERT_EQ(mkfifo((source / "data/pipe").c_str(), 0644), 0);
    }
    // A tree without its entity folder would be recorded and then not load.
    const bool incomplete = std::string(c.name) == "incomplete";
    if (incomplete) fs::rename(source / "entity", data() / "entity");
    const std::string project = "P" + std::to_string(number += 10);
    E2E_run run = site().run(new_project(project) + seed_base("DIN_English", (root / "new/deep").string()) +
                             "wait proj_error\n"
                             "press proj_error 1\n" +
                             close_all);
    if (fifo) fs::remove(source / "data/pipe");
    if (incomplete) fs::rename(data() / "entity", source / "entity");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    EXPECT_EQ(entries_of(root), (std::set<std::string>{"own.dat"}));
    std::string error;
    EXPECT_EQ(site().rows(project, "select count(*) from task_rdb", &error), (Rows{{"0"}})) << error;
    mounted.reset();
    fs::remove_all(root);
  }
}

// Standard sets whose places are not there are not offered: a DIN base that
// names no folder, an ntparams.dat without a third line, with one longer than
// its lines are (cut, it would name another folder) or that is a FIFO.
TEST_F(E2E_SEED_SUITE, TheDataSetListLeavesOutSetsWhosePlacesAreNotThere) {
  site().use_product_copy();
  set_din_base(site(), (data() / "nowhere").string());
  const fs::path ntparams = site().product() / "binnt/ntparams.dat";
  const std::string head = data().string() + "/L";
  const fs::path cut = head + std::string(255 - head.size(), 'x');
  fs::create_directories(cut / "exd");
  struct Case {
    const char* name;
    std::string content;  // of ntparams.dat; "" makes it a FIFO
  };
  const Case cases[] = {
      {"no DIN base folder", "help\n"},
      {"two lines", "help\n\n"},
      {"a line too long", "help\n\n" + cut.string() + "yyyy/\n"},
      {"fifo", ""},
  };
  bool registered = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ntparams);
    if (c.content.empty()) {
      ASSERT_EQ(mkfifo(ntparams.c_str(), 0644), 0);
    } else {
      std::ofstream(ntparams) << c.content;
    }
    E2E_run run = site().run((registered ? open_project() : new_project()) +
                             "press proj_app_cmds 13\n"
                             "wait proj_applseed\n"
                             "check proj_applseed 21 list = SHARED\n"
                             "press proj_applseed 4\n"
                             "gone proj_applseed\n" +
                             close_all);
    EXPECT_EQ(run.status, 0) << run.out;
    registered = true;
  }
}

// Typed task-schema names that are words of SQL or as long as task_schema
// holds make working schemas; another project's schema under another case
// is refused (fatally) and keeps its tables.
TEST_F(E2E_SEED_SUITE, TaskSchemaNamesThatAreSqlWordsWorkAndAnotherProjectsSchemaIsRefused) {
  const fs::path shared = copy_of_din_english(site(), data() / "shared");
  const std::vector<std::string> names = {"select", "user", "a23456789012345678"};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string number = "P1" + std::to_string(i + 1) + "0";
    E2E_run run = site().run(new_project(number) + seed_where_it_lies(shared) + "gone proj_applseed\n" +
                             create_pid_schema(names[i]) + pid_command(28) + close_all);
    EXPECT_EQ(run.status, 0) << run.out;
    std::string error;
    EXPECT_EQ(site().rows(number, "select task_name, task_schema from task_schema order by system_unique_no",
                          &error),
              (Rows{{"tlx2d", "tl_" + number}, {"PID", names[i]}}))
        << error;
    EXPECT_EQ(site().rows_in(names[i], "select table_name from qdl5tables order by table_name", &error),
              pid_tables)
        << error;
  }
  std::string error;
  const Rows before =
      site().rows_in("tl_P110", "select table_name from qdl5tables order by table_name", &error);
  E2E_run run =
      site().run(new_project("P200") + seed_where_it_lies(shared) + "gone proj_applseed\n" + pid_command(12) +
                 "wait qdl_create_schema\n"
                 "type qdl_create_schema 26 TL_P110\n"
                 "press qdl_create_schema 1\n"
                 "wait proj_error\n"
                 "press proj_error 1\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("it exists already."), std::string::npos) << run.out;
  EXPECT_EQ(site().rows("P200", "select task_name from task_schema", &error), (Rows{{"tlx2d"}})) << error;
  EXPECT_EQ(site().rows_in("tl_P110", "select table_name from qdl5tables order by table_name", &error),
            before)
      << error;
}

// A typed path full of shell text is a path and nothing else: the data goes
// to the folder of that name, nothing is run, the row holds the text as typed.
TEST_F(E2E_SEED_SUITE, ATargetPathOfShellTextIsJustAFolderName) {
  const fs::path target = data() / "-a b;$(touch ran1) `touch ran2` 'q\" --x";
  E2E_run run = site().run(new_project() + seed_base("DIN_English", target.string()) +
                           "gone proj_applseed\n" + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(entries_of(target), entries_of(installed_din_english(site())));
  for (const fs::path& folder : {site().product() / E2E_BIN_DIR, data()})
    for (const char* name : {"ran1", "ran2"}) EXPECT_FALSE(fs::exists(folder / name)) << folder / name;
  std::string error;
  EXPECT_EQ(site().rows("P100", "select task_rdb_path from task_rdb", &error),
            (Rows{{target.string() + "/"}}))
      << error;
}

TEST_F(E2E_SEED_SUITE, AnMTypeCreateStopsAtATableThatTheTSchemaLacks) {
  const fs::path target = data() / "tlx2d";
  ASSERT_EQ(site()
                .run(new_project() + seed_base("DIN_English", target.string()) + "gone proj_applseed\n" +
                     create_pid_schema("p100_pid") + pid_command(28) + create_pid_schema("p100_pidm", true) +
                     close_all)
                .status,
            0);
  std::string error;
  ASSERT_EQ(site().change("p100_pid", "drop table instrument", &error), 1) << error;
  E2E_run run = site().run(open_project() + pid_command(28, true) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LINES(run, "notice proj_app_cmds: Table instrument does not exist in the T schema of task PID.");
  EXPECT_EQ(site().rows_in("p100_pidm", "select table_name from qdl5tables order by table_name", &error),
            (Rows{{"drawing"}, {"equipment"}, {"nozzle"}, {"pipe_run"}}))
      << error;
  // The M schema's tables have no catalogue rows of their own.
  EXPECT_EQ(site().rows("P100", "select count(*) from mscatalog where entity_no between 11 and 17", &error),
            (Rows{{"7"}}));
}

// A table whose catalogue row cannot be written would never be numbered: it
// goes again, the tables made before it stay, and the error is fatal.
TEST_F(E2E_SEED_SUITE, AFailedCatalogueInsertDropsOnlyTheNewTable) {
  const fs::path target = data() / "tlx2d";
  ASSERT_EQ(site()
                .run(new_project() + seed_base("DIN_English", target.string()) + "gone proj_applseed\n" +
                     create_pid_schema("p100_pid") + close_all)
                .status,
            0);
  std::string error;
  const std::string refuse = E2E_POSTGRESQL
                                 ? "create function refuse_pipe_run() returns trigger as $$ begin raise "
                                   "exception 'catalogue refused'; end $$ "
                                   "language plpgsql; create trigger refuse before insert on mscatalog for "
                                   "each row when (new.entity_no = 14) "
                                   "execute function refuse_pipe_run()"
                                 : "create trigger refuse before insert on mscatalog when new.entity_no = 14 "
                                   "begin select raise(abort, 'catalogue refused'); end";
  ASSERT_EQ(site().change("tl_P100", refuse, &error), 1) << error;
  E2E_run run = site().run(open_project() + pid_command(28) +
                           "wait proj_error\n"
                           "press proj_error 1\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("catalogue refused"), std::string::npos) << run.out;
  EXPECT_EQ(site().rows_in("p100_pid", "select table_name from qdl5tables order by table_name", &error),
            (Rows{{"drawing"}, {"equipment"}, {"nozzle"}}))
      << error;
  EXPECT_EQ(
      site().rows("P100",
                  "select entity_no from mscatalog where entity_no between 11 and 17 order by entity_no",
                  &error),
      (Rows{{"11"}, {"12"}, {"13"}}))
      << error;
}

// An index list that repeats another in a different order gives no second index.
TEST_F(E2E_SEED_SUITE, AnIndexListRepeatedInAnotherOrderMakesOneIndex) {
  const fs::path shared = copy_of_din_english(site(), data() / "shared");
  std::ofstream(shared / "relshps/unique_atts", std::ios::app) << "14  'PID' 1010, 1402 (0) 0\n";
  E2E_run run = site().run(new_project() + seed_base("SHARED", shared.string()) + "gone proj_applseed\n" +
                           create_pid_schema("p100_pid") + pid_command(28) + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> indexes = index_definitions(site(), "p100_pid", "pipe_run");
  EXPECT_EQ(indexes_over(indexes, {"line_seq_no", "area_code"}), 1) << ::testing::PrintToString(indexes);
  // No two indexes over one set of columns.
  for (const std::string& index : indexes) {
    std::set<std::string> names;
    std::stringstream list(index.substr(1, index.size() - 2));
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    EXPECT_EQ(indexes_over(indexes, names), 1) << index;
  }
}

// A project whose mscatalog gains its tablename column on the way in gets
// the table names of its tasks' entities on accept.
TEST_F(E2E_SEED_SUITE, AnUpgradedCatalogueGetsItsTableNamesOnAccept) {
  const fs::path target = data() / "tlx2d";
  ASSERT_EQ(site()
                .run(new_project() + seed_base("DIN_English", target.string()) + "gone proj_applseed\n" +
                     create_pid_schema("p100_pid") + pid_command(28) + close_all)
                .status,
            0);
  std::string error;
  // The older layout: mscatalog without tablename.
  ASSERT_EQ(site().change("tl_P100",
                          "create table old_catalogue as select entity_no, nextoccno, entitynum, "
                          "system_unique_no from mscatalog; drop table mscatalog; "
                          "create table mscatalog (entity_no smallint, nextoccno integer, entitynum integer, "
                          "system_unique_no integer); "
                          "insert into mscatalog select * from old_catalogue; drop table old_catalogue",
                          &error),
            1)
      << error;
  E2E_run run = site().run(open_project() + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(site().rows("P100", "select entity_no, tablename from mscatalog order by entity_no", &error),
            (Rows{{"11", "drawing"},
                  {"12", "equipment"},
                  {"13", "nozzle"},
                  {"14", "pipe_run"},
                  {"15", "instrument"},
                  {"16", "valve"},
                  {"17", "signal_line"},
                  {"88", "site_project"}}))
      << error;
}

// A large tree: another project's data, an rdbgen tree padded to 200 MB, is
// copied while the commands form shows how far the copy is.
TEST_F(E2E_SEED_SUITE, ALargeCopyShowsItsProgress) {
  const fs::path big = data() / "big";
  ASSERT_EQ(std::system((std::string(E2E_RDBGEN) + " " + big.string() + " > /dev/null").c_str()), 0);
  for (const std::string& folder : base_folders) fs::create_directories(big / folder);
  // Many files, as a real set has them: the copy takes long enough to be watched.
  std::string block(20 << 10, 'x');
  for (int i = 0; i < 10240; ++i) {
    fs::path folder = big / "iparm" / ("pad" + std::to_string(i / 512));
    if (i % 512 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("pad" + std::to_string(i) + ".dat"), std::ios::binary) << block;
  }
  ASSERT_EQ(site()
                .run(new_project("P100") + seed_base("SHARED", big.string()) +
                     "timeout 120\n"
                     "gone proj_applseed\n" +
                     close_all)
                .status,
            0);
  const fs::path target = data() / "copy";
  E2E_run run = site().run(new_project("P200") + "timeout 120\n" + seed_base("P100", target.string()) +
                           "gone proj_applseed\n" + close_all);
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  int progress = 0;
  bool partial = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("notice proj_app_cmds: Copying the reference data: ", 0) != 0) continue;
    ++progress;
    std::istringstream words(line.substr(line.find(": ", 25) + 2));
    long long done = 0, total = 0;
    std::string of;
    words >> done >> of >> total;
    if (done > 0 && done < total) partial = true;
  }
  EXPECT_GE(progress, 3) << run.out;
  EXPECT_TRUE(partial) << "no count between the start and the end was shown\n" << run.out;
  EXPECT_EQ(entries_of(target), entries_of(big));
}

}  // namespace
