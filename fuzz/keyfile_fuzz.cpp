// Mutated project registry files through every reader and writer of the keyed
// record file: the checker, the listing, keyed reads, a registration (with its
// growth) and the repair.  Besides staying in bounds, two promises are held:
// a file the checker passes stays sound after a registration and keeps every
// number, and a repaired file always passes the checker.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/keyfile_check.h"
#include "projmk/registry/projfile.h"

namespace {

// A fresh folder per input, removed afterwards (libFuzzer ends without
// running destructors): the registry, the temporary folder of its growths,
// and whatever a growth or repair leaves beside the registry.
struct Work {
  std::string folder, registry;
  Work() {
    char pattern[] = "/tmp/keyfile-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    registry = folder + "/proj_file";
    std::string temp = folder + "/temp";
    mkdir(temp.c_str(), 0700);
    setenv("TEMP", temp.c_str(), 1);
  }
  ~Work() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

bool sound(const std::string& path, KEYFILE_check_report& report) {
  KEYFILE_check(path, PROJFILE_FILE_ID, report);
  return report.status == KEYFILE_OK && report.faults.empty();
}

[[noreturn]] void broken(const char* promise, const KEYFILE_check_report& report) {
  std::fprintf(stderr, "%s: %s\n", promise,
               report.faults.empty() ? report.reason.c_str() : report.faults.front().c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Work w;
  KEYFILE_check_report report;
  KEYFILE_check_image(data, size, PROJFILE_FILE_ID, report);
  write_file(w.registry, data, size);
  // The registry's own promises hold for files with its key: text of 20 bytes
  // at offset 0 (other layouts with its identifier are read as they are).
  auto word = [&](size_t at) {
    int32_t v = 0;
    if (size >= at + 4) std::memcpy(&v, data + at, 4);
    return v;
  };
  const bool registry_key = word(4) == KEYFILE_KEY_TEXT && word(8) == 0 && word(12) == PROJFILE_KEY_LENGTH;
  const bool was_sound = sound(w.registry, report) && registry_key;

  std::vector<std::string> before;
  int listed = PROJFILE_read_numbers(w.registry, before);
  if (KEYFILE_owner h = KEYFILE_open(w.registry, PROJFILE_FILE_ID, KEYFILE_READ)) {
    // Keys taken from the input itself, so the reads land near stored keys.
    char key[KEYFILE_SLOT_SIZE] = {};
    char buffer[sizeof(PROJFILE_record)];
    int32_t length = 0;
    std::memset(key, ' ', PROJFILE_KEY_LENGTH);
    if (size > 64) std::memcpy(key, data + size / 2, PROJFILE_KEY_LENGTH);
    for (const char* mode : {"eq", "gt", "ge"}) KEYFILE_read(*h, key, buffer, sizeof buffer, &length, mode);
    KEYFILE_close(h);
  }

  // A growth step in the millions makes a growth write a file of gigabytes:
  // correct, but nothing a fuzzer should spend its seconds on.
  const bool small_growth = word(24) <= 4096;
  PROJFILE_record record{};
  std::memcpy(record.number, "FUZZ~NUMBER", 11);
  if (small_growth && PROJFILE_add(w.registry, record) == 1 && was_sound) {
    if (!sound(w.registry, report)) broken("a registration spoilt a sound file", report);
    std::vector<std::string> after;
    if (listed == KEYFILE_OK && (PROJFILE_read_numbers(w.registry, after) != KEYFILE_OK || after.size() != before.size() + 1))
      broken("a registration lost numbers", report);
    PROJFILE_record found;
    if (PROJFILE_lookup(w.registry, "FUZZ~NUMBER", found) != 1) broken("a registered number is not found", report);
  }

  KEYFILE_repair_report repair;
  KEYFILE_repair(w.registry, PROJFILE_FILE_ID, repair);
  if (repair.status == KEYFILE_OK && !sound(w.registry, report)) broken("a repaired file fails the check", report);
  return 0;
}
