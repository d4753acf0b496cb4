/*
 * Loads a reference-data tree inside the calling program and collects its faults, runs child
 * programs with their output captured, and reads a folder's files into memory. Plain callbacks
 * carry the load, so the root and a pointer to the caller's fault vector travel through two
 * function-local statics. RDBGEN_load_tree installs the listener and the seeding routine;
 * RDBGEN_read_code_lists only redirects the pointer, so it has to come second.
 */
#include "tools/rdbgen/rdbgen_testing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sys/sys.h"
#include "projmk/refdata/codelist.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"

extern char** environ;

namespace {

std::string& mounted_root() {
  static std::string r;
  return r;
}
// Borrowed from the caller, not owned; while it is null, keep_fault drops what it is given.
std::vector<std::string>*& kept_faults() {
  static std::vector<std::string>* f = nullptr;
  return f;
}
void keep_fault(const RDBCHK_fault_record& fault) {
  if (kept_faults())
    kept_faults()->push_back(fault.path + ":" + std::to_string(fault.line_number) + ": " + fault.message +
                             "\n  " + fault.line + "\n  " + fault.marker);
}
int mount_root(SEED_context*) {
  RDBFILE_set_database_root(mounted_root());
  return 1;
}

}  // namespace

int RDBGEN_load_tree(const std::string& root, std::vector<std::string>& faults) {
  RDBLOAD_reset();
  RDBCHK_reset_counts();
  mounted_root() = root;
  kept_faults() = &faults;
  RDBCHK_set_listener(keep_fault);
  RDBLOAD_register_seeding_routines(mount_root, nullptr);
  return RDBLOAD_load_reference_data(nullptr);
}

int RDBGEN_read_code_lists(std::vector<int>& failed, std::vector<std::string>& faults) {
  kept_faults() = &faults;
  // Several attributes may name the same list; the set has each one read once, in ascending order,
  // and 0 is left out.
  std::set<int> lists;
  for (int i = 0; i < RDBATT_registered_count(); ++i)
    if (int list = RDBATT_code_list(&RDBATT_registry()[i])) lists.insert(list);
  int read = 0;
  for (int list : lists) {
    codelist_entry* entry = nullptr;
    if (CODELIST_get(list, &entry))
      ++read;
    else
      failed.push_back(list);
  }
  return read;
}

int RDBGEN_run_capturing(const std::vector<std::string>& argv, std::string& output) {
  char log[] = "/tmp/rdbgen-run-XXXXXX";
  // Output goes to a temporary file, not a pipe, so a child that writes a lot cannot block while
  // the parent sits in waitpid.
  int descriptor = mkstemp(log);
  if (descriptor < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, descriptor, 1);
  posix_spawn_file_actions_adddup2(&actions, descriptor, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started == 0) waitpid(pid, &status, 0);
  output.clear();
  char piece[4096];
  ssize_t n = 0;
  // The child's descriptors share this one's file offset, which now stands at the end of the
  // output; without the rewind nothing would be read.
  lseek(descriptor, 0, SEEK_SET);
  while ((n = read(descriptor, piece, sizeof piece)) > 0) output.append(piece, static_cast<size_t>(n));
  close(descriptor);
  unlink(log);
  if (started != 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string RDBGEN_joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::map<std::string, std::string> RDBGEN_files_of(const std::string& folder) {
  std::map<std::string, std::string> files;
  // With the error code, a folder that cannot be opened gives an empty map instead of an
  // exception.
  std::error_code error;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(e.path(), folder).string()] = bytes.str();
  }
  return files;
}
