// Loading a task's initial contents from the schema dump of its reference
// data: the last step of command 28, right after the task's tables were
// created in its "T" schema.
//
// A dump folder (archret/TASK in the reference data) holds "import" (the
// dump's sites), "files.lst" (rows whose file columns name folders) and
// "schema.dmp", a sequence of table blocks:
//
//   TABLE ENTITY NAME COLUMNS      block header
//   N NAME TYPE LENGTH             one column line per column
//   VALUE                          per row one value line per column
//   ***END TABLE***
//
// The load empties the task's tables, maps the dump's sites onto the
// project's (new sites get site_project rows), inserts every row with its key
// columns renumbered for the project's sites, raises mscatalog's nextoccno
// past the largest unique number loaded and finally points the listed file
// rows at the target folder.  Each block is one transaction: it is loaded
// whole or not at all; blocks before a failing one stay.  Every step goes to
// "loadschema.log" in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "projmk/db/rowpos.h"

struct SITEMAP_map;
struct entity_slot;

// Messages.
enum : int32_t {
  DUMP_MSG_LOADING_TASK = 173576659,    // "%s": task (commands form)
  DUMP_MSG_PROGRESS = 173576667,        // "%s%s%s%s": table, i, n, rows so far (commands form)
  DUMP_MSG_CANNOT_OPEN = 173709842,     // "%s": path
  DUMP_MSG_LOAD_FAILED = 173709858,     // "%s": path
  DUMP_MSG_FILES_FAILED = 173709938,    // "%s": path
  DUMP_MSG_OTHER_TASK = 173709954,      // entity, task (log)
  DUMP_MSG_NOT_LOADABLE = 173709962,    // entity (log)
  DUMP_MSG_CANNOT_READ = 173709970,     // "%s": path
  DUMP_MSG_NO_SCHEMA = 173709986,       // task, type (log)
  DUMP_MSG_CANNOT_USE = 173710882,      // schema (log)
  DUMP_MSG_CANNOT_PREPARE = 173710898,  // statement (log)
  DUMP_MSG_ROW_REFUSED = 173710906,     // block, table, row, unique number (log)
  DUMP_MSG_DATABASE_SAID = 173710914,   // the database's text (log)
  DUMP_MSG_START = 173710922,           // folder, schema (log)
  DUMP_MSG_SITE = 173710930,            // site, dump number, project number (log)
  DUMP_MSG_BLOCK_LOADED = 173710938,    // table, rows (log)
  DUMP_MSG_NEXTOCCNO = 173710946,       // entity, value (log)
  DUMP_MSG_FILES_APPLIED = 173710954,   // path, entries (log)
  DUMP_MSG_NO_HEADER = 173710962,       // the block before, the line (log)
  DUMP_MSG_CUT = 173710970,             // table (log)
  DUMP_MSG_DONE = 173710978,            // blocks, rows (log)
  DUMP_MSG_BLOCK_REFUSED = 173710994,   // block, table (log)
};

// The name of the log in the temporary folder.
constexpr const char* DUMP_LOG_NAME = "loadschema.log";

// Long loads tell the user how far they are: the routine gets the text for
// the commands form at the start of each block and at least every quarter
// second while rows are loaded.  The seeding side installs one that also
// serves the forms.
using DUMP_progress_fn = void (*)(const char* text);
void DUMP_set_progress_routine(DUMP_progress_fn routine);

// 1 when the database reference data has a dump folder archret/TASK.
int DUMP_has_dump(const char* task);
// Command 28's entry: loads archret/TASK of the database reference data (the
// base task's node and path name the target of the file list).  A task
// without a dump folder loads nothing and succeeds.  On a failure the reason
// is shown in the error form (not fatal) and 0 is returned.  A missing or
// faulty "import" ends the run with its message (status 1).
int DUMP_load_task(const char* node, const char* path, const char* task, const char* schema);
// The load of one dump folder into the task's schema of the type; the reason
// of a failure goes to `message`.
int DUMP_load_folder(const char* task, const char* schema_type, const char* source, const char* node,
                     const char* target, char* message, size_t size);
// Loads every table block of the open dump; 1 when the dump was read to its
// end and every block for the task loaded or was skipped for a reason the log
// names.
int DUMP_load_tables(const SITEMAP_map* map, const char* task, const char* schema_type, FILE* dump,
                     char* line, size_t size, FILE* log);

// A block header and its columns, as DUMP_next_block found them.
struct DUMP_block {
  int32_t entity;
  entity_slot* slot;
  char table[64];
  int32_t column_count;
  ROWPOS* positions;  // one per column line (current cache)
  int number;         // of the block in the dump, from 1
};
enum { DUMP_BLOCK = 1, DUMP_EXHAUSTED = 0, DUMP_FAULTY = -1 };
// Reads on from the current line (a block header) to the next block of the
// task whose table exists in `schema`, skipping and logging the others:
// DUMP_BLOCK with its header and column lines read (the first value line is
// current), DUMP_EXHAUSTED at the end of the dump, or DUMP_FAULTY (logged)
// for a header or column line that lacks a field, or a line where a header
// belongs that is none.
int DUMP_next_block(ROWFILE_source& source, const char* task, const char* schema, FILE* log,
                    DUMP_block* block);
// Reads past the next end line: 1, or 0 when the dump ends first.
int DUMP_skip_block(FILE* dump, char* line, size_t size);
// Empties the tables of the task's entities in `schema` (never the project's
// control tables).
void DUMP_clear_tables(const char* task, const char* schema);

// Opens the log for writing, replacing an older one: in the temporary folder
// (TMP, else the system's), never through a link, only as a regular file of
// this user, mode 0600.  Null when that cannot be had.
FILE* DUMP_open_log();
