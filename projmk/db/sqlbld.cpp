// Builders of create, insert, update and select statements and of combined
// conditions.
#include "projmk/db/sqlbld.h"

#include <cstring>
#include <string>

#include "projmk/db/sqlda.h"
#include "projmk/db/sqlda_values.h"
#include "projmk/db/sqlexec_state.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"

namespace {

// Composes whole SQL statements as strings and stores each finished text through SQLBLD_keep.
// Create and insert texts follow the used entries of a descriptor, updates join one set part with
// every clause of SQLBLD_number_in_list, and select and combine join the caller's pieces as they
// are given. Each public builder clears its result before the first check, so a return of 0 leaves
// a null text or an empty list.
bool given(const char* text) { return text && *text; }

// An entry's name as a text of at most 18 characters.
std::string entry_name(const QDLsqlvar& entry) {
  // A name with no NUL in its first QDL_NAME_MAX characters is cut there, not read past.
  return std::string(entry.name, strnlen(entry.name, QDL_NAME_MAX));
}

// Appends the type word with its leading blank, so it directly follows a column name. Only char
// writes the entry's length; an unknown type leaves `out` unchanged and gives false.
bool type_word(const QDLsqlvar& entry, std::string& out) {
  switch (entry.type) {
    case QDL_TYPE_CHAR:
      out += " char (" + std::to_string(entry.length) + ")";
      return true;
    case QDL_TYPE_INTEGER:
      out += " integer";
      return true;
    case QDL_TYPE_SMALLINT:
      out += " smallint";
      return true;
    case QDL_TYPE_REAL:
      out += " real";
      return true;
    case QDL_TYPE_DOUBLE:
      out += " double";
      return true;
  }
  return false;
}

// Appends to `out`, which may already hold "create table T (". On 0 part of the list may have been
// added, so callers must drop the text.
int column_definitions(const QDLsqlvar* entries, int count, std::string& out) {
  for (int i = 0; i < count; ++i) {
    std::string name = entry_name(entries[i]);
    // Checked before the name joins the text: an entry named "x int, y" would otherwise define two
    // columns.
    if (!SQLEXEC_plain_name(name.c_str())) return 0;
    if (i > 0) out += ", ";
    out += name;
    if (!type_word(entries[i], out)) return 0;
  }
  return 1;
}

}  // namespace

int SQLBLD_column_list(const QDLsqlvar* entries, int count, char** text) {
  *text = nullptr;
  std::string out;
  if (!column_definitions(entries, count, out)) return 0;
  *text = SQLBLD_keep(out);
  return 1;
}

int SQLBLD_create_table(const QDLsqlda* desc, const char* table, char** text) {
  *text = nullptr;
  if (!SQLEXEC_plain_name(table)) return 0;
  std::string out = std::string("create table ") + table + " (";
  if (!column_definitions(desc->entries, desc->used, out)) return 0;
  *text = SQLBLD_keep(out + ")");
  return 1;
}

int SQLBLD_insert_placeholders(const char* table, const QDLsqlda* desc, char** text) {
  *text = nullptr;
  if (!SQLEXEC_plain_name(table)) return 0;
  // Two blanks before "values": the text callers have always been given.
  std::string out = std::string("insert into ") + table + "  values (";
  // No column names are written, so the markers stand for the table's columns in table order.
  for (int i = 0; i < desc->used; ++i) out += i ? ", ?" : "?";
  *text = SQLBLD_keep(out + ")");
  return 1;
}

int SQLBLD_update_by_numbers(int entity, int count, const int32_t* numbers, int attribute_count,
                             const int* attributes, void* const* values, SQLBLD_text_list* statements) {
  *statements = {};
  const char* table = nullptr;
  // Without attributes nothing would follow "set", so a count of 0 is refused.
  if (!ENTDAT_get_name(entity, &table) || !SQLEXEC_plain_name(table) || attribute_count <= 0) return 0;
  std::string update = std::string("update ") + table + " set ";
  char text[SQLDA_ASSIGNMENT_TEXT_SIZE];
  for (int i = 0; i < attribute_count; ++i) {
    const QDLsqlvar* column = RDBATT_column(RDBATT_get_data_by_no(attributes[i]));
    // The null test must come first, because entry_name reads through the pointer.
    if (!column || !SQLEXEC_plain_name(entry_name(*column).c_str())) return 0;
    SQLDA_assignment_text(column, text, sizeof text, values[i]);
    if (i > 0) update += ", ";
    update += text;
  }
  SQLBLD_text_list clauses;
  if (!SQLBLD_number_in_list(count, numbers, &clauses)) return 0;
  // An empty number list gets here with no clauses: the result is 1 with no statements, never an
  // update without a condition. The extra slot keeps the size above zero.
  statements->texts = static_cast<char**>(SQLDA_allocate_current(sizeof(char*) * (clauses.count + 1)));
  for (int i = 0; i < clauses.count; ++i)
    statements->texts[i] = SQLBLD_keep(update + " where " + clauses.texts[i]);
  statements->count = clauses.count;
  return 1;
}

int SQLBLD_select(const char* columns, const char* table, const char* where, const char* order_by,
                  const char* group_by, const char* having, char** text) {
  *text = nullptr;
  if (!given(columns) || !given(table)) return 0;
  std::string out = std::string("select ") + columns + " from " + table;
  if (given(where)) out += std::string(" where ") + where;
  if (given(order_by)) out += std::string(" order by ") + order_by;
  if (given(group_by)) out += std::string(" group by ") + group_by;
  if (given(having)) out += std::string(" having ") + having;
  *text = SQLBLD_keep(out);
  return 1;
}

int SQLBLD_combine(const char* left, const char* op, const char* right, char** text) {
  *text = nullptr;
  // The parentheses keep each side whole: "a = 1 or b = 2" with " and " and "c = 3" gives "(a = 1
  // or b = 2) and (c = 3)".
  if (given(left) && given(right)) {
    // The operator matters only here; a single side is copied without it.
    if (!given(op)) return 0;
    *text = SQLBLD_keep(std::string("(") + left + ")" + op + "(" + right + ")");
  } else if (given(left)) {
    *text = SQLBLD_keep(left);
  } else if (given(right)) {
    *text = SQLBLD_keep(right);
  } else {
    return 0;
  }
  return 1;
}
