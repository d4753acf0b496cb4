// The product search: the compatible-version rule over the registered
// versions, the developer override, and the registry reads under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/test/db_test_env.h"

namespace {

// One version to register. With has_path false the key keeps its version but loses its folder,
// which the search must skip.
struct registered {
  const char* version;  // as the "Version" value says it
  bool has_path = true;
};

// One run of the search for 5.3.1. A null chosen means that no folder is expected, and the folder
// check is left out.
struct rule_case {
  const char* name;
  std::vector<registered> versions;  // in enumeration order
  int32_t status;
  const char* chosen;  // the "Version" text of the chosen key
};

// Each key's folder is "/products/" + its version text, so the folder tells
// which key won.
std::vector<std::string> registry_of(const std::vector<registered>& versions) {
  std::vector<std::string> lines;
  int n = 0;
  for (const registered& r : versions) {
    // Numbered names (key0, key1) keep the keys apart even if two versions were equal. The search
    // reads the version from the value, so the key name has no part in the choice.
    std::string sub = "key" + std::to_string(n++);
    std::vector<std::string> key = DBTEST_product_key(sub, r.version, std::string("/products/") + r.version);
    // This relies on DBTEST_product_key putting the "PathName" line last; with another order a
    // different line would be removed.
    if (!r.has_path) key.pop_back();
    lines.insert(lines.end(), key.begin(), key.end());
  }
  return lines;
}

// Order matters because each key is compared with the choice so far. With 7.0.0, 6.4.0 and 6.1.3,
// the first is taken, 6.4.0 replaces it for its lower major, and 6.1.3 loses because minor 1 is
// below 4. With 5.3.1 before 5.4.0 the higher minor loses, since the wanted minor 3 is already
// chosen.
TEST(QdlProductSearch, CompatibleVersionRule) {
  const rule_case cases[] = {
      {"wanted first, higher minor later", {{"5.3.1.25"}, {"5.4.0.1"}}, 0, "5.3.1.25"},
      {"higher minor first, wanted later", {{"5.4.0.1"}, {"5.3.1.25"}}, 0, "5.3.1.25"},
      {"lower minor and higher major", {{"5.2.9.0"}, {"6.0.0.0"}}, 0, "5.2.9.0"},
      {"higher major first", {{"6.0.0.0"}, {"5.2.9.0"}}, 0, "5.2.9.0"},
      {"major below the wanted one only", {{"4.9.9.9"}}, QDL_E_PRODUCT_NOT_FOUND, nullptr},
      {"releases of the wanted minor", {{"5.3.2.0"}, {"5.3.0.0"}}, 0, "5.3.2.0"},
      {"releases of the wanted minor, rising", {{"5.3.0.0"}, {"5.3.2.0"}}, 0, "5.3.2.0"},
      {"release below the wanted one is no bound", {{"5.3.0.4"}}, 0, "5.3.0.4"},
      {"highest minor without the wanted one", {{"5.1.0.0"}, {"5.2.7.0"}, {"5.0.9.0"}}, 0, "5.2.7.0"},
      {"lowest major above the wanted one", {{"7.0.0.0"}, {"6.4.0.0"}, {"6.1.3.0"}}, 0, "6.4.0.0"},
      {"build never compared", {{"5.3.1.99"}, {"5.3.1.1"}}, 0, "5.3.1.99"},
      {"short version text skipped", {{"5.3"}, {"5.4.0.0"}}, 0, "5.4.0.0"},
      {"key without folder skipped", {{"5.3.1.0", false}, {"5.4.0.0"}}, 0, "5.4.0.0"},
      {"only keys that cannot be used", {{"x.y.z.w"}, {"5.3.1.0", false}}, QDL_E_PRODUCT_NOT_FOUND, nullptr},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.name);
    DBTEST_write_registry(registry_of(c.versions));
    // Starting development at -1 shows that the search itself writes the 0, even when it finds no
    // product.
    char dir[QDL_DIR_SIZE] = "unchanged";
    int development = -1;
    EXPECT_EQ(QDLdld_get_qdldir("QDL", 5, 3, 1, QDL_MODE_COMPATIBLE, dir, &development), c.status);
    EXPECT_EQ(development, 0);
    if (c.chosen) {
      EXPECT_EQ(std::string(dir), std::string("/products/") + c.chosen);
    }
  }
}

// Three ways to have no versions: an empty registry, a product key with values but no sub-keys,
// and a different product. Each ends before a version is read, so the status differs from the one
// for versions that do not fit.
TEST(QdlProductSearch, MissingProductKey) {
  const std::vector<std::vector<std::string>> registries = {
      {},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDL]", "\"Version\"=\"5.3.1.0\""},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\OTHER\\5.3]", "\"Version\"=\"5.3.1.0\"",
       "\"PathName\"=\"/x\""},
  };
  for (const auto& lines : registries) {
    DBTEST_write_registry(lines);
    char dir[QDL_DIR_SIZE];
    int development = -1;
    EXPECT_EQ(QDLdld_get_qdldir("QDL", 5, 3, 1, QDL_MODE_COMPATIBLE, dir, &development),
              QDL_E_REG_PRODUCT_MISSING);
    EXPECT_EQ(QDLdldFRM_get_qdldir("QDL", 5, 3, 1, QDL_MODE_COMPATIBLE, dir, &development),
              QDL_E_REG_PRODUCT_MISSING);
  }
}

