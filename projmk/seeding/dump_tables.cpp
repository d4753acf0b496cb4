// The table blocks of a schema dump into the task's tables.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/db/dbdict.h"
#include "projmk/db/rowpos.h"
#include "projmk/db/sqlbld.h"
#include "projmk/db/sqlda.h"
#include "projmk/db/sqlexec.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/relations.h"
#include "projmk/rules/sitemap.h"
#include "projmk/seeding/dump.h"
#include "projmk/seeding/dump_internal.h"
#include "projmk/startup/shell.h"
#include "projmk/util/fileops.h"
#include "projmk/util/lex.h"

namespace {

constexpr const char* END_LINE = "***END TABLE***";
constexpr const char* BASE_TASK = "tlx2d";
// Tables of the project itself, which no task's dump may empty.
constexpr const char* CONTROL_TABLES[] = {"mscatalog", "site_project", "task_rdb", "task_schema",
                                          "tltable_101"};

bool plain_name(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

void next_line(ROWFILE_source& source) { LEX_read_line_source(source.line, source.size, source.stream); }

// Statements of the load's transactions: the database's text goes to the log,
// never to a second error form.
bool run_logged(const char* schema, const char* statement, FILE* log) {
  const char* text = nullptr;
  if (SQLEXEC_execute_text_raw(schema, statement, &text) || !text) return true;
  UTIL_log_message(log, DUMP_MSG_DATABASE_SAID, (std::string(statement) + ": " + text).c_str());
  return false;
}

std::string current_line() {
  char text[256] = "";
  LEX_get_line(text, sizeof text);
  return text;
}

// The columns whose unique numbers get the project's site bits: the unique
// number itself and every column that holds another row's unique number.
std::vector<ROWPOS> key_positions(const DUMP_block& block, const QDLsqlda* desc, bool with_map) {
  std::vector<ROWPOS> keys;
  if (!with_map) return keys;
  std::vector<int> attributes = {0};
  for (int a : RELATIONS_correlated_attributes(block.slot->first_relationship, block.entity))
    if (a != 0 && std::find(attributes.begin(), attributes.end(), a) == attributes.end())
      attributes.push_back(a);
  for (int a : attributes) {
    ROWPOS p = ROWPOS_for_attribute(a, desc);
    if (p.type == QDL_TYPE_INTEGER) keys.push_back(p);
  }
  return keys;
}

int32_t integer_at(const ROWPOS& p, void* row) {
  int32_t value = 0;
  short type = 0, length = 0;
  if (void* place = ROWPOS_value_address(p, row, &type, &length); place && type == QDL_TYPE_INTEGER)
    std::memcpy(&value, place, sizeof value);
  return value;
}

// Shows how far the load is, at most four times a second once rows flow.
struct progress_meter {
  std::string table, index, total;
  std::chrono::steady_clock::time_point last{};
  void show(long rows, bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(250)) return;
    last = now;
    DUMP_report_progress(DUMP_message(DUMP_MSG_PROGRESS, table.c_str(), index.c_str(), total.c_str(),
                                      std::to_string(rows).c_str())
                             .c_str());
  }
};

// The number of block headers, for "table i of n": lines that begin with
// TABLE, found with memmem over the file in pieces (the last bytes of a piece
// are kept for a header that straddles two).
int count_blocks(FILE* dump) {
  const long start = std::ftell(dump);
  constexpr char header[] = "\nTABLE";
  constexpr size_t keep = sizeof header - 2;  // a header's bytes before its last
  std::vector<char> piece(1 << 20);
  piece[0] = '\n';  // the first line begins the file
  size_t held = 1;
  int count = 0;
  for (size_t n; (n = std::fread(piece.data() + held, 1, piece.size() - held, dump)) > 0;) {
    const size_t end = held + n;
    for (const char* at = piece.data(); (at = static_cast<const char*>(
                                             memmem(at, piece.data() + end - at, header, sizeof header - 1)));
         ++at)
      ++count;
    held = std::min(keep, end);
    std::memmove(piece.data(), piece.data() + end - held, held);
  }
  std::clearerr(dump);
  std::fseek(dump, start, SEEK_SET);
  return count;
}

struct block_load {
  const SITEMAP_map* map;
  int bits;
  int32_t limit;
  const char* schema;
  const char* base_schema;
  FILE* log;
  progress_meter meter;
  long total_rows = 0;
};

enum { BLOCK_LOADED, BLOCK_SKIPPED, BLOCK_FAILED };

// One block in one transaction: whole or not at all.
int load_block(block_load& load, ROWFILE_source& source, const DUMP_block& block) {
  const QDLsqlda* templ = block.slot->row_descriptor;
  char* insert = nullptr;
  if (!SQLBLD_insert_placeholders(block.table, templ, &insert)) {
    UTIL_log_message(load.log, DUMP_MSG_CANNOT_PREPARE, block.table);
    DUMP_skip_block(source.stream, source.line, source.size);
    return BLOCK_SKIPPED;
  }
  NOTICE_show_on_commands(std::string(insert, strnlen(insert, 50)).c_str());
  // The block's own copy of the template, nullable, so that a null value
  // of the dump or of a default goes in as NULL.
  QDLsqlda* row_desc = SQLDA_copy_descriptor(templ);
  SQLDA_make_nullable(row_desc);
  void* row = nullptr;
  int row_size = 0;
  SQLDA_row_start(row_desc, &row, &row_size);
  const char* default_row = block.slot->default_row;
  const ROWPOS unique_place = ROWPOS_for_attribute(0, row_desc);
  const std::vector<ROWPOS> keys = key_positions(block, row_desc, load.map != nullptr);

  short stmt_id = -1;
  const char* text = nullptr;
  if (!SQLEXEC_prepare_raw(load.schema, insert, &stmt_id, &text)) {
    UTIL_log_message(load.log, DUMP_MSG_CANNOT_PREPARE, insert);
    if (text) UTIL_log_message(load.log, DUMP_MSG_DATABASE_SAID, text);
    DUMP_skip_block(source.stream, source.line, source.size);
    return BLOCK_SKIPPED;
  }
  run_logged(load.schema, "set transaction autocommit off", load.log);
  const std::string number = std::to_string(block.number);
  int32_t largest = 0;
  long rows = 0;
  bool ok = true;
  for (;;) {
    std::memcpy(row, default_row, static_cast<size_t>(row_size));
    if (LEX_at_end_of_file()) {
      UTIL_log_message(load.log, DUMP_MSG_CUT, block.table);
      ok = false;
      break;
    }
    if (!ROWFILE_read_row(source, block.column_count, block.positions, row)) break;
    for (const ROWPOS& key : keys) {
      int32_t* place = reinterpret_cast<int32_t*>(static_cast<char*>(row) + key.offset);
      int32_t value = 0;
      std::memcpy(&value, place, sizeof value);
      SITEMAP_renumber(load.map, load.bits, &value);
      std::memcpy(place, &value, sizeof value);
    }
    const int32_t unique_no = integer_at(unique_place, row);
    ++rows;
    if (unique_no < load.limit && unique_no > largest) largest = unique_no;
    if (!SQLEXEC_execute_row_raw(load.schema, stmt_id, row_desc, &text)) {
      UTIL_log_message(load.log, DUMP_MSG_ROW_REFUSED, number.c_str(), block.table,
                       std::to_string(rows).c_str(), std::to_string(unique_no).c_str());
      UTIL_log_message(load.log, DUMP_MSG_DATABASE_SAID, text ? text : "");
      ok = false;
      break;
    }
    if ((rows & 255) == 0) load.meter.show(load.total_rows + rows, false);
  }
  // Rows the client sends in bulk (PostgreSQL) may be refused only when the
  // statement is released or the block committed; the database's text then
  // names the refused row's place in the block and its first value.
  const bool released = SQLEXEC_close_raw(load.schema, stmt_id, &text) == 1;
  if (ok && (!released || !SQLEXEC_execute_text_raw(load.schema, "commit", &text)) && text) {
    UTIL_log_message(load.log, DUMP_MSG_BLOCK_REFUSED, number.c_str(), block.table);
    UTIL_log_message(load.log, DUMP_MSG_DATABASE_SAID, text);
    ok = false;
  }
  if (ok && largest > 0) {
    const std::string next = std::to_string(largest + 1);
    const std::string entity = std::to_string(block.entity);
    const std::string update = "update mscatalog set nextoccno=" + next + " where entity_no=" + entity +
                               " and nextoccno<" + next + ";";
    // No row to change (nextoccno is past it already, or the entity has no
    // catalogue row) is not a failure.
    ok = run_logged(load.base_schema, update.c_str(), load.log) &&
         run_logged(load.base_schema, "commit", load.log);
    if (ok) UTIL_log_message(load.log, DUMP_MSG_NEXTOCCNO, entity.c_str(), next.c_str());
  }
  if (!ok) {
    // The client has rolled a refused insert's transaction back already; this
    // one is for the other failures, and what it says is of no interest.
    SQLEXEC_execute_text_raw(load.schema, "rollback", &text);
  }
  run_logged(load.schema, "set transaction autocommit on", load.log);
  if (!ok) return BLOCK_FAILED;
  load.total_rows += rows;
  UTIL_log_message(load.log, DUMP_MSG_BLOCK_LOADED, block.table, std::to_string(rows).c_str());
  return BLOCK_LOADED;
}

}  // namespace

