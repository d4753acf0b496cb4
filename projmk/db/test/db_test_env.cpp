/*
 * Prepares a process for database tests and gives them short ways to run statements and read rows.
 * DBTEST_open_backend does the set-up in order: memory pool, linked client library, the registry
 * lines that name its folder, then the database in QDL_DATABASE. The files it writes itself lie
 * under one temporary folder that is removed at exit. The query helpers call the raw SQL layer and
 * hand failures back as text, so they need a client set up first. Box recording is separate and
 * starts with the first DBTEST_take_boxes.
 */
#include "projmk/db/test/db_test_env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/sys.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/util/calloc.h"
#include "tests/support/pg_test_env.h"

namespace {

std::vector<DBTEST_box>& boxes() {
  static std::vector<DBTEST_box> shown;
  return shown;
}

SYSBOX_answer record_box(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                         SYSBOX_buttons) {
  boxes().push_back({caption, text, icon});
  return SYSBOX_ANSWER_OK;
}

}  // namespace

// The folder goes away with the process.
struct temp_folder {
  std::string path;
  temp_folder() {
    // mkdtemp writes the final name over the X's, hence the mutable string. The parent is looked
    // up before TMPDIR changes below, so the folder lands in the temporary directory in force
    // until then. If mkdtemp fails, path stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "dbtest.XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~temp_folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

const std::string& DBTEST_temp_folder() {
  static const temp_folder folder;
  return folder.path;
}

void DBTEST_write_registry(const std::vector<std::string>& lines) {
  std::string path = DBTEST_temp_folder() + "/registry.reg";
  std::ofstream out(path, std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
  // Closing flushes the buffered lines; the reload below could otherwise read an incomplete file.
  out.close();
  setenv("TLX_REGISTRY", path.c_str(), 1);
  SYSREG_reload();
}

std::string DBTEST_product_folder(const std::string& folder, const std::string& lib_dir,
                                  const std::string& file_name, const std::string& library) {
  std::filesystem::path dir = std::filesystem::path(folder) / lib_dir;
  std::filesystem::create_directories(dir);
  // create_symlink fails on a name that exists, so a link left by an earlier call goes first.
  std::filesystem::remove(dir / file_name);
  std::filesystem::create_symlink(library, dir / file_name);
  return folder;
}

std::vector<std::string> DBTEST_product_key(const std::string& sub, const std::string& version,
                                            const std::string& path) {
  return {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDL\\" + sub + "]", "\"Version\"=\"" + version + "\"",
          "\"PathName\"=\"" + path + "\""};
}

// Boxes shown before the first call are not recorded, so call it once before the action under
// test. The swap leaves the record empty for the next call.
std::vector<DBTEST_box> DBTEST_take_boxes() {
  static bool hooked = false;
  if (!hooked) SYSBOX_set_hook(record_box);
  hooked = true;
  std::vector<DBTEST_box> taken;
  taken.swap(boxes());
  return taken;
}

std::string DBTEST_read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QDLsqlda* DBTEST_descriptor(const std::vector<std::pair<short, short>>& columns) {
  QDLsqlda* desc = SQLDA_alloc_descriptors(1, CALLOC_MARKED);
  desc->allocated = desc->used = static_cast<short>(columns.size());
  desc->entries = SQLDA_alloc_entries(desc->used, CALLOC_MARKED);
  for (size_t i = 0; i < columns.size(); ++i) {
    desc->entries[i].type = columns[i].first;
    desc->entries[i].length = columns[i].second;
    std::string name = "col" + std::to_string(i);
    SQLDA_set_field(&desc->entries[i], SQLDA_NAME, name.c_str());
  }
  // The row size depends on the types and lengths, so the buffer is sized and laid out only after
  // the loop has filled them in.
  SQLDA_layout_data(desc, SQLDA_allocate_current(SQLDA_layout_size(desc)));
  return desc;
}

std::string DBTEST_open_backend(const std::string& client_library, bool postgresql, const std::string& name) {
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  std::string folder =
      DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", client_library);
  DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
  std::string database;
  if (postgresql) {
    std::string why;
    std::string info = TLXTEST_postgres_fresh_database(name, &why);
    if (info.empty()) return why;
    database = "postgresql:" + info;
  } else {
    std::string dir = DBTEST_temp_folder() + "/db";
    std::filesystem::create_directories(dir);
    database = "sqlite:" + dir;
  }
  setenv("QDL_DATABASE", database.c_str(), 1);
  return "";
}

std::string DBTEST_database_setting() {
  const char* setting = std::getenv("QDL_DATABASE");
  return setting ? setting : "";
}

std::string DBTEST_run(const char* schema, const std::string& statement) {
  const char* text = nullptr;
  if (SQLEXEC_execute_text_raw(schema, statement.c_str(), &text)) return "";
  return statement + ": " + (text ? text : "no row");
}

std::vector<std::vector<std::string>> DBTEST_rows(const char* schema, const std::string& query,
                                                  std::string* problem) {
  std::vector<std::vector<std::string>> rows;
  const char* text = nullptr;
  short id = -1;
  QDLsqlda* out = nullptr;
  if (SQLEXEC_prepare_raw(schema, query.c_str(), &id, &text) &&
      SQLEXEC_describe_raw(schema, id, SQLEXEC_DESCRIBE_OUTPUT, &out, &text) &&
      SQLEXEC_open_raw(schema, id, nullptr, &text)) {
    // The loop ends both after the last row and on a failed fetch; the client's text tells the two
    // apart below.
    while (SQLEXEC_fetch_raw(schema, id, out, &text)) {
      rows.emplace_back();
      for (int i = 0; i < out->used; ++i) rows.back().push_back(DBTEST_shown(out->entries[i]));
    }
  }
  // Read before the close, which is handed the same text pointer. *problem is left untouched on
  // success, so the caller starts it empty.
  if (text) *problem = query + ": " + text;
  if (id != -1) SQLEXEC_close_raw(schema, id, &text);
  return rows;
}

std::string DBTEST_shown(const QDLsqlvar& entry) {
  int32_t number = 0;
  if (SQLDA_integer_value(&entry, &number)) return std::to_string(number);
  if (entry.type == QDL_TYPE_DOUBLE) {
    double d = 0;
    std::memcpy(&d, entry.data, sizeof d);
    char text[40];
    // %g keeps six significant digits: 2.5 gives "2.5" and 0.1234567 gives "0.123457".
    std::snprintf(text, sizeof text, "%g", d);
    return text;
  }
  return SQLDA_trimmed_text(&entry);
}
