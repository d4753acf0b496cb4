// rdbcheck over the fixture tree and over copies with one planted fault per
// reader: the exit status, and the report line that points at the token.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status;
  std::vector<std::string> lines;
};

Outcome run(const std::string& arguments) {
  Outcome result;
  std::string command = std::string(RDBCHECK_PROGRAM) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[8192];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    result.lines.push_back(line);
  }
  int status = pipe ? pclose(pipe) : -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Copy {
 public:
  explicit Copy(const std::string& tree = REFDATA_VALID_TREE)
      : folder_(std::filesystem::temp_directory_path() /
                ("rdbcheck-" + std::to_string(getpid()) + "-" + std::to_string(counter()++))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::copy(tree, folder_, std::filesystem::copy_options::recursive);
  }
  ~Copy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder() const { return folder_.string(); }
  // Replaces the line that begins with `start` by `line`; its line number.
  int plant(const std::string& file, const std::string& start, const std::string& line) const {
    std::ifstream in(folder_ / file);
    std::string text, current;
    int number = 0, planted = 0;
    while (std::getline(in, current)) {
      ++number;
      if (!planted && current.rfind(start, 0) == 0) {
        current = line;
        planted = number;
      }
      text += current + "\n";
    }
    in.close();
    std::ofstream(folder_ / file) << text;
    return planted;
  }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path folder_;
};

TEST(RdbCheck, UsageErrors) {
  Copy copy;
  for (const std::string& arguments : {std::string(""), copy.folder() + " " + copy.folder(), copy.folder() + "/none",
                                       std::string("-h")})
    EXPECT_EQ(run(arguments).status, 2) << arguments;
}

TEST(RdbCheck, ValidTreeLoads) {
  Copy copy;
  Outcome r = run(copy.folder());
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back().rfind("load succeeded:", 0), 0u) << r.lines.back();
  EXPECT_NE(r.lines.back().find("4 entities, 137 attributes, 4 relationships, 0 faults"), std::string::npos);
}

struct PlantCase {
  const char* file;
  const char* start;  // the line to replace begins so
  const char* line;   // with the fault; "|" marks the token (removed before planting)
};

// Each case planted into a fresh copy of the tree: status 1, the report at
// the planted line, the line, and the marker under the token.
void expect_reports(const std::string& tree, const std::vector<PlantCase>& cases) {
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.file);
    Copy copy(tree);
    std::string line = c.line;
    size_t column = line.find('|');
    line.erase(column, 1);
    int number = copy.plant(c.file, c.start, line);
    ASSERT_GT(number, 0);
    Outcome r = run(copy.folder());
    EXPECT_EQ(r.status, 1);
    std::string where = copy.folder() + "/" + c.file + ":" + std::to_string(number) + ": ";
    size_t at = 0;
    while (at < r.lines.size() && r.lines[at].rfind(where, 0) != 0) ++at;
    ASSERT_LT(at + 2, r.lines.size()) << "no report for " << where;
    EXPECT_GT(r.lines[at].size(), where.size()) << "the report says nothing";
    EXPECT_EQ(r.lines[at + 1], "  " + line);
    EXPECT_EQ(r.lines[at + 2], "  " + std::string(column, ' ') + "^");
    EXPECT_EQ(r.lines.back().rfind("load failed:", 0), 0u) << r.lines.back();
  }
}

TEST(RdbCheck, PlantedFaultsAreReportedAtTheirToken) {
  expect_reports(REFDATA_VALID_TREE, {
      {"data/attributes", "102 line_no", "102 line_no |Q30 ' ' 0 1/2 'Line number' 'A30'"},
      {"data/entities", "14 equipment", "14 |Equipment 'Equipment' 'table' 'PID'"},
      {"entity/entity.14", "105", "105 |x106"},
      {"relshps/relationships", "2 CONN", "2 |CNN 12 1 15 2 0 101 'V-1' Y"},
      {"relshps/correl_atts", "1 2", "1 3 101 102|"},
      {"relshps/unique_atts", "12 'PID'", "12 'PID' 101, 102 |0"},
      {"relshps/copy_only", "12 'PID' 'PFD' 106", "12 'PID' 'PFD' 106 |'NONE' 'second rule'"},
      {"code/list.0120", "2 'Steam'", "2 'Steam' 100.0|"},
  });
}

// The schema dumps of the shipped base task, each with one planted fault.
TEST(RdbCheck, DumpFaultsAreReportedAtTheirToken) {
  const std::string tree = std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/rdb/x2d_e/tlx2d/rdb";
  EXPECT_EQ(run(tree).status, 0);
  expect_reports(tree, {
      {"archret/PID/schema.dmp", "TABLE 12 equipment", "TABLE 12 equipment |many"},
      {"archret/PID/schema.dmp", "'Feed preheating", "|Feed preheating and flash"},
      {"archret/PID/schema.dmp", "2 dwg_no", "2 dwg_no |char 30"},
      {"archret/PFD/schema.dmp", "***END TABLE***", "|TABLE 21 pfd_drawing 2"},
      {"archret/PID/import", "'Engineering", "'Engineering centre, Essen' |-1"},
      {"archret/PID/import", "'Engineering", "|Essen 1"},
      {"archret/PID/files.lst", "11 2 ", "11 2 drawing PID_110_001 |'hh-eng01'"},
  });
  // A dump cut inside a block.
  Copy copy(tree);
  const std::string dump = copy.folder() + "/archret/PID/schema.dmp";
  std::filesystem::resize_file(dump, std::filesystem::file_size(dump) / 2);
  Outcome r = run(copy.folder());
  EXPECT_EQ(r.status, 1);
  bool reported = false;
  for (const std::string& line : r.lines) reported = reported || line.find("archret/PID/schema.dmp:") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