int DUMP_skip_block(FILE* dump, char* line, size_t size) {
  while (LEX_read_line_source(line, size, dump))
    if (LEX_match_text(END_LINE)) {
      LEX_read_line_source(line, size, dump);
      return 1;
    }
  return 0;
}

int DUMP_next_block(ROWFILE_source& source, const char* task, const char* schema, FILE* log,
                    DUMP_block* block) {
  for (;;) {
    if (LEX_at_end_of_file()) return DUMP_EXHAUSTED;
    if (!LEX_match_text("TABLE")) {
      UTIL_log_message(log, DUMP_MSG_NO_HEADER, std::to_string(block->number).c_str(),
                       current_line().c_str());
      return DUMP_FAULTY;
    }
    ++block->number;
    int32_t entity = 0;
    if (!LEX_read_integer(&entity)) {
      UTIL_log_message(log, DUMP_MSG_NO_HEADER, std::to_string(block->number - 1).c_str(),
                       current_line().c_str());
      return DUMP_FAULTY;
    }
    const std::string entity_text = std::to_string(entity);
    entity_slot* slot = ENTDAT_get_entity_by_no(entity);
    bool loadable = slot && slot->row_descriptor && slot->row_descriptor->used > 0 && slot->default_row &&
                    DBDICT_table_exists(schema, slot->name);
    if (!loadable || !ENTDAT_has_class(slot, task)) {
      if (!loadable)
        UTIL_log_message(log, DUMP_MSG_NOT_LOADABLE, entity_text.c_str());
      else
        UTIL_log_message(log, DUMP_MSG_OTHER_TASK, entity_text.c_str(), task);
      if (!DUMP_skip_block(source.stream, source.line, source.size)) return DUMP_EXHAUSTED;
      continue;
    }
    char name[LEX_TEXT_SIZE] = "";
    int32_t columns = 0;
    if (!LEX_read_name(name) || !LEX_read_integer(&columns) || columns < 0) {
      UTIL_log_message(log, DUMP_MSG_NO_HEADER, std::to_string(block->number - 1).c_str(),
                       current_line().c_str());
      return DUMP_FAULTY;
    }
    block->entity = entity;
    block->slot = slot;
    // The block's rows go into the entity's own table, whatever the header names.
    std::snprintf(block->table, sizeof block->table, "%s", slot->name);
    block->column_count = columns;
    next_line(source);
    if (!ROWFILE_read_columns(source, block->table, columns, slot->row_descriptor, log, &block->positions)) {
      UTIL_log_message(log, DUMP_MSG_NO_HEADER, std::to_string(block->number).c_str(),
                       current_line().c_str());
      return DUMP_FAULTY;
    }
    return DUMP_BLOCK;
  }
}

