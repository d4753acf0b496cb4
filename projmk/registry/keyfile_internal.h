// Pieces of the keyed record file shared by its operations, its growth, the
// checker and the repair.  Not for callers outside this folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "projmk/registry/keyfile.h"

// Header field offsets.
enum KEYFILE_field : int32_t {
  KEYFILE_AT_ID = 0,
  KEYFILE_AT_KEY_TYPE = 4,
  KEYFILE_AT_KEY_OFFSET = 8,
  KEYFILE_AT_KEY_LENGTH = 12,
  KEYFILE_AT_COUNT = 16,
  KEYFILE_AT_CAPACITY = 20,
  KEYFILE_AT_GROWTH = 24,
  KEYFILE_AT_NEXT_FRESH = 28,
  KEYFILE_AT_NODE_END = 32,
  KEYFILE_AT_ROOT = 36,
  KEYFILE_AT_FREE = 40,
};

// A B-tree of order 5 whose nodes all hold a key and whose leaves lie at one
// depth cannot be deeper than 28 levels in a file below 2 GiB (every key owns
// a record of at least 8 bytes); a longer descent means a damaged file.
constexpr int KEYFILE_MAX_DEPTH = 32;

struct KEYFILE_header {
  int32_t id = 0, key_type = 0, key_offset = 0, key_length = 0, count = 0, capacity = 0, growth_step = 0,
          next_fresh = 0, node_end = 0, root = -1, free_head = -1;
};

int32_t keyfile_get32(const unsigned char* p);
void keyfile_put32(unsigned char* p, int32_t value);

void keyfile_decode_header(const unsigned char* bytes, KEYFILE_header& header);
void keyfile_encode_header(const KEYFILE_header& header, unsigned char* bytes);
void keyfile_decode_node(const unsigned char* bytes, KEYFILE_node& node);
void keyfile_encode_node(const KEYFILE_node& node, unsigned char* bytes);

// End of the node area for a capacity: 44 + (capacity / 2 + 2) x 244.
int64_t keyfile_node_area_end(int64_t capacity);
// Bytes of the key in a record: 4, 2 or the key length; 0 for an unknown type.
int32_t keyfile_key_size(int32_t key_type, int32_t key_length);
// Appends to `faults` every reason why the header does not describe a usable
// file of `file_size` bytes.  The key type is judged only as far as the key
// length depends on it (reads and inserts refuse an unknown type).
void keyfile_header_faults(const KEYFILE_header& header, int64_t file_size, std::vector<std::string>& faults);
// "" when `position` can hold a live node under `header`, else the reason.
std::string keyfile_node_position_fault(const KEYFILE_header& header, int32_t position);

// Key order: text keys as unsigned byte strings over the key length, ending
// at the first zero byte; integer keys as signed 32-bit values.
int keyfile_compare(int32_t key_type, int32_t key_length, const KEYFILE_key& a, const KEYFILE_key& b);
// The key from its bytes in a record (or as a caller passes it): 4 bytes, 2
// bytes widened with zeros, or key-length bytes; the rest of the slot is zero.
void keyfile_key_from_data(int32_t key_type, int32_t key_length, const unsigned char* key_bytes, KEYFILE_key& key);
// A key as a message shows it: the number, or the text quoted with trailing
// blanks removed and other bytes as \xNN.
std::string keyfile_key_text(int32_t key_type, int32_t key_length, const KEYFILE_key& key);

KEYFILE_header keyfile_header_of(const KEYFILE_handle& handle);
void keyfile_set_header(KEYFILE_handle& handle, const KEYFILE_header& header);

// Records a failure as the library's and the handle's last error; returns it.
int keyfile_fail(KEYFILE_handle* handle, int code, const std::string& reason);
std::string keyfile_errno_text(int error);

// Whole reads and writes at a position; false on a short transfer (errno set,
// or EIO for a short read at the end of the file).  Writes call the step hook.
bool keyfile_pread(int fd, void* buffer, std::size_t size, int64_t position);
bool keyfile_pwrite(int fd, const void* buffer, std::size_t size, int64_t position);
// The step hook, for the other changes a file receives.
void keyfile_step();
// 0664 without the bits of the process's file-creation mask.
unsigned keyfile_creation_mode();

