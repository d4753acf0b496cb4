// The product definition path, the search-path lists and the short-name rule
// of file opening.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/registry/file_open.h"
#include "projmk/startup/startup.h"

namespace {

// Feeds paths and folder lists to the start-up helpers and compares the resulting strings exactly.
// Parsed holds the four results of one split, which parse collects from buffers it has dirtied
// first. The split tests steer plain names through working_dir in the shared settings, so each
// sets it before parsing. The search-path tests work on environment variables and real folders,
// which the Folders fixture prepares and clears around each test.
struct Parsed {
  std::string rewritten, node, directory, file;
};

Parsed parse(const std::string& path) {
  // The parser rewrites separators in place, so it gets a copy and the case's own text stays as
  // written.
  std::string text = path;
  char node[STARTUP_NODE_SIZE], directory[STARTUP_DIR_SIZE], file[STARTUP_FILE_SIZE];
  // Filled with 'x' so that a part left unwritten or unterminated shows in the comparison.
  std::memset(node, 'x', sizeof node);
  std::memset(directory, 'x', sizeof directory);
  std::memset(file, 'x', sizeof file);
  STARTUP_parse_product_path(text.data(), node, directory, file);
  return {text, node, directory, file};
}

TEST(ProductPath, SplitsEveryFormIntoNodeFolderAndFile) {
  // The settings hold the pointer, not a copy; a literal lives long enough. Plain names such as
  // prod are expected in this folder, with a '/' added.
  STARTUP_get_settings().working_dir = "/home/user/work";
  const std::string host = SYSHOST_name();
  ASSERT_FALSE(host.empty());
  struct Case {
    const char* path;
    Parsed expected;
  };
  // The first separator decides how a drive letter reads: C:/prod gives node C and a folder
  // starting at /prod, while C:\prod keeps the drive in the folder and leaves the node empty.
  const Case cases[] = {
      // Mixed separators follow the first one met; no backslash is left.
      {"C:/prod/tlx2d\\bin/", {"C:/prod/tlx2d/bin/", "C", "/prod/tlx2d/bin/", ""}},
      {"C:\\prod/tlx2d\\bin\\tlx.dat", {"C:\\prod\\tlx2d\\bin\\tlx.dat", "", "C:\\prod\\tlx2d\\bin\\", "tlx.dat"}},
      // A share of another computer, reached from this one.
      {"\\\\server\\share\\tlx2d\\", {"\\\\server\\share\\tlx2d\\", host, "\\\\server\\share\\tlx2d\\", ""}},
      {"\\\\server\\share\\tlx2d\\nuc.dat", {"\\\\server\\share\\tlx2d\\nuc.dat", host, "\\\\server\\share\\tlx2d\\", "nuc.dat"}},
      // A node written into the path keeps its own name, colon and all.
      {"\\\\srv:1\\tlx2d\\nuc.dat", {"\\\\srv:1\\tlx2d\\nuc.dat", "srv:1", "tlx2d\\", "nuc.dat"}},
      {"\\\\srv:1\\tlx2d", {"\\\\srv:1\\tlx2d", "srv:1", "tlx2d", ""}},
      // Only backslashes: nothing to mount.
      {"\\\\\\", {"\\\\\\", "ERROR", "ERROR", "ERROR"}},
      // A plain name lies in the working folder.
      {"prod", {"prod", "", "/home/user/work/", "prod"}},
      {"node1:prod", {"node1:prod", "node1", "/home/user/work/", "prod"}},
      {"/opt/tlx/", {"/opt/tlx/", "", "/opt/tlx/", ""}},
      {"fileserver:/exports/tlx/nuc.dat", {"fileserver:/exports/tlx/nuc.dat", "fileserver", "/exports/tlx/", "nuc.dat"}},
  };
  for (const Case& c : cases) {
    Parsed got = parse(c.path);
    EXPECT_EQ(got.rewritten, c.expected.rewritten) << c.path;
    EXPECT_EQ(got.node, c.expected.node) << c.path;
    EXPECT_EQ(got.directory, c.expected.directory) << c.path;
    EXPECT_EQ(got.file, c.expected.file) << c.path;
  }
}

TEST(ProductPath, WithoutPwdThePlainNameLiesInTheCurrentFolderAndLongPartsAreCut) {
  STARTUP_get_settings().working_dir = nullptr;
  char current[4096];
  ASSERT_NE(getcwd(current, sizeof current), nullptr);
  EXPECT_EQ(parse("prod").directory, std::string(current) + "/");

  const std::string long_file(80, 'f');
  // Of the 80 characters 49 remain, as the 50-byte buffer needs its last byte for the terminator.
  Parsed got = parse("/opt/" + long_file);
  EXPECT_EQ(got.directory, "/opt/");
  EXPECT_EQ(got.file, long_file.substr(0, STARTUP_FILE_SIZE - 1));
}

// A scratch folder with sub-folders, removed at the end.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/startup_paths_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // b and m2 get no sym folder, so the tests can see that folders missing on disk are dropped
    // from a path.
    for (const char* sub : {"a/forms", "a/sym", "b/forms", "m1/menus", "m1/sym", "m2/menus"})
      std::filesystem::create_directories(root_ / sub);
    // A task set in the caller's environment would add its menu folders to the computed paths.
    unsetenv("TLX_TASK");
    unsetenv("PID_MENUS");
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    unsetenv("TLX_TASK");
    unsetenv("PID_MENUS");
    unsetenv("TEST_APP");
  }
  std::string at(const std::string& sub) const { return (root_ / sub).string(); }

  std::filesystem::path root_;
};

