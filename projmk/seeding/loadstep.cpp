// The one place where command 28 hands over to the schema-dump loader.  The
// loader is not part of this release: the step loads nothing and says so,
// and the tables stay as created, empty.  The loader comes in here, and
// shows its progress on the commands form with SEED_show_progress.
#include "projmk/seeding/loadstep.h"

int SEED_load_initial_contents(const char*, const char*, const char*, const char*) { return SEED_LOAD_NONE; }
