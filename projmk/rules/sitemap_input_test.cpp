// The dump's site list and file list against hostile lines: line ends of
// another system, no final line break, numbers beyond their width, tokens of
// the wrong kind, texts longer than a token holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projmk/rules/sitemap.h"
#include "projmk/util/calloc.h"

namespace {

// Binary mode keeps each case's bytes as written, carriage returns and a missing last line break
// included. The stream is a temporary that closes at the end of its statement, so the text is on
// disk when the path is returned. The process number keeps two test runs apart; the caller removes
// the file.
std::string temp_file(const std::string& name, const std::string& text) {
  std::string path =
      (std::filesystem::temp_directory_path() / (name + "-input-" + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Writes the entries in insertion order, so one string comparison covers names, both numbers,
// order and count. A site "A" with project number 0 and no dump number reads "[A 0 -1]".
std::string sites_of(const SITEMAP_map& map) {
  std::string text;
  for (const site_map_entry* e = map.first; e; e = e->next)
    text += std::string("[") + e->name + " " + std::to_string(e->project_number) + " " +
            std::to_string(e->dump_number) + "]";
  return text;
}

class DumpInput : public ::testing::Test {
 protected:
  // Runs once before the first test, because map and list entries come from this cache.
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  void TearDown() override { CALLOC_reset_to_start(); }
};

TEST_F(DumpInput, ImportLines) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    const char* sites;  // the map after the read, from a project site "A" 0
  };
  // A refused line leaves no trace, while the lines before it stay: with "'B' 4" and then "'C' 4",
  // B keeps 4 and C is not appended. In the last case A is already in the map by name, yet it
  // keeps -1 because B holds dump number 0.
  const Case cases[] = {
      {"line ends with carriage returns", "'A' 3\r\n'B' 4\r\n", 1, "[A 0 3][B -1 4]"},
      {"no final line break", "'A' 3\n'B' 4", 1, "[A 0 3][B -1 4]"},
      {"a blank line with a carriage return", "'A' 3\r\n\r\n'B' 4\r\n", 1, "[A 0 3][B -1 4]"},
      {"number beyond 32 bits", "'B' 99999999999\n", 0, "[A 0 -1]"},
      {"a real where the number belongs", "'B' 1.5\n", 0, "[A 0 -1]"},
      {"a name where the number belongs", "'B' four\n", 0, "[A 0 -1]"},
      {"the number before the text", "4 'B'\n", 0, "[A 0 -1]"},
      {"unterminated text", "'B 4\n", 0, "[A 0 -1]"},
      {"the smallest 32-bit number", "'B' -2147483648\n", 0, "[A 0 -1]"},
      {"two dump sites under one number", "'B' 4\n'C' 4\n", 0, "[A 0 -1][B -1 4]"},
      {"a project site under a number a new site has", "'B' 0\n'A' 0\n", 0, "[A 0 -1][B -1 0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp_file("import", c.text);
    SITEMAP_map map;
    SITEMAP_append(&map, "A", 0, -1);
    FILE* log = std::tmpfile();
    EXPECT_EQ(SITEMAP_read_import_list(path.c_str(), &map, log), c.result);
    EXPECT_EQ(sites_of(map), c.sites);
    std::fclose(log);
    std::filesystem::remove(path);
    // Comes after the last look at the map, whose entries lie in the cache; the next case starts
    // with a new map.
    CALLOC_reset_to_start();
  }
}

TEST_F(DumpInput, FileListLines) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int entries;
    int faulty_line;
  };
  // The overlong numbers below are picked to look valid if cut to their width: 4294967301 is 2^32
  // + 5 and would become unique number 5, and 65547 is 65536 + 11 and would become entity 11, the
  // very values of this line.
  const std::string line = "11 5 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'";
  const Case cases[] = {
      {"line ends with carriage returns", line + "\r\n" + line + "\r\n", 1, 2, 0},
      {"no final line break", line + "\n" + line, 1, 2, 0},
      {"a blank line with a carriage return", line + "\r\n\r\n" + line + "\r\n", 1, 2, 0},
      {"unique number beyond 32 bits", "11 4294967301 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"negative entity", "-11 5 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"entity beyond 16 bits", "65547 5 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"a number where the first name belongs", "11 5 7 D1 1110 'n' 1111 'p' 1112 'f' 'v'\n", 0, 0, 1},
      {"unterminated value", "11 5 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v\n", 0, 0, 1},
      {"fault on the third line", line + "\n" + line + "\n11 5 drawing\n", 0, 2, 3},
      {"a line longer than the buffer",
       "11 5 drawing D1 1110 'n' 1111 'p' 1112 'f' '" + std::string(2000, 'v') + "'\n", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp_file("files.lst", c.text);
    FILE* stream = std::fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    // Has to stay shorter than the line with 2000 letters, or that case no longer overruns it.
    char buffer[1024];
    file_list_entry* list = nullptr;
    int faulty = 0;
    // The list is filled on failure too: a fault on the third line gives 0 but leaves the two
    // entries read before it.
    EXPECT_EQ(FILELIST_read(stream, buffer, sizeof buffer, &list, &faulty), c.result);
    int count = 0;
    for (const file_list_entry* e = list; e; e = e->next) ++count;
    EXPECT_EQ(count, c.entries);
    EXPECT_EQ(faulty, c.faulty_line);
    // Every accepted case ends its lines with the value 'v', so a carriage return kept in the last
    // field would show here.
    if (c.result == 1 && list) {
      EXPECT_STREQ(list->third_value, "v");
    }
    std::fclose(stream);
    std::filesystem::remove(path);
    CALLOC_reset_to_start();
  }
}

// A negative unique number (bit 31, which no site uses) reads the same
// whether or not the import file was read before.
TEST_F(DumpInput, FileListReadsAlikeAfterTheImportFile) {
  std::string lst = temp_file("files.lst", "11 -5 drawing D1 1110 'n' 1111 'p' 1112 'f' 'v'\n");
  std::string import = temp_file("import", "'A' 0\n");
  // Opens the file anew on each call, so both reads start at the first line.
  auto read = [&] {
    FILE* stream = std::fopen(lst.c_str(), "r");
    char buffer[256];
    file_list_entry* list = nullptr;
    int result = FILELIST_read(stream, buffer, sizeof buffer, &list);
    std::fclose(stream);
    return result;
  };
  int before = read();
  SITEMAP_map map;
  // Has to succeed, or the second read would not follow a complete import. The null log means
  // nothing is written.
  ASSERT_EQ(SITEMAP_read_import_list(import.c_str(), &map, nullptr), 1);
  // Compares with the earlier result instead of a fixed one: the test asks for equal treatment,
  // not for acceptance or refusal of -5.
  EXPECT_EQ(read(), before);
  std::filesystem::remove(lst);
  std::filesystem::remove(import);
}

}  // namespace
