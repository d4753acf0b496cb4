// Fixtures of the rules' backend tests: the reference data of the standard
// set's base task, and projects with the control tables the project set-up
// creates.
#pragma once

#include <string>

// Loads the reference data of DIN_English's base task from the source tree,
// as the seeding flow's load does; 1 on success, the same tables for the run.
int RULESTEST_load_refdata();
// Makes `project` the running project of the dictionary queries.
void RULESTEST_set_project(const std::string& project);
// Creates schema tl_PROJECT with mscatalog (the row of entity 88, nextoccno
// 2), site_project (the project's own site: unique number 1, `site`,
// sequence 0), task_rdb and task_schema ("tlx2d" in the project schema, and
// each of `tasks` in schema tl_PROJECT_TASK, created too).  "" on success,
// else what failed.
std::string RULESTEST_make_project(const std::string& project, const std::string& site,
                                   const std::string& tasks = "");
// Creates the entity's table in `schema` from its row template.
std::string RULESTEST_create_entity_table(const std::string& schema, int entity);
