// A second user of the project database for the site-number tests: loads
// dump site lists over and over, each naming a site of its own and one that
// every worker names, and writes the number each site got.
//
//   sitemap_worker CLIENT_LIBRARY PROJECT_NO WORKER ROUNDS OUTPUT
//
// The database is the one QDL_DATABASE names.  Every line of OUTPUT is
// "NUMBER NAME"; the exit status is 0 when every assignment succeeded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/hvqdl6/hvqdl6.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/rules/sitemap.h"
#include "projmk/rules/test/rules_env.h"
#include "projmk/util/calloc.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s CLIENT_LIBRARY PROJECT_NO WORKER ROUNDS OUTPUT\n", argv[0]);
    return 2;
  }
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  std::string folder = DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", argv[1]);
  DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
  if (!RULESTEST_load_refdata()) return 2;
  RULESTEST_set_project(argv[2]);
  const std::string worker = argv[3];
  const int rounds = std::atoi(argv[4]);
  FILE* out = std::fopen(argv[5], "w");
  if (!out) return 2;
  const std::string import = DBTEST_temp_folder() + "/import" + worker;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::ofstream(import) << "'Site " << worker << "-" << round << "' 0\n'Shared " << round << "' 1\n";
    SITEMAP_map map;
    SITEMAP_read_project_sites(&map);
    if (!SITEMAP_read_import_list(import.c_str(), &map, nullptr) ||
        !SITEMAP_assign_new_numbers(&map, ("tl_" + std::string(argv[2])).c_str())) {
      ++failed;
      continue;
    }
    for (const site_map_entry* e = map.first; e; e = e->next)
      if (e->dump_number >= 0) std::fprintf(out, "%d %s\n", e->project_number, e->name);
    CALLOC_reset_to_start();
  }
  std::fclose(out);
  QDLXterminate();
  return failed ? 1 : 0;
}
