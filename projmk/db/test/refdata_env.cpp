/*
 * Writes a small attribute file and entity file, then has the real readers load them into the
 * process's reference-data tables. The root and catalogue are set before either read, and the
 * outcome is kept for later callers.
 */
#include "projmk/db/test/refdata_env.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "projmk/db/test/db_test_env.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbfile.h"

namespace {

int load() {
  std::string root = DBTEST_temp_folder() + "/rdb/";
  std::filesystem::create_directories(root + "data");
  {
    // The enclosing block closes this stream, so the file is complete before it is read.
    std::ofstream attributes(root + "data/attributes");
    attributes << "MAX=2000\n"
                  "; NUMBER NAME TYPE DEFAULT LINK EXTRA 'description' 'format'\n"
                  "0 system_unique_no I4 0 0 0 'Unique number' 'I10'\n"
                  "10 tag_no A12 'TAG-1' 0 0 'Tag' 'A12'\n"
                  "11 nominal_size D 2.5 0 0 'Size' 'F8.2'\n"
                  "12 fluid_code C120 3 0 0 'Fluid' 'A20'\n"
                  "13 item_count I2 7 0 0 'Count' 'I4'\n"
                  "14 remark A30 ' ' 0 0 'Remark' 'A30'\n";
    // The reader refuses reference data with fewer than 131 attributes.
    for (int i = 0; i < 131; ++i) attributes << 1000 + i << " filler_" << i << " A4 ' ' 0 0 'Filler' 'A4'\n";
  }
  std::ofstream(root + "data/entities")
      << DBTEST_ENTITY << " " << DBTEST_ENTITY_TABLE << " 'Item list' 'table' 'PID'\n";
  RDBFILE_set_database_root(root);
  RDBFILE_build_catalogue();
  RDBATT_register_genatt_routines(GENATT_routines());
  // Entities are read only once the attributes have loaded.
  return RDBATT_read_data() && ENTDAT_read_data();
}

}  // namespace

int DBTEST_load_refdata() {
  // A failed load is kept too: later calls return 0 without trying again.
  static const int loaded = load();
  return loaded;
}
