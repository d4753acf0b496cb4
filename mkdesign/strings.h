// The string table of the design-file dialog.
//
// Box texts and captions are addressed by the numbers under which the dialog
// has always kept them; the label texts that change with the task are kept
// here too so that every text the user reads lives in one place.
#pragma once

#include <initializer_list>
#include <string>

// Numbers of the string table.
enum MKSTRING_number {
  MKSTRING_HELP_NOT_FOUND = 505,
  MKSTRING_HELP_PROBLEM = 506,
  MKSTRING_DATA_ENTRY = 508,
  MKSTRING_PARAMS_UNREADABLE = 515,
  MKSTRING_DATA_FILE_PROBLEM = 516,
  MKSTRING_PATH_LOST = 522,
  MKSTRING_ACCESS_PROBLEM = 523,
  MKSTRING_DEFAULT_ENTRY = 524,
  MKSTRING_NO_SEED_FILES = 527,
  MKSTRING_OVERWRITE = 528,
  MKSTRING_CREATED = 529,
  MKSTRING_DESIGN_COPY = 530,
  MKSTRING_NO_PATHNAME = 533,
  MKSTRING_SETUP_PROBLEM = 534,
  MKSTRING_NO_RDB = 542,
  // Texts of failures that name the path concerned; each "%s" is filled in
  // order by MKSTRING_format.
  MKSTRING_SEED_UNREADABLE = 543,
  MKSTRING_DESIGN_FOLDER_UNWRITABLE = 544,
  MKSTRING_DESIGN_NOT_CREATED = 545,
  MKSTRING_PROJECT_UNREADABLE = 546,
};

// The text of a number of the table, "" for a number the table does not hold.
const char* MKSTRING_load(int number);

// The text of a number with each "%s" replaced by the next of `args`, in
// order; an argument's own "%s" stays as it is.
std::string MKSTRING_format(int number, std::initializer_list<std::string> args);

// The two drawing tasks, in the order of their radio buttons.
enum MKDESIGN_task { MKDESIGN_PID = 0, MKDESIGN_PFD = 1 };

// Label 102 over the seed list and label 201 over the design file field.
const char* MKSTRING_seed_label(MKDESIGN_task task);
const char* MKSTRING_design_label(MKDESIGN_task task);
