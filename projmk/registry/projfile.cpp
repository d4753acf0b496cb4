// Listing, lookup and registration in the project registry.
#include "projmk/registry/projfile.h"

#include <algorithm>
#include <cstring>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/keyfile_check.h"

namespace {

// The key of a project number: the text, filled up with blanks to 20 bytes.
// The buffer is as long as any key can be, so that a file claiming longer
// keys is never read past it.  False for a number that does not fit the key.
bool make_key(const char* project_number, char (&key)[KEYFILE_SLOT_SIZE]) {
  std::size_t length = project_number ? std::strlen(project_number) : 0;
  if (length > std::size_t(PROJFILE_KEY_LENGTH)) return false;
  std::memset(key, 0, sizeof key);
  std::memset(key, ' ', PROJFILE_KEY_LENGTH);
  if (length) std::memcpy(key, project_number, length);
  return true;
}

// The project number of a record: its first 20 bytes without trailing blanks.
std::string number_of(const char* record, std::size_t length) {
  std::size_t end = std::min<std::size_t>(length, PROJFILE_KEY_LENGTH);
  while (end > 0 && record[end - 1] == ' ') --end;
  return std::string(record, end);
}

}  // namespace

int PROJFILE_create(const std::string& path) {
  KEYFILE_owner handle = KEYFILE_create(path, PROJFILE_FILE_ID, KEYFILE_KEY_TEXT, 0, PROJFILE_KEY_LENGTH,
                                        PROJFILE_CAPACITY, PROJFILE_GROWTH_STEP);
  return handle && KEYFILE_close(handle) == KEYFILE_OK ? 1 : 0;
}

int PROJFILE_read_numbers(const std::string& path, std::vector<std::string>& numbers) {
  numbers.clear();
  KEYFILE_owner handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ);
  if (!handle) return KEYFILE_last_error();
  int rc = KEYFILE_OK;
  if (handle->count > 0) {
    for (;;) {
      char buffer[sizeof(PROJFILE_record)];
      int32_t length = 0;
      rc = KEYFILE_read(*handle, nullptr, buffer, sizeof buffer, &length, "sq");
      if (rc != KEYFILE_OK) break;
      numbers.push_back(number_of(buffer, std::size_t(length)));
    }
    if (handle->at_end) rc = KEYFILE_OK;
  }
  KEYFILE_close(handle);
  if (rc != KEYFILE_OK) {
    // The walk stopped at the damage: every record the file still frames is
    // listed instead, each number once.
    std::vector<std::string> records;
    std::string reason;
    if (KEYFILE_scan_records(path, PROJFILE_FILE_ID, records, reason) == KEYFILE_OK) {
      for (const std::string& record : records) numbers.push_back(number_of(record.data(), record.size()));
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      return rc;
    }
  }
  // std::string compares as unsigned bytes.
  std::sort(numbers.begin(), numbers.end());
  return rc;
}

int PROJFILE_list(const std::string& path, int& count, std::vector<std::string>& list) {
  PROJFILE_read_numbers(path, list);
  count = static_cast<int>(list.size());
  return count > 0 ? 1 : 0;
}

int PROJFILE_lookup(const std::string& path, const char* project_number, PROJFILE_record& record) {
  char key[KEYFILE_SLOT_SIZE];
  if (!make_key(project_number, key)) return 0;
  KEYFILE_owner handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ);
  if (!handle) return 0;
  std::memset(&record, 0, sizeof record);
  int32_t length = 0;
  int rc = KEYFILE_read(*handle, key, &record, sizeof record, &length, "eq");
  KEYFILE_close(handle);
  if (rc != KEYFILE_OK) return 0;
  record.zero = 0;
  return 1;
}

int PROJFILE_add(const std::string& path, const PROJFILE_record& record) {
  PROJFILE_record stored = record;
  std::size_t length = strnlen(stored.number, sizeof stored.number);
  std::memset(stored.number + length, ' ', sizeof stored.number - length);
  stored.zero = 0;
  KEYFILE_owner handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ_WRITE);
  if (!handle) return 0;
  int rc = KEYFILE_insert(*handle, &stored, sizeof stored);
  // The record count is written with the insertion, so a failing final header
  // write does not undo a registration.
  KEYFILE_close(handle);
  return rc == KEYFILE_OK ? 1 : 0;
}

int PROJFILE_copy_older_layout(const std::string& registry, const std::string& copy_path) {
  KEYFILE_owner copy = KEYFILE_create(copy_path, PROJFILE_FILE_ID, KEYFILE_KEY_TEXT, 0, PROJFILE_KEY_LENGTH,
                                      PROJFILE_CAPACITY, PROJFILE_GROWTH_STEP);
  if (!copy) return 0;
  KEYFILE_owner source = KEYFILE_open(registry, PROJFILE_FILE_ID, KEYFILE_READ);
  int rc = source ? KEYFILE_OK : KEYFILE_last_error();
  while (rc == KEYFILE_OK && source->count > 0) {
    char buffer[256];
    int32_t length = 0;
    if (KEYFILE_read(*source, nullptr, buffer, sizeof buffer, &length, "sq") != KEYFILE_OK || length == 0) break;
    PROJFILE_record converted{};
    std::memcpy(&converted, buffer, std::min<std::size_t>(std::size_t(length), PROJFILE_OLDER_RECORD_SIZE));
    rc = KEYFILE_insert(*copy, &converted, sizeof converted);
  }
  if (source) KEYFILE_close(source);
  return KEYFILE_close(copy) == KEYFILE_OK && rc == KEYFILE_OK ? 1 : 0;
}
