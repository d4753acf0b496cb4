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

// A line planted with "|" before the token a report must point at.
struct Planted {
  std::string line;  // as planted, without the "|"
  size_t column;     // of the token
  int number;        // the line's number, 0 when no line began so
};

Planted plant_marked(const Copy& copy, const std::string& file, const std::string& start, const std::string& marked) {
  Planted p{marked, marked.find('|'), 0};
  p.line.erase(p.column, 1);
  p.number = copy.plant(file, start, p.line);
  return p;
}

// The report that begins with `where` (file, line number and label) quotes
// the planted line and puts its marker under the token.
void expect_report(const Outcome& r, const std::string& where, const Planted& p) {
  size_t at = 0;
  while (at < r.lines.size() && r.lines[at].rfind(where, 0) != 0) ++at;
  ASSERT_LT(at + 2, r.lines.size()) << "no report for " << where;
  EXPECT_GT(r.lines[at].size(), where.size()) << "the report says nothing";
  EXPECT_EQ(r.lines[at + 1], "  " + p.line);
  EXPECT_EQ(r.lines[at + 2], "  " + std::string(p.column, ' ') + "^");
}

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

TEST(RdbCheck, PlantedFaultsAreReportedAtTheirToken) {
  struct Case {
    const char* file;
    const char* start;  // the line to replace begins so
    const char* line;   // with the fault; "|" marks the token (removed before planting)
  };
  const Case cases[] = {
      {"data/attributes", "102 line_no", "102 line_no |Q30 ' ' 0 1/2 'Line number' 'A30'"},
      {"data/entities", "14 equipment", "14 |Equipment 'Equipment' 'table' 'PID'"},
      {"entity/entity.14", "105", "105 |x106"},
      {"relshps/relationships", "2 CONN", "2 |CNN 12 1 15 2 0 101 'V-1' Y"},
      {"relshps/correl_atts", "1 2", "1 3 101 102|"},
      {"relshps/unique_atts", "12 'PID'", "12 'PID' 101, 102 |0"},
      {"relshps/copy_only", "12 'PID' 'PFD' 106", "12 'PID' 'PFD' 106 |'NONE' 'second rule'"},
      {"code/list.0120", "2 'Steam'", "2 'Steam' 100.0|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Copy copy;
    Planted planted = plant_marked(copy, c.file, c.start, c.line);
    ASSERT_GT(planted.number, 0);
    Outcome r = run(copy.folder());
    EXPECT_EQ(r.status, 1);
    expect_report(r, copy.folder() + "/" + c.file + ":" + std::to_string(planted.number) + ": ", planted);
    EXPECT_EQ(r.lines.back().rfind("load failed:", 0), 0u) << r.lines.back();
  }
}

// A string left open at a line end runs on, as the reader's rules say, and its
// record swallows the next line without a fault: the checker warns at the
// opening quote, and the outcome stays that of the load.
TEST(RdbCheck, StringsRunningOverALineEndAreWarned) {
  struct Case {
    const char* file;
    const char* start;
    const char* line;  // "|" marks the opening quote
    int status;
  };
  const Case cases[] = {
      {"relshps/unique_atts", "12 'PID'", "12 'PID' 101, 102 () 0 |'note left open", 0},
      {"relshps/copy_only", "12 'PID' 'PFD' 'first", "12 'PID' 'PFD' |'first rule", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Copy copy;
    Planted planted = plant_marked(copy, c.file, c.start, c.line);
    ASSERT_GT(planted.number, 0);
    Outcome r = run(copy.folder());
    EXPECT_EQ(r.status, c.status);
    expect_report(r, copy.folder() + "/" + c.file + ":" + std::to_string(planted.number) + ": warning: ", planted);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_NE(r.lines.back().find(", 1 warnings"), std::string::npos) << r.lines.back();
  }
  Copy copy;
  Outcome r = run(copy.folder());
  ASSERT_FALSE(r.lines.empty());
  EXPECT_NE(r.lines.back().find(", 0 faults, 0 warnings"), std::string::npos) << r.lines.back();
}

// The schema dumps of the shipped base task, each with one planted fault:
// status 1, the report at the planted line and token.
TEST(RdbCheck, DumpFaultsAreReportedAtTheirToken) {
  const std::string tree = std::string(std::getenv("TLX_SOURCE_DIR")) + "/install/rdb/x2d_e/tlx2d/rdb";
  EXPECT_EQ(run(tree).status, 0);
  struct Case {
    const char* file;
    const char* start;
    const char* line;  // "|" marks the token
  };
  const Case cases[] = {
      {"archret/PID/schema.dmp", "TABLE 12 equipment", "TABLE 12 equipment |many"},
      {"archret/PID/schema.dmp", "'Feed preheating", "|Feed preheating and flash"},
      {"archret/PID/schema.dmp", "2 dwg_no", "2 dwg_no |char 30"},
      {"archret/PFD/schema.dmp", "***END TABLE***", "|TABLE 21 pfd_drawing 2"},
      {"archret/PID/import", "'Engineering", "'Engineering centre, Essen' |-1"},
      {"archret/PID/import", "'Engineering", "|Essen 1"},
      {"archret/PID/files.lst", "11 2 ", "11 2 drawing PID_110_001 |'hh-eng01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Copy copy(tree);
    Planted planted = plant_marked(copy, c.file, c.start, c.line);
    ASSERT_GT(planted.number, 0);
    Outcome r = run(copy.folder());
    EXPECT_EQ(r.status, 1);
    expect_report(r, copy.folder() + "/" + c.file + ":" + std::to_string(planted.number) + ": ", planted);
    EXPECT_EQ(r.lines.back().rfind("load failed:", 0), 0u) << r.lines.back();
  }
  // A dump cut inside a block.
  Copy copy(tree);
  const std::string dump = copy.folder() + "/archret/PID/schema.dmp";
  std::filesystem::resize_file(dump, std::filesystem::file_size(dump) / 2);
  Outcome r = run(copy.folder());
  EXPECT_EQ(r.status, 1);
  bool reported = false;
  for (const std::string& line : r.lines)
    reported = reported || line.find("archret/PID/schema.dmp:") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
