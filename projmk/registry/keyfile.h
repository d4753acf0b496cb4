// Keyed record file: variable-length records with one unique key each, found
// through a B-tree of order 5 in a fixed-size node area at the front of the
// file.  The layout is shared with the product's other programs and is kept
// byte for byte; README.md of this folder documents it.
//
// Every operation between KEYFILE_open (or KEYFILE_create) and KEYFILE_close
// holds an advisory lock on the file: shared for a read-only handle, exclusive
// for a read-write one.  Programs that ignore the lock still read the file as
// before.  Keep a handle open only for one operation, and open no second
// handle on the same file meanwhile: a process that asks for a lock it holds
// through another handle waits for itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Results.  1 is success; the negative codes are those of the file format's
// library and keep their values.
enum KEYFILE_code : int {
  KEYFILE_OK = 1,
  KEYFILE_READ_ERROR = -1,
  KEYFILE_WRITE_ERROR = -2,
  KEYFILE_SEEK_ERROR = -3,
  KEYFILE_KEY_TOO_LONG = -4,
  KEYFILE_DUPLICATE = -5,
  KEYFILE_NAME_TOO_LONG = -10,
  KEYFILE_EXISTS = -11,
  KEYFILE_BAD_KEY_TYPE = -12,
  KEYFILE_OPEN_FAILED = -13,
  KEYFILE_MISSING = -14,
  KEYFILE_BAD_MODE = -15,
  KEYFILE_READ_ONLY = -16,
  KEYFILE_NOT_FOUND = -17,
  KEYFILE_BAD_DESCRIPTOR = -18,
  KEYFILE_WRONG_IDENTIFIER = -19,
  KEYFILE_EMPTY = -20,
  KEYFILE_FAILED = -99,
};

enum KEYFILE_key_type : int32_t { KEYFILE_KEY_INT32 = 1, KEYFILE_KEY_TEXT = 2, KEYFILE_KEY_INT16 = 3 };
enum KEYFILE_mode : int { KEYFILE_READ = 1, KEYFILE_READ_WRITE = 2 };

constexpr int32_t KEYFILE_HEADER_SIZE = 44;
constexpr int32_t KEYFILE_NODE_SIZE = 244;
constexpr int32_t KEYFILE_MAX_KEYS = 4;
constexpr int32_t KEYFILE_SLOT_SIZE = 51;
constexpr int32_t KEYFILE_MAX_KEY_LENGTH = 50;
constexpr int32_t KEYFILE_RECORD_HEADER = 8;

// A key as a node slot holds it: text keys are key-length bytes and a zero
// byte; integer keys are the first 4 bytes, little-endian.
struct KEYFILE_key {
  unsigned char bytes[KEYFILE_SLOT_SIZE] = {};
};

// One 244-byte node, decoded.
struct KEYFILE_node {
  int32_t count = 0;
  int32_t record[KEYFILE_MAX_KEYS] = {};
  int32_t child[KEYFILE_MAX_KEYS + 1] = {-1, -1, -1, -1, -1};
  KEYFILE_key key[KEYFILE_MAX_KEYS];
};

// An open keyed record file.  Owned by the caller between open and close; the
// destructor releases the descriptor (and with it the lock) without writing.
struct KEYFILE_handle {
  std::string path;
  bool writable = false;
  int fd = -1;
  // Header fields of offsets 4 to 40, as read or as changed since.
  int32_t key_type = 0;
  int32_t key_offset = 0;
  int32_t key_length = 0;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growth_step = 0;
  int32_t next_fresh = 0;
  int32_t node_end = 0;
  int32_t root = -1;
  int32_t free_head = -1;
  int64_t append_position = 0;  // end of file
  KEYFILE_node root_node;       // the only node kept in memory
  int last_error = KEYFILE_OK;
  // Read cursor: the key of the last record a "gt", "ge" or "sq" read returned,
  // and its record position.  Initially blanks (text keys) or 0 (integer keys).
  KEYFILE_key cursor;
  int32_t cursor_record = -1;
  // The last "gt"/"sq" read found no greater key: its -99 is the end of the
  // sequence, not a fault.
  bool at_end = false;