TEST(QdlProductSearch, DeveloperOverrideWinsWithoutVersionTest) {
  // Major 4 is below the wanted 5, so this key alone would give QDL_E_PRODUCT_NOT_FOUND. A status
  // of 0 can therefore come just from the override.
  std::vector<std::string> lines = registry_of({{"4.0.0.0"}});
  lines.push_back("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDLDEVDIR]");
  lines.push_back("\"PathName\"=\"/home/dev/qdl\"");
  DBTEST_write_registry(lines);
  char dir[QDL_DIR_SIZE] = "";
  int development = 0;
  EXPECT_EQ(QDLdld_get_qdldir("QDL", 5, 3, 1, QDL_MODE_COMPATIBLE, dir, &development), 0);
  EXPECT_STREQ(dir, "/home/dev/qdl");
  EXPECT_EQ(development, 1);
}

TEST(QdlRegistry, GetRegKeyValueEx) {
  DBTEST_write_registry(
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]", "\"Text\"=\"abcdef\"", "\"Count\"=dword:0000002a"});
  // The type column counts for successful reads; rows with status 1010 leave the loop before it is
  // compared. No size may exceed the 64 bytes of buffer.
  struct read_case {
    const char* key;
    const char* value;
    uint32_t size;
    int32_t status;
    uint32_t type;
  } cases[] = {
      {"SOFTWARE\\Test", "Text", 7, 0, SYSREG_STRING},   // exactly room for the terminator
      {"software\\test", "text", 64, 0, SYSREG_STRING},  // names fold case
      {"SOFTWARE\\Test", "Text", 6, 1010, SYSREG_NONE},  // one byte short: never cut
      {"SOFTWARE\\Test", "Count", 4, 0, SYSREG_DWORD},
      {"SOFTWARE\\Test", "Count", 3, 1010, SYSREG_NONE},
      {"SOFTWARE\\Test", "Missing", 64, 1010, SYSREG_NONE},
      {"SOFTWARE\\Missing", "Text", 64, 1010, SYSREG_NONE},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value + " " + std::to_string(c.size));
    char buffer[64];
    // The fill makes a partial write visible: after a failed read the first byte must still be
    // 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t type = SYSREG_NONE;
    EXPECT_EQ(GetRegKeyValueEx(QDL_HKEY_LOCAL_MACHINE, c.key, c.value, &type, buffer, c.size), c.status);
    if (c.status != 0) {
      EXPECT_EQ(buffer[0], 'x');
      continue;
    }
    EXPECT_EQ(type, c.type);
    if (c.type == SYSREG_STRING) {
      EXPECT_STREQ(buffer, "abcdef");
    }
    uint32_t number = 0;
    // Copying avoids reading a char array through an integer pointer. It runs for text rows too,
    // which is harmless because buffer is larger than four bytes; dword 0000002a gives 42.
    std::memcpy(&number, buffer, sizeof number);
    if (c.type == SYSREG_DWORD) {
      EXPECT_EQ(number, 42u);
    }
  }
}

// The registry file the installation writes finds the client folder under
// the installation folder.
TEST(QdlProductSearch, InstalledRegistryTemplate) {
  const char* source = std::getenv("TLX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string text = DBTEST_read_file(std::string(source) + "/install/registry/registry.reg.in");
  const std::string placeholder = "@PREFIX@", prefix = "/opt/tlx product";
  // Without a placeholder the loop below would change nothing, and the test would no longer show
  // that the prefix reaches the folder.
  ASSERT_NE(text.find(placeholder), std::string::npos);
  // Each pass searches again from the start, so the loop ends just because prefix does not itself
  // contain the placeholder. The space in prefix also checks that such a path survives the
  // registry file.
  for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
    text.replace(at, placeholder.size(), prefix);
  DBTEST_write_registry({text});
  EXPECT_TRUE(SYSREG_problems().empty());
  char dir[QDL_DIR_SIZE] = "";
  int development = -1;
  EXPECT_EQ(QDLdld_get_qdldir("QDL", 5, 3, 1, QDL_MODE_COMPATIBLE, dir, &development), 0);
  EXPECT_EQ(std::string(dir), prefix + "/qdl");
  EXPECT_EQ(development, 0);
}

// QDLDLD_get_platform returns this constant without asking the system.
TEST(QdlPlatform, LaterNtFamily) { EXPECT_EQ(QDLget_platform(), -2); }

}  // namespace
