// The once-per-run load of the reference data.
//
// The first command that needs reference data calls RDBLOAD_load_reference_data.
// It mounts the base task's reference data (through the seeding flow's mount
// routine), builds the item catalogue and reads, in this fixed order, the
// general attributes, the entities, every entity's attribute list, the
// relationships, the correlations and the rule chain (unique attributes and
// copy-only rules).  It succeeds at most once per run; until then every call
// starts again from the mount.
#pragma once

struct SEED_context;
struct FIform_rec;

// Mounts the reference data of the base task "tlx2d" and sets the database
// reference-data root (RDBFILE_set_database_root); 1 or 0 (the routine shows
// its own message).
using RDBLOAD_mount_routine = int (*)(SEED_context* context);
// The seeding form in use, whose notice line (gadget 25) shows the load's notices.
using RDBLOAD_form_routine = FIform_rec* (*)(SEED_context* context);
// Installed by the seeding flow (or a checker) before the first load.
void RDBLOAD_register_seeding_routines(RDBLOAD_mount_routine mount, RDBLOAD_form_routine form);

// 1 when the reference data is in memory, 0 when it is not.  A failed item of
// the rule chain ends the program after telling the user which item it was.
int RDBLOAD_load_reference_data(SEED_context* context);
// 1 once a load has succeeded.
int RDBLOAD_is_loaded();

// The two values of RDB_VALIDATION that change the load.
enum { RDBLOAD_VALIDATION_NONE = 0, RDBLOAD_VALIDATION_UPG = 1, RDBLOAD_VALIDATION_UPG_CONF_CH = 2 };
// The switch as read from RDB_VALIDATION at the first load attempt.
int RDBLOAD_validation();

// Forgets every table and the load state, so that the next call loads from
// nothing and reads RDB_VALIDATION again (tests, checkers).
void RDBLOAD_reset();