void DUMP_clear_tables(const char* task, const char* schema) {
  for (entity_slot* slot : ENTDAT_list_entities_of_class(task)) {
    bool control = false;
    for (const char* table : CONTROL_TABLES) control = control || std::strcmp(slot->name, table) == 0;
    if (control || !plain_name(slot->name)) continue;
    const std::string statement = std::string("delete from ") + slot->name;
    NOTICE_show_on_commands(statement.c_str());
    const char* text = nullptr;
    if (!SQLEXEC_execute_text_raw(schema, statement.c_str(), &text) && text) ERRFORM_show(text);
  }
}

int DUMP_load_tables(const SITEMAP_map* map, const char* task, const char* schema_type, FILE* dump,
                     char* line, size_t size, FILE* log) {
  block_load load{};
  load.map = map;
  load.bits = map ? SITEMAP_bit_count(map) : 0;
  load.limit = map ? static_cast<int32_t>((int64_t{1} << (31 - load.bits)) - 1) : 0;
  load.log = log;
  if (!TASKCACHE_schema_of_task(task, schema_type, &load.schema)) {
    UTIL_log_message(log, DUMP_MSG_NO_SCHEMA, task, schema_type);
    return 0;
  }
  if (!SQLEXEC_use_schema(load.schema)) {
    UTIL_log_message(log, DUMP_MSG_CANNOT_USE, load.schema);
    return 0;
  }
  const std::string schema = load.schema;  // the cache's text moves with the next task asked
  load.schema = schema.c_str();
  const char* base = nullptr;
  std::string base_schema = TASKCACHE_schema_of_task(BASE_TASK, "T", &base) ? base : DBDICT_project_schema();
  load.base_schema = base_schema.c_str();
  const int blocks = count_blocks(dump);
  load.meter.total = std::to_string(blocks);

  ROWFILE_source source{dump, line, size};
  LEX_read_line_source(line, size, dump);
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  DUMP_block block{};
  int result = 1;
  int loaded = 0;
  for (;;) {
    int found = DUMP_next_block(source, task, load.schema, log, &block);
    if (found == DUMP_EXHAUSTED) break;
    if (found == DUMP_FAULTY) {
      result = 0;
      break;
    }
    load.meter.table = block.table;
    load.meter.index = std::to_string(block.number);
    load.meter.show(load.total_rows, true);
    int outcome = load_block(load, source, block);
    if (outcome == BLOCK_FAILED) {
      result = 0;
      break;
    }
    if (outcome == BLOCK_LOADED) ++loaded;
  }
  LEX_pop_source();
  if (result)
    UTIL_log_message(log, DUMP_MSG_DONE, std::to_string(loaded).c_str(),
                     std::to_string(load.total_rows).c_str());
  return result;
}
