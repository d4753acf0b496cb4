#include "platform/hvmsg2/hvmsg2.h"
#include "platform/sys/test_scratch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <thread>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The argument lists the tests fetch with; each passes fixed values.
enum Sig { NONE, S, SS, D_COLON_S, D, LD, F, SDD, DSDS_STRAY };

std::string get(int32_t number, Sig sig, size_t size = 200, int* found = nullptr) {
    char buf[512];
    std::strcpy(buf, "unchanged");
    int rc = 0;
    switch (sig) {
        case NONE: rc = HVMSG_get_text(buf, size, number, nullptr); break;
        case S: rc = HVMSG_get_text(buf, size, number, "%s", "P1"); break;
        case SS: rc = HVMSG_get_text(buf, size, number, "%s%s", "P1", "/reg"); break;
        case D_COLON_S: rc = HVMSG_get_text(buf, size, number, "%d: %s", 42, "P1"); break;
        case D: rc = HVMSG_get_text(buf, size, number, "%d", -7); break;
        case LD: rc = HVMSG_get_text(buf, size, number, "%ld", 123456789012L); break;
        case F: rc = HVMSG_get_text(buf, size, number, "%f", 2.5); break;
        case SDD: rc = HVMSG_get_text(buf, size, number, "%s%d%d", "col", 4, 1); break;
        case DSDS_STRAY: rc = HVMSG_get_text(buf, size, number, "%d%s%d%s%", 0, "system_unique_no", 12, "pump"); break;
    }
    if (found) *found = rc;
    return buf;
}

class Catalogue : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        HVMSG_close_all();
    }
    void TearDown() override {
        HVMSG_close_all();
        ScratchFolder::TearDown();
    }
    // Makes message 100 the only one open.
    void only(const std::string& file_text) {
        HVMSG_close_all();
        ASSERT_EQ(HVMSG_open_file(write("one.msg", "100\t" + file_text + "\n").c_str(), 1), 1) << file_text;
    }
};

TEST_F(Catalogue, FormatsTextsWhoseConversionsFitTheArguments) {
    struct Case {
        const char* file_text;  // as written in the file (escapes unresolved)
        Sig sig;
        const char* expected;
    } cases[] = {
        {"Project %s registered in %s.", SS, "Project P1 registered in /reg."},
        {"Status %d: %s", D_COLON_S, "Status 42: P1"},
        {"[%5s|%-4s]", SS, "[   P1|/reg]"},
        {"[%.1s]", S, "[P]"},
        {"%+d%%", D, "-7%"},
        {"%ld rows", LD, "123456789012 rows"},
        {"%.1f s", F, "2.5 s"},
        {"%s: %d then %d", SDD, "col: 4 then 1"},
        {"Attribute %d (%s) missing in entity %d (%s).", DSDS_STRAY,
         "Attribute 0 (system_unique_no) missing in entity 12 (pump)."},
        {"Plain text, 100%% sure.", NONE, "Plain text, 100% sure."},
        {"tab\\there\\nline \\\\ \\\"q\\\" \\'\\x41\\101\\?", NONE, "tab\there\nline \\ \"q\" 'AA?"},
        {"Zürich ✓", NONE, "Zürich ✓"},
        {"", NONE, ""},
    };
    for (const Case& c : cases) {
        only(c.file_text);
        int found = 0;
        EXPECT_EQ(get(100, c.sig, 200, &found), c.expected) << c.file_text;
        EXPECT_EQ(found, 1);
    }
}

TEST_F(Catalogue, TextsThatDoNotFitAreNeverFormatted) {
    // Each of these, formatted with the caller's arguments, would read an
    // argument of the wrong type, too many arguments, or write through one.
    struct Case {
        const char* file_text;
        Sig sig;
    } cases[] = {
        {"%s and %s", S},            // more conversions than arguments
        {"just %s", SS},             // fewer
        {"%d", S},                   // string argument, integer conversion
        {"%s", D},                   // integer argument, string conversion
        {"%d", LD},                  // long argument, int conversion
        {"%ld", D},                  // int argument, long conversion
        {"%f", D},                   // double conversion
        {"%d", F},                   //
        {"%s%n", S},                 // writes through an argument
        {"%*d", D},                  // width taken from the arguments
        {"%.*s", S},                 //
        {"%1$s", S},                 // positional
        {"%p", S},                   //
        {"%ls", S},                  // wide string
        {"%Lf", F},                  // long double
        {"%99999s", S},              // absurd width
        {"%.99999s", S},             //
        {"%#s", S},                  // undefined flag combinations
        {"%05s", S},                 //
        {"%s %", S},                 // stray '%' at the end
        {"%s %q", S},                // unknown conversion
        {"needs %s", NONE},          // no arguments at all
    };
    for (const Case& c : cases) {
        only(c.file_text);
        int found = 0;
        EXPECT_EQ(get(100, c.sig, 200, &found), c.file_text) << c.file_text;
        EXPECT_EQ(found, 1);
    }
    // A caller's list that cannot be read is not used to read arguments either.
    only("%s");
    char buf[64] = "unchanged";
    EXPECT_EQ(HVMSG_get_text(buf, sizeof buf, 100, "%n"), 1);
    EXPECT_STREQ(buf, "%s");
}

