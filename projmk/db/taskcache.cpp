// The task schema cache: each task's schemas are read from task_schema once
// per task and project.
#include <cstdint>
#include <forward_list>
#include <set>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/db/dbdict.h"
#include "projmk/db/dbdict_state.h"
#include "projmk/db/sqlexec.h"
#include "projmk/startup/shell.h"

namespace {

constexpr int32_t msg_no_task_schema = 173639134;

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

// Names handed out live for the run, as the permanent cache's do: the
// cache's own strings go when the running project changes.
const char* lasting(const std::string& name) {
  static std::set<std::string> names;
  return names.insert(name).first->c_str();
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
    *schema = lasting(node->t_schema);
    return 1;
  }
  if (wanted == "M" && !node->m_schema.empty()) {
    *schema = lasting(node->m_schema);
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
  char notice[256] = "";
  HVMSG_get_text(notice, sizeof notice, msg_no_task_schema, "%s%s", task, type);
  NOTICE_show_on_commands(notice);
}

void TASKCACHE_reset() {
  cache() = task_cache();
  DBDICT_schema_type_known() = -1;
}
