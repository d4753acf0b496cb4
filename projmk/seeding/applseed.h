// The reference-data form proj_applseed (form label 3) and the seeding of a
// task's reference data: the data-set list, the choice of the source, the
// check of the folder tree, the copy (or the shared use in place) and the
// task_rdb row.
#pragma once

#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/seeding/seedctx.h"

// Failure codes of APPLSEED_seed_task and APPLSEED_select_source.
enum {
  SEED_OK = 0,
  SEED_MOUNT_FAILED = 1,  // a source or target location was not mounted or created
  SEED_NO_SOURCE = 2,     // no source was found, or its tree is incomplete
  SEED_COPY_FAILED = 3,   // the copy failed (or was refused)
  SEED_UNRECORDED = 4     // the data is in place but its task_rdb row was not written
};

// Sub-folder counts of a complete tree.
constexpr int APPLSEED_BASE_FOLDERS = 22;
constexpr int APPLSEED_TASK_FOLDERS = 9;

// Opens the form for `task` (nothing when it is up already), preset from
// `preset` when that names a data set (the base task's record).
void APPLSEED_activate_form(SEED_task* task, const SEED_record* preset);
// The form while it is up, and the task it is for.
Form APPLSEED_form();
SEED_task* APPLSEED_task();
void APPLSEED_remove_form();
// The form's handler.  `seeded` becomes 1 when the task has just been
// seeded; `message` may receive a text for the commands form.
void APPLSEED_notify(int gadget, Form form, int* seeded, std::string& message);

// Seeds the task from the working record: 0 on success, else a failure code
// (the error form has said why).  On success `record` is the task's new seed
// record.
int APPLSEED_seed_task(SEED_record& record, const char* task, Form form);
// The source of the record's data set: node, path and the local folder.
int APPLSEED_select_source(const SEED_record& record, const char* task, std::string& node, std::string& path,
                           std::string& folder, std::string& error_text);
// Another project's task_rdb row for the task: 1 and its node and path.
int APPLSEED_other_location(const std::string& project_no, const char* task, std::string& node,
                            std::string& path);
// 1 when the folder holds every expected sub-folder of the task's tree; the
// sub-folders a tree may lack are created either way.
int APPLSEED_check_tree(const char* folder, const char* task);
// Mounts node and path and creates the folder when it is missing.
int APPLSEED_mount_target(const char* node, const char* path, std::string& folder, std::string& error_text);
// Mounts the base task's reference data and makes it the database
// reference-data root; 1 or 0 (after telling the user).  The load calls it.
int APPLSEED_mount_base(SEED_context* context);
// Writes the task's task_rdb row.
int TASKRDB_insert(const char* task, const char* node, const char* path, const char* data_set, int share_flag,
                   std::string& error_text);

// The standard data sets that this installation offers, and the share marker.
std::vector<std::string> APPLSEED_standard_sets();
const std::string& APPLSEED_share_marker();
// The source folder of a standard set for a task ("" when the name is none).
std::string APPLSEED_standard_folder(const std::string& set, const char* task);