TEST(PathList, NextEntryAddsTheSeparatorAndTheSubFolder) {
  const char* list = "C:\\tlx;/opt/tlx/;;last\\";
  const char* at = list;
  EXPECT_EQ(PATHLIST_next_entry(&at, "forms"), "C:\\tlx\\forms");
  EXPECT_EQ(PATHLIST_next_entry(&at, "forms"), "/opt/tlx/forms");
  // Nothing stands between the two semicolons, so no separator is added and the name stays
  // relative.
  EXPECT_EQ(PATHLIST_next_entry(&at, "forms"), "forms");
  EXPECT_EQ(PATHLIST_next_entry(&at, "forms"), "last\\forms");
  EXPECT_EQ(*at, '\0');
}

TEST_F(Folders, BuildKeepsTheExistingFoldersInListOrder) {
  std::string out;
  // A call that added to count instead of setting it would turn -1 into 1, not 2.
  int count = -1;
  // b stands before a, so sorted output would fail.
  const std::string list = at("b") + ";" + at("missing") + ";" + at("a");
  PATHLIST_build(out, count, list.c_str(), "forms");
  EXPECT_EQ(out, at("b") + "\\forms;" + at("a") + "\\forms");
  EXPECT_EQ(count, 2);
  PATHLIST_build(out, count, list.c_str(), "nothing");
  EXPECT_EQ(out, "");
  EXPECT_EQ(count, 0);
}

TEST_F(Folders, SearchPathsComeFromTheRootAndTheTasksMenuFolders) {
  setenv("TEST_APP", (at("a") + ";" + at("b")).c_str(), 1);
  const std::string a_forms = at("a") + "\\forms", b_forms = at("b") + "\\forms", a_sym = at("a") + "\\sym";
  const std::string m1_menus = at("m1") + "\\menus", m1_sym = at("m1") + "\\sym", m2_menus = at("m2") + "\\menus";

  // Without a task only the root's folders count.
  STARTUP_form_paths paths = STARTUP_compute_form_paths("$TEST_APP");
  EXPECT_EQ(paths.forms, a_forms + ";" + b_forms);
  EXPECT_EQ(paths.symbols, a_sym);
  EXPECT_TRUE(paths.install_forms && paths.install_symbols);

  // The task's menu folders come first.
  setenv("TLX_TASK", "PID", 1);
  // The variable's name is the value of TLX_TASK followed by _MENUS.
  setenv("PID_MENUS", (at("m1") + ";" + at("m2")).c_str(), 1);
  paths = STARTUP_compute_form_paths("$TEST_APP");
  EXPECT_EQ(paths.forms, m1_menus + ";" + m2_menus + ";" + a_forms + ";" + b_forms);
  EXPECT_EQ(paths.symbols, m1_sym + ";" + a_sym);

  // A root given as a list rather than a variable.
  paths = STARTUP_compute_form_paths(at("b").c_str());
  EXPECT_EQ(paths.forms, m1_menus + ";" + m2_menus + ";" + b_forms);
  // b has no sym folder, yet the separator after the task's part stays.
  EXPECT_EQ(paths.symbols, m1_sym + ";");

  // A root that resolves to nothing leaves the task's folders alone.
  unsetenv("TEST_APP");
  paths = STARTUP_compute_form_paths("$TEST_APP");
  // Without root folders the forms path still ends in a semicolon, while the symbols path below
  // does not.
  EXPECT_EQ(paths.forms, m1_menus + ";" + m2_menus + ";");
  EXPECT_EQ(paths.symbols, m1_sym);
  EXPECT_TRUE(paths.install_forms && paths.install_symbols);
  unsetenv("TLX_TASK");
  paths = STARTUP_compute_form_paths("$TEST_APP");
  EXPECT_FALSE(paths.install_forms || paths.install_symbols);
}

TEST(FileOpen, TheNameAfterTheLastSeparatorKeepsFourteenCharacters) {
  struct Case {
    const char* path;
    const char* opened;
  };
  // averyverylongname.dat has 21 characters and is cut after the 14th; the folder part does not
  // count, and '/' ends it as well as a backslash.
  const Case cases[] = {
      {"C:\\data\\averyverylongname.dat", "C:\\data\\averyverylongn"},
      {"C:\\data/averyverylongname.dat", "C:\\data/averyverylongn"},
      {"C:\\data\\short.dat", "C:\\data\\short.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(FILE_truncated_path(c.path, false), c.opened) << c.path;
  // With true as the second argument the name stays whole.
  EXPECT_EQ(FILE_truncated_path("C:\\data\\averyverylongname.dat", true), "C:\\data\\averyverylongname.dat");
}

}  // namespace
