// The project registry `proj_file`: a keyed record file that lists every
// project of the installation by project number.  Every operation opens the
// file, does its work under the file's lock and closes it again, because the
// product's other programs share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t PROJFILE_FILE_ID = 18;
constexpr int32_t PROJFILE_KEY_LENGTH = 20;
constexpr int32_t PROJFILE_CAPACITY = 50;
constexpr int32_t PROJFILE_GROWTH_STEP = 5;
constexpr int32_t PROJFILE_OLDER_RECORD_SIZE = 99;

// The 104-byte registry record.
struct PROJFILE_record {
  char number[PROJFILE_KEY_LENGTH];  // the key, filled up with blanks
  char zero;
  char rest[83];  // zeros when written by this system
};
static_assert(sizeof(PROJFILE_record) == 104, "the registry record is 104 bytes");

// Creates an empty registry (identifier 18, text keys of 20 bytes at offset 0,
// capacity 50, growth step 5) and closes it.  1, or 0 when it cannot be made.
int PROJFILE_create(const std::string& path);
// All registered project numbers, trailing blanks removed, in ascending byte
// order.  1 when at least one number was read.
int PROJFILE_list(const std::string& path, int& count, std::vector<std::string>& list);
// The numbers as PROJFILE_list gives them; 1 when the whole registry was read
// (an empty one too), else the keyed file's code of the step that failed.  A
// tree that cannot be walked to its end does not hide the records after the
// damage: the numbers are then those of every live record in the record area
// that can be framed.
int PROJFILE_read_numbers(const std::string& path, std::vector<std::string>& numbers);
// 1 and the record (byte 20 set to zero) when the number is registered.
int PROJFILE_lookup(const std::string& path, const char* project_number, PROJFILE_record& record);
// Registers the record's project number (filled up with blanks; byte 20 set
// to zero).  1 when inserted; 0 when already registered or on failure.
int PROJFILE_add(const std::string& path, const PROJFILE_record& record);
// The older-layout step: copies every record of `registry` in key order into
// the new registry `copy_path` as a 104-byte record (the first 99 bytes
// copied, the rest zero), when that file does not exist yet.  1 when the copy
// was made.  The registry itself stays as it is.
int PROJFILE_copy_older_layout(const std::string& registry, const std::string& copy_path);

// Start-up: finds the registry folder through PROJ_FILE and PROJ_ADDR, creates
// the registry when it is missing, runs the older-layout step when it applies,
// and remembers the registry's path.  Ends the run with a fatal message box
// when the folder cannot be reached or the registry cannot be used.
void PROJFILE_locate();
// Where the notice of a wait for a registry that another program holds
// locked goes (standard output until one is set).  PROJFILE_locate makes every
// registry operation of the run wait so: in slices with the forms kept alive,
// giving up after PROJ_FILE_WAIT seconds (default 30), which fails the
// operation with a reason that says the file is locked.
using PROJFILE_wait_notice = void (*)(const char* text);
void PROJFILE_set_wait_notice(PROJFILE_wait_notice notice);
// The registry's path as PROJFILE_locate found it ("" before).
const std::string& PROJFILE_get_path();
