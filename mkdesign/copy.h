// The copy of a seed file to a new design file.
#pragma once

#include <string>

// What the target path names before the copy.
enum COPY_target_state {
  COPY_TARGET_ABSENT = 0,     // nothing there
  COPY_TARGET_WRITABLE = 1,   // a file (or link) that may be replaced after asking
  COPY_TARGET_READ_ONLY = 2,  // a file without write permission, or a folder
};

// Looks at the target (a local path, used as it stands) without following a
// symbolic link in its last part.
COPY_target_state COPY_target_state_of(const std::string& target);

// Which of the paths a failed copy failed on.
enum COPY_failure {
  COPY_FAILED_SEED = 0,    // the seed file could not be opened or read
  COPY_FAILED_FOLDER = 1,  // nothing could be written in the target's folder
  COPY_FAILED_TARGET = 2,  // the new file could not be put under the target's name
};

// The folder part of a local path ("." when it has none).
std::string COPY_folder_of(const std::string& path);

// Copies `source` to `target`, both local paths used as they stand: a name
// listed from a folder may hold a backslash, which is a character of the name
// here, not a separator.  The data is written to a new file in the target's
// folder that nobody else can have opened, and then put in place under the
// target's name in one step: without `replace` that step fails when anything,
// a symbolic link included, has the name by then; with `replace` it puts the
// new file in the place of what is there (a link itself is replaced, never
// the file it points to).  A failed copy leaves nothing behind.  Returns 1, or
// 0 with an errno value in `error` and the path it failed on in `failed`.
int COPY_design_file(const std::string& source, const std::string& target, bool replace, int& error,
                     COPY_failure& failed);
