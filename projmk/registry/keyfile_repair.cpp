// Rebuilding the node area of a damaged keyed record file from its records.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/sys.h"
#include "projmk/registry/keyfile_check.h"
#include "projmk/registry/keyfile_internal.h"

namespace {

// Rebuilds the index of a damaged keyed record file from the records themselves, without reading
// the old tree. The path is read whole under a lock, the record area is located from the header,
// and a scan walks it record by record to collect the live ones. The repair copies that area into
// a scratch file, inserts each key into an empty tree there, and renames the result over the
// damaged file once a backup name exists. A second entry point stops after the scan and hands back
// the records' contents, changing nothing on disk.
struct Live {
  KEYFILE_key key;
  // Offset of the record's header in the scanned image; the rebuild adds its shift to get the
  // place in the new file.
  int32_t position;
};

// The live records from `start` on, in the order they were written.  A record
// whose length runs past the end of the file ends the scan: nothing after it
// can be framed.
struct Scan {
  int32_t start = 0;
  std::vector<Live> live;
  // Live records too short to contain the whole key; they are stepped over, not indexed.
  int32_t unusable = 0;
  // Bytes from the point where framing stopped to the end of the file; 0 when the last record ends
  // exactly there.
  int64_t ignored_bytes = 0;
};

Scan scan(const std::vector<unsigned char>& image, const KEYFILE_header& h, int32_t start) {
  Scan result;
  result.start = start;
  const int64_t size = int64_t(image.size());
  // A record must reach this far to contain its key: with key offset 4 and a 10-byte key, 14 bytes
  // of data.
  const int64_t key_end = int64_t(h.key_offset) + keyfile_key_size(h.key_type, h.key_length);
  int64_t position = start;
  while (position + KEYFILE_RECORD_HEADER <= size) {
    const unsigned char* p = image.data() + position;
    int32_t length = keyfile_get32(p + 4);
    // The sum is made in 64 bits, so a huge damaged length cannot wrap round and pass as fitting.
    if (length < 0 || position + KEYFILE_RECORD_HEADER + length > size) break;
    // Zero in the first word marks a live record. Others are not collected, but their length still
    // leads to the next record.
    if (keyfile_get32(p) == 0) {
      if (length < key_end) {
        ++result.unusable;
      } else {
        Live record;
        keyfile_key_from_data(h.key_type, h.key_length, p + KEYFILE_RECORD_HEADER + h.key_offset, record.key);
        record.position = static_cast<int32_t>(position);
        result.live.push_back(record);
      }
    }
    position += KEYFILE_RECORD_HEADER + length;
  }
  result.ignored_bytes = size - position;
  return result;
}

// The record area starts where the node area ends.  The header says so twice,
// in the end field and through the capacity; when the two disagree, the one
// under which the records frame more of the file wins.
bool find_records(const std::vector<unsigned char>& image, const KEYFILE_header& h, Scan& records,
                  std::vector<std::string>& notes, std::string& reason) {
  const int64_t size = int64_t(image.size());
  // A believable end leaves room for the smallest node area, lies inside the file and falls on a
  // whole number of nodes after the header.
  auto usable = [&](int64_t end) {
    return end >= keyfile_node_area_end(0) && end <= size && (end - KEYFILE_HEADER_SIZE) % KEYFILE_NODE_SIZE == 0;
  };
  // A negative capacity becomes -1, which the test above refuses.
  const int64_t by_capacity = h.capacity >= 0 ? keyfile_node_area_end(h.capacity) : -1;
  bool have = false;
  if (usable(h.node_end)) {
    records = scan(image, h, h.node_end);
    have = true;
  }
  if (by_capacity != h.node_end && usable(by_capacity)) {
    Scan other = scan(image, h, static_cast<int32_t>(by_capacity));
    // On a tie the header's end field is kept, since the capacity must leave strictly fewer bytes
    // unframed to win.
    if (!have || other.ignored_bytes < records.ignored_bytes) {
      if (have) notes.push_back("the end of the node area (" + std::to_string(h.node_end) +
                                ") disagrees with the capacity; the capacity's end (" + std::to_string(by_capacity) +
                                ") frames the records");
      records = std::move(other);
      have = true;
    }
  }
  if (!have) {
    reason = "neither the end of the node area (" + std::to_string(h.node_end) + ") nor the capacity (" +
             std::to_string(h.capacity) + ") gives a record area inside the file";
    return false;
  }
  if (records.start != by_capacity)
    notes.push_back("capacity " + std::to_string(h.capacity) + " does not match the end of the node area (" +
                    std::to_string(records.start) + ")");
  return true;
}

int fail(KEYFILE_repair_report& report, int code, const std::string& reason) {
  report.status = code;
  report.reason = reason;
  return code;
}

// The backup name: PATH.bak, or PATH.bak.N for the first N that is free.
bool keep_backup(const std::string& native, std::string& backup, std::string& reason) {
  for (int n = 0; n < 100; ++n) {
    backup = native + ".bak" + (n ? "." + std::to_string(n) : "");
    keyfile_step();
    // A hard link gives the damaged file a second name without copying it, and fails with EEXIST
    // instead of overwriting an earlier backup. When the rebuilt file is later renamed over the
    // first name, the old contents live on under this one.
    if (::link(native.c_str(), backup.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  reason = "cannot keep the damaged file as " + backup + ": " + keyfile_errno_text(errno);
  return false;
}

// Works on the image already read, while the caller holds the exclusive lock. Everything is built
// in the scratch file, so a failure at any step before the final rename leaves the damaged file in
// place.
int rebuild(const std::string& path, int32_t file_id, const std::vector<unsigned char>& image,
            KEYFILE_repair_report& report) {
  KEYFILE_header h;
  std::string reason;
  int rc = keyfile_image_preamble(image.data(), image.size(), file_id, h, reason);
  if (rc != KEYFILE_OK) return fail(report, rc, path + ": " + reason);
  if (keyfile_key_size(h.key_type, h.key_length) == 0)
    return fail(report, KEYFILE_FAILED, path + ": key type " + std::to_string(h.key_type) + " is not 1, 2 or 3");
  if (h.key_type == KEYFILE_KEY_TEXT && (h.key_length < 1 || h.key_length > KEYFILE_MAX_KEY_LENGTH))
    return fail(report, KEYFILE_FAILED, path + ": key length " + std::to_string(h.key_length) + " is outside 1 to 50");
  if (h.key_offset < 0)
    return fail(report, KEYFILE_FAILED, path + ": key offset " + std::to_string(h.key_offset) + " is negative");
  Scan records;
  if (!find_records(image, h, records, report.notes, reason)) return fail(report, KEYFILE_FAILED, path + ": " + reason);
  // Filled in before the building starts, so a repair that fails later still reports them.
  report.unusable = records.unusable;
  report.ignored_bytes = records.ignored_bytes;
  const std::vector<Live>& live = records.live;
  // The capacity that matches the record area's start, raised by growth steps
  // until the rebuilt file holds every record without growing at once.
  int64_t wanted = 2 * ((int64_t(records.start) - KEYFILE_HEADER_SIZE) / KEYFILE_NODE_SIZE - 2) + 1;
  // Capacities 50 and 51 both end at 6632, so a header value that fits is kept as it is. With 80
  // live records and a growth step of 50, 51 is then raised to 101; without a positive step it
  // goes straight to 80.
  if (keyfile_node_area_end(h.capacity) == records.start) wanted = h.capacity;
  while (wanted < int64_t(live.size())) wanted += h.growth_step > 0 ? h.growth_step : int64_t(live.size()) - wanted;
  int64_t node_end = keyfile_node_area_end(wanted);
  // How far each record moves: going from capacity 51 to 101 moves the end from 6632 to 12732, a
  // shift of 6100. It is 0 when the node area keeps its size.
  int64_t shift = node_end - records.start;
  if (node_end > INT32_MAX || int64_t(image.size()) + shift > INT32_MAX)
    return fail(report, KEYFILE_FAILED, path + ": the rebuilt file would be larger than positions can address");

  // Through a symbolic link, the file to mend is the link's target: backup
  // and scratch file lie beside it, on its file system, and the rename
  // replaces it, not the link.
  std::string native = keyfile_link_target(SYSPATH_native(path)), scratch;
  int fd = keyfile_create_unique(keyfile_folder_of(native), keyfile_base_of(native) + ".", scratch);
  if (fd < 0) return fail(report, KEYFILE_OPEN_FAILED, path + ": cannot create a file beside it: " + keyfile_errno_text(errno));
  KEYFILE_handle rebuilt;
  rebuilt.path = scratch;
  rebuilt.writable = true;
  rebuilt.fd = fd;
  KEYFILE_header fresh = h;
  fresh.id = file_id;
  // The tree starts empty: no root, no free nodes, and the first fresh node directly after the
  // header.
  fresh.count = 0;
  fresh.capacity = static_cast<int32_t>(wanted);
  fresh.next_fresh = KEYFILE_HEADER_SIZE;
  fresh.node_end = static_cast<int32_t>(node_end);
  fresh.root = -1;
  fresh.free_head = -1;
  keyfile_set_header(rebuilt, fresh);
  rebuilt.append_position = int64_t(image.size()) + shift;

  unsigned char bytes[KEYFILE_HEADER_SIZE];
  // The record area is copied whole, dead records and unframed tail included, so one shift holds
  // for every position. Setting the length afterwards matters when there are no bytes to copy: the
  // file must still reach the end of its node area.
  bool built = keyfile_pwrite(fd, image.data() + records.start, image.size() - std::size_t(records.start), node_end) &&
               (keyfile_step(), ::ftruncate(fd, rebuilt.append_position) == 0);
  if (!built) reason = "cannot write " + scratch + ": " + keyfile_errno_text(errno);
  // Keys go in by file order, so of two live records with the same key the earlier one is indexed.
  // The later one stays in the record area without a tree entry and is counted as a duplicate.
  for (std::size_t i = 0; built && i < live.size(); ++i) {
    rc = keyfile_tree_insert(rebuilt, live[i].key, static_cast<int32_t>(live[i].position + shift));
    if (rc == KEYFILE_DUPLICATE) {
      ++report.duplicates;
    } else if (rc == KEYFILE_OK) {
      // Counted here for accepted keys only, so the header's count agrees with the tree.
      ++rebuilt.count;
    } else {
      built = false;
      reason = KEYFILE_last_error_text();
    }
  }
  if (built) {
    // Taken from the handle after the inserts, because the count, and the tree's root with it, are
    // known only now.
    fresh = keyfile_header_of(rebuilt);
    fresh.id = file_id;
    keyfile_encode_header(fresh, bytes);
    built = keyfile_pwrite(fd, bytes, sizeof bytes, 0);
    if (!built) reason = "cannot write " + scratch + ": " + keyfile_errno_text(errno);
  }
  std::string backup;
  // The backup must exist before publishing, since the rename takes the path away from the damaged
  // file. If publishing fails, the extra name is removed again and the original stays at its path.
  if (built) built = keep_backup(native, backup, reason);
  if (built && !keyfile_publish(fd, scratch, native, reason)) {
    ::unlink(backup.c_str());
    built = false;
  }
  if (!built) {
    ::unlink(scratch.c_str());
    return fail(report, KEYFILE_FAILED, path + ": " + reason);
  }
  report.records = rebuilt.count;
  report.capacity = rebuilt.capacity;
  report.backup = backup;
  return KEYFILE_OK;
}

}  // namespace

void KEYFILE_repair(const std::string& path, int32_t file_id, KEYFILE_repair_report& report) {
  report = KEYFILE_repair_report{};
  int fd = -1;
  std::vector<unsigned char> image;
  std::string reason;
  // The exclusive lock is held from this read until the rebuilt file is in place, so no program
  // that honours the lock can add a record that the image lacks.
  int rc = keyfile_read_image(path, O_RDWR, LOCK_EX, fd, image, reason);
  if (rc != KEYFILE_OK)
    fail(report, rc, reason);
  else
    rebuild(path, file_id, image, report);
  // Closing the old file's descriptor lets waiting processes in; they find
  // the rebuilt file at the path.
  if (fd >= 0) ::close(fd);
}

// Returns the data of each live record, without its header, in file order. The tree is not
// consulted, so records it no longer reaches are included, and so are duplicates. On failure the
// list is empty.
int KEYFILE_scan_records(const std::string& path, int32_t file_id, std::vector<std::string>& records,
                         std::string& reason) {
  records.clear();
  int fd = -1;
  std::vector<unsigned char> image;
  int rc = keyfile_read_image(path, O_RDONLY, LOCK_SH, fd, image, reason);
  // The shared lock can go already, as the rest works on the image in memory.
  if (fd >= 0) ::close(fd);
  if (rc != KEYFILE_OK) return rc;
  KEYFILE_header h;
  rc = keyfile_image_preamble(image.data(), image.size(), file_id, h, reason);
  if (rc != KEYFILE_OK) return rc;
  if (keyfile_key_size(h.key_type, h.key_length) == 0 || h.key_offset < 0) {
    reason = path + ": the header names no usable key";
    return KEYFILE_FAILED;
  }
  Scan found;
  std::vector<std::string> notes;
  if (!find_records(image, h, found, notes, reason)) return KEYFILE_FAILED;
  for (const Live& record : found.live) {
    const unsigned char* p = image.data() + record.position;
    // The scan has checked this length against the end of the image.
    records.emplace_back(reinterpret_cast<const char*>(p + KEYFILE_RECORD_HEADER),
                         std::size_t(keyfile_get32(p + 4)));
  }
  return KEYFILE_OK;
}
