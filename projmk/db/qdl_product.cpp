// Finding the installed database interface product in the registry file.
//
// Every installed version has a sub-key under "Software\Harvane\<product>"
// with the values "Version" ("major.minor.release.build") and "PathName" (the
// product folder).  A developer's own build is found first through the key
// "SOFTWARE\Harvane\QDLDEVDIR", whose "PathName" wins without any version test.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/qdl_loader.h"

namespace {

constexpr int32_t reg_read_failed = 1010;
constexpr size_t longest_subkey_name = 260;

struct product_version {
  int major = 0, minor = 0, release = 0, build = 0;
};

// Four integers separated by dots, each as "%d" reads it; anything after the
// fourth is ignored.  Numbers beyond the int range saturate.
bool parse_version(const char* text, product_version& v) {
  int* parts[4] = {&v.major, &v.minor, &v.release, &v.build};
  const char* at = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*at != '.') return false;
      ++at;
    }
    char* end = nullptr;
    long n = std::strtol(at, &end, 10);
    if (end == at) return false;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *parts[i] = static_cast<int>(n);
    at = end;
  }
  return true;
}

struct product_choice {
  bool chosen = false;
  product_version version;
  std::string dir;
};

// The compatible-version rule: the lowest major at or above the wanted one;
// within it the wanted minor stays chosen once found, otherwise the highest
// minor; then the highest release.  The build number never counts.
// Returns the trace word of the replacement, or null when `v` does not replace.
const char* replaces(const product_choice& c, const product_version& v, int vers_maj, int vers_min) {
  if (v.major < vers_maj) return nullptr;
  const product_version& cv = c.version;
  if (!c.chosen || v.major < cv.major) return "prod_found: Ver";
  if (v.major != cv.major) return nullptr;
  if (v.major == vers_maj && v.minor == vers_min && (cv.minor != v.minor || cv.release < v.release))
    return "Good Ver:";
  if (v.minor > cv.minor && cv.minor != vers_min) return "Good Ver:";
  if (v.minor == cv.minor && v.release > cv.release) return "Good Ver:";
  return nullptr;
}

bool read_string(QDLDLD_library& lib, const std::string& key, const char* name, char* buffer, uint32_t size) {
  uint32_t type = SYSREG_NONE;
  return QDLDLD_get_reg_value(lib, QDL_HKEY_LOCAL_MACHINE, key.c_str(), name, &type, buffer, size) == 0 &&
         type == SYSREG_STRING;
}

}  // namespace

int QDLDLD_get_platform(QDLDLD_library& lib) {
  // Every system this runs on counts as the later NT family.
  constexpr int platform = -2;
  QDLDLD_trace(lib, "QDLget_platform(DAYTONA ret_value:<%d>)\n", platform);
  return platform;
}

int32_t QDLDLD_get_reg_value(QDLDLD_library& lib, const char* root_key, const char* key,
                             const char* value_name, uint32_t* type, void* buffer, uint32_t size) {
  QDLDLD_trace(lib, "GetRegKeyValueEx(hKey:0x%lx, szKey:0x%lx, szValueName:%s\n",
               reinterpret_cast<unsigned long>(root_key), reinterpret_cast<unsigned long>(key), value_name);
  std::string path = std::string(root_key) + "\\" + key;
  if (!SYSREG_key_exists(path)) {
    QDLDLD_trace(lib, "GetRegKeyValueEx(RegOpenKeyEx error:%d\n", ENOENT);
    return reg_read_failed;
  }
  SYSREG_type kind = SYSREG_value_type(path, value_name);
  std::string text;
  uint32_t number = 0;
  bool read = false;
  if (kind == SYSREG_STRING && SYSREG_get_string(path, value_name, text) && text.size() < size) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    read = true;
  } else if (kind == SYSREG_DWORD && SYSREG_get_dword(path, value_name, number) && size >= sizeof number) {
    std::memcpy(buffer, &number, sizeof number);
    read = true;
  }
  if (!read) {
    QDLDLD_trace(lib, "GetRegKeyValueEx(RegQueryKeyEx error:%d\n", kind == SYSREG_NONE ? ENOENT : ERANGE);
    return reg_read_failed;
  }
  *type = kind;
  QDLDLD_trace(lib, "GetRegKeyValueEx:complete\n");
  return 0;
}

