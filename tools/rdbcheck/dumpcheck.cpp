// The schema dumps of a tree: archret/TASK/{import, files.lst, schema.dmp},
// checked for the layout the dump load reads, each fault reported with the
// file, the line and a marker under the token, like the other files.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "projmk/refdata/rdbchk.h"
#include "projmk/util/lex.h"
#include "tools/rdbcheck/rdbcheck.h"

namespace {

// Reads the three dump files of each task folder token by token and turns a token that does not
// fit into a recorded fault. RDBCHECK_check_dumps finds the folders and runs the three checkers in
// turn. The LEX calls take no file argument, so each checker opens its own RDBCHK_source before it
// reads. Nothing is returned to the caller, which has to compare RDBCHK_fault_count before and
// after. A fault in import or files.lst costs one line, but the first fault in schema.dmp ends
// that file, because its lines have meaning only by their position.
constexpr const char* END_LINE = "***END TABLE***";

// Returns false in every case, so a check can be written as "read || fault(...)": true after a
// good read, false once the fault is recorded.
bool fault(const std::string& message) {
  RDBCHK_record_fault(RDBCHK_DUMP, 0, message.c_str(), 0, "");
  return false;
}

// import: a site text and its number in the dump, per line.
void check_import(const std::string& path) {
  RDBCHK_source source;
  if (!source.open_file(path, RDBCHK_DUMP)) return;
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  std::set<int32_t> numbers;
  std::set<std::string> names;
  while (!LEX_at_end_of_file()) {
    char name[LEX_TEXT_SIZE];
    int32_t number = 0;
    // An empty line passes without a fault. The chain stops at the first test that fails, so a
    // line gives at most one fault and later tests can rely on the values already read.
    if (LEX_at_end_of_line()) {
    } else if (!LEX_read_string(name)) {
      fault("a site text in quotes was expected");
    } else if (!LEX_read_integer(&number)) {
      fault("the site's number in the dump was expected");
    } else if (number < 0 || number >= (int32_t{1} << 30)) {
      // The bound is 2 to the power 30: 1073741823 passes, 1073741824 does not.
      fault("a site number lies between 0 and 1073741823, not " + std::to_string(number));
    } else if (!numbers.insert(number).second) {
      // A line refused here never reaches the name test, so its name is not remembered: after 'A'
      // 1 and a faulty 'B' 1, a line 'B' 2 passes.
      fault("site number " + std::to_string(number) + " is given twice");
    } else if (!names.insert(name).second) {
      fault(std::string("site '") + name + "' is given twice");
    }
    LEX_next_line();
  }
}

// files.lst: eleven fields per line.
void check_file_list(const std::string& path) {
  RDBCHK_source source;
  if (!source.open_file(path, RDBCHK_DUMP)) return;
  static const char* const FIELDS[] = {"entity number",    "unique number", "first name",       "second name",
                                       "attribute number", "text",          "attribute number", "text",
                                       "attribute number", "text",          "value text"};
  // One letter per entry of FIELDS, in the same order: i reads an integer, n a name, s a quoted
  // text. Both arrays and the loop bound 11 must change together.
  static const char KINDS[] = "iinnisisiss";
  while (!LEX_at_end_of_file()) {
    if (!LEX_at_end_of_line()) {
      for (int i = 0; i < 11; ++i) {
        char text[LEX_TEXT_SIZE];
        int32_t number = 0;
        bool read = KINDS[i] == 'i'   ? LEX_read_integer(&number)
                    : KINDS[i] == 'n' ? LEX_read_name(text)
                                      : LEX_read_string(text);
        if (!read) {
          fault(std::string("field ") + std::to_string(i + 1) + ", the " + FIELDS[i] + ", was expected");
          // The fields after a bad one would be read out of step, so the rest of the line is
          // dropped and the next line starts afresh.
          break;
        }
      }
    }
    LEX_next_line();
  }
}

// One value line of a column of the type.
bool check_value(const std::string& column, int type) {
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  switch (type) {
    case 1:
      return LEX_read_string(text) || fault("column " + column + " (char) needs a text in quotes here");
    case 4:
    case 5:
      return LEX_read_integer(&integer) || fault("column " + column + " needs an integer here");
    // Only types 7 and 8 arrive here, since check_schema_dump refuses other codes before it reads
    // a value.
    default:
      return LEX_read_real(&real) || fault("column " + column + " needs a number here");
  }
}

// schema.dmp: table blocks to the end of the file.
void check_schema_dump(const std::string& path) {
  RDBCHK_source source;
  if (!source.open_file(path, RDBCHK_DUMP)) return;
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  while (!LEX_at_end_of_file()) {
    char table[LEX_TEXT_SIZE];
    int32_t entity = 0, count = 0;
    if (!LEX_match_word("TABLE") || !LEX_read_integer(&entity) || !LEX_read_name(table) ||
        !LEX_read_integer(&count) || count < 0) {
      fault("a block header TABLE ENTITY NAME COLUMNS was expected");
      return;
    }
    LEX_next_line();
    std::vector<std::pair<std::string, int>> columns;
    for (int i = 0; i < count; ++i) {
      char name[LEX_TEXT_SIZE];
      int32_t unused = 0, type = 0, length = 0;
      if (LEX_at_end_of_file())
        return (void)fault("the dump ends in the column lines of table " + std::string(table));
      // The column number and the length must be present, but their values are not used
      // afterwards.
      if (!LEX_read_integer(&unused) || !LEX_read_name(name) || !LEX_read_integer(&type) ||
          !LEX_read_integer(&length)) {
        fault("a column line NUMBER NAME TYPE LENGTH was expected");
        return;
      }
      if (type != 1 && type != 4 && type != 5 && type != 7 && type != 8) {
        fault("the type code of column " + std::string(name) + " is 1, 4, 5, 7 or 8, not " +
              std::to_string(type));
        return;
      }
      // The order matters: value i of each row is checked against entry i.
      columns.emplace_back(name, type);
      LEX_next_line();
    }
    for (int row = 1;; ++row) {
      if (LEX_at_end_of_file())
        return (void)fault("the dump ends inside the block of table " + std::string(table));
      if (LEX_match_text(END_LINE)) break;
      for (int i = 0; i < count; ++i) {
        // The end line is legal only where a row would start. With 3 columns, an end line in place
        // of the third value is reported as "ends after 2 of 3 values".
        if (LEX_at_end_of_file() || LEX_match_text(END_LINE)) {
          fault("row " + std::to_string(row) + " of table " + table + " ends after " + std::to_string(i) +
                " of " + std::to_string(count) + " values");
          return;
        }
        if (!check_value(columns[i].first, columns[i].second)) return;
        LEX_next_line();
      }
    }
    LEX_next_line();
  }
}

}  // namespace

void RDBCHECK_check_dumps(const std::string& folder) {
  // With an error code the iterator of a missing archret folder is simply empty instead of
  // throwing, so a tree without dumps has no faults here.
  std::error_code error;
  // The set sorts the paths, so the reports do not depend on the order in which the file system
  // lists the folders.
  std::set<std::filesystem::path> tasks;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "archret", error))
    if (entry.is_directory(error)) tasks.insert(entry.path());
  for (const auto& task : tasks) {
    const std::string dir = task.string() + "/";
    check_import(dir + "import");
    check_file_list(dir + "files.lst");
    check_schema_dump(dir + "schema.dmp");
  }
}
