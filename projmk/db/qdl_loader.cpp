// The load state machine of a loader: find the product, load its library,
// bind every name of the table.  Loading happens at most once per run and a
// failure is final: the box is shown once and every later call fails at once.
#include "projmk/db/qdl_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"

namespace {

// The version the program asks for, and how the missing-product box names it.
constexpr int wanted_major = 5, wanted_minor = 3, wanted_release = 1;
// Used only in the box; the search gets the three numbers above, so a change of version must touch
// both.
constexpr const char* wanted_version_text = "05.03.01.25";

std::string library_path(const QDLDLD_library& lib, const char* dir, int development) {
  std::string path = dir;
  if (development)
    path += std::string("/") + lib.desc.development_dir + "/lib/nt";
  else
    path += "/lib";
  return path + "/" + lib.desc.file_name;
}

}  // namespace

// Both flags start false, and the first call sets exactly one of them before it returns. Later
// calls stop at the flag tests.
int32_t QDLDLD_load(QDLDLD_library& lib) {
  const char* who = lib.desc.loader_name;
  if (lib.failed) {
    QDLDLD_trace(lib, "%s: called but failed\n", who);
    return QDL_E_DYNAMIC_LOADING_FAILED;
  }
  if (lib.loaded) {
    QDLDLD_trace(lib, "%s: already dloaded.\n", who);
    return 0;
  }
  // Comes before the search so that the search is traced too, and after the flag tests so that it
  // runs once per loader.
  QDLDLD_switch_trace(lib);

  char dir[QDL_DIR_SIZE] = {};
  int development = 0;
  if (QDLDLD_get_qdldir(lib, "QDL", wanted_major, wanted_minor, wanted_release, QDL_MODE_COMPATIBLE, dir,
                        &development) != 0) {
    // Set before the box, so a call made while the box is up fails at once instead of starting a
    // second load.
    lib.failed = true;
    QDLDLD_error_msg_box(lib, QDL_BOX_NO_PRODUCT, wanted_version_text);
    QDLDLD_trace(lib, "%s: %s failed\n", who, lib.desc.search_name);
    return QDL_E_DYNAMIC_LOADING_FAILED;
  }

  std::string path = library_path(lib, dir, development);
  QDLDLD_trace(lib, "%s: Loading <%s>\n", who, path.c_str());
  errno = 0;
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call. RTLD_LOCAL keeps the
  // library's names, which the wrappers share, out of the global symbol scope.
  void* handle = dlopen(SYSPATH_native(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Saved first, because the calls that follow may change errno.
    int error_number = errno;
    const char* reason = dlerror();
    QDLDLD_trace(lib, "%s: LoadLibrary return:%d\n", who, error_number);
    QDLDLD_trace(lib, "%s: %s\n", who, reason ? reason : "");
    lib.failed = true;
    QDLDLD_error_msg_box(lib, QDL_BOX_NO_LIBRARY, path.c_str());
    return QDL_E_DYNAMIC_LOADING_FAILED;
  }

  QDLDLD_trace(lib, "%s: functions:%d\n", who, lib.desc.count);
  for (int i = 1; i <= lib.desc.count; ++i) {
    const char* name = lib.desc.names[i];
    QDLDLD_trace(lib, "%s: func_info[%d].name = <%s>\n", who, i, name);
    dlerror();
    errno = 0;
    void* address = dlsym(handle, name);
    if (!address) {
      int error_number = errno;
      const char* reason = dlerror();
      dlclose(handle);
      // Entries bound before the missing name point into the library just closed, so they are
      // cleared.
      std::fill(lib.address.begin(), lib.address.end(), nullptr);
      QDLDLD_trace(lib, "%s: GetProcAddress return:%d\n", who, error_number);
      QDLDLD_trace(lib, "%s: %s\n", who, reason ? reason : "");
      lib.failed = true;
      QDLDLD_error_msg_box(lib, QDL_BOX_NO_FUNCTION, name);
      return QDL_E_DYNAMIC_LOADING_FAILED;
    }
    lib.address[i] = address;
    QDLDLD_trace(lib, "%s: func_info[%d].address = 0x%lx\n", who, i,
                 reinterpret_cast<unsigned long>(address));
  }
  lib.handle = handle;
  // Set only after the whole table is bound, so QDLDLD_call cannot meet a half-filled one. The
  // handle stays open because the addresses point into the library.
  lib.loaded = true;
  QDLDLD_trace(lib, "%s: returning SUCCESS\n", who);
  return 0;
}
