/*
 * Looks up the dialog's texts by number and fills paths and reasons into them. MKSTRING_format
 * starts from what MKSTRING_load finds, so a number outside the table formats to an empty text.
 * The two label functions stand apart from the table and choose by task.
 */
#include "mkdesign/strings.h"

namespace {

struct MKSTRING_entry {
  int number;
  const char* text;
};

const MKSTRING_entry string_table[] = {
    {MKSTRING_HELP_NOT_FOUND, "The help file %s could not be located."},
    {MKSTRING_HELP_PROBLEM, "Help file problem"},
    {MKSTRING_DATA_ENTRY, "Problem with data entry"},
    {MKSTRING_PARAMS_UNREADABLE, "Error reading the file ntparam.dat"},
    {MKSTRING_DATA_FILE_PROBLEM, "Data file problem"},
    {MKSTRING_PATH_LOST, "Attempt to locate path that was successfully located earlier failed."},
    {MKSTRING_ACCESS_PROBLEM, "Access problem"},
    {MKSTRING_DEFAULT_ENTRY, "*** DEFAULT ***"},
    {MKSTRING_NO_SEED_FILES,
     "Error no seed files could be found in the reference data location. Change graphics only project or "
     "check "
     "default locations."},
    {MKSTRING_OVERWRITE, "The design file already exists. Do you wish to overwrite and continue copy?"},
    {MKSTRING_CREATED, "The design file was successfully created."},
    {MKSTRING_DESIGN_COPY, "Design file copy"},
    {MKSTRING_NO_PATHNAME, "TLX2D product PathName could not be located in the registry. Redeliver product."},
    {MKSTRING_SETUP_PROBLEM, "Setup problem"},
    {MKSTRING_NO_RDB, "The reference data directory could not be located or had no read access defined."},
    {MKSTRING_SEED_UNREADABLE, "The seed file %s could not be read: %s"},
    {MKSTRING_DESIGN_FOLDER_UNWRITABLE, "The design file could not be written in the folder %s: %s"},
    {MKSTRING_DESIGN_NOT_CREATED, "The design file %s could not be created: %s"},
    {MKSTRING_PROJECT_UNREADABLE, "The graphics only project file %s could not be read: %s"},
};

}  // namespace

const char* MKSTRING_load(int number) {
  // The table needs no order, as the first entry with the number wins. The pointer returned is to
  // a literal and must not be freed.
  for (const MKSTRING_entry& entry : string_table) {
    if (entry.number == number) return entry.text;
  }
  return "";
}

std::string MKSTRING_format(int number, std::initializer_list<std::string> args) {
  const std::string pattern = MKSTRING_load(number);
  std::string text;
  auto next = args.begin();
  for (size_t at = 0; at < pattern.size(); ++at) {
    // The seed file text given one argument keeps its second %s as written; surplus arguments are
    // dropped.
    if (pattern.compare(at, 2, "%s") == 0 && next != args.end()) {
      text += *next++;
      // Together with the loop's own step this passes both characters of %s.
      ++at;
    } else {
      text += pattern[at];
    }
  }
  return text;
}

const char* MKSTRING_seed_label(MKDESIGN_task task) {
  // Qt shows a doubled & as one and takes a single & as the mark of the shortcut letter, so this
  // reads "P&ID seed file" with S as shortcut.
  return task == MKDESIGN_PID ? "P&&ID &seed file" : "PFD &seed file";
}

const char* MKSTRING_design_label(MKDESIGN_task task) {
  // The shortcut is P for both tasks, apart from the S of the seed label.
  return task == MKDESIGN_PID ? "&P&&ID design file" : "&PFD design file";
}
