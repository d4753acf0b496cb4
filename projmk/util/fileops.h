// File and directory operations: moves, copies, deletions, tree copies and
// deletions, sorting, commands, path building and numbered log lines.
//
// Paths are written as the product writes them (backslashes, "c:\tmp\") and
// reach the file system only through SYSPATH_native.  Programs started here
// get an argument vector, never a shell, except UTIL_RUN_COMMAND, whose whole
// purpose is to hand a command text to /bin/sh -c; it must never be given a
// text that comes from a user or a file.  While a child runs the caller's
// forms keep being served (SYSPROC_run's dispatch hook) under the wait cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Operation codes of UTIL_system_commands.
constexpr int UTIL_MOVE_FILE = 2;        // rename file a to b; b must not exist
constexpr int UTIL_COPY_FILE = 3;        // copy file a to b, replacing b
constexpr int UTIL_DELETE_FILE = 5;      // delete file a
constexpr int UTIL_SORT_FILE = 12055;    // sort the lines of file a into file b
constexpr int UTIL_RUN_COMMAND = 16741;  // run the command text a
constexpr int UTIL_RUN_COMMAND2 = 16742; // the same as UTIL_RUN_COMMAND
constexpr int UTIL_COPY_TREE = 18146;    // copy the contents of directory a into b

// Report of a failed operation (report flag 1): message number, fatal-error code.
constexpr int32_t UTIL_MSG_COMMAND_FAILED = 173639118;
constexpr int UTIL_ERROR_CODE = 2154;
// Result of UTIL_delete_tree when the directory is still there.
constexpr int UTIL_TREE_NOT_REMOVED = 8;
// Longest path UTIL_make_path handles (buffer size, terminator included).
constexpr size_t UTIL_MAKE_PATH_SIZE = 200;

// Runs one operation.  For UTIL_COPY_TREE one trailing '/' or '\' is removed
// from a and from b in the caller's texts (b may be null for the codes that
// take one text).  Status: 0 success, -1 when a system call failed, else the
// child's exit status.  1 when the status is 0, else 0 (also for an unknown
// code).  With report 1 a failure goes to ERRMSG_process_message, which ends
// the run.
int UTIL_system_commands(int code, char* a, char* b, int report);

// How far a tree copy is: files and bytes copied of the totals counted
// before the copy started.
struct UTIL_copy_progress {
  long long files = 0;
  long long bytes = 0;
  long long total_files = 0;
  long long total_bytes = 0;
};
using UTIL_copy_watch = void (*)(const UTIL_copy_progress& progress, void* data);
// A watched copy reports at least this often (milliseconds).
constexpr int UTIL_COPY_PROGRESS_MS = 250;
// Copies what directory a holds into directory b (created when missing) with
// a child program started from an argument vector, while the forms are
// served.  With a watch, the totals are counted first and the watch is called
// at the start, every UTIL_COPY_PROGRESS_MS while the copy runs, and at the
// end.  A failed copy removes what it added to b (b itself when it did not
// exist), leaving what b held before.  1 on success; 0 and, when `detail` is
// given, the failed command or the system's reason.
int UTIL_copy_tree(const char* a, const char* b, UTIL_copy_watch watch, void* data, std::string* detail);
// Deletes the directory and everything below it (files, folders, links; links
// are removed, never followed).  1 when the directory is gone, else 8.
int UTIL_delete_tree(const char* path);

// Creates every missing directory along directory\name.  Every '/' of
// `directory` becomes '\' in the caller's text.  1 when all exist afterwards;
// 0 when one cannot be created, a component is an existing file, or the path
// does not fit UTIL_MAKE_PATH_SIZE.
int UTIL_make_path(char* directory, const char* name);

// 1 when the path is accessible in `mode` (0 exists, 2 write, 4 read, 6 both).
int UTIL_file_exists(const char* path, int mode);

// Appends `name` to the path in `path` (a buffer of `size` bytes), with one
// backslash between them unless the path ends with one.  1, or 0 (buffer
// unchanged) when the result does not fit.
int UTIL_join_path(const char* name, char* path, size_t size);

// Writes message `number` with up to four texts inserted as one line to `log`
// (nothing when `log` is null).  A number missing from the catalogue is
// written as the number followed by the texts.
void UTIL_log_message(FILE* log, int32_t number, const char* text1 = nullptr, const char* text2 = nullptr,
                      const char* text3 = nullptr, const char* text4 = nullptr);

// This computer's name in a zero-filled kind-1 allocation; always 1.
int UTIL_computer_name(char** name);
