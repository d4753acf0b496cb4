// Search paths of the forms library: the forms and symbol folders of the
// menu-folder variable of the running task and of the root list (APP).
#include <sys/stat.h>

#include <cstring>

#include "platform/sys/sys.h"
#include "projmk/startup/startup.h"

namespace {

// Turns semicolon-separated folder lists into the search paths for forms and symbols.
// PATHLIST_next_entry cuts off one entry and appends the subfolder, PATHLIST_build keeps the
// results that exist on disk, and STARTUP_compute_form_paths puts the running task's menu folders
// ahead of the root folders.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(SYSPATH_native(path).c_str(), &st) == 0;
}

// true and the value when the variable is set.
bool variable(const std::string& name, std::string& value) { return !name.empty() && SYSENV_get(name, value); }

}  // namespace

// Advances `*list` past the entry and its ';', or onto the terminator, which ends the caller's
// loop. With "sym", the list "C:\a;/b/" yields "C:\a\sym" and then "/b/sym".
std::string PATHLIST_next_entry(const char** list, const char* sub_folder) {
  const char* start = *list;
  const char* end = std::strchr(start, ';');
  if (!end) end = start + std::strlen(start);
  std::string entry(start, end);
  if (!entry.empty() && entry.back() != '\\' && entry.back() != '/') entry += '\\';
  entry += sub_folder;
  *list = *end ? end + 1 : end;
  return entry;
}

void PATHLIST_build(std::string& out, int& count, const char* list, const char* sub_folder) {
  out.clear();
  count = 0;
  if (!list) return;
  for (const char* at = list; *at;) {
    std::string candidate = PATHLIST_next_entry(&at, sub_folder);
    if (!exists(candidate)) continue;
    if (count++) out += ';';
    out += candidate;
  }
}

STARTUP_form_paths STARTUP_compute_form_paths(const char* root) {
  STARTUP_form_paths paths;
  std::string task, menus;
  // With TLX_TASK set to ABC, the menu folders come from ABC_MENUS.
  const bool has_menus = variable("TLX_TASK", task) && variable(task + "_MENUS", menus);

  std::string menu_list;
  int count = 0;
  if (has_menus) {
    PATHLIST_build(menu_list, count, menus.c_str(), "menus");
    if (count > 0) menu_list += ';';
  }

  std::string roots;
  // A root such as "$APP" names a variable to read; other text is the list itself.
  if (root && root[0] == '$')
    variable(root + 1, roots);
  else if (root)
    roots = root;

  std::string menu_symbols;
  if (has_menus) PATHLIST_build(menu_symbols, count, menus.c_str(), "sym");
  // Without roots, a path is installed only if menu folders supplied something; with roots, both
  // are installed even when no folder was found.
  if (roots.empty()) {
    paths.forms = menu_list;
    paths.symbols = menu_symbols;
    paths.install_forms = !paths.forms.empty();
    paths.install_symbols = !paths.symbols.empty();
    return paths;
  }

  std::string found;
  PATHLIST_build(found, count, roots.c_str(), "forms");
  paths.forms = menu_list + found;
  PATHLIST_build(found, count, roots.c_str(), "sym");
  // Unlike menu_list, menu_symbols carries no trailing ';', so the separator is added here.
  paths.symbols = menu_symbols.empty() ? found : menu_symbols + ";" + found;
  paths.install_forms = paths.install_symbols = true;
  return paths;
}
