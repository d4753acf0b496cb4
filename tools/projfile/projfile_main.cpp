// projfile: looks after a project registry file from the command line.
//
//   projfile create PATH           an empty registry
//   projfile list PATH             every project number, one a line, ascending
//   projfile lookup PATH NUMBER    prints NUMBER when it is registered
//   projfile add PATH NUMBER       registers NUMBER
//   projfile repair PATH           rebuilds the node area from the records
//   projfile check PATH            checks every rule of the file format
//   projfile --help | --version
//
// Exit status: 0 success, 1 not found or failed, 2 usage error or a file that
// is not a keyed record file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/keyfile_check.h"
#include "projmk/registry/projfile.h"
#include "tools/cli/cli.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = CLI_EXIT_USAGE;

const CLI_program program = {"projfile",
                             "usage: projfile create PATH\n"
                             "       projfile list PATH\n"
                             "       projfile lookup PATH NUMBER\n"
                             "       projfile add PATH NUMBER\n"
                             "       projfile repair PATH\n"
                             "       projfile check PATH\n"
                             "       projfile --help | --version\n"
                             "  looks after the project registry file PATH (proj_file)\n"};

int complain(const std::string& text, int status) {
  std::fprintf(stderr, "projfile: %s\n", text.c_str());
  return status;
}

// A file that is not a keyed record file of the registry's identifier, or
// whose header is cut short, is a usage error; anything else is a failure.
int status_for(int code) {
  return code == KEYFILE_WRONG_IDENTIFIER || code == KEYFILE_READ_ERROR ? exit_usage : exit_failed;
}

// Opens the registry once for reading, so that a file of the wrong kind is
// told apart from a failure of the operation itself.
bool usable(const std::string& path, int& status) {
  KEYFILE_owner handle = KEYFILE_open(path, PROJFILE_FILE_ID, KEYFILE_READ);
  if (handle) {
    KEYFILE_close(handle);
    return true;
  }
  status = complain(KEYFILE_last_error_text(), status_for(KEYFILE_last_error()));
  return false;
}

// A project number that cannot be a key is a usage error.
bool valid_number(const std::string& number) {
  if (number.empty() || number.size() > std::size_t(PROJFILE_KEY_LENGTH)) {
    const std::string fault = "project number '" + number + "' must have 1 to " +
                              std::to_string(PROJFILE_KEY_LENGTH) + " characters";
    CLI_usage_error(program, fault.c_str());
    return false;
  }
  return true;
}

int run_create(const std::string& path) {
  if (PROJFILE_create(path) == 1) return exit_ok;
  return complain(KEYFILE_last_error_text(), exit_failed);
}

int run_list(const std::string& path) {
  int status = exit_ok;
  if (!usable(path, status)) return status;
  std::vector<std::string> numbers;
  int rc = PROJFILE_read_numbers(path, numbers);
  for (const std::string& number : numbers) std::printf("%s\n", number.c_str());
  if (rc != KEYFILE_OK) return complain(KEYFILE_last_error_text(), exit_failed);
  return exit_ok;
}

int run_lookup(const std::string& path, const std::string& number) {
  int status = exit_ok;
  if (!valid_number(number)) return exit_usage;
  if (!usable(path, status)) return status;
  PROJFILE_record record;
  if (PROJFILE_lookup(path, number.c_str(), record) == 1) {
    std::string key(record.number, sizeof record.number);
    key.erase(key.find_last_not_of(' ') + 1);
    std::printf("%s\n", key.c_str());
    return exit_ok;
  }
  int code = KEYFILE_last_error();
  if (code == KEYFILE_NOT_FOUND || code == KEYFILE_EMPTY)
    return complain(path + ": " + number + " is not registered", exit_failed);
  return complain(KEYFILE_last_error_text(), exit_failed);
}

int run_add(const std::string& path, const std::string& number) {
  int status = exit_ok;
  if (!valid_number(number)) return exit_usage;
  if (!usable(path, status)) return status;
  PROJFILE_record record{};
  std::memcpy(record.number, number.data(), number.size());
  if (PROJFILE_add(path, record) == 1) return exit_ok;
  if (KEYFILE_last_error() == KEYFILE_DUPLICATE)
    return complain(path + ": " + number + " is already registered", exit_failed);
  return complain(KEYFILE_last_error_text(), exit_failed);
}

int run_check(const std::string& path) {
  KEYFILE_check_report report;
  KEYFILE_check(path, PROJFILE_FILE_ID, report);
  if (report.status != KEYFILE_OK) return complain(report.reason, status_for(report.status));
  if (report.faults.empty()) {
    std::printf("ok: %lld records, capacity %d, depth %d\n", static_cast<long long>(report.records), report.capacity,
                report.depth);
    return exit_ok;
  }
  for (const std::string& fault : report.faults) std::printf("%s: %s\n", path.c_str(), fault.c_str());
  return exit_failed;
}

int run_repair(const std::string& path) {
  KEYFILE_repair_report report;
  KEYFILE_repair(path, PROJFILE_FILE_ID, report);
  if (report.status != KEYFILE_OK) return complain(report.reason, status_for(report.status));
  for (const std::string& note : report.notes) std::printf("%s: %s\n", path.c_str(), note.c_str());
  if (report.duplicates)
    std::printf("%s: %d later records of keys already present left unreferenced\n", path.c_str(), report.duplicates);
  if (report.unusable)
    std::printf("%s: %d records too short to hold a key left unreferenced\n", path.c_str(), report.unusable);
  if (report.ignored_bytes)
    std::printf("%s: the last %lld bytes hold no whole record and were kept unreferenced\n", path.c_str(),
                static_cast<long long>(report.ignored_bytes));
  std::printf("repaired: %d records, capacity %d; the damaged file is kept as %s\n", report.records, report.capacity,
              report.backup.c_str());
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  int status = exit_ok;
  if (CLI_answer_standard_option(program, argc, argv, status)) return status;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2) {
    const std::string& command = args[0];
    if (command == "create") return run_create(args[1]);
    if (command == "list") return run_list(args[1]);
    if (command == "repair") return run_repair(args[1]);
    if (command == "check") return run_check(args[1]);
  } else if (args.size() == 3) {
    if (args[0] == "lookup") return run_lookup(args[1], args[2]);
    if (args[0] == "add") return run_add(args[1], args[2]);
  }
  return CLI_usage_error(program, args.empty() ? nullptr : "unknown command or wrong number of arguments");
}
