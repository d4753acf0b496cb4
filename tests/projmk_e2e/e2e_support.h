// Scripted runs of the installed projmk for the end-to-end tests: a scratch
// folder per test for the registry, the database and the temporary files,
// the run itself, and reading back what the run left in the database.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct E2E_run {
  int status = -1;  // exit status, 128 + signal, -1 when it could not start
  std::string out;  // standard output and standard error: transcript and boxes
};

class E2E_site {
 public:
  // A fresh scratch folder for the test `name` (removed first when it
  // exists), and a database for it on the backend of this test program.
  explicit E2E_site(const std::string& name);

  // The product folder the runs use; tests that break the product get a copy.
  std::filesystem::path product() const { return product_; }
  std::filesystem::path folder() const { return folder_; }
  std::filesystem::path registry_folder() const { return folder_ / "registry"; }
  // Why the site cannot be used ("" when it can), e.g. no PostgreSQL server.
  const std::string& problem() const { return problem_; }

  // A copy of the installed product under the scratch folder, which the
  // runs use from then on.
  void use_product_copy();

  // Runs PRODUCT/binnt/projmk in PRODUCT/binnt under `script`, with the
  // environment the launcher sets; `env` adds or replaces variables ("NAME"
  // with no value unsets NAME).  Ends the program after 60 seconds.
  // `wrapper` is a command that starts the program (its argument vector,
  // the program's path then follows), e.g. strace with its options.
  E2E_run run(const std::string& script, const std::map<std::string, std::optional<std::string>>& env = {},
              const std::string& program = "", const std::vector<std::string>& wrapper = {});
  // Empties the registry folder, the temporary folder and the database
  // (SQLite: its folder; PostgreSQL: the schemas of `project_numbers`), so
  // that the site can serve a run from nothing again.
  void reset(const std::vector<std::string>& project_numbers);

  // The rows of a query in the project schema of `project_no`, each value
  // with its trailing blanks removed; an SQL NULL reads as "<null>".  Empty,
  // with `error` set, when the query fails.
  std::vector<std::vector<std::string>> rows(const std::string& project_no, const std::string& sql,
                                             std::string* error = nullptr) const;
  // The same in any schema (a task schema); the schema's name as the program
  // gave it, whatever its case.
  std::vector<std::vector<std::string>> rows_in(const std::string& schema, const std::string& sql,
                                                std::string* error = nullptr) const;
  // Runs statements in a schema (the test's own changes to what a run left);
  // 0 when they fail.
  int change(const std::string& schema, const std::string& sql, std::string* error = nullptr) const;
  // PostgreSQL: the connection string of the test's database, and a
  // statement run there as the server's administrator; 0 when it fails.
  const std::string& database_conninfo() const { return conninfo_; }
  int admin(const std::string& sql, std::string* error = nullptr) const;
  // The project numbers in the registry file, as projmk lists them.
  std::vector<std::string> registered() const;

 private:
  std::filesystem::path folder_, product_;
  std::string database_;  // QDL_DATABASE of the runs
  std::string conninfo_;  // PostgreSQL only
  std::string problem_;
};

// A test with a site of its own and a scratch folder for reference-data
// trees under a short path: task_rdb and the file rows of a dump hold 100
// characters of a path.
class E2E_site_test : public ::testing::Test {
 protected:
  explicit E2E_site_test(const char* scratch_prefix) : scratch_prefix_(scratch_prefix) {}
  void SetUp() override {
    site_ = std::make_unique<E2E_site>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!site_->problem().empty()) GTEST_FAIL() << site_->problem();
    std::string pattern = "/tmp/" + scratch_prefix_ + "_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    data_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  E2E_site& site() { return *site_; }
  // The folder of the test's reference-data trees.
  const std::filesystem::path& data() const { return data_; }

  std::string scratch_prefix_;
  std::unique_ptr<E2E_site> site_;
  std::filesystem::path data_;
};

// Makes a file unwritable even for the super-user while it lives (the file
// system's immutable flag); ok() is false where the file system has no such flag.
class E2E_Unwritable {
 public:
  explicit E2E_Unwritable(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags_ = flags;
    flags |= FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~E2E_Unwritable() {
    if (ok_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  E2E_Unwritable(const E2E_Unwritable&) = delete;
  E2E_Unwritable& operator=(const E2E_Unwritable&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  int flags_ = 0;
  bool ok_ = false;
};

// Each wanted line must appear as a whole line of the transcript, in order;
// returns the first one missing ("" when all are there).
std::string E2E_missing_line(const std::string& out, const std::vector<std::string>& lines);
// True when the file starts with the PNG signature.
bool E2E_is_png(const std::filesystem::path& file);
