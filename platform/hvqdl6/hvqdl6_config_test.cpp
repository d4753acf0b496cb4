// The client's configuration: the database setting, the file beside the
// library, and connection strings that never show a password.
#include "platform/hvqdl6/hvqdl6.h"
#include "platform/hvqdl6/qdl_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qdl {
namespace {

TEST(QdlConfig, DatabaseSettings) {
  struct Case { const char* value; int status; QDLCFG_settings::Backend backend; const char* target; };
  const Case table[] = {
      {"sqlite:/srv/db", 0, QDLCFG_settings::sqlite, "/srv/db"},
      {"  sqlite: db  ", 0, QDLCFG_settings::sqlite, "/base/db"},
      {"sqlite:../../db", 0, QDLCFG_settings::sqlite, "/base/../../db"},
      {"postgresql:host=/tmp dbname=plant", 0, QDLCFG_settings::postgresql, "host=/tmp dbname=plant"},
      {"postgresql:service=plantdb", 0, QDLCFG_settings::postgresql, "service=plantdb"},
      {"postgresql:postgresql://u@h/plant", 0, QDLCFG_settings::postgresql, "postgresql://u@h/plant"},
      {"sqlite:", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"mysql:x", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:host=h password=s3cret", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:postgresql://u:s3cret@h/plant", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:host='unclosed s3cret", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      // Every secret libpq takes, in both forms of the connection string.
      {"postgresql:host=h sslpassword=s3cret", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:postgresql://u@h/plant?sslpassword=s3cret", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:postgresql://u@h/plant?password=s3cret", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
      {"postgresql:postgresql://:s3cret@h/plant", QDL_E_CONNECT, QDLCFG_settings::sqlite, ""},
  };
  for (const Case& c : table) {
    QDLCFG_settings s;
    s.origin = "the test";
    std::string err;
    EXPECT_EQ(QDLCFG_parse_database(c.value, "/base", s, err), c.status) << c.value;
    if (c.status == 0) {
      EXPECT_EQ(s.backend, c.backend) << c.value;
      EXPECT_EQ(s.target, c.target) << c.value;
    } else {
      EXPECT_NE(err.find("the test"), std::string::npos) << err;
      EXPECT_EQ(err.find("s3cret"), std::string::npos) << "the error shows the password: " << err;
    }
  }
}

TEST(QdlConfig, ShownConnectionStringsHoldNoPassword) {
  struct Case { const char* conninfo; const char* kept; };
  const Case table[] = {
      {"host=db.example port=5433 password=s3cret dbname=plant", "host='db.example'"},
      {"postgresql://alice:s3cret@db.example:5433/plant", "user='alice'"},
      {"password='s3 cret' user=bob", "user='bob'"},
      {"host=db.example sslpassword=s3cret sslmode=require", "sslmode='require'"},
      {"postgresql://bob@db.example/plant?sslpassword=s3cret&sslmode=require", "user='bob'"},
      {"postgresql://bob@db.example/plant?password=s3cret", "host='db.example'"},
  };
  for (const Case& c : table) {
    const std::string shown = QDLCFG_safe_conninfo(c.conninfo);
    EXPECT_EQ(shown.find("s3"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.kept), std::string::npos) << shown;
  }
  EXPECT_EQ(QDLCFG_safe_conninfo("host='s3cret").find("s3cret"), std::string::npos);
}

class QdlConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hvqdl6_conf.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& text) {
    std::string path = dir_ + "/hvqdl6.conf";
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(QdlConfigFile, FilesOfKeyValueLines) {
  // A relative folder is relative to the file's own folder.
  struct Case { const char* text; int status; bool relative; const char* target; int timeout; const char* named; };
  const Case table[] = {
      {"# embedded default\n\ndatabase = sqlite:../../db\n", 0, true, "../../db", 30000, ""},
      {"database=sqlite:/abs\nbusy_timeout_ms = 1500\n", 0, false, "/abs", 1500, ""},
      {"database = postgresql:dbname=p\n", 0, false, "dbname=p", 30000, ""},
      {"busy_timeout_ms = 10\n", QDL_E_CONNECT, false, "", 0, "no database line"},
      {"database = sqlite:x\nflavour = sweet\n", QDL_E_CONNECT, false, "", 0, "line 2"},
      {"database sqlite:x\n", QDL_E_CONNECT, false, "", 0, "line 1"},
      {"database = sqlite:x\nbusy_timeout_ms = soon\n", QDL_E_CONNECT, false, "", 0, "milliseconds"},
  };
  for (const Case& c : table) {
    const std::string path = write(c.text);
    QDLCFG_settings s;
    std::string err;
    ASSERT_EQ(QDLCFG_read_file(path, s, err), c.status) << c.text << err;
    if (c.status == 0) {
      EXPECT_EQ(s.target, c.relative ? dir_ + "/" + c.target : std::string(c.target)) << c.text;
      EXPECT_EQ(s.busy_timeout_ms, c.timeout) << c.text;
    } else {
      EXPECT_NE(err.find(path), std::string::npos) << err;
      EXPECT_NE(err.find(c.named), std::string::npos) << err;
    }
  }
  QDLCFG_settings s;
  std::string err;
  EXPECT_EQ(QDLCFG_read_file(dir_ + "/absent.conf", s, err), QDL_E_CONNECT);
  EXPECT_NE(err.find("absent.conf"), std::string::npos);
}

TEST_F(QdlConfigFile, EnvironmentComesFirst) {
  setenv("QDL_DATABASE", ("sqlite:" + dir_).c_str(), 1);
  setenv("QDL_BUSY_TIMEOUT_MS", "250", 1);
  QDLCFG_settings s;
  std::string err;
  EXPECT_EQ(QDLCFG_load(s, err), 0) << err;
  EXPECT_EQ(s.target, dir_);
  EXPECT_EQ(s.busy_timeout_ms, 250);
  EXPECT_EQ(s.origin, "QDL_DATABASE");
  setenv("QDL_BUSY_TIMEOUT_MS", "later", 1);
  EXPECT_EQ(QDLCFG_load(s, err), QDL_E_CONNECT);
  unsetenv("QDL_BUSY_TIMEOUT_MS");
  unsetenv("QDL_DATABASE");
  // No setting and no file beside the program that holds these objects.
  if (access((QDLCFG_library_folder() + "/hvqdl6.conf").c_str(), F_OK) != 0) {
    EXPECT_EQ(QDLCFG_load(s, err), QDL_E_CONNECT);
    EXPECT_NE(err.find("QDL_DATABASE"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qdl