bool keyfile_read_node(const KEYFILE_handle& handle, int32_t position, KEYFILE_node& node, std::string& reason);
bool keyfile_write_node(KEYFILE_handle& handle, int32_t position, const KEYFILE_node& node);
bool keyfile_write_field(KEYFILE_handle& handle, int32_t offset, int32_t value);

// Opens `native_path` with `flags`, takes flock `lock` and makes sure the
// descriptor still names the file at the path (a growth or repair may have
// renamed a new file onto it meanwhile).  Only a regular file is opened (a
// FIFO is never waited on).  Returns the descriptor, or -1 with errno set
// (ENOLCK when the file kept changing under us, EWOULDBLOCK when the lock
// wait gave up) and `reason`, a sentence without the path.
int keyfile_open_locked(const std::string& native_path, int flags, int lock, std::string& reason);
// Creates a file that did not exist in `native_folder`, named `prefix` and six
// random characters, without following links; mode 0600.  Returns the
// descriptor (the name in `native_name`), or -1 with errno set.
int keyfile_create_unique(const std::string& native_folder, const std::string& prefix, std::string& native_name);
// The file a native path names: the target of a symbolic link (so that a
// file reached through a link is replaced where the link points), else the
// path itself.
std::string keyfile_link_target(const std::string& native_path);
// The folder part of a native path ("." when there is none) and the rest.
std::string keyfile_folder_of(const std::string& native_path);
std::string keyfile_base_of(const std::string& native_path);
// Copies `size` bytes from `from` at `from_position` to `to` at `to_position`
// in pieces of at most `piece` bytes (the growth itself copies through 1,024
// bytes, as the format's library always has; a whole-file copy takes larger
// pieces, as the system's file copy does).
constexpr std::size_t KEYFILE_GROWTH_PIECE = 1024;
constexpr std::size_t KEYFILE_COPY_PIECE = 65536;
bool keyfile_copy_range(int from, int64_t from_position, int to, int64_t to_position, int64_t size,
                        std::size_t piece = KEYFILE_GROWTH_PIECE);
// Flushes the new file `fd` (named `native_scratch`), gives it the mode and
// owner of the destination (or the creation mode when there is none), locks it
// exclusively and renames it over the destination.  False with `reason`.
bool keyfile_publish(int fd, const std::string& native_scratch, const std::string& native_destination,
                     std::string& reason);
// Makes the file at `native_destination` be a complete copy of descriptor
// `source` (its whole length): writes the copy beside the destination, flushes
// it, gives it the destination's mode and owner, locks it exclusively and
// renames it over the destination.  Returns the copy's descriptor (still open
// and locked), or -1 with `reason` set; the destination is then unchanged.
int keyfile_replace_with(int source, const std::string& native_destination, std::string& reason);

// The name rule of every keyed record file: a last path component (after the
// last '\' or '/') of at most 14 characters.
bool keyfile_name_too_long(const std::string& path);
// Opens the file at `path` as keyfile_open_locked does and reads it whole;
// the descriptor stays open (and locked) in `fd` for the caller to close.
// 1, or a code with `reason`.
int keyfile_read_image(const std::string& path, int flags, int lock, int& fd, std::vector<unsigned char>& image,
                       std::string& reason);
// The identifier and header of a file image: 1, -19 (wrong identifier or
// shorter than one), or -1 (header cut short), with `reason`.
int keyfile_image_preamble(const unsigned char* bytes, std::size_t size, int32_t file_id, KEYFILE_header& header,
                           std::string& reason);

// Places (key, record position) into the tree; 1, -5 or another failure.
int keyfile_tree_insert(KEYFILE_handle& handle, const KEYFILE_key& key, int32_t record_position);
// Enlarges the node area by the growth step through a temporary file that
// replaces the keyed file; 1 or -99.
int keyfile_grow(KEYFILE_handle& handle);
