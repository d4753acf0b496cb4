// Where a task's reference data comes from and where it goes: standard sets,
// other projects' data and typed locations; the check of the folder tree, the
// copy with its progress, the task_rdb row and the mount of the base task's
// data that the reference-data load reads.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sys/sys.h"
#include "platform/tlxmount/tlxmount.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/projform.h"
#include "projmk/project/projform_text.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/registry/projfile.h"
#include "projmk/seeding/applseed.h"
#include "projmk/seeding/seeding.h"
#include "projmk/startup/shell.h"
#include "projmk/startup/startup.h"
#include "projmk/util/fileops.h"

namespace {

constexpr int32_t msg_share_marker = 173769342;
constexpr int32_t msg_seeding = 173769534;
constexpr int32_t msg_cannot_mount = 173769198;
constexpr int32_t msg_incomplete = 173769926;
constexpr int32_t msg_copy_failed = 173769414;
constexpr int32_t msg_recorded = 173769542;
constexpr int32_t msg_cannot_create = 173769190;
constexpr int32_t msg_unknown_source = 173769238;
constexpr int32_t msg_target_in_source = 173770510;
constexpr int32_t msg_copy_progress = 173770526;

constexpr const char* din_key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\KORVELDAT\\CurrentVersion";
constexpr const char* din_value = "DecompressPath";

const char* const base_folders[APPLSEED_BASE_FOLDERS] = {
    "archret", "attlst",  "cell",   "code",  "data", "domain", "entity",  "formlist",
    "forms",   "impdesc", "import", "iparm", "map",  "mdl",    "mdlapps", "mdlnt",
    "ntforms", "relshps", "report", "table", "view", "window"};
const char* const base_created[] = {"seed", "environ"};
const char* const task_folders[APPLSEED_TASK_FOLDERS] = {"border",  "cell",  "data",  "forms", "mdl",
                                                         "mdlapps", "mdlnt", "menus", "seed"};
const char* const task_created[] = {"assembly"};

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool ends_in_separator(const std::string& text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

std::string with_separator(std::string text) {
  if (!ends_in_separator(text)) text += '\\';
  return text;
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(SYSPATH_native(path), ec);
}

// The exd folder: the third line of ntparams.dat in the working folder, its
// line end and trailing separator removed, followed by "exd".
std::string exd_folder() {
  const char* working = STARTUP_get_settings().working_dir;
  if (!working) return {};
  // Only a plain file is read: a FIFO put there would hold the form.
  const std::string name = SYSPATH_native(with_separator(working) + "ntparams.dat");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return {};
  std::ifstream file(name);
  std::string line;
  for (int i = 0; i < 3; ++i)
    if (!std::getline(file, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // A line longer than the file's lines may be names no folder of it: a cut
  // one would name another.
  if (line.size() > 255) return {};
  if (ends_in_separator(line)) line.pop_back();
  if (line.empty()) return {};
  return line + "\\exd";
}

// The DIN base with its separator, or "" when the registry does not name it.
std::string din_base() {
  std::string value;
  for (const std::string& name : SYSREG_value_names(din_key))
    if (name == din_value && SYSREG_get_string(din_key, din_value, value) && !value.empty())
      return with_separator(value);
  return {};
}

struct standard_set {
  const char* name;
  std::string (*root)();  // the folder the set's tasks lie in, "" when not installed
};

std::string exd_english_root() { return exd_folder(); }
std::string exd_french_root() {
  std::string exd = exd_folder();
  return exd.empty() ? exd : exd + "f";
}
std::string din_english_root() {
  std::string base = din_base();
  return base.empty() ? base : base + "x2d_e";
}
std::string din_german_root() {
  std::string base = din_base();
  return base.empty() ? base : base + "x2d_g";
}

const standard_set standard_sets[] = {{"exd_English", exd_english_root},
                                      {"exd_French", exd_french_root},
                                      {"DIN_English", din_english_root},
                                      {"DIN_German", din_german_root}};

}  // namespace

int APPLSEED_other_location(const std::string& number, const char* task, std::string& node,
                            std::string& path) {
  char problem[256];
  if (!PROJFORM_check_project_no(number.c_str(), problem, sizeof problem)) return 0;
  QDLsqlda* row = nullptr;
  const char* error_text = nullptr;
  std::string query =
      "select task_rdb_node, task_rdb_path from task_rdb where task_name = " + SQLBLD_literal(task);
  if (!SQLEXEC_select_row_raw(("tl_" + number).c_str(), query.c_str(), &row, &error_text) || !row) return 0;
  QDLsqlvar *node_value = nullptr, *path_value = nullptr;
  if (!SQLDA_find_column(row, "task_rdb_node", &node_value) ||
      !SQLDA_find_column(row, "task_rdb_path", &path_value))
    return 0;
  node = SQLDA_trimmed_text(node_value);
  path = SQLDA_trimmed_text(path_value);
  return 1;
}

namespace {

int mount(const std::string& node, const std::string& path, std::string& folder, std::string& mount_text) {
  char local[256] = {}, reason[256] = {};
  if (!TLXMOUNT_filesystem_mount(node.c_str(), path.c_str(), local, reason)) {
    mount_text = reason;
    return 0;
  }
  folder = local;
  return 1;
}

// A path as a message shows it: as the file system sees it, no control characters.
std::string shown(const std::string& path) {
  char text[512];
  HVMSG_prepare_path(path.c_str(), text, sizeof text);
  return text;
}

std::string cannot_mount(const std::string& node, const std::string& path) {
  return PROJTEXT_message(msg_cannot_mount, "%s", (node + ":" + shown(path)).c_str());
}

// A target that is the source or lies inside it would copy the copy.
bool inside(const std::string& target, const std::string& source) {
  std::error_code ec;
  std::filesystem::path t = std::filesystem::weakly_canonical(SYSPATH_native(target), ec);
  std::filesystem::path s = std::filesystem::weakly_canonical(SYSPATH_native(source), ec);
  std::string ts = t.string(), ss = s.string();
  while (ts.size() > 1 && ts.back() == '/') ts.pop_back();
  while (ss.size() > 1 && ss.back() == '/') ss.pop_back();
  return ts == ss ||
         (ts.size() > ss.size() && ts.compare(0, ss.size(), ss) == 0 && (ss == "/" || ts[ss.size()] == '/'));
}

std::string megabytes(long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

void show_copy_progress(const UTIL_copy_progress& p, void*) {
  SEED_show_progress(PROJTEXT_message(msg_copy_progress, "%s%s%s%s", std::to_string(p.files).c_str(),
                                      std::to_string(p.total_files).c_str(), megabytes(p.bytes).c_str(),
                                      megabytes(p.total_bytes).c_str())
                         .c_str());
}

// The outermost folder of the path that does not exist yet ("" when the
// whole path exists): what making the target adds to the file system.
std::filesystem::path first_missing_folder(const std::string& folder) {
  std::filesystem::path path = SYSPATH_native(folder);
  if (!path.has_filename()) path = path.parent_path();
  std::filesystem::path missing;
  std::error_code ec;
  while (!path.empty() && !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    missing = path;
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return missing;
}

// After a failed copy the folders made for the target go again, while they
// are empty: the copy has taken back its files, and what someone else put
// there meanwhile stays.
void remove_made_folders(const std::string& target, const std::filesystem::path& made_from) {
  if (made_from.empty()) return;
  std::filesystem::path path = SYSPATH_native(target);
  if (!path.has_filename()) path = path.parent_path();
  std::error_code ec;
  for (;; path = path.parent_path()) {
    if (!std::filesystem::remove(path, ec) || path == made_from || path == path.parent_path()) break;
  }
}

void show_on(Form form, const std::string& text) {
  if (form) NOTICE_show(form, 25, text.c_str());
}

}  // namespace

const std::string& APPLSEED_share_marker() {
  static const std::string marker = PROJTEXT_message(msg_share_marker, nullptr);
  return marker;
}

std::vector<std::string> APPLSEED_standard_sets() {
  std::vector<std::string> names;
  for (const standard_set& set : standard_sets) {
    std::string root = set.root();
    if (!root.empty() && is_folder(root)) names.push_back(set.name);
  }
  return names;
}

std::string APPLSEED_standard_folder(const std::string& set, const char* task) {
  for (const standard_set& standard : standard_sets) {
    if (upper(set) != upper(standard.name)) continue;
    std::string root = standard.root();
    return root.empty() ? root : root + "\\" + task + "\\rdb\\";
  }
  return {};
}

int APPLSEED_select_source(const SEED_record& record, const char* task, std::string& node, std::string& path,
                           std::string& folder, std::string& error_text) {
  std::string standard = APPLSEED_standard_folder(record.data_set, task);
  if (!standard.empty() && is_folder(standard)) {
    node = SYSHOST_name();
    path = standard;
    folder = standard;
    return SEED_OK;
  }
  if (upper(record.data_set) == "SHARED" || record.data_set == APPLSEED_share_marker()) {
    node = record.node;
    path = record.path;
  } else if (!APPLSEED_other_location(record.data_set, task, node, path)) {
    return SEED_NO_SOURCE;
  }
  if (!mount(node, path, folder, error_text)) return SEED_MOUNT_FAILED;
  return SEED_OK;
}

namespace {

// True when the folder holds every sub-folder the task's tree must have; it
// is only read.
bool has_sub_folders(const std::filesystem::path& root, bool base) {
  const char* const* expected = base ? base_folders : task_folders;
  const int wanted = base ? APPLSEED_BASE_FOLDERS : APPLSEED_TASK_FOLDERS;
  int count = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec);
  if (ec) return false;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A file of a sub-folder's name is no sub-folder (a link to one is).
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    for (int i = 0; i < wanted; ++i)
      if (name == expected[i]) ++count;
  }
  return count == wanted;
}

}  // namespace

int APPLSEED_check_tree(const char* folder, const char* task) {
  const bool base = std::strcmp(task, SEED_BASE_TASK) == 0;
  const std::filesystem::path root = SYSPATH_native(folder);
  const bool complete = has_sub_folders(root, base);
  // A folder that cannot be made (a read-only location) leaves the tree
  // incomplete: what later writes there would fail.
  bool created = true;
  auto create_missing = [&](const auto& names) {
    for (const char* name : names) {
      std::error_code create_ec;
      std::filesystem::create_directory(root / name, create_ec);
      if (!std::filesystem::is_directory(root / name, create_ec)) created = false;
    }
  };
  if (base)
    create_missing(base_created);
  else
    create_missing(task_created);
  return complete && created;
}

int APPLSEED_mount_target(const char* node, const char* path, std::string& folder, std::string& error_text) {
  std::string mount_text;
  if (!mount(node, path, folder, mount_text)) {
    error_text = cannot_mount(node, path) + "\n" + mount_text;
    return 0;
  }
  std::error_code ec;
  const std::string native = SYSPATH_native(folder);
  if (!std::filesystem::is_directory(native, ec) && !std::filesystem::create_directories(native, ec)) {
    error_text = PROJTEXT_message(msg_cannot_create, "%s", shown(folder).c_str());
    return 0;
  }
  return 1;
}

int APPLSEED_mount_base(SEED_context* context) {
  SEED_task* base = SEED_find_task(*context, SEED_BASE_TASK);
  std::string folder, mount_text;
  if (!mount(base->seed.node, base->seed.path, folder, mount_text)) {
    NOTICE_show_on_commands(cannot_mount(base->seed.node, base->seed.path).c_str());
    if (!mount_text.empty()) ERRFORM_show(mount_text.c_str());
    return 0;
  }
  RDBFILE_set_database_root(with_separator(folder));
  return 1;
}

int TASKRDB_insert(const char* task, const char* node, const char* path, const char* data_set, int share_flag,
                   std::string& error_text) {
  const std::string schema = DBDICT_project_schema();
  int unique_no = 1;
  const char* error = nullptr;
  if (std::strcmp(task, SEED_BASE_TASK) != 0 &&
      !SQLEXEC_next_unique_no(schema.c_str(), "task_rdb", &unique_no, &error)) {
    error_text = error ? error : "";
    return 0;
  }
  std::string statement =
      "insert into task_rdb (system_unique_no, task_name, task_rdb_node, task_rdb_path, "
      "seed_share_proj_no, seed_share_flag) values (" +
      std::to_string(unique_no) + ", " + SQLBLD_literal(task) + ", " + SQLBLD_literal(node) + ", " +
      SQLBLD_literal(path) + ", " + SQLBLD_literal(data_set) + ", " + std::to_string(share_flag ? 1 : 0) +
      ")";
  if (SQLEXEC_execute_text_raw(schema.c_str(), statement.c_str(), &error)) return 1;
  error_text = error ? error : "";
  return 0;
}

int APPLSEED_seed_task(SEED_record& record, const char* task, Form form) {
  show_on(form, PROJTEXT_message(msg_seeding, "%s", task));
  std::string node, path, source, error_text;
  int code = APPLSEED_select_source(record, task, node, path, source, error_text);
  if (code != SEED_OK) {
    std::string head = code == SEED_MOUNT_FAILED
                           ? cannot_mount(node, path)
                           : PROJTEXT_message(msg_unknown_source, "%s", record.data_set.c_str());
    ERRFORM_show((head + "\n" + error_text).c_str());
    return code;
  }
  std::string target;
  if (record.share_flag == 1) {
    if (!APPLSEED_check_tree(source.c_str(), task)) {
      FIfld_pos_cursor(form, 23, 0, 0);
      FIfld_pos_cursor(form, 22, 0, 0);
      ERRFORM_show(PROJTEXT_message(msg_incomplete, nullptr).c_str());
      return SEED_NO_SOURCE;
    }
    record.node = node;
    record.path = path;
    target = source;
  } else {
    // A copy of an incomplete tree would be recorded as seeded and then fail
    // to load, with no way to seed the task again.
    if (!has_sub_folders(SYSPATH_native(source), std::strcmp(task, SEED_BASE_TASK) == 0)) {
      ERRFORM_show(PROJTEXT_message(msg_incomplete, nullptr).c_str());
      return SEED_NO_SOURCE;
    }
    // Refused before the target folder is made: nothing is left behind.
    std::string mount_text;
    if (mount(record.node, record.path, target, mount_text) && inside(target, source)) {
      ERRFORM_show(
          PROJTEXT_message(msg_target_in_source, "%s%s", shown(target).c_str(), shown(source).c_str())
              .c_str());
      return SEED_COPY_FAILED;
    }
    const std::filesystem::path made_from = first_missing_folder(target);
    if (!APPLSEED_mount_target(record.node.c_str(), record.path.c_str(), target, error_text)) {
      ERRFORM_show(error_text.c_str());
      return SEED_MOUNT_FAILED;
    }
    std::string detail;
    if (!UTIL_copy_tree(source.c_str(), target.c_str(), show_copy_progress, nullptr, &detail)) {
      // The copy has taken back what it added; the task stays unseeded.
      remove_made_folders(target, made_from);
      ERRFORM_show((PROJTEXT_message(msg_copy_failed, "%s", shown(target).c_str()) + "\n" + detail).c_str());
      TLXMOUNT_unmount_all();
      return SEED_COPY_FAILED;
    }
  }
  if (!TASKRDB_insert(task, record.node.c_str(), record.path.c_str(), record.data_set.c_str(),
                      record.share_flag, error_text)) {
    ERRFORM_show(error_text.c_str());
    return SEED_UNRECORDED;
  }
  record.seeded = 1;
  if (std::strcmp(task, SEED_BASE_TASK) == 0) RDBFILE_set_database_root(with_separator(target));
  show_on(form, PROJTEXT_message(msg_recorded, "%s", task));
  return SEED_OK;
}
