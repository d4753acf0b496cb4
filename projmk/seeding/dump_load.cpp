// A task's dump folder: the log, the sites, the file list and the tables.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/sys.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/rules/sitemap.h"
#include "projmk/seeding/dump.h"
#include "projmk/seeding/dump_internal.h"
#include "projmk/startup/shell.h"
#include "projmk/util/fileops.h"

namespace {

// The task whose "T" schema DUMP_load_folder hands to the site numbering; when the lookup finds
// none, the project's own schema takes its place.
constexpr const char* BASE_TASK = "tlx2d";

struct file_closer {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Folder and name joined by one separator.
std::string joined(const std::string& folder, const std::string& name) {
  // Either kind of slash at the end counts as the separator, so "a/" and "a\" get no second one.
  // An empty folder still gets the slash: "" and "archret" give "/archret".
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

// A regular file of the dump, for reading (a FIFO under the name cannot hang the load).
file_ptr open_dump_file(const std::string& path) {
  const std::string native = SYSPATH_native(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return file_ptr(std::fopen(native.c_str(), "r"));
}

bool is_folder(const std::string& path) {
  struct stat st;
  const std::string native = SYSPATH_native(path);
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && UTIL_file_exists(path.c_str(), 4);
}

// The dump folder of a task in the database reference data.
std::string dump_folder(const char* task) { return joined(joined(RDBFILE_database_root(), "archret"), task); }

// Returns 0, so that a caller can fill its message and report failure in one return statement. A
// text longer than the buffer is cut to fit and stays terminated.
int fail(char* message, size_t size, int number, const std::string& argument) {
  std::snprintf(message, size, "%s", DUMP_message(number, argument.c_str()).c_str());
  return 0;
}

void log_sites(const SITEMAP_map& map, FILE* log) {
  for (const site_map_entry* e = map.first; e; e = e->next)
    UTIL_log_message(log, DUMP_MSG_SITE, e->name, std::to_string(e->dump_number).c_str(),
                     std::to_string(e->project_number).c_str());
}

}  // namespace

// The last argument that is not null decides how many are passed, so they must be filled from the
// left: with c given, a and b go to the catalogue call unchecked.
std::string DUMP_message(int number, const char* a, const char* b, const char* c, const char* d) {
  char text[2048] = "";
  if (d)
    HVMSG_get_text(text, sizeof text, number, "%s%s%s%s", a, b, c, d);
  else if (c)
    HVMSG_get_text(text, sizeof text, number, "%s%s%s", a, b, c);
  else if (b)
    HVMSG_get_text(text, sizeof text, number, "%s%s", a, b);
  else if (a)
    HVMSG_get_text(text, sizeof text, number, "%s", a);
  else
    HVMSG_get_text(text, sizeof text, number, nullptr);
  return text;
}

int DUMP_has_dump(const char* task) { return is_folder(dump_folder(task)) ? 1 : 0; }

int DUMP_load_task(const char* node, const char* path, const char* task, const char* /*schema*/) {
  const std::string source = dump_folder(task);
  // A task without a dump folder counts as success, so callers may ask for any task without
  // calling DUMP_has_dump first.
  if (!is_folder(source)) return 1;  // nothing to load
  const std::string target = joined(joined(path ? path : "", "archret"), task);
  NOTICE_show_on_commands(DUMP_message(DUMP_MSG_LOADING_TASK, task).c_str());
  char message[2048] = "";
  if (DUMP_load_folder(task, "T", source.c_str(), node, target.c_str(), message, sizeof message)) return 1;
  ERRFORM_set_severity(0);
  ERRFORM_show(message);
  return 0;
}

// Returns 1 when all is loaded, or 0 with the reason in message; message is left alone on success.
// The order matters: the tables are emptied first, the site map is complete before any row is
// renumbered, and the files are applied only after the rows are in.
int DUMP_load_folder(const char* task, const char* schema_type, const char* source, const char* node,
                     const char* target, char* message, size_t size) {
  // May be null when the log cannot be opened; the load goes on all the same. The owner closes it
  // on every return, while out is only a borrowed pointer.
  file_ptr log(DUMP_open_log());
  FILE* out = log.get();
  const char* schema = nullptr;
  if (!TASKCACHE_schema_of_task(task, schema_type, &schema)) {
    UTIL_log_message(out, DUMP_MSG_NO_SCHEMA, task, schema_type);
    return fail(message, size, DUMP_MSG_NO_SCHEMA, std::string(task) + " " + schema_type);
  }
  // Copied because the cache's text moves with the next task asked for, and BASE_TASK is looked up
  // further down.
  const std::string task_schema = schema;
  if (!SQLEXEC_use_schema(task_schema.c_str())) {
    UTIL_log_message(out, DUMP_MSG_CANNOT_USE, task_schema.c_str());
    return fail(message, size, DUMP_MSG_CANNOT_USE, task_schema);
  }
  UTIL_log_message(out, DUMP_MSG_START, source, task_schema.c_str());
  DUMP_clear_tables(task, task_schema.c_str());

  // Without the dump's sites nothing can be renumbered: the run ends, after
  // the box, as on any fatal error.
  SITEMAP_map map;
  SITEMAP_read_project_sites(&map);
  const std::string import = joined(source, "import");
  if (!SITEMAP_read_import_list(import.c_str(), &map, out)) {
    const std::string text = DUMP_message(DUMP_MSG_CANNOT_READ, import.c_str());
    // Closed by hand, because ending the process from here would not run the destructor of this
    // local. From here on out is dangling and must not be used.
    log.reset();
    MSGBOX_show(text.c_str(), 1);
    STARTUP_exit(STARTUP_EXIT_FATAL);
  }
  const char* base = nullptr;
  const std::string base_schema =
      TASKCACHE_schema_of_task(BASE_TASK, "T", &base) ? base : DBDICT_project_schema();
  if (!SITEMAP_assign_new_numbers(&map, base_schema.c_str())) {
    UTIL_log_message(out, DUMP_MSG_LOAD_FAILED, import.c_str());
    return fail(message, size, DUMP_MSG_LOAD_FAILED, import);
  }
  log_sites(map, out);

  // One buffer serves both readers in turn, first the file list and then the schema dump.
  char line[8192];
  const std::string files = joined(source, "files.lst");
  file_list_entry* list = nullptr;
  {
    file_ptr stream = open_dump_file(files);
    if (!stream) {
      UTIL_log_message(out, DUMP_MSG_CANNOT_OPEN, files.c_str());
      return fail(message, size, DUMP_MSG_CANNOT_OPEN, files);
    }
    int faulty = 0;
    if (!FILELIST_read(stream.get(), line, sizeof line, &list, &faulty)) {
      // The position is appended to the path: a faulty of 12 gives a text ending in
      // "files.lst:12".
      const std::string where = files + ":" + std::to_string(faulty);
      UTIL_log_message(out, DUMP_MSG_CANNOT_READ, where.c_str());
      return fail(message, size, DUMP_MSG_CANNOT_READ, where);
    }
  }
  const std::string dump_path = joined(source, "schema.dmp");
  {
    file_ptr dump = open_dump_file(dump_path);
    if (!dump) {
      UTIL_log_message(out, DUMP_MSG_CANNOT_OPEN, dump_path.c_str());
      return fail(message, size, DUMP_MSG_CANNOT_OPEN, dump_path);
    }
    // Each block commits on its own, so a failure here leaves the blocks before it in the tables.
    if (!DUMP_load_tables(&map, task, schema_type, dump.get(), line, sizeof line, out)) {
      UTIL_log_message(out, DUMP_MSG_LOAD_FAILED, dump_path.c_str());
      return fail(message, size, DUMP_MSG_LOAD_FAILED, dump_path);
    }
  }
  // Counted only for the closing log line; an empty list gives 0 and is still passed on.
  int entries = 0;
  for (const file_list_entry* e = list; e; e = e->next) ++entries;
  if (!FILELIST_apply(list, task, schema_type, node ? node : "", target, &map, out)) {
    UTIL_log_message(out, DUMP_MSG_FILES_FAILED, files.c_str());
    return fail(message, size, DUMP_MSG_FILES_FAILED, files);
  }
  UTIL_log_message(out, DUMP_MSG_FILES_APPLIED, files.c_str(), std::to_string(entries).c_str());
  return 1;
}