  KEYFILE_handle() = default;
  KEYFILE_handle(const KEYFILE_handle&) = delete;
  KEYFILE_handle& operator=(const KEYFILE_handle&) = delete;
  ~KEYFILE_handle();
};

using KEYFILE_owner = std::unique_ptr<KEYFILE_handle>;

// Creates a new file (it must not exist) and returns it open for writing, or
// null with KEYFILE_last_error() set.  The registry passes 18, 2, 0, 20, 50, 5.
KEYFILE_owner KEYFILE_create(const std::string& path, int32_t file_id, int32_t key_type, int32_t key_offset,
                             int32_t key_length, int32_t capacity, int32_t growth_step);
// Opens an existing file; mode 1 reads only, mode 2 reads and writes.
KEYFILE_owner KEYFILE_open(const std::string& path, int32_t file_id, int mode);
// Brings the header up to date (read-write handles), releases descriptor and
// handle and returns 1; when the header write fails returns -99 and keeps both.
int KEYFILE_close(KEYFILE_owner& handle);
// Appends the record and indexes it under the key found at the key offset.
// 1, -5 for a key already present (the record's bytes stay unreferenced at the
// end of the file), -2, or -99 (read-only handle, failed growth, damaged file).
int KEYFILE_insert(KEYFILE_handle& handle, const void* data, int32_t length);
// Reads one record by `mode`: "eq", "gt", "ge", "sq" (null means "sq").  `key`
// is in its stored form (key-length bytes for text keys, 4 bytes for 32-bit
// keys, 2 for 16-bit keys) and is not used by "sq"; a caller that does not
// know the file's key length passes KEYFILE_SLOT_SIZE bytes.  The record is copied into
// `buffer` of `buffer_size` bytes (a longer record gives -99) and its length
// stored in `length`.
int KEYFILE_read(KEYFILE_handle& handle, const void* key, void* buffer, int32_t buffer_size, int32_t* length,
                 const char* mode);

// Moves `source` onto `destination`.  Both may name environment variables as
// $NAME or ${NAME}; a destination ending in a separator receives the source's
// last path component.  An existing destination is replaced by a complete copy
// (the source stays); otherwise the source is renamed, or copied and removed
// across file systems.  Returns 1, or 0 after a message box naming the step.
int KEYFILE_move_file(const std::string& source, const std::string& destination);

// The code of the last failing operation, and a sentence that names the
// reason (the path, the position, the system's error text).
int KEYFILE_last_error();
const std::string& KEYFILE_last_error_text();
// The meaning of a code, as the table of codes gives it.
const char* KEYFILE_code_text(int code);

// How long a lock held by another program is waited for.  Without a waiting
// routine an open waits for the lock as long as it takes.  With one, the lock
// is tried every KEYFILE_LOCK_SLICE_MS milliseconds and the routine is called
// between the tries with the file's path and the time waited so far (0 at the
// first call); when it returns false the open fails with -13 and a reason
// that says the file is locked by another program.
constexpr int KEYFILE_LOCK_SLICE_MS = 100;
using KEYFILE_lock_wait = bool (*)(const std::string& path, int waited_ms);
void KEYFILE_set_lock_wait(KEYFILE_lock_wait wait);

// Node reads and writes since the start of the process (for measurements).
struct KEYFILE_counters {
  uint64_t node_reads = 0;
  uint64_t node_writes = 0;
};
const KEYFILE_counters& KEYFILE_get_counters();

// Called before every change the library makes to a file (a write, a size
// change, a rename or link).  Crash tests end the process from here.
using KEYFILE_step_hook = void (*)();
void KEYFILE_set_step_hook(KEYFILE_step_hook hook);
