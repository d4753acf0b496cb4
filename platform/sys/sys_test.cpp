#include "platform/sys/sys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A private scratch folder per test, removed afterwards.
class Scratch : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        char name[] = "/tmp/tlx_sys_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        SYSENV_unset("TLX_REGISTRY");
        SYSREG_reload();
    }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void use_registry(const std::string& text) {
        SYSENV_set("TLX_REGISTRY", write("registry.reg", text));
        SYSREG_reload();
    }
};

using RegistryTest = Scratch;

const char* const sample_registry =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; product folders\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\TLX2D\\CurrentVersion]\r\n"
    "\"PathName\"=\"/opt/tlx/\"\r\n"
    "\"Count\"=dword:0000001a\r\n"
    "\"Quoted\"=\"say \\\"hi\\\" to c:\\\\tmp\\\\\"\r\n"
    "@=\"default text\"\r\n"
    "[SOFTWARE\\Harvane\\KORVELDAT\\CurrentVersion]\r\n"
    "\"DecompressPath\"=\"/opt/korvel\"\r\n"
    "[software\\harvane\\Alpha]\r\n"
    "\"Zeta\"=\"z\"\r\n"
    "\"Beta\"=\"b\"\r\n"
    "\"zeta\"=\"z2\"\r\n"
    "\"Max\"=dword:FFFFFFFF\r\n";

TEST_F(RegistryTest, ValuesAreFoundWithoutRegardToCase) {
    use_registry(sample_registry);
    struct Case {
        const char* key;
        const char* name;
        SYSREG_type type;
        const char* text;
        uint32_t number;
    } cases[] = {
        {"SOFTWARE\\Harvane\\TLX2D\\CurrentVersion", "PathName", SYSREG_STRING, "/opt/tlx/", 0},
        {"software\\HARVANE\\tlx2d\\currentversion", "pathname", SYSREG_STRING, "/opt/tlx/", 0},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\TLX2D\\CurrentVersion", "Count", SYSREG_DWORD, nullptr, 26},
        {"hkey_local_machine\\software\\harvane\\tlx2d\\currentversion\\", "COUNT", SYSREG_DWORD, nullptr, 26},
        {"SOFTWARE\\Harvane\\TLX2D\\CurrentVersion", "Quoted", SYSREG_STRING, "say \"hi\" to c:\\tmp\\", 0},
        {"SOFTWARE\\Harvane\\TLX2D\\CurrentVersion", "", SYSREG_STRING, "default text", 0},
        {"SOFTWARE\\Harvane\\KORVELDAT\\CurrentVersion", "DecompressPath", SYSREG_STRING, "/opt/korvel", 0},
        {"SOFTWARE\\Harvane\\Alpha", "ZETA", SYSREG_STRING, "z2", 0},
        {"SOFTWARE\\Harvane\\Alpha", "Max", SYSREG_DWORD, nullptr, 0xFFFFFFFFu},
        {"SOFTWARE\\Harvane\\Alpha", "Missing", SYSREG_NONE, nullptr, 0},
        {"SOFTWARE\\Harvane\\Nowhere", "PathName", SYSREG_NONE, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.name);
        EXPECT_EQ(SYSREG_value_type(c.key, c.name), c.type);
        std::string text = "unchanged";
        uint32_t number = 12345;
        EXPECT_EQ(SYSREG_get_string(c.key, c.name, text), c.type == SYSREG_STRING);
        EXPECT_EQ(SYSREG_get_dword(c.key, c.name, number), c.type == SYSREG_DWORD);
        EXPECT_EQ(text, c.type == SYSREG_STRING ? c.text : "unchanged");
        EXPECT_EQ(number, c.type == SYSREG_DWORD ? c.number : 12345u);
    }
    EXPECT_TRUE(SYSREG_problems().empty());
}

TEST_F(RegistryTest, KeysAndValuesAreEnumeratedInFileOrder) {
    use_registry(sample_registry);
    using List = std::vector<std::string>;
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Harvane"), (List{"TLX2D", "KORVELDAT", "Alpha"}));
    EXPECT_EQ(SYSREG_subkeys("software"), (List{"Harvane"}));
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Harvane\\Alpha"), List{});
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Nowhere"), List{});
    EXPECT_EQ(SYSREG_value_names("SOFTWARE\\Harvane\\TLX2D\\CurrentVersion"),
              (List{"PathName", "Count", "Quoted", ""}));
    // A value named twice keeps its first place and its last text.
    EXPECT_EQ(SYSREG_value_names("SOFTWARE\\Harvane\\Alpha"), (List{"Zeta", "Beta", "Max"}));
    // Parents of a section exist although no section names them.
    EXPECT_TRUE(SYSREG_key_exists("SOFTWARE\\HARVANE"));
    EXPECT_TRUE(SYSREG_key_exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE\\Harv"));
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE\\Harvane\\TLX2D\\CurrentVersion\\Deeper"));
}

TEST_F(RegistryTest, BadLinesAreSkippedAndReported) {
    // A bad value line loses only itself; a bad key line also loses the values
    // under it, which must not land in the key before it.
    struct Case {
        const char* line;
        const char* reason_part;
        bool key_line;
    } cases[] = {
        {"\"A\"=\"c:\\tmp\"", "backslash", false},
        {"\"A\"=\"open", "not closed", false},
        {"\"A\"=dword:123456789", "dword", false},
        {"\"A\"=dword:12g4", "dword", false},
        {"\"A\"=dword:", "dword", false},
        {"\"A\"", "'='", false},
        {"\"A\"=", "missing", false},
        {"\"A\"=\"x\" tail", "after the closing quote", false},
        {"\"A\"=-", "deletion", false},
        {"\"A\"=hex:01,02", "unsupported", false},
        {"plain words", "neither", false},
        {"[-SOFTWARE\\Gone]", "deletion", true},
        {"[SOFTWARE\\Open", "']'", true},
        {"[\\]", "empty key", true},
    };
    using List = std::vector<std::string>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        use_registry(std::string("[K]\n\"Before\"=\"1\"\n") + c.line + "\n\"After\"=\"2\"\n");
        auto problems = SYSREG_problems();
        ASSERT_EQ(problems.size(), c.key_line ? 2u : 1u);
        EXPECT_NE(problems[0].find("registry.reg:3: "), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(c.reason_part), std::string::npos) << problems[0];
        if (c.key_line) {
            EXPECT_NE(problems[1].find("registry.reg:4: value line outside"), std::string::npos);
        }
        EXPECT_EQ(SYSREG_value_names("K"), c.key_line ? List{"Before"} : (List{"Before", "After"}));
    }
}

