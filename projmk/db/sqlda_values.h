// Operations on the values of column entries that need the general
// attributes (projmk/refdata) or the value formats (projmk/util): columns
// found by attribute number, value comparison, and values as statement text.
#pragma once

#include <cstddef>

#include "platform/hvqdl6/hvqdl6.h"

// Room for the statement text of any value ("name = 'value'" of the longest
// char column with every character a doubled quote).
constexpr size_t SQLDA_ASSIGNMENT_TEXT_SIZE = 2 * QDL_CHAR_MAX + QDL_NAME_MAX + 16;

// SQLDA_column_place for the column of a general attribute; 0 when the
// attribute is not defined or the descriptor has no such column.
int SQLDA_attribute_place(const QDLsqlda* desc, int attribute, void** data, short* type, short* length);
// 1 when an entry of the descriptor has the name of the attribute's column
// (18 characters compared); 0 also for an attribute that is not defined.
int SQLDA_has_attribute(const QDLsqlda* desc, int attribute);
// The code-list number of the attribute named like the entry (0 for an
// attribute without code list), or -1 when no attributes are loaded.
int SQLDA_code_list_of(const QDLsqlvar* entry);
// Copies each entry's attribute's current value into `row` at the entry's
// offset from the first entry's data address.
void SQLDA_fill_from_attributes(const QDLsqlda* desc, void* row);

// Equal values: compared over the shorter length; two char values that are
// each blank over their own length are equal too.
int SQLDA_values_equal(const QDLsqlvar* a, const QDLsqlvar* b);
int SQLDA_values_differ(const QDLsqlvar* a, const QDLsqlvar* b);
// The entry's value against a value of the entry's type at `raw` (for char,
// a NUL-terminated text, blank up to its terminator counting as blank).
int SQLDA_value_equals(const QDLsqlvar* entry, const void* raw);
// 1 when some pair a[i], b[i] (i below count) differs.
int SQLDA_lists_differ(const QDLsqlvar* const* a, const QDLsqlvar* const* b, int count);

// The value as statement text: a char value without trailing blanks and with
// its quotes doubled (no enclosing quotes), a number as digits.
void SQLDA_value_text(const QDLsqlvar* entry, char* buffer, size_t size);
// "name = 'value'" for a char entry, "name = value" otherwise; with `value`
// given, of the value there instead of the entry's own.
void SQLDA_assignment_text(const QDLsqlvar* entry, char* buffer, size_t size, const void* value = nullptr);
