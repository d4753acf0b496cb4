// The seeding context: the task list of the running project, each task with
// its seed record (its task_rdb row) and its task schemas (its task_schema
// rows), and what the current command works on.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/hvwdg2/hvwdg2.h"

// The base task: the project's common reference data, seeded first.
constexpr const char* SEED_BASE_TASK = "tlx2d";
// Task names: the class words of the reference data, at most 14 characters.
constexpr int SEED_TASK_NAME_MAX = 14;
// The control tables record task names of at most this many characters.
constexpr int SEED_TASK_RECORD_MAX = 5;
// The task field lists at most this many names.
constexpr int SEED_TASK_LIST_MAX = 100;

// The task's reference data as task_rdb records it.
struct SEED_record {
  std::string data_set;  // a standard set's name, another project's number, or the share marker
  std::string node;
  std::string path;        // ends in a separator
  int16_t share_flag = 0;  // 1: used where it lies; 0: copied
  int32_t seeded = 0;      // 1 when the task has its task_rdb row
};

struct SEED_schema {
  std::string name;
  char type;  // 'T' or 'M'
};

struct SEED_task {
  std::string name;
  SEED_record seed;
  std::vector<SEED_schema> schemas;  // at most one per type
};

struct SEED_context {
  SEED_task* current = nullptr;
  std::list<SEED_task> tasks;  // newest first; nodes keep their address
  char schema_type = 'T';
  int command = 0;  // gadget of the last command
};

// The one context of the run.
SEED_context& SEED_get_context();

// 1 when `name` may name a task: 1 to 14 letters, digits or '_'.  Task names
// reach statements as literals and paths as folder names.
int SEED_valid_task_name(const char* name);

// The task of that name, prepended as a new node when there is none.
SEED_task* SEED_find_task(SEED_context& context, const std::string& name);
// The task's schema of the type, or null.
const char* SEED_schema_of_type(const SEED_task* task, char type);
// Replaces the name of the task's schema of that type, or adds the entry.
void SEED_add_schema(SEED_task* task, const std::string& name, char type);

// Reads the task list anew from task_schema, then each task's task_rdb row
// and schemas.  1 when the queries ran.
int SEED_build_task_list(SEED_context& context);
// Fills the task field (gadget 15) of the commands form: the base task
// alone, or once it is seeded the class words of the reference data's
// entities.  0 when the reference data cannot be loaded.
int SEED_fill_task_field(SEED_context& context, Form form);
// The class words of the loaded entities as the task field lists them.
std::vector<std::string> SEED_task_names_of_reference_data();
