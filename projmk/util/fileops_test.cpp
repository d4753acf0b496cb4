/*
 * Exercises the file operations on real files inside a temporary directory that the fixture makes
 * before a test body and removes after it. A typical test plants a small tree with write_file,
 * calls an operation, then compares the folder through listing and read_file, so a stray or
 * missing entry shows up as well as wrong content. Operations that edit the caller's texts are
 * given writable std::string copies. Death tests run a reported failure in a child process and
 * match what it prints. Steps that depend on the user's rights, such as mounting, making a device
 * node or meeting an unreadable file, are skipped where those rights do not suit.
 */
#include "projmk/util/fileops.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/util/calloc.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as "", just like an empty one, so absence has to be checked
// with fs::exists or listing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders are made first, so one call can plant a file deep in a new tree. The unnamed
// stream is closed at the end of its statement, which puts the content in the file before the next
// operation reads it.
void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every entry below a folder, folders marked with a trailing "/".
std::set<std::string> listing(const std::string& root) {
  // A set makes the comparison independent of the order in which the file system returns entries.
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    // is_directory looks through a link, so the is_symlink test is needed to list a link to a
    // folder without the "/". The iterator does not descend into such links either.
    names.insert(e.is_directory() && !e.is_symlink() ? name + "/" : name);
  }
  return names;
}

std::string backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which
    // afterwards holds the real directory name. A fatal failure here keeps the test body from
    // running.
    std::string pattern = (std::filesystem::temp_directory_path() / "fileops_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileOpsTest, CopyTreeCopiesEverythingAndStripsOneTrailingSeparator) {
  write_file(at("src/a.dat"), "A");
  write_file(at("src/.hidden"), "H");
  // The name is full of shell syntax. It arrives unchanged only if it is passed as a plain
  // argument; a shell would split it at ";" and expand $(x) and `y`.
  write_file(at("src/sub/deep/b; rm -rf $(x) `y`.dat"), "B");
  fs::create_directories(at("src/empty"));
  const std::set<std::string> expected = {
      "a.dat", ".hidden", "sub/", "sub/deep/", "sub/deep/b; rm -rf $(x) `y`.dat", "empty/"};
  struct Case {
    std::string source;
    std::string target;
  };
  for (const Case& c : {Case{backslashed(at("src")) + "\\", at("new") + "/"}, Case{at("src/"), at("new")},
                        Case{at("src"), backslashed(at("new"))}}) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    // Starting without the target makes each round test its creation, and keeps a previous round's
    // files from hiding a failure.
    fs::remove_all(at("new"));
    // The operation shortens its texts in place, so it gets copies and the case stays intact for
    // the comparisons below.
    std::string a = c.source, b = c.target;
    ASSERT_EQ(UTIL_system_commands(UTIL_COPY_TREE, a.data(), b.data(), 0), 1);
    // The caller's texts lose one trailing separator.
    EXPECT_EQ(std::string(a.c_str()), c.source.substr(0, c.source.find_last_not_of("\\/") + 1));
    // The expected text is cut after its last character that is no separator: ".../new/" becomes
    // ".../new". That equals removing one separator because no case ends with two.
    EXPECT_EQ(std::string(b.c_str()), c.target.substr(0, c.target.find_last_not_of("\\/") + 1));
    EXPECT_EQ(listing(at("new")), expected);
    EXPECT_EQ(read_file(at("new/sub/deep/b; rm -rf $(x) `y`.dat")), "B");
  }
  // Into an existing target: the source's contents join what is there.
  write_file(at("existing/own.dat"), "O");
  std::string a = at("src"), b = at("existing");
  ASSERT_EQ(UTIL_system_commands(UTIL_COPY_TREE, a.data(), b.data(), 0), 1);
  EXPECT_TRUE(fs::exists(at("existing/own.dat")));
  EXPECT_EQ(read_file(at("existing/a.dat")), "A");
  // A missing source is the child's failure.
  std::string missing = at("nothing"), target = at("t2");
  EXPECT_EQ(UTIL_system_commands(UTIL_COPY_TREE, missing.data(), target.data(), 0), 0);
}

