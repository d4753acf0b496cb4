// Statement builders: every SQL text of projmk that is more than a fixed
// sentence is composed here.
//
// Texts come back in the current cache of the memory pool (the marked cache
// unless a caller has made another cache current); the caller uses them until
// the pool is reset and never frees them.
//
// Names that become part of a statement (tables, columns: they come from the
// reference data) must be plain names, letters, digits and '_'; a builder
// given anything else builds nothing and returns 0.  Values enter the texts
// only as literals with their quote characters doubled (or as `?` markers).
//
// Lists of unique numbers become conditions short enough for the database:
// runs of numbers become "between" ranges, single numbers go to in-lists of
// at most 254 values, and the condition is cut into clauses of about
// SQLBLD_CLAUSE_LIMIT characters.  Each clause is a complete condition; a
// caller runs one statement per clause and joins the results, so that no
// number is left out however long the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hvqdl6/hvqdl6.h"

// Length at which a clause is closed and the next one started.
constexpr int SQLBLD_CLAUSE_LIMIT = 20000;
// Below this many numbers SQLBLD_number_in_list writes one plain in-list.
constexpr int SQLBLD_PLAIN_LIST_MAX = 249;
// Values of one in-list of a compressed clause.
constexpr int SQLBLD_IN_LIST_MAX = 254;

// A counted list of texts (clauses or statements), in the current cache.
struct SQLBLD_text_list {
  int count = 0;
  char** texts = nullptr;
};

// "create table T (...)" from the used entries of `desc`: name and type word
// of each ("char (n)", "integer", "smallint", "real", "double").
int SQLBLD_create_table(const QDLsqlda* desc, const char* table, char** text);
// The column definitions alone, ", " between them.
int SQLBLD_column_list(const QDLsqlvar* entries, int count, char** text);
// "insert into T  values (?, ?, ...)" with one marker per used entry.
int SQLBLD_insert_placeholders(const char* table, const QDLsqlda* desc, char** text);

// The update statements that set attributes[i] to the value at values[i] in
// the rows of the entity's table whose unique numbers are listed: one
// statement per clause of the number condition (none for an empty list).
int SQLBLD_update_by_numbers(int entity, int count, const int32_t* numbers, int attribute_count,
                             const int* attributes, void* const* values, SQLBLD_text_list* statements);

// "select C from T [where W] [order by O] [group by G] [having H]"; a null
// or empty optional part is left out.  0 (and no text) without columns or table.
int SQLBLD_select(const char* columns, const char* table, const char* where, const char* order_by,
                  const char* group_by, const char* having, char** text);
// "(L)OP(R)" when both texts and the operator are given, a copy of the one
// text given when only one is, else nothing (0).  The operator carries its
// own blanks (" and ").
int SQLBLD_combine(const char* left, const char* op, const char* right, char** text);

// The condition on the unique-number column (general attribute 0) that holds
// exactly the listed numbers: below 250 numbers one in-list in the given
// order, else the compressed clauses of a sorted copy.
int SQLBLD_number_in_list(int count, const int32_t* numbers, SQLBLD_text_list* clauses);
// The compressed clauses over `column`; sorts `numbers` in place.
int SQLBLD_number_clauses(const char* column, int count, int32_t* numbers, SQLBLD_text_list* clauses);

// A copy of `text` in the current cache.
char* SQLBLD_keep(const std::string& text);
// `text` as an SQL string literal: in quotes, every quote character doubled.
std::string SQLBLD_literal(std::string_view text);
