// The built library binds by name as the program binds it: every function of
// hvqdl6.h is exported, and the ones the program never calls answer that they
// are not supported.
#include "platform/hvqdl6/hvqdl6.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

// The function names the header declares, read from the header itself.
std::set<std::string> declared_names() {
  const char* root = std::getenv("TLX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/platform/hvqdl6/hvqdl6.h");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t paren = line.find('(');
    if (line.rfind("int QDLX", 0) == 0 && paren != std::string::npos) names.insert(line.substr(4, paren - 4));
  }
  return names;
}

TEST(QdlExports, EveryBoundNameResolvesAndTheUnusedOnesSaySo) {
  const std::set<std::string> names = declared_names();
  ASSERT_EQ(names.size(), 120u);
  void* lib = dlopen(HVQDL6_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& n : names) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  EXPECT_EQ(dlsym(lib, "QDLSQL_parse"), nullptr) << "internal names stay inside";

  using Plain = int (*)();
  using Report = int (*)(void*, char**);
  auto sqlcode = reinterpret_cast<Plain>(dlsym(lib, "QDLXget_sqlcode"));
  auto report = reinterpret_cast<Report>(dlsym(lib, "QDLXint_report_error"));
  ASSERT_TRUE(sqlcode && report);
  const char* unused[] = {"QDLXascii_to_datetime", "QDLXget_platform", "QDLXcom_wcstombs", "QDLXint_select"};
  for (const char* n : unused) {
    auto f = reinterpret_cast<Plain>(dlsym(lib, n));
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f(), QDL_E_NOT_SUPPORTED) << n;
    EXPECT_EQ(sqlcode(), QDL_E_NOT_SUPPORTED) << n;
    char* text = nullptr;
    report(nullptr, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(n), std::string::npos) << text;
  }
  dlclose(lib);
}

}  // namespace
