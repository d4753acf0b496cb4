// Folder texts of the parameter file, the project files and the
// environment, and their resolution to local folders.
//
// A folder text is one of
//     X:\...  or  X:          local path with a drive
//     \name...                local path without a drive
//     \\node\rest             remote, when rest holds a colon: node and rest
//     \\server\share...       remote on this computer: the whole text is the path
//     node:path               remote, node of two or more characters, first a letter
// Anything else, the empty text included, names no folder.  Every '\' above may
// also be written '/', because the paths reach the file system through
// SYSPATH_native, which treats the two alike.
#pragma once

#include <string>

// Splits a folder text.  Returns 1 with the node ("" for a local path) and
// the path on that node, or 0 with both parts empty.
int PATH_split_spec(const std::string& spec, std::string& node, std::string& path);

// Resolves a folder text to a local path that exists.  Remote folders are
// mounted through the mount library; the mount stays until the program ends.
// Returns 1 and the local path when resolved, else 0 and an empty path.  Shows
// no message.
int PATH_resolve(const std::string& spec, std::string& local_path);
