// The whole reference-data load over a tree in which one file is replaced by
// the input: the first byte chooses the file (attributes, their companion,
// entities, an attribute list, relationships, correlations, unique
// attributes, copy-only rules, a code list), the rest is its text.  Besides
// staying inside every buffer, a load must leave tables a caller can walk:
// chains end, views build, row templates are made inside the row buffer, and
// a successful load's registry is sorted.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/refdata_fuzz_shell.h"
#include "projmk/db/sqlda.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"
#include "projmk/refdata/relations.h"

namespace {

const char* const files[] = {
    "data/attributes",     "data/.attributes",  "data/entities",       "entity/entity.12", "relshps/relationships",
    "relshps/correl_atts", "relshps/unique_atts", "relshps/copy_only", "code/list.0120",
};
constexpr int file_count = sizeof files / sizeof files[0];

struct Work {
  std::filesystem::path folder;
  std::string originals[file_count];
  Work() {
    folder = std::filesystem::temp_directory_path() / ("refdata-load-fuzz-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::copy(REFDATA_VALID_TREE, folder, std::filesystem::copy_options::recursive);
    for (int i = 0; i < file_count; ++i) {
      std::ifstream in(folder / files[i], std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      originals[i] = text.str();
    }
  }
  ~Work() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  void write(int file, const char* data, size_t size) const {
    std::ofstream out(folder / files[file], std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
  }
};

Work& work() {
  static Work w;
  return w;
}

int mount(SEED_context*) {
  RDBFILE_set_database_root(work().folder.string() + "/");
  return 1;
}

// Faults are placed as the checker places them, so that path is run too: a
// placed fault has a line number and a marker.
void listen(const RDBCHK_fault_record& fault) {
  if (fault.line_number > 0 && fault.marker.find('^') == std::string::npos) __builtin_trap();
}

// A row template is made on its first read, after the load: every one the
// load laid out, a failed load's included, must be made inside the entity row
// buffer (within its row when the row was filled), and read again the same.
void read_row_template(const entity_slot* slot) {
  const QDLsqlda* descriptor = slot->row_descriptor;
  if (!descriptor) return;
  if (static_cast<const QDLsqlda*>(slot->row_descriptor) != descriptor) __builtin_trap();
  const char* buffer = ENTDAT_row_buffer();
  const char* end = slot->row_buffer ? buffer + slot->row_length : buffer + ENTDAT_ROW_BUFFER_SIZE;
  for (int i = 0; i < descriptor->used; ++i) {
    const QDLsqlvar& entry = descriptor->entries[i];
    const char* data = static_cast<const char*>(entry.data);
    if (data < buffer || data + (entry.length > 0 ? entry.length : 0) > end) __builtin_trap();
  }
}

void walk_tables(bool loaded) {
  int records = RELATIONS_count();
  for (int entity = 0; entity < ENTDAT_SLOTS; ++entity) {
    const entity_slot* slot = ENTDAT_get_entity_by_no(entity);
    if (!slot) continue;
    read_row_template(slot);
    if (RELATIONS_list_of_entity(entity).size() > static_cast<size_t>(2 * records + 2)) __builtin_trap();
    if (!loaded) continue;
    for (int i = 0; i < slot->detail->class_count; ++i) RELATIONS_get_view(entity, slot->detail->class_words[i]);
  }
  if (!loaded) return;
  const rdbatt_entry* registry = RDBATT_registry();
  for (int i = 1; i < RDBATT_registered_count(); ++i)
    if (std::strncmp(registry[i - 1].column->name, registry[i].column->name, 18) > 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Work& w = work();
  int file = data[0] % file_count;
  w.write(file, reinterpret_cast<const char*>(data + 1), size - 1);
  RDBLOAD_reset();
  RDBCHK_reset_counts();
  RDBCHK_set_listener(listen);
  RDBLOAD_register_seeding_routines(mount, nullptr);
  bool loaded = false;
  try {
    loaded = RDBLOAD_load_reference_data(nullptr) == 1;
  } catch (const refdata_fuzz_end&) {
    // The load would have ended projmk; the tables read so far stay walkable.
  }
  walk_tables(loaded);
  w.write(file, w.originals[file].data(), w.originals[file].size());
  return 0;
}