TEST_F(RegistryTest, WholeFileProblems) {
    // A value before the first section, a continued binary value that must not
    // spill into later lines, and a UTF-8 byte-order mark on the first line.
    use_registry("\xEF\xBB\xBFREGEDIT4\n\"Early\"=\"x\"\n[K]\n\"Bin\"=hex:01,02,\\\n  03,04,\\\n  05\n\"Next\"=\"n\"\n");
    auto problems = SYSREG_problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find(":2: value line outside"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find(":4: unsupported"), std::string::npos) << problems[1];
    EXPECT_EQ(SYSREG_value_names("K"), (std::vector<std::string>{"Next"}));

    use_registry(std::string("\xFF\xFE[\0K\0]\0", 8));
    ASSERT_EQ(SYSREG_problems().size(), 1u);
    EXPECT_NE(SYSREG_problems()[0].find("UTF-16"), std::string::npos);
    EXPECT_FALSE(SYSREG_key_exists("K"));

    SYSENV_set("TLX_REGISTRY", (dir / "absent.reg").string());
    SYSREG_reload();
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE"));
    ASSERT_EQ(SYSREG_problems().size(), 1u);
    EXPECT_NE(SYSREG_problems()[0].find("absent.reg"), std::string::npos);
}

TEST(PathTest, NativeForm) {
    const char* saved = std::getenv("TMPDIR");
    std::string saved_value = saved ? saved : "";
    struct Case {
        const char* tmpdir;  // nullptr: unset
        const char* path;
        const char* expected;
    } cases[] = {
        {nullptr, "c:\\tmp\\x.log", "/tmp/x.log"},
        {nullptr, "C:\\TEMP\\sub\\x", "/tmp/sub/x"},
        {nullptr, "c:/Tmp/x", "/tmp/x"},
        {nullptr, "c:\\tmp", "/tmp"},
        {nullptr, "c:\\tmpfile\\x", "c:/tmpfile/x"},
        {nullptr, "d:\\tmp\\x", "d:/tmp/x"},
        {nullptr, "x\\c:\\tmp\\y", "x/c:/tmp/y"},
        {nullptr, "/opt/tlx\\resources\\forms", "/opt/tlx/resources/forms"},
        {nullptr, "", ""},
        {"/var/scratch/", "c:\\temp\\a\\b", "/var/scratch/a/b"},
        {"", "c:\\tmp\\a", "/tmp/a"},
        {"/", "c:\\tmp\\a", "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.tmpdir)
            SYSENV_set("TMPDIR", c.tmpdir);
        else
            SYSENV_unset("TMPDIR");
        EXPECT_EQ(SYSPATH_native(c.path), c.expected);
    }
    if (saved)
        SYSENV_set("TMPDIR", saved_value);
    else
        SYSENV_unset("TMPDIR");
}

TEST(EnvTest, SetGetUnset) {
    std::string value = "unchanged";
    ASSERT_TRUE(SYSENV_set("TLX_SYS_TEST_VAR", "a=b c"));
    EXPECT_TRUE(SYSENV_get("TLX_SYS_TEST_VAR", value));
    EXPECT_EQ(value, "a=b c");
    ASSERT_TRUE(SYSENV_set("TLX_SYS_TEST_VAR", ""));
    EXPECT_TRUE(SYSENV_get("TLX_SYS_TEST_VAR", value));
    EXPECT_EQ(value, "");
    SYSENV_unset("TLX_SYS_TEST_VAR");
    value = "unchanged";
    EXPECT_FALSE(SYSENV_get("TLX_SYS_TEST_VAR", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(SYSENV_value("TLX_SYS_TEST_VAR"), "");
    EXPECT_FALSE(SYSENV_set("BAD=NAME", "x"));
    EXPECT_FALSE(SYSENV_set("", "x"));
}

}  // namespace
