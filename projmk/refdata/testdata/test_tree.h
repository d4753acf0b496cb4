// A reference-data tree for the tests: a copy of testdata/valid in a fresh
// temporary folder, whose files a test rewrites before it loads the tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sys/sys.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbload.h"

namespace testtree {

inline std::string& root() {
  static std::string r;
  return r;
}

inline std::vector<RDBCHK_fault_record>& faults() {
  static std::vector<RDBCHK_fault_record> f;
  return f;
}

inline void record_fault(const RDBCHK_fault_record& fault) { faults().push_back(fault); }

inline int mount_root(SEED_context*) {
  RDBFILE_set_database_root(root());
  return 1;
}

// The seeding form the load's notices go to; the stand-in shell never looks into it.
inline FIform_rec* seeding_form(SEED_context*) {
  static int form;
  return reinterpret_cast<FIform_rec*>(&form);
}

// The valid fixture tree; the test's build passes its folder.
inline std::string valid_tree() { return REFDATA_VALID_TREE; }

// The caret column of a marker line.
inline size_t caret(const std::string& marker) { return marker.find('^'); }

class Tree {
 public:
  Tree() {
    folder_ = std::filesystem::temp_directory_path() /
              ("rdbtree-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(folder_);
    std::filesystem::copy(valid_tree(), folder_,
                          std::filesystem::copy_options::recursive);
    root() = folder_.string() + "/";
    RDBLOAD_reset();
    RDBCHK_reset_counts();
    faults().clear();
    RDBCHK_set_listener(record_fault);
    RDBLOAD_register_seeding_routines(mount_root, seeding_form);
    RDBFILE_set_database_root(root());
    RDBFILE_build_catalogue();
  }
  ~Tree() {
    RDBCHK_set_listener(nullptr);
    RDBLOAD_reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string path(const std::string& relative) const { return (folder_ / relative).string(); }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << text;
  }
  void append(const std::string& relative, const std::string& text) const { write(relative, read(relative) + text); }
  void remove(const std::string& relative) const { std::filesystem::remove(path(relative)); }
  // Number of the line of `relative` that holds `text` (1 for the first), 0 when none.
  int line_of(const std::string& relative, const std::string& text) const {
    std::istringstream in(read(relative));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
      if (line.find(text) != std::string::npos) return number;
    return 0;
  }
  int load() const { return RDBLOAD_load_reference_data(nullptr); }
  // The general attributes alone, read as the load reads them.
  int read_attributes() const {
    RDBATT_register_genatt_routines(GENATT_routines());
    return RDBATT_read_data();
  }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path folder_;
};

// Checks that the last recorded fault is in `file` on the line that holds
// `at` (with "|" removed), with the marker under the character behind "|".
inline void expect_fault_at(const Tree& tree, const std::string& file, const std::string& at) {
  ASSERT_FALSE(faults().empty()) << "no fault was recorded";
  const RDBCHK_fault_record& fault = faults().back();
  std::string text = at;
  size_t bar = text.find('|');
  ASSERT_NE(bar, std::string::npos) << "the expected place has no |";
  text.erase(bar, 1);
  std::string native = SYSPATH_native(fault.path);
  EXPECT_EQ(native.substr(native.size() - std::min(native.size(), file.size())), file) << fault.message;
  EXPECT_EQ(fault.line_number, tree.line_of(file, text)) << fault.message;
  size_t place = fault.line.find(text);
  ASSERT_NE(place, std::string::npos) << fault.line;
  EXPECT_EQ(caret(fault.marker), place + bar) << fault.message << "\n" << fault.line << "\n" << fault.marker;
}

}  // namespace testtree
