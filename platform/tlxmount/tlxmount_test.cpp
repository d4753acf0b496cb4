/*
 * Checks how TLXMOUNT_filesystem_mount turns a node and a folder into a local path, using a small
 * mount table in a scratch registry file. The fixture writes and loads the table before each test,
 * and the calls then look it up through the SYSREG functions. One test runs a table of nodes and
 * paths; the other covers null arguments and a run without a registry file. Both check that an
 * output the call should not write keeps its old content.
 */
#include "platform/tlxmount/tlxmount.h"
#include "platform/sys/test_scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/sys.h"

namespace fs = std::filesystem;

namespace {

class Mount : public ScratchFolder {
protected:
    // The base class must run first, because it creates the folder into which use_registry writes.
    void SetUp() override {
        ScratchFolder::SetUp();
        // Backslashes are escaped twice, for C++ and for the registry format, so the first value
        // name is really \projects\. The prefixes overlap on purpose, one ends without a
        // separator, one value is a dword, and node C maps its root.
        use_registry(
            "REGEDIT4\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\TLXMOUNT\\FileServer]\n"
            "\"\\\\projects\\\\\"=\"/mnt/fs/projects/\"\n"
            "\"\\\\projects\\\\big\"=\"/mnt/big\"\n"
            "\"\\\\rdb\"=\"/srv/rdb\"\n"
            "\"\\\\number\"=dword:00000001\n"
            "[SOFTWARE\\Harvane\\TLXMOUNT\\C]\n"
            "\"\\\\\"=\"/\"\n");
    }
};

TEST_F(Mount, LocalNodesAndMountTable) {
    std::string host = SYSHOST_name();
    ASSERT_FALSE(host.empty());
    std::string upper_host = host;
    for (char& c : upper_host) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string long_path = "/" + std::string(255, 'x');  // 256 characters: one too many
    struct Case {
        std::string node, path;
        bool ok;
        std::string expected;  // the local path, or a part of the reason
    } cases[] = {
        {"", "/opt/tlx\\prod\\", true, "/opt/tlx\\prod\\"},
        {"", "", true, ""},
        {host, "C:\\data\\", true, "C:\\data\\"},
        {upper_host, "/data/", true, "/data/"},
        {host + ".example.org", "/data/", false, "not this computer"},
        {"fileserver", "\\projects\\p1\\", true, "/mnt/fs/projects/p1\\"},
        {"FILESERVER", "/Projects/p1/", true, "/mnt/fs/projects/p1/"},
        {"fileserver", "\\projects\\big\\x\\", true, "/mnt/big\\x\\"},  // longest prefix wins
        {"fileserver", "\\projects\\bigger\\", true, "/mnt/fs/projects/bigger\\"},
        {"fileserver", "\\rdb", true, "/srv/rdb"},
        {"fileserver", "\\rdb\\DIN\\", true, "/srv/rdb\\DIN\\"},
        {"fileserver", "\\rdbx\\", false, "covers \\rdbx\\"},  // not at a folder boundary
        {"fileserver", "\\number\\", false, "covers"},         // not a string value
        {"fileserver", "\\other\\", false, "TLXMOUNT\\fileserver"},
        {"C", "/prod/tlx2d/bin/", true, "/prod/tlx2d/bin/"},
        {"nosuchnode", "\\projects\\", false, "node nosuchnode is not this computer"},
        {"bad\\node", "\\projects\\", false, "not a machine name"},
        {"", long_path, false, "longer than 255"},
        {"", long_path.substr(0, 255), true, long_path.substr(0, 255)},
        {"line\nbreak", "x", false, "line?break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node + " | " + c.path);
        char local[256];
        char error[256];
        // Success must leave error alone and failure must leave local alone; the markers make a
        // stray write visible.
        std::strcpy(local, "unchanged");
        std::strcpy(error, "unchanged");
        int rc = TLXMOUNT_filesystem_mount(c.node.c_str(), c.path.c_str(), local, error);
        EXPECT_EQ(rc, c.ok ? 1 : 0) << error;
        if (c.ok) {
            EXPECT_EQ(local, c.expected);
            EXPECT_STREQ(error, "unchanged");
        } else {
            EXPECT_STREQ(local, "unchanged");
            EXPECT_NE(std::string(error).find(c.expected), std::string::npos) << error;
            // The node containing a newline must come back as "line?break", since a reason is
            // promised to be one line.
            EXPECT_EQ(std::string(error).find('\n'), std::string::npos);
            // The reason must fit its 256-byte buffer with the NUL. For the overlong path it is 39
            // + 180 + 3 = 222 characters, because only the start of the path is quoted.
            EXPECT_LT(std::strlen(error), 256u);
        }
    }
}

TEST_F(Mount, CallersWithoutErrorTextAndBadArguments) {
    char local[256] = "unchanged";
    EXPECT_EQ(TLXMOUNT_filesystem_mount("nosuchnode", "\\x\\", local, nullptr), 0);
    EXPECT_STREQ(local, "unchanged");
    // A null node is treated like an empty one, so the path comes back unchanged.
    EXPECT_EQ(TLXMOUNT_filesystem_mount(nullptr, "/opt/", local, nullptr), 1);
    EXPECT_STREQ(local, "/opt/");
    char error[256] = "";
    EXPECT_EQ(TLXMOUNT_filesystem_mount("", nullptr, local, error), 0);
    EXPECT_STRNE(error, "");
    EXPECT_EQ(TLXMOUNT_filesystem_mount("", "/opt/", nullptr, error), 0);

    // Without a registry file every other node fails and says why.
    SYSENV_unset("TLX_REGISTRY");
    // Unsetting the variable is not enough: the reload is needed to drop the table already read.
    // The node and folder asked for next were covered by it, so the failure comes from the absent
    // registry.
    SYSREG_reload();
    EXPECT_EQ(TLXMOUNT_filesystem_mount("fileserver", "\\projects\\", local, error), 0);
    EXPECT_NE(std::string(error).find("TLX_REGISTRY is not set"), std::string::npos) << error;
}

}  // namespace