TEST_F(Catalogue, BufferLimitsAndMissingNumbers) {
    only("Projekt %s grün");
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {200, "Projekt P1 grün"},
        {17, "Projekt P1 grün"},  // exactly fits: 16 bytes and NUL
        {16, "Projekt P1 grü"},
        {15, "Projekt P1 gr"},  // 'ü' is two bytes and is not split
        {14, "Projekt P1 gr"},
        {2, "P"},
        {1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get(100, S, c.size), c.expected) << c.size;
    int found = 1;
    EXPECT_EQ(get(101, S, 200, &found), "unchanged");
    EXPECT_EQ(found, 0);
    char untouched[4] = "abc";
    EXPECT_EQ(HVMSG_get_text(untouched, 0, 100, "%s", "P1"), 1);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(Catalogue, BadFilesAreRefusedWhole) {
    struct Case {
        const char* bad_line;
    } cases[] = {
        {"200 no tab"},
        {"20x\tletters in the number"},
        {"\tno number"},
        {"99999999999\ttoo big"},
        {"2147483648\tabove 32 bits"},
        {"300\tunknown \\q escape"},
        {"300\tNUL \\0 escape"},
        {"300\tNUL \\x00 escape"},
        {"300\tends in a backslash \\"},
        {"300\tnot UTF-8 \xC3("},
        {"100\tnumber given twice"},
    };
    for (const Case& c : cases) {
        HVMSG_close_all();
        std::string path = write("bad.msg", std::string("# header\n100\tfirst\n") + c.bad_line + "\n400\tlast\n");
        EXPECT_EQ(HVMSG_open_file(path.c_str(), 1), 0) << c.bad_line;
        int found = 1;
        get(100, NONE, 200, &found);
        EXPECT_EQ(found, 0) << "nothing of a refused file may stay: " << c.bad_line;
    }
    // A file without any message is a broken installation, not an empty
    // catalogue.
    for (const char* empty : {"", "\n\n", "# only a comment\n", "\xEF\xBB\xBF"}) {
      EXPECT_EQ(HVMSG_open_file(write("empty.msg", empty).c_str(), 1), 0) << '"' << empty << '"';
    }
    fs::create_directory(dir / "folder.msg");
    EXPECT_EQ(HVMSG_open_file((dir / "folder.msg").c_str(), 1), 0);
    EXPECT_EQ(HVMSG_open_file((dir / "absent.msg").c_str(), 1), 0);
    EXPECT_EQ(HVMSG_open_file(write("ok.msg", "100\tx\n").c_str(), 2), 0);
    EXPECT_EQ(HVMSG_open_file(nullptr, 1), 0);
}

// Only a regular file is a message file.  A FIFO in its place would hold the
// start-up until somebody writes into it (here somebody does, with a good
// message), and a device such as /dev/zero never ends.
TEST_F(Catalogue, OnlyARegularFileIsAMessageFile) {
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path fifo = dir / "fifo.msg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const char line[] = "100\tfrom the pipe\n";
                // The reader may have refused the FIFO and closed it between
                // the open and the write: the write then meets no reader.
                const ssize_t written = ::write(fd, line, sizeof line - 1);
                EXPECT_TRUE(written >= 0 || errno == EPIPE) << std::strerror(errno);
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(HVMSG_open_file(fifo.c_str(), 1), 0);
    stop = true;
    writer.join();
    int found = 1;
    get(100, NONE, 200, &found);
    EXPECT_EQ(found, 0);
    fs::create_symlink("/dev/zero", dir / "zero.msg");
    EXPECT_EQ(HVMSG_open_file((dir / "zero.msg").c_str(), 1), 0);
    // A link to a good file is that file.
    fs::create_symlink(write("good.msg", "100\tgood\n"), dir / "link.msg");
    EXPECT_EQ(HVMSG_open_file((dir / "link.msg").c_str(), 1), 1);
    EXPECT_EQ(get(100, NONE), "good");
}

TEST_F(Catalogue, SeveralFilesCommentsAndLineEnds) {
    std::string first = write("a.msg", "\xEF\xBB\xBF# first file\r\n\r\n  # indented comment\r\n-5\tminus five\r\n10\tfrom a\r\n");
    std::string second = write("b.msg", "10\tfrom b\n20\tonly in b\n2147483647\tlargest\n");
    ASSERT_EQ(HVMSG_open_file(first.c_str(), 1), 1);
    ASSERT_EQ(HVMSG_open_file(second.c_str(), 1), 1);
    struct Case {
        int32_t number;
        const char* expected;
    } cases[] = {{-5, "minus five"}, {10, "from a"}, {20, "only in b"}, {2147483647, "largest"}};
    for (const Case& c : cases) EXPECT_EQ(get(c.number, NONE), c.expected) << c.number;
    HVMSG_close_all();
    int found = 1;
    get(10, NONE, 200, &found);
    EXPECT_EQ(found, 0);
}

TEST(PreparePath, NativeOneLineAndBounded) {
    struct Case {
        const char* path;
        size_t size;
        const char* expected;
    } cases[] = {
        {"\\\\server\\proj\\file.dat", 200, "//server/proj/file.dat"},
        {"/opt/tlx/a\nb\tc", 200, "/opt/tlx/a?b?c"},
        {"/opt/tlx/résumé", 14, "/opt/tlx/rés"},
        {"/opt/tlx/résumé", 12, "/opt/tlx/r"},
        {nullptr, 200, ""},
    };
    for (const Case& c : cases) {
        char buf[200] = "unchanged";
        HVMSG_prepare_path(c.path, buf, c.size);
        EXPECT_STREQ(buf, c.expected);
    }
}

}  // namespace
