// The installed layout of the embedded default: the library in PREFIX/qdl/lib
// finds hvqdl6.conf beside itself and keeps its schemas in PREFIX/db.
#include "platform/hvqdl6/hvqdl6.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(InstallQdl, LibraryFindsItsConfigurationAndFolder) {
  char tmpl[] = "/tmp/install_qdl.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path prefix = tmpl, lib = prefix / "qdl" / "lib";
  fs::create_directories(lib);
  fs::create_directories(prefix / "db");
  // The copy makes the library's own location the temporary lib folder, so nothing lying beside
  // HVQDL6_LIBRARY can stand in for the configuration copied next.
  fs::copy_file(HVQDL6_LIBRARY, lib / "libhvqdl6.so");
  fs::copy_file(QDL_CONF, lib / "hvqdl6.conf");
  // An inherited value could supply the database folder in place of the file, and the last checks
  // need the variable absent too.
  unsetenv("QDL_DATABASE");

  void* h = dlopen((lib / "libhvqdl6.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto immediate = reinterpret_cast<int (*)(short*, void*, const char*, void*, int, int, int)>(
      dlsym(h, "QDLXint_execute_immediate"));
  auto report = reinterpret_cast<int (*)(void*, char**)>(dlsym(h, "QDLXint_report_error"));
  auto terminate = reinterpret_cast<int (*)()>(dlsym(h, "QDLXterminate"));
  ASSERT_TRUE(immediate && report && terminate);
  // Fetches the message at the time of the call; text starts null, so a report that sets nothing
  // gives an empty string.
  auto error = [&] {
    char* text = nullptr;
    report(nullptr, &text);
    return std::string(text ? text : "");
  };

  short id = -1;
  EXPECT_EQ(immediate(&id, nullptr, "create schema tl_inst", nullptr, 7, 0, 0), 0) << error();
  // The library sits in prefix/qdl/lib, yet schema tl_inst must appear as prefix/db/tl_inst.db.
  EXPECT_TRUE(fs::is_regular_file(prefix / "db" / "tl_inst.db"));
  // Terminating comes before the file is removed, so that the next statement has to connect
  // afresh.
  EXPECT_EQ(terminate(), 0);

  // Without the file and without QDL_DATABASE the client says where to look.
  fs::remove(lib / "hvqdl6.conf");
  EXPECT_EQ(immediate(&id, nullptr, "create schema tl_none", nullptr, 7, 0, 0), QDL_E_CONNECT);
  EXPECT_NE(error().find((lib / "hvqdl6.conf").string()), std::string::npos) << error();
  EXPECT_NE(error().find("QDL_DATABASE"), std::string::npos) << error();
  terminate();
  dlclose(h);
  fs::remove_all(prefix);
}

}  // namespace
