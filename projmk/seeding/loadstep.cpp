// The one place where command 28 hands over to the schema-dump load, which
// shows its progress on the commands form (and keeps the forms served)
// through SEED_show_progress.
#include "projmk/seeding/loadstep.h"

#include "projmk/seeding/dump.h"
#include "projmk/seeding/seeding.h"

int SEED_load_initial_contents(const char* task, const char* schema, const char* node, const char* path) {
  if (!DUMP_has_dump(task)) return SEED_LOAD_NONE;
  DUMP_set_progress_routine(SEED_show_progress);
  return DUMP_load_task(node, path, task, schema) ? SEED_LOAD_DONE : SEED_LOAD_FAILED;
}
