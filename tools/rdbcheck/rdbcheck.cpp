// rdbcheck FOLDER: runs the reference-data load of projmk over a
// reference-data tree and reports every fault it meets, one per fault:
//
//   FILE:LINE: what was expected and what was found
//     the line as it stands
//     ^ under the token the reader stopped at
//
// Warnings (a string that runs over a line end, so that its record swallows
// what follows) are reported the same way, as "FILE:LINE: warning: ...".
// Then a summary.  After a load that succeeded, the schema dumps of the tree
// (archret/TASK) are checked the same way.  Exit status 0 when the load
// succeeds and the dumps are sound, 1 when it fails (or would end projmk) or a
// dump is faulty, 2 for a usage error; warnings do not change it.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/sys/sys.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/refdata/relations.h"
#include "projmk/util/calloc.h"
#include "tools/rdbcheck/rdbcheck.h"

namespace {

std::string& folder() {
  static std::string f;
  return f;
}

void print_fault(const RDBCHK_fault_record& fault) {
  std::string where = fault.path.empty() ? std::string("rdbcheck") : SYSPATH_native(fault.path);
  if (fault.line_number > 0) where += ":" + std::to_string(fault.line_number);
  const char* label = fault.fault_class == RDBCHK_WARNING ? "warning: " : "";
  std::printf("%s: %s%s\n", where.c_str(), label, fault.message.c_str());
  if (fault.line_number > 0) {
    std::printf("  %s\n", fault.line.c_str());
    std::string marker = fault.marker;
    marker.erase(marker.find_last_not_of(' ') + 1);
    std::printf("  %s\n", marker.c_str());
  }
  std::fflush(stdout);
}

int mount_folder(SEED_context*) {
  RDBFILE_set_database_root(folder());
  return 1;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void RDBCHECK_finish(bool loaded) {
  std::printf("%s: %d files read, %d entities, %d attributes, %d relationships, %d faults, %d warnings\n",
              loaded ? "load succeeded" : "load failed", RDBCHK_files_read(), ENTDAT_entity_count(),
              RDBATT_registered_count(), RELATIONS_count(), RDBCHK_fault_count(), RDBCHK_warning_count());
  std::fflush(stdout);
  std::_Exit(loaded ? 0 : 1);
}

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: rdbcheck FOLDER\n"
                         "  runs the reference-data load of projmk over the tree in FOLDER and reports its faults\n");
    return 2;
  }
  folder() = argv[1];
  if (!is_folder(folder())) {
    std::fprintf(stderr, "rdbcheck: %s is not a folder\n", folder().c_str());
    return 2;
  }
  if (folder().back() != '/') folder() += '/';
  CALLOC_initialize(2097152);
  RDBCHK_set_listener(print_fault);
  RDBCHK_set_warning_listener(print_fault);
  RDBLOAD_register_seeding_routines(mount_folder, nullptr);
  const bool loaded = RDBLOAD_load_reference_data(nullptr) == 1;
  // The dumps are read by the dump load of a task, after the load.
  const int faults = RDBCHK_fault_count();
  if (loaded) RDBCHECK_check_dumps(folder());
  RDBCHECK_finish(loaded && RDBCHK_fault_count() == faults);
}