// The watch sees the totals first, then counts that never go back and never
// pass the totals, and the totals at the end.
TEST_F(FileOpsTest, WatchedCopyReportsFilesAndBytesOfTheTotals) {
  // 3000 and 5000 bytes in two files give the totals of 2 files and 8000 bytes expected below.
  write_file(at("src/a.dat"), std::string(3000, 'a'));
  write_file(at("src/sub/b.dat"), std::string(5000, 'b'));
  // A file already in the target, which must not enter the totals.
  write_file(at("target/own.dat"), "own");
  std::vector<UTIL_copy_progress> seen;
  // The watch is a plain function pointer, so the lambda captures nothing and reaches the vector
  // through the data argument.
  auto watch = [](const UTIL_copy_progress& p, void* data) {
    static_cast<std::vector<UTIL_copy_progress>*>(data)->push_back(p);
  };
  std::string detail;
  ASSERT_EQ(UTIL_copy_tree(at("src").c_str(), at("target").c_str(), watch, &seen, &detail), 1) << detail;
  // Even a copy that ends before the first interval has passed reports twice, at the start and at
  // the end.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().files, 0);
  for (const UTIL_copy_progress& p : seen) {
    EXPECT_EQ(p.total_files, 2);
    EXPECT_EQ(p.total_bytes, 8000);
    EXPECT_LE(p.bytes, p.total_bytes);
  }
  EXPECT_EQ(seen.back().files, 2);
  EXPECT_EQ(seen.back().bytes, 8000);
  EXPECT_EQ(read_file(at("target/sub/b.dat")), std::string(5000, 'b'));
}