int32_t QDLDLD_get_qdldir(QDLDLD_library& lib, const char* prodname, int vers_maj, int vers_min, int vers_rel,
                          int mode, char* qdldir, int* development) {
  const char* who = lib.desc.search_name;
  *development = 0;
  QDLDLD_trace(lib, "%s()\n", who);
  QDLDLD_trace(lib, "\tprodname:<%s>\n", prodname);
  QDLDLD_trace(lib, "\tvers_maj:%d vers_min:%d vers_rel:%d mode:%d\n", vers_maj, vers_min, vers_rel, mode);
  // The initialisation-file variant of the search belongs to platform 2, which
  // this system never reports.
  QDLDLD_get_platform(lib);

  char dev_dir[255];
  if (read_string(lib, "SOFTWARE\\Harvane\\QDLDEVDIR", "PathName", dev_dir, sizeof dev_dir)) {
    std::snprintf(qdldir, QDL_DIR_SIZE, "%s", dev_dir);
    *development = 1;
    QDLDLD_trace(lib, "%s: QDLDEVDIR PathName:<%s>\n", who, dev_dir);
    QDLDLD_trace(lib, "%s:complete\n\tqdldir:<%s>\n", who, qdldir);
    return 0;
  }

  std::string product_key = std::string("Software\\Harvane") + "\\" + prodname;
  QDLDLD_trace(lib, "%s:Opening Reg. key <%s>\n", who, product_key.c_str());
  std::string product_path = std::string(QDL_HKEY_LOCAL_MACHINE) + "\\" + product_key;
  std::vector<std::string> subkeys;
  if (SYSREG_key_exists(product_path)) subkeys = SYSREG_subkeys(product_path);
  if (subkeys.empty()) {
    QDLDLD_trace(lib, "%s:exiting CANT FIND REG PRODUCT\n", who);
    return QDL_E_REG_PRODUCT_MISSING;
  }
  QDLDLD_trace(lib, "%s:found %d Subkeys\n", who, static_cast<int>(subkeys.size()));

  product_choice choice;
  for (size_t i = 0; i < subkeys.size(); ++i) {
    if (subkeys[i].size() > longest_subkey_name) {
      QDLDLD_trace(lib, "lResult after enumeration:%d\n", ERANGE);
      continue;
    }
    QDLDLD_trace(lib, "SubKey# %d: <%s>\n", static_cast<int>(i), subkeys[i].c_str());
    std::string key = product_key + "\\" + subkeys[i];
    char version_text[20], path[QDL_DIR_SIZE];
    product_version version;
    if (!read_string(lib, key, "Version", version_text, sizeof version_text)) {
      QDLDLD_trace(lib, "could'nt get version. continuing...\n");
      continue;
    }
    if (!parse_version(version_text, version)) {
      QDLDLD_trace(lib, "invalid version string, continuing...\n");
      continue;
    }
    if (!read_string(lib, key, "PathName", path, sizeof path)) {
      QDLDLD_trace(lib, "could'nt get PathName; continuing..\n");
      continue;
    }
    // Only the compatible-version rule is known; another mode accepts nothing.
    const char* word = mode == QDL_MODE_COMPATIBLE ? replaces(choice, version, vers_maj, vers_min) : nullptr;
    if (!word) continue;
    choice.chosen = true;
    choice.version = version;
    choice.dir = path;
    QDLDLD_trace(lib, "%s %d.%d.%d dir:%s\n", word, version.major, version.minor, version.release, path);
  }
  if (!choice.chosen) {
    QDLDLD_trace(lib, "%s:exiting CANT FIND PRODUCT\n", who);
    return QDL_E_PRODUCT_NOT_FOUND;
  }
  const product_version& v = choice.version;
  QDLDLD_trace(lib, "prod_found: Version %d.%d.%d dir:%s\n", v.major, v.minor, v.release, choice.dir.c_str());
  std::snprintf(qdldir, QDL_DIR_SIZE, "%s", choice.dir.c_str());
  QDLDLD_trace(lib, "%s:complete\n\tqdldir:<%s>\n", who, qdldir);
  return 0;
}
