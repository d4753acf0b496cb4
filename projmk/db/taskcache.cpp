// The task schema cache: each task's schemas are read from task_schema once
// per task and project.
#include <forward_list>
#include <string>

#include "projmk/db/dbdict.h"
#include "projmk/db/dbdict_state.h"
#include "projmk/db/sqlexec.h"
#include "projmk/startup/shell.h"

namespace {

struct task_node {
  std::string task;
  std::string t_schema;
  std::string m_schema;  // empty when the task has none
};

struct task_cache {
  std::forward_list<task_node> nodes;  // newest first
  std::string project;                 // the project number the nodes belong to
  bool built = false;
};

task_cache& cache() {
  static task_cache c;
  return c;
}

// Empties the cache when the running project has changed since it was built.
bool sync_project() {
  task_cache& c = cache();
  std::string schema = DBDICT_project_schema();
  std::string number = schema.substr(3);
  if (c.built && number == c.project) return true;
  if (!SQLEXEC_use_schema(schema.c_str())) return false;
  c.nodes.clear();
  c.project = number;
  c.built = true;
  return true;
}

const task_node* find(const char* task) {
  if (!sync_project()) return nullptr;
  task_cache& c = cache();
  for (const task_node& node : c.nodes)
    if (node.task == task) return &node;
  const char* schema = nullptr;
  if (!DBDICT_task_schema(task, "T", &schema)) return nullptr;
  task_node node{task, schema, ""};
  if (DBDICT_task_schema(task, "M", &schema)) node.m_schema = schema;
  c.nodes.push_front(node);
  return &c.nodes.front();
}

}  // namespace

int TASKCACHE_schema_of_task(const char* task, const char* type, const char** schema) {
  const task_node* node = find(task);
  if (!node) return 0;
  const std::string wanted(type);
  if (wanted == "T") {
    *schema = node->t_schema.c_str();
    return 1;
  }
  if (wanted == "M" && !node->m_schema.empty()) {
    *schema = node->m_schema.c_str();
    return 1;
  }
  return 0;
}

void TASKCACHE_execute_in_task_schema(const char* task, const char* type, const char* statement) {
  const char* schema = nullptr;
  if (TASKCACHE_schema_of_task(task, type, &schema)) {
    SQLEXEC_execute_text(schema, statement);
    return;
  }
  std::string notice =
      std::string("Task ") + task + " has no schema of type " + type + "; the statement was not run.";
  NOTICE_show_on_commands(notice.c_str());
}

void TASKCACHE_reset() {
  cache() = task_cache();
  DBDICT_schema_type_known() = -1;
}
