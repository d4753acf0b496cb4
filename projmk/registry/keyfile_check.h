// Checking and repairing a keyed record file, for the people who look after
// shared files such as the project registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KEYFILE_check_report {
  // 1 when the file was checked (faults may have been found); otherwise the
  // code of why it could not be: -19 not a keyed record file of that
  // identifier (or shorter than one word), -1 a header cut short, -10, -13,
  // -14 as for KEYFILE_open.  `reason` then names it.
  int status = 1;
  std::string reason;
  std::vector<std::string> faults;  // one sentence per fault; none: the file is sound
  int64_t records = 0;              // keys reachable from the root
  int32_t capacity = 0;
  int depth = 0;                    // levels of the tree, 0 when it is empty
};

// Walks the whole file: the header fields, every node reachable from the
// root (positions inside the used node area and on node boundaries, no node
// reached twice, key counts 1 to 4, keys in order inside a node and between
// levels, all leaves at one depth), every record a node refers to (inside the
// record area, live, its length inside the file, its key the node's key), the
// record count against the reachable keys, and the free node list.
void KEYFILE_check_image(const unsigned char* bytes, std::size_t size, int32_t file_id, KEYFILE_check_report& report);
// KEYFILE_check_image over the file at `path`, read under a shared lock.
void KEYFILE_check(const std::string& path, int32_t file_id, KEYFILE_check_report& report);

struct KEYFILE_repair_report {
  int status = 1;      // 1 repaired; otherwise a code as in KEYFILE_check_report
  std::string reason;  // why it failed
  int32_t records = 0;
  int32_t capacity = 0;
  int32_t duplicates = 0;      // later records of a key already seen, left unreferenced
  int32_t unusable = 0;        // live records too short to hold their key
  int64_t ignored_bytes = 0;   // a damaged tail of the record area that holds no whole record
  std::string backup;          // the damaged file, kept under this path
  std::vector<std::string> notes;  // header fields that had to be derived
};

// Rebuilds the node area from the live records of the record area, in the
// order they were written (the first record of a key wins), with the file's
// identifier, key parameters and growth step, and a capacity that holds them.
// The record area is kept byte for byte.  The new file replaces the old one
// under an exclusive lock; the old one is kept beside it as PATH.bak (or
// PATH.bak.N when that exists).
void KEYFILE_repair(const std::string& path, int32_t file_id, KEYFILE_repair_report& report);

// The data of every live record that the record area frames, in the order
// they were written, as the repair finds them, without the tree: what a
// damaged file still holds.  1, or a code with `reason`.  Reads under a
// shared lock and changes nothing.
int KEYFILE_scan_records(const std::string& path, int32_t file_id, std::vector<std::string>& records,
                         std::string& reason);
