// State of the dictionary queries shared with the task schema cache.
#pragma once

// Whether the project's task_schema has the column schema_type: -1 not asked
// yet this run, else 0 or 1.
int& DBDICT_schema_type_known();
