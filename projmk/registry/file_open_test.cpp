/*
 * Checks the cutting of long file names, first as a pure string function and then through real
 * opens. The second test runs each setting in a child process and inspects the scratch folder
 * afterwards from the parent.
 */
#include "projmk/registry/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "projmk/registry/registry_test_support.h"

using namespace regtest;

TEST(FileOpen, LastComponentIsCutToFourteenCharactersUnlessSwitchedOff) {
  struct Case {
    std::string path;
    bool no_truncate;
    std::string opened;
  };
  const Case cases[] = {
      {"dir/abcdefghijklmnop", false, "dir/abcdefghijklmn"},
      {"dir\\abcdefghijklmnop", false, "dir\\abcdefghijklmn"},
      {"a/b\\abcdefghijklmno", false, "a/b\\abcdefghijklmn"},
      {"dir/abcdefghijklmn", false, "dir/abcdefghijklmn"},      // 14 stays
      {"/abcdefghijklmnopq", false, "/abcdefghijklmnopq"},      // a separator at 0 does not count
      {"abcdefghijklmnopq", false, "abcdefghijklmnopq"},        // nor does a missing one
      {"dir/abcdefghijklmnop", true, "dir/abcdefghijklmnop"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FILE_truncated_path(c.path, c.no_truncate), c.opened) << c.path;
}

// The first open creates the file exclusively, and the second, without O_CREAT, succeeds only if
// it arrives at the same name although the variable has been flipped in between.
TEST(FileOpen, OpensTheCutNameOrTheWholeOneAsNoTruncateIsSetAtFirstUse) {
  for (bool no_truncate : {false, true}) {
    Scratch scratch;
    const std::string long_name = scratch.path("a_rather_long_file_name");
    // "a_rather_long_" is exactly the first 14 characters of the 23-character name.
    const std::string opened = no_truncate ? long_name : scratch.path("a_rather_long_");
    // The setting is read once per process, so each variant runs in its own.
    EXPECT_EXIT(
        {
          if (no_truncate)
            setenv("NO_TRUNCATE", "", 1);
          else
            unsetenv("NO_TRUNCATE");
          int fd = FILE_open_truncated(long_name.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
          int first = fd >= 0 && access(opened.c_str(), F_OK) == 0 ? 0 : 1;
          // Later calls keep the first answer.
          if (no_truncate)
            unsetenv("NO_TRUNCATE");
          else
            setenv("NO_TRUNCATE", "1", 1);
          int again = FILE_open_truncated(long_name.c_str(), O_RDONLY, 0);
          _exit(first == 0 && again >= 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (no_truncate ? "NO_TRUNCATE set" : "NO_TRUNCATE unset");
    // The child's file outlives it, so the parent can confirm that the two opens together left a
    // single file, not a cut and a whole one.
    EXPECT_EQ(files_in(scratch.folder(), "a_rather").size(), 1u);
  }
}
