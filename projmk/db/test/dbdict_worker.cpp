// A second user of the project database for the reservation tests: reserves
// occurrence numbers of one entity over and over and writes each range.
//
//   dbdict_worker CLIENT_LIBRARY PROJECT_NO ENTITY RESERVATIONS SEED OUTPUT
//
// The database is the one QDL_DATABASE names.  Every line of OUTPUT is
// "FIRST COUNT"; the exit status is 0 when every reservation succeeded.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/hvqdl6/hvqdl6.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/test/db_test_env.h"
#include "projmk/util/calloc.h"

namespace {
std::string project_no;
const char* running_project() { return project_no.c_str(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s CLIENT_LIBRARY PROJECT_NO ENTITY RESERVATIONS SEED OUTPUT\n", argv[0]);
    return 2;
  }
  CALLOC_initialize(CALLOC_SCRATCH_SIZE);
  std::string folder = DBTEST_product_folder(DBTEST_temp_folder() + "/qdl", "lib", "libhvqdl6.so", argv[1]);
  DBTEST_write_registry(DBTEST_product_key("05.03", "5.3.1.25", folder));
  project_no = argv[2];
  DBDICT_set_project_source(running_project);
  const int16_t entity = static_cast<int16_t>(std::atoi(argv[3]));
  const int reservations = std::atoi(argv[4]);
  std::mt19937 random(static_cast<unsigned>(std::atoi(argv[5])));
  FILE* out = std::fopen(argv[6], "w");
  if (!out) return 2;
  int failed = 0;
  for (int i = 0; i < reservations; ++i) {
    const int16_t count = static_cast<int16_t>(1 + random() % 5);
    int32_t first = 0;
    if (DBDICT_reserve_occurrence_numbers(entity, count, &first))
      std::fprintf(out, "%d %d\n", first, count);
    else
      ++failed;
  }
  std::fclose(out);
  QDLXterminate();
  return failed ? 1 : 0;
}
