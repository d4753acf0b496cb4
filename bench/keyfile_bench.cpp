// Registrations and lookups in a project registry, against the cost floor of
// the format: one 244-byte pread for every node the operations visit.
//
// Each operation is timed as the programs run it (PROJFILE_add and
// PROJFILE_lookup open, lock and close the file every time) and on one open
// handle (KEYFILE_insert, KEYFILE_read "eq").  The floor is measured in the
// same run: as many 244-byte preads at node positions of the same file as the
// operations read and wrote nodes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/projfile.h"

namespace {

constexpr int operations = 10000;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t node_visits() {
  const KEYFILE_counters& c = KEYFILE_get_counters();
  return c.node_reads + c.node_writes;
}

// `count` preads of one node each at random node positions of the file.
double pread_floor(const std::string& path, uint64_t count) {
  int fd = ::open(path.c_str(), O_RDONLY);
  unsigned char header[44], node[244];
  if (fd < 0 || ::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header)) return 0;
  int32_t next_fresh;
  std::memcpy(&next_fresh, header + 28, 4);
  const int32_t nodes = (next_fresh - 44) / 244;
  std::mt19937 random(5);
  std::vector<off_t> positions(count);
  for (off_t& p : positions) p = 44 + off_t(random() % uint32_t(nodes)) * 244;
  auto start = Clock::now();
  for (off_t p : positions)
    if (::pread(fd, node, sizeof node, p) != ssize_t(sizeof node)) break;
  double elapsed = seconds_since(start);
  ::close(fd);
  return elapsed;
}

struct Row {
  const char* name;
  double elapsed;
  uint64_t visits;
};

void report(const Row& row, const std::string& path) {
  double floor = pread_floor(path, row.visits);
  std::printf("%-30s %10.2f us/op %8.2f visits/op %10.3f us/op floor %8.1fx\n", row.name, 1e6 * row.elapsed / operations,
              double(row.visits) / operations, 1e6 * floor / operations, floor > 0 ? row.elapsed / floor : 0.0);
}

PROJFILE_record record_of(const std::string& number) {
  PROJFILE_record r{};
  std::memcpy(r.number, number.data(), number.size());
  return r;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/keyfile-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string temp = folder + "/temp";
  ::mkdir(temp.c_str(), 0700);
  setenv("TEMP", temp.c_str(), 1);

  std::vector<std::string> numbers;
  for (int i = 0; i < operations; ++i) numbers.push_back("B" + std::to_string(i * 7919 % 1000003));
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(1));
  std::vector<std::string> lookups = numbers;
  std::shuffle(lookups.begin(), lookups.end(), std::mt19937(2));
  std::printf("keyfile_bench: %d registrations and %d lookups, registry parameters (capacity 50, growth step 5)\n",
              operations, operations);

  const std::string registry = folder + "/proj_file";
  PROJFILE_create(registry);
  uint64_t visits = node_visits();
  auto start = Clock::now();
  for (int i = 0; i < operations; ++i) {
    if (PROJFILE_add(registry, record_of(numbers[std::size_t(i)])) != 1) {
      std::fprintf(stderr, "keyfile_bench: registration %d failed: %s\n", i, KEYFILE_last_error_text().c_str());
      return 1;
    }
    // Each growth leaves its temporary file in the temporary folder.
    if (i % 500 == 499) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) std::filesystem::remove(entry, ignored);
    }
  }
  Row add{"PROJFILE_add", seconds_since(start), node_visits() - visits};

  visits = node_visits();
  start = Clock::now();
  PROJFILE_record found;
  for (const std::string& n : lookups) PROJFILE_lookup(registry, n.c_str(), found);
  Row lookup{"PROJFILE_lookup", seconds_since(start), node_visits() - visits};

  // The same work on one handle: what opening, locking and closing add.
  const std::string second = folder + "/one_handle";
  KEYFILE_owner h = KEYFILE_create(second, PROJFILE_FILE_ID, KEYFILE_KEY_TEXT, 0, PROJFILE_KEY_LENGTH,
                                   PROJFILE_CAPACITY, PROJFILE_GROWTH_STEP);
  visits = node_visits();
  start = Clock::now();
  for (const std::string& n : numbers) {
    PROJFILE_record r = record_of(n);
    std::memset(r.number + n.size(), ' ', sizeof r.number - n.size());
    KEYFILE_insert(*h, &r, sizeof r);
  }
  Row insert{"KEYFILE_insert, one handle", seconds_since(start), node_visits() - visits};
  visits = node_visits();
  start = Clock::now();
  for (const std::string& n : lookups) {
    char key[PROJFILE_KEY_LENGTH];
    std::memset(key, ' ', sizeof key);
    std::memcpy(key, n.data(), n.size());
    int32_t length = 0;
    KEYFILE_read(*h, key, &found, sizeof found, &length, "eq");
  }
  Row read{"KEYFILE_read eq, one handle", seconds_since(start), node_visits() - visits};
  KEYFILE_close(h);

  report(add, registry);
  report(lookup, registry);
  report(insert, second);
  report(read, second);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