// A copy that fails part way takes back what it added and nothing else: a
// new target goes as a whole, an existing one keeps what it held.
TEST_F(FileOpsTest, FailedCopyRemovesWhatItCopied) {
  write_file(at("src/a.dat"), "A");
  write_file(at("src/sub/b.dat"), "B");
  write_file(at("src/zz/c.dat"), "C");
  // A file where the source has a folder: cp copies the rest and fails.
  write_file(at("existing/sub"), "a file of the user's");
  write_file(at("existing/own.dat"), "O");
  std::string detail;
  EXPECT_EQ(UTIL_copy_tree(at("src").c_str(), at("existing").c_str(), nullptr, nullptr, &detail), 0);
  // The reason given is the command that failed, so it must contain the text "cp -R".
  EXPECT_NE(detail.find("cp -R"), std::string::npos) << detail;
  // a.dat and zz/c.dat could be copied before the failure was known, so their absence shows that
  // the clean-up ran. The user's file "sub" stands where the source has a folder and must survive
  // it.
  EXPECT_EQ(listing(at("existing")), (std::set<std::string>{"own.dat", "sub"}));
  EXPECT_EQ(read_file(at("existing/sub")), "a file of the user's");
  if (geteuid() == 0) return;  // root reads an unreadable file
  write_file(at("src/zz/locked.dat"), "L");
  // Without read permission the child cannot open this file, so the copy fails after the target
  // may already hold others.
  ASSERT_EQ(chmod(at("src/zz/locked.dat").c_str(), 0), 0);
  EXPECT_EQ(UTIL_copy_tree(at("src").c_str(), at("fresh").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(fs::exists(at("fresh")));
  chmod(at("src/zz/locked.dat").c_str(), 0600);
}

// A FIFO, a socket or a device node is not reference data: the copy is
// refused before anything is made, the entry named.
TEST_F(FileOpsTest, ASourceHoldingASpecialFileIsNotCopied) {
  write_file(at("src/a.dat"), "A");
  write_file(at("existing/own.dat"), "O");
  struct Case {
    const char* name;
    bool (*make)(const std::string& path);
  };
  // Each maker returns false when the entry cannot be created, and the loop then passes over that
  // case.
  const Case cases[] = {
      {"fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
      {"device",
       [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }},
      {"socket",
       [](const std::string& path) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a short fixed array. The ">=" leaves room for the terminator that strcpy
         // writes after the path.
         if (path.size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, path.c_str());
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         // bind is what creates the socket's entry in the file system. The entry outlives the
         // descriptor, so closing that straight away still leaves something for the copy to meet.
         bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) close(fd);
         return ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(at("src/sub"));
    const std::string special = at("src/sub/") + c.name;
    if (!c.make(special)) continue;  // (a device node needs the right to make one)
    std::string detail;
    EXPECT_EQ(UTIL_copy_tree(at("src").c_str(), at("fresh").c_str(), nullptr, nullptr, &detail), 0);
    EXPECT_NE(detail.find(special), std::string::npos) << detail;
    EXPECT_FALSE(fs::exists(at("fresh")));
    // The same source goes through the operation code as well, this time with an existing target
    // that must stay as it was.
    std::string a = at("src"), b = at("existing");
    EXPECT_EQ(UTIL_system_commands(UTIL_COPY_TREE, a.data(), b.data(), 0), 0);
    EXPECT_EQ(listing(at("existing")), (std::set<std::string>{"own.dat"}));
    // Removed so that the next round's refusal can only come from its own special file.
    fs::remove(special);
  }
}

// A target on a file system that fills up or is read-only: the copy fails
// and the target keeps exactly what it held.
TEST_F(FileOpsTest, ACopyOntoAFullOrReadOnlyFileSystemKeepsWhatWasThere) {
  write_file(at("src/a.dat"), std::string(64 * 1024, 'a'));
  write_file(at("src/sub/b.dat"), std::string(256 * 1024, 'b'));
  fs::create_directories(at("mnt"));
  // The source holds 64 + 256 = 320 KiB. That cannot fit into 128k, while it does fit into 1m, so
  // in the second round only the read-only state can make the copy fail.
  for (const char* options : {"size=128k", "size=1m"}) {
    SCOPED_TRACE(options);
    if (mount("tmpfs", at("mnt").c_str(), "tmpfs", 0, options) != 0) {
      GTEST_SKIP() << "no right to mount a small file system here";
    }
    // The target's contents are made before the remount, since nothing can be created once the
    // file system is read-only.
    write_file(at("mnt/target/own.dat"), "O");
    fs::create_directories(at("mnt/target/sub"));
    const bool read_only = std::strcmp(options, "size=1m") == 0;
    if (read_only) {
      ASSERT_EQ(mount("tmpfs", at("mnt").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options), 0);
    }
    std::string detail;
    EXPECT_EQ(UTIL_copy_tree(at("src").c_str(), at("mnt/target").c_str(), nullptr, nullptr, &detail), 0);
    // "sub/" existed before the copy and stays, although the source has a folder of that name and
    // files copied into it must go.
    EXPECT_EQ(listing(at("mnt/target")), (std::set<std::string>{"own.dat", "sub/"}));
    EXPECT_EQ(read_file(at("mnt/target/own.dat")), "O");
    // The mount has to go before the next round mounts at the same place, and before the fixture's
    // remove_all, which cannot delete an active mount point.
    ASSERT_EQ(umount(at("mnt").c_str()), 0);
  }
}

TEST_F(FileOpsTest, CommandStatusDecidesTheResult) {
  struct Case {
    int code;
    const char* command;
    int result;
  };
  // "kill -9 $$" makes the shell kill itself, so it ends by a signal without an exit status, which
  // must count as failure. Code 4711 is unknown and gives 0 although "true" would have succeeded.
  for (Case c : {Case{UTIL_RUN_COMMAND, "exit 0", 1}, Case{UTIL_RUN_COMMAND, "exit 4", 0},
                 Case{UTIL_RUN_COMMAND2, "exit 4", 0}, Case{UTIL_RUN_COMMAND2, "true", 1},
                 Case{UTIL_RUN_COMMAND, "kill -9 $$", 0}, Case{4711, "true", 0}}) {
    SCOPED_TRACE(c.command);
    std::string text = c.command;
    EXPECT_EQ(UTIL_system_commands(c.code, text.data(), nullptr, 0), c.result);
  }
  std::string marker = at("ran");
  // This text is read by a shell, so the path is quoted. The file it creates proves that the
  // command ran, which a result of 1 alone would not.
  std::string command = "touch '" + marker + "'";
  ASSERT_EQ(UTIL_system_commands(UTIL_RUN_COMMAND, command.data(), nullptr, 0), 1);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(FileOpsTest, MoveCopyAndDeleteFiles) {
  write_file(at("one"), "1");
  write_file(at("two"), "2");
  std::string one = at("one"), two = at("two"), three = at("three");
  // A move never replaces an existing file.
  EXPECT_EQ(UTIL_system_commands(UTIL_MOVE_FILE, one.data(), two.data(), 0), 0);
  EXPECT_EQ(read_file(two), "2");
  ASSERT_EQ(UTIL_system_commands(UTIL_MOVE_FILE, one.data(), three.data(), 0), 1);
  EXPECT_FALSE(fs::exists(one));
  EXPECT_EQ(read_file(three), "1");
  // A copy replaces the target and keeps the source's mode.
  chmod(three.c_str(), 0640);
  ASSERT_EQ(UTIL_system_commands(UTIL_COPY_FILE, three.data(), two.data(), 0), 1);
  EXPECT_EQ(read_file(two), "1");
  EXPECT_EQ(fs::status(two).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
  std::string folder = at("folder");
  fs::create_directories(folder);
  // A folder is no source for a file copy. The failure must leave the target's earlier content in
  // place.
  EXPECT_EQ(UTIL_system_commands(UTIL_COPY_FILE, folder.data(), two.data(), 0), 0);
  EXPECT_EQ(read_file(two), "1");
  ASSERT_EQ(UTIL_system_commands(UTIL_DELETE_FILE, two.data(), nullptr, 0), 1);
  EXPECT_FALSE(fs::exists(two));
  // Deleting the same file again fails because it is gone, and the next call shows that a folder
  // is not deleted by the file operation.
  EXPECT_EQ(UTIL_system_commands(UTIL_DELETE_FILE, two.data(), nullptr, 0), 0);
  EXPECT_EQ(UTIL_system_commands(UTIL_DELETE_FILE, folder.data(), nullptr, 0), 0);
  EXPECT_TRUE(fs::exists(folder));
  // Only the new file is left beside the target: no temporary copies.
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"three", "folder/"}));
}

// Writing through the link would change "secret", so the test checks both ends: the old content
// behind the link, and a regular file with the new content in the link's place.
TEST_F(FileOpsTest, CopyOntoALinkReplacesTheLinkNotItsTarget) {
  write_file(at("secret"), "keep");
  write_file(at("source"), "new");
  fs::create_symlink(at("secret"), at("link"));
  std::string a = at("source"), b = at("link");
  ASSERT_EQ(UTIL_system_commands(UTIL_COPY_FILE, a.data(), b.data(), 0), 1);
  EXPECT_EQ(read_file(at("secret")), "keep");
  EXPECT_FALSE(fs::is_symlink(at("link")));
  EXPECT_EQ(read_file(at("link")), "new");
}

TEST_F(FileOpsTest, SortWritesTheSortedLines) {
  write_file(at("in"), "pear\napple\nfig\n");
  std::string a = at("in"), b = at("out");
  ASSERT_EQ(UTIL_system_commands(UTIL_SORT_FILE, a.data(), b.data(), 0), 1);
  EXPECT_EQ(read_file(b), "apple\nfig\npear\n");
}

using FileOpsDeathTest = FileOpsTest;

// EXPECT_EXIT runs its call in a child process, so the test goes on after the run has ended there.
// The last argument is a regular expression searched for in the child's error output: literal
// parentheses are escaped and "." stands in for a backslash.
TEST_F(FileOpsDeathTest, ReportedFailuresEndTheRunWithTheirText) {
  std::string command = "exit 4";
  EXPECT_EXIT(UTIL_system_commands(UTIL_RUN_COMMAND, command.data(), nullptr, 1),
              ::testing::ExitedWithCode(3), "ERRMSG 2154 UTIL_system_commands: 4: /bin/sh -c exit 4");
  std::string missing = "c:\\tmp\\no such file";
  EXPECT_EXIT(UTIL_system_commands(UTIL_DELETE_FILE, missing.data(), nullptr, 1),
              ::testing::ExitedWithCode(3),
              "-1: Error 2 - No such file or directory; DeleteFile\\( c:.tmp.no such file \\)");
  std::string source = at("none"), target = at("t");
  EXPECT_EXIT(UTIL_system_commands(UTIL_MOVE_FILE, source.data(), target.data(), 1),
              ::testing::ExitedWithCode(3),
              "Error 2 - No such file or directory; MoveFile\\( .*none, .*t \\)");
  EXPECT_EXIT(UTIL_system_commands(UTIL_COPY_FILE, source.data(), target.data(), 1),
              ::testing::ExitedWithCode(3),
              "Error 2 - No such file or directory; CopyFile\\( .*none, .*t \\)");
}

TEST_F(FileOpsDeathTest, ReportUsesTheCataloguedText) {
  // Without TLX_SOURCE_DIR the catalogue is looked up from the current directory.
  std::string file = std::string(std::getenv("TLX_SOURCE_DIR") ? std::getenv("TLX_SOURCE_DIR") : ".") +
                     "/install/messages/tlx2dgerr.msg";
  ASSERT_EQ(HVMSG_open_file(file.c_str(), 1), 1);
  char text[300] = "";
  ASSERT_EQ(HVMSG_get_text(text, sizeof text, UTIL_MSG_COMMAND_FAILED, "%d: %s", 4, "exit 4"), 1);
  std::string command = "exit 4";
  // Only the first 20 characters are compared, so the texts inserted further on need not agree
  // with those passed to HVMSG_get_text above.
  std::string expected = std::string(text).substr(0, 20);
  EXPECT_EXIT(UTIL_system_commands(UTIL_RUN_COMMAND, command.data(), nullptr, 1),
              ::testing::ExitedWithCode(3), "ERRMSG 2154 UTIL_system_commands: " + expected);
  HVMSG_close_all();
}

TEST_F(FileOpsTest, DeleteTreeRemovesEverythingButFollowsNoLink) {
  write_file(at("outside/precious"), "P");
  write_file(at("tree/f"), "1");
  write_file(at("tree/sub/g"), "2");
  write_file(at("tree/sub/deeper/h"), "3");
  fs::create_directories(at("tree/empty"));
  // Removing a file needs rights on its folder rather than on the file, so a read-only file must
  // not stop the deletion.
  chmod(at("tree/sub/g").c_str(), 0444);
  fs::create_symlink(at("outside"), at("tree/sub/link"));
  EXPECT_EQ(UTIL_delete_tree(backslashed(at("tree")).c_str()), 1);
  EXPECT_FALSE(fs::exists(at("tree")));
  EXPECT_EQ(read_file(at("outside/precious")), "P");

  // Here the path to delete is itself a link. It is refused with the "not removed" result and what
  // it points to is kept, as are a missing path, a plain file and an empty path below.
  fs::create_symlink(at("outside"), at("alias"));
  EXPECT_EQ(UTIL_delete_tree(at("alias").c_str()), UTIL_TREE_NOT_REMOVED);
  EXPECT_EQ(read_file(at("outside/precious")), "P");
  EXPECT_EQ(UTIL_delete_tree(at("missing").c_str()), UTIL_TREE_NOT_REMOVED);
  EXPECT_EQ(UTIL_delete_tree(at("outside/precious").c_str()), UTIL_TREE_NOT_REMOVED);
  EXPECT_EQ(UTIL_delete_tree(""), UTIL_TREE_NOT_REMOVED);
}

TEST_F(FileOpsTest, MakePathCreatesEachMissingComponent) {
  write_file(at("file"), "x");
  struct Case {
    std::string directory;
    std::string name;
    int result;
    std::string must_exist;  // a folder, or "" when nothing may have been created
  };
  // The directory already starts with a backslash after conversion, so one more gives the double
  // backslash of a network path.
  const std::string unc = "\\" + backslashed(dir_);  // "\\tmp\fileops_test_..."
  // The cases share one directory and build on each other: "a" + "b" succeeds because the first
  // case already made it. The cases with "file" fail on a component that is a file, and 200
  // letters alone fill the path buffer before the rest is added.
  const std::vector<Case> cases = {
      {at("a/b"), "c", 1, "a/b/c"},     {backslashed(at("d")) + "\\", "e\\f\\", 1, "d/e/f"},
      {at("a"), "b", 1, "a/b"},         {at("file"), "x\\y", 0, ""},
      {at("g"), "file2", 1, "g/file2"}, {unc + "\\h", "i", 1, "h/i"},
      {unc + "\\file", "j", 0, ""},     {at(std::string(200, 'n')), "k", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " + " + c.name);
    // Taken before the call, so a failing case can show that no part of the path was left behind.
    std::set<std::string> before = listing(dir_);
    std::string directory = c.directory;
    EXPECT_EQ(UTIL_make_path(directory.data(), c.name.c_str()), c.result);
    EXPECT_EQ(directory.find('/'), std::string::npos);  // the caller's text is rewritten
    if (c.must_exist.empty())
      EXPECT_EQ(listing(dir_), before);
    else
      EXPECT_TRUE(fs::is_directory(at(c.must_exist)));
  }
}

TEST_F(FileOpsTest, JoinPathPutsOneBackslashBetween) {
  struct Case {
    const char* path;
    const char* name;
    size_t size;
    int result;
    const char* joined;
  };
  // "C:\dir" has 6 characters; the backslash, "x" and the terminator bring it to 9 bytes. Size 9
  // therefore fits exactly, while 8 fails and leaves the text as it was.
  for (Case c : {Case{"C:\\dir\\", "x", 64, 1, "C:\\dir\\x"}, Case{"C:\\dir", "x", 64, 1, "C:\\dir\\x"},
                 Case{"C:\\dir", "x", 9, 1, "C:\\dir\\x"}, Case{"C:\\dir", "x", 8, 0, "C:\\dir"},
                 Case{"", "x", 8, 1, "\\x"}}) {
    SCOPED_TRACE(c.path);
    char buffer[64];
    std::strcpy(buffer, c.path);
    EXPECT_EQ(UTIL_join_path(c.name, buffer, c.size), c.result);
    EXPECT_STREQ(buffer, c.joined);
  }
}

TEST_F(FileOpsTest, FileExistsInTheAskedMode) {
  write_file(at("f"), "x");
  EXPECT_EQ(UTIL_file_exists(at("f").c_str(), 0), 1);
  EXPECT_EQ(UTIL_file_exists(backslashed(at("f")).c_str(), 4), 1);
  EXPECT_EQ(UTIL_file_exists(at("f").c_str(), 6), 1);
  EXPECT_EQ(UTIL_file_exists(at("g").c_str(), 0), 0);
}

TEST_F(FileOpsTest, LogMessageWritesOneNumberedLine) {
  std::string file = std::string(std::getenv("TLX_SOURCE_DIR") ? std::getenv("TLX_SOURCE_DIR") : ".") +
                     "/install/messages/tlx2dgerr.msg";
  ASSERT_EQ(HVMSG_open_file(file.c_str(), 1), 1);
  constexpr int32_t not_a_column = 173709920;  // two texts
  char expected[300] = "";
  ASSERT_EQ(HVMSG_get_text(expected, sizeof expected, not_a_column, "%s%s", "NAME", "TAB"), 1);
  // Makes sure the catalogue text really inserts its second argument; otherwise the comparison
  // below could pass without the texts.
  ASSERT_NE(std::strstr(expected, "TAB"), nullptr);

  FILE* log = std::tmpfile();
  // With a null log the call must do nothing, so the first line read back belongs to the next
  // call.
  UTIL_log_message(nullptr, 1, "ignored");
  UTIL_log_message(log, not_a_column, "NAME", "TAB");
  UTIL_log_message(log, 999999999, "A", "B");  // not in the catalogue
  UTIL_log_message(log, 999999998);
  HVMSG_close_all();
  // A stream must be repositioned or flushed between writing and reading; rewinding does that and
  // returns to the first line.
  std::rewind(log);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  EXPECT_EQ(std::string(line), std::string(expected) + "\n");
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  EXPECT_STREQ(line, "999999999 A B\n");
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  EXPECT_STREQ(line, "999999998\n");
  std::fclose(log);
}

TEST_F(FileOpsTest, ComputerNameIsTheHostName) {
  char* name = nullptr;
  ASSERT_EQ(UTIL_computer_name(&name), 1);
  EXPECT_EQ(std::string(name), SYSHOST_name());
}

}  // namespace
