// Forms-script pieces of the scripted projmk runs: a new or registered
// project up to its commands form, seeding the base task, and the commands of
// a task in its schema of type T or M.
#pragma once

#include <string>

// A new project up to its commands form (the base task is chosen there at
// once, which records its schema).
inline std::string E2E_new_project(const std::string& number = "P100") {
  return "wait proj_create\n"
         "type proj_create 20 " +
         number +
         "\n"
         "wait qdl_create_schema\n"
         "press qdl_create_schema 1\n"
         "gone qdl_create_schema\n"
         "type proj_create 13 Refinery Extension\n"
         "type proj_create 17 J-4711\n"
         "type proj_create 22 Example Ltd\n"
         "type proj_create 19 Crude Unit\n"
         "type proj_create 26 Site north\n"
         "press proj_create 2\n"
         "wait proj_app_cmds\n";
}

// A registered project up to its commands form.
inline std::string E2E_open_project(const std::string& number = "P100") {
  return "wait proj_create\n"
         "type proj_create 20 " +
         number +
         "\n"
         "press proj_create 2\n"
         "wait proj_app_cmds\n";
}

// Seeds the base task from a data set: a copy into `path`, or the data
// where it lies (the share marker, `path` the location).
inline std::string E2E_seed_base(const std::string& data_set, const std::string& path) {
  return "pick proj_app_cmds 15 tlx2d\n"
         "press proj_app_cmds 13\n"
         "wait proj_applseed\n"
         "pick proj_applseed 21 " +
         data_set +
         "\n"
         "type proj_applseed 23 " +
         path +
         "\n"
         "press proj_applseed 1\n";
}

inline const char* const E2E_close_all =
    "wait proj_app_cmds\n"
    "press proj_app_cmds 4\n"
    "gone proj_app_cmds\n"
    "press proj_create 4\n";

// Command `gadget` for a task in its schema of type T or M.
inline std::string E2E_task_command(const std::string& task, int gadget, bool m_type = false) {
  return "pick proj_app_cmds 15 " + task +
         "\n"
         "press proj_app_cmds " +
         std::to_string(gadget) +
         "\n"
         "wait proj_applschem\n" +
         std::string(m_type ? "toggle proj_applschem 24 on\n" : "") + "press proj_applschem 1\n";
}

// Command 12 of a task: its schema of the type, named `name` in the dialog.
inline std::string E2E_create_task_schema(const std::string& task, const std::string& name,
                                          bool m_type = false) {
  return E2E_task_command(task, 12, m_type) +
         "wait qdl_create_schema\n"
         "check qdl_create_schema 26 = \"\"\n"
         "type qdl_create_schema 26 " +
         name +
         "\n"
         "press qdl_create_schema 1\n"
         "gone qdl_create_schema\n";
}
