/*
 * Checks the SYS function families (registry, paths, environment, child processes, message boxes,
 * cursor, host name) by calling them with tables of cases and small scripted scenarios. Registry
 * tests write text into the scratch folder through use_registry, which points TLX_REGISTRY at it
 * and reloads, so lookups and SYSREG_problems describe that text. Process tests let a child shell
 * leave evidence in files or in its exit status. Hooks, the environment, signal settings and
 * standard descriptors belong to the whole process, so a test that changes them puts them back
 * before the next one runs.
 */
#include "platform/sys/sys.h"
#include "platform/sys/test_scratch.h"

#include <fcntl.h>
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

using RegistryTest = ScratchFolder;

// Shared by the lookup and the enumeration test, so a new section or value, or a changed order,
// alters both expectations. It mixes keys with and without the root name, a comment line, escaped
// quotes and backslashes, a default value (@) and a name repeated in other case. The dword digits
// are hexadecimal: 0000001a must read as 26.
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
    // A row states the one type a value has; text is null in rows that are not strings, and number
    // counts only for dwords. SYSREG_NONE stands for both a missing value and a missing key.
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
        // Both outputs start with marker values, so the checks below can tell a getter that left
        // its output alone from one that cleared it.
        std::string text = "unchanged";
        uint32_t number = 12345;
        // Both getters are called on every row, so asking for the wrong type is covered too:
        // "Count" must be refused as a string and "PathName" as a dword.
        EXPECT_EQ(SYSREG_get_string(c.key, c.name, text), c.type == SYSREG_STRING);
        EXPECT_EQ(SYSREG_get_dword(c.key, c.name, number), c.type == SYSREG_DWORD);
        // The conditional picks c.text only for string rows, which keeps the null texts of the
        // other rows out of the comparison.
        EXPECT_EQ(text, c.type == SYSREG_STRING ? c.text : "unchanged");
        EXPECT_EQ(number, c.type == SYSREG_DWORD ? c.number : 12345u);
    }
    // The comment line, the blank line and the repeated name in the sample are all legal and must
    // not be reported.
    EXPECT_TRUE(SYSREG_problems().empty());
}

TEST_F(RegistryTest, KeysAndValuesAreEnumeratedInFileOrder) {
    use_registry(sample_registry);
    using List = std::vector<std::string>;
    // TLX2D and KORVELDAT appear only as middle parts of longer section names, yet count as
    // subkeys, in the order in which the file first mentions them.
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Harvane"), (List{"TLX2D", "KORVELDAT", "Alpha"}));
    EXPECT_EQ(SYSREG_subkeys("software"), (List{"Harvane"}));
    // An existing key without children and a key that does not exist both give an empty list; only
    // SYSREG_key_exists tells them apart.
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Harvane\\Alpha"), List{});
    EXPECT_EQ(SYSREG_subkeys("SOFTWARE\\Nowhere"), List{});
    // The default value is listed under the empty name, the same name that fetches its text.
    EXPECT_EQ(SYSREG_value_names("SOFTWARE\\Harvane\\TLX2D\\CurrentVersion"),
              (List{"PathName", "Count", "Quoted", ""}));
    // A value named twice keeps its first place and its last text.
    EXPECT_EQ(SYSREG_value_names("SOFTWARE\\Harvane\\Alpha"), (List{"Zeta", "Beta", "Max"}));
    // Parents of a section exist although no section names them.
    EXPECT_TRUE(SYSREG_key_exists("SOFTWARE\\HARVANE"));
    EXPECT_TRUE(SYSREG_key_exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    // Keys match by whole path parts: "Harv" is only the beginning of "Harvane", and a part below
    // the last existing key is not found either.
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE\\Harv"));
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE\\Harvane\\TLX2D\\CurrentVersion\\Deeper"));
}

TEST_F(RegistryTest, BadLinesAreSkippedAndReported) {
    // A bad value line loses only itself; a bad key line also loses the values
    // under it, which must not land in the key before it.
    struct Case {
        const char* line;
        const char* reason_part;
        // True when the broken line is a section header. The value line after it then has no key
        // to belong to and causes a second problem.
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
        // This has to stop the test on a mismatch, because the entries are indexed right after it.
        ASSERT_EQ(problems.size(), c.key_line ? 2u : 1u);
        EXPECT_NE(problems[0].find("registry.reg:3: "), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(c.reason_part), std::string::npos) << problems[0];
        if (c.key_line) {
            EXPECT_NE(problems[1].find("registry.reg:4: value line outside"), std::string::npos);
        }
        // "Before" must survive in both situations, while "After" is lost behind a bad key line.
        // The parentheses around the two-element list keep the macro from splitting it at the
        // comma.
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

    // The length is given because the text holds NUL bytes: built from the bare literal, the
    // string would end after three bytes instead of eight.
    use_registry(std::string("\xFF\xFE[\0K\0]\0", 8));
    ASSERT_EQ(SYSREG_problems().size(), 1u);
    EXPECT_NE(SYSREG_problems()[0].find("UTF-16"), std::string::npos);
    EXPECT_FALSE(SYSREG_key_exists("K"));

    // use_registry would create the file, so the variable is set by hand to a name that does not
    // exist. The reload must drop the earlier keys and leave a single problem naming the file.
    SYSENV_set("TLX_REGISTRY", (dir / "absent.reg").string());
    SYSREG_reload();
    EXPECT_FALSE(SYSREG_key_exists("SOFTWARE"));
    ASSERT_EQ(SYSREG_problems().size(), 1u);
    EXPECT_NE(SYSREG_problems()[0].find("absent.reg"), std::string::npos);
}

TEST(PathTest, NativeForm) {
    const char* saved = std::getenv("TMPDIR");
    // The text is copied because a later change to the environment may invalidate the pointer from
    // getenv. From here on, saved only tells whether the variable was set.
    std::string saved_value = saved ? saved : "";
    // The temp folder is replaced only at the start of a path and at a folder boundary:
    // c:\tmp\x.log becomes /tmp/x.log, but c:\tmpfile\x merely gets its separators turned. An
    // empty TMPDIR counts as unset, and its trailing slash must not be doubled, so "/" gives /a.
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
        // Each row sets or clears TMPDIR itself, so no row depends on what the one before it left
        // behind.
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
    // A variable set to the empty text still exists: the getter returns true and overwrites the
    // output, unlike the unset case further down.
    ASSERT_TRUE(SYSENV_set("TLX_SYS_TEST_VAR", ""));
    EXPECT_TRUE(SYSENV_get("TLX_SYS_TEST_VAR", value));
    EXPECT_EQ(value, "");
    SYSENV_unset("TLX_SYS_TEST_VAR");
    // The previous read left the value empty, so the marker is needed again to show that a failed
    // read does not touch it.
    value = "unchanged";
    EXPECT_FALSE(SYSENV_get("TLX_SYS_TEST_VAR", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(SYSENV_value("TLX_SYS_TEST_VAR"), "");
    // A name containing '=' could not be told from its value in an environment entry, and an empty
    // name is refused as well.
    EXPECT_FALSE(SYSENV_set("BAD=NAME", "x"));
    EXPECT_FALSE(SYSENV_set("", "x"));
}

using ProcessTest = ScratchFolder;

TEST_F(ProcessTest, ExitStatusesAndSignals) {
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGTERM is 15,
    // giving 143. Failure to start is -1 with an errno value, distinct from a child that exits
    // with 255.
    struct Case {
        std::vector<std::string> argv;
        int status;
        int error;
    } cases[] = {
        {{"true"}, 0, 0},
        {{"sh", "-c", "exit 3"}, 3, 0},
        {{"/bin/sh", "-c", "exit 255"}, 255, 0},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, 0},
        {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, 0},
        {{"tlx-no-such-program-on-path"}, -1, ENOENT},
        {{"/nonexistent/folder/program"}, -1, ENOENT},
        {{}, -1, EINVAL},
        {{""}, -1, EINVAL},
    };
    for (const Case& c : cases) {
        // back() is undefined on an empty vector, so the row without arguments needs its own
        // label.
        SCOPED_TRACE(c.argv.empty() ? std::string("(empty)") : c.argv.back());
        // The marker shows that error is written on every call, including a 0 when the child did
        // start.
        int error = 12345;
        EXPECT_EQ(SYSPROC_run(c.argv, 5, &error), c.status);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnparsed) {
    // Texts that a shell would split, expand or execute arrive byte for byte.
    std::vector<std::string> args = {"two words", "$(touch injected)", "a;b|c&d", "'\"\\", "*", ""};
    // With sh -c, the first argument after the script becomes $0, here the output file, and the
    // rest become "$@". printf repeats its format for each of them, so every argument ends up
    // followed by a newline.
    std::vector<std::string> argv = {"sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", (dir / "out").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(SYSPROC_run(argv), 0);
    std::string expected;
    // The last argument is empty and adds a bare newline, so dropping empty arguments would show
    // up as a difference.
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(read("out"), expected);
    // Had the $(touch injected) text been executed, the file would appear in the working folder;
    // the scratch folder is checked as well.
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists(dir / "injected"));
}

TEST_F(ProcessTest, ChildStartsWithNullInputAndDefaultSignals) {
    // The parent reads a file, ignores SIGTERM and blocks SIGUSR1; the child
    // must inherit none of it.
    int saved_stdin = dup(STDIN_FILENO);
    int parent_input = open(write("parent_input", "typed").c_str(), O_RDONLY);
    ASSERT_GE(parent_input, 0);
    dup2(parent_input, STDIN_FILENO);
    close(parent_input);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &saved), 0);
    // Ignored signals normally stay ignored across exec, so without a reset the child would
    // survive its own SIGTERM.
    auto old_handler = signal(SIGTERM, SIG_IGN);
    std::string out = (dir / "in").string();
    // The child records what its descriptor 0 refers to and then signals itself. Exit status 9 is
    // reached only if SIGTERM did not end it.
    int status = SYSPROC_run({"sh", "-c", "readlink /proc/self/fd/0 > \"$0\"; kill -TERM $$; exit 9", out});
    // The handler, signal mask and standard input are restored before the results are checked, so
    // the rest of the run is unaffected by them.
    signal(SIGTERM, old_handler);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(read("in"), "/dev/null\n");
}

// The hook takes no arguments, so its counter and flag path live at namespace scope, and each test
// using it sets both before installing it.
int dispatch_calls = 0;
std::string dispatch_flag;
void dispatch_counter() {
    // The child below waits for this file, so it can only end once the hook
    // has run while it was alive.
    if (++dispatch_calls == 3) std::ofstream(dispatch_flag) << "go";
}

TEST_F(ProcessTest, DispatchHookRunsWhileTheChildWaits) {
    dispatch_calls = 0;
    dispatch_flag = (dir / "flag").string();
    SYSPROC_set_dispatch_hook(dispatch_counter);
    // The child polls for the flag file passed as $0 and exits with 7 once it exists, which takes
    // three hook calls made while SYSPROC_run is still waiting.
    int status = SYSPROC_run({"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 7", dispatch_flag}, 5);
    SYSPROC_set_dispatch_hook(nullptr);
    EXPECT_EQ(status, 7);
    // Only a lower bound is certain: more slices may pass before the child notices the file and
    // exits.
    EXPECT_GE(dispatch_calls, 3);
}

// The watcher runs after the hook in each slice, with the caller's data; the
// child ends only once the watcher has seen three slices.
TEST_F(ProcessTest, WatcherRunsAfterTheHookInEverySlice) {
    struct Watch {
        std::string flag;
        int calls = 0;
        int hook_calls_seen = 0;
    } watch{(dir / "watched").string()};
    dispatch_calls = 0;
    // The hook still writes its flag on the third call, so it gets a file the child does not wait
    // for. Only the watcher can release the child.
    dispatch_flag = (dir / "unused").string();
    SYSPROC_set_dispatch_hook(dispatch_counter);
    // Without captures the lambda converts to a plain function pointer; its state arrives through
    // the data pointer instead.
    auto each_slice = [](void* data) {
        auto* w = static_cast<Watch*>(data);
        // The hook count is copied before the watcher counts itself. With the hook first, both are
        // 3 in the third slice; with the watcher first, it would see only 2.
        w->hook_calls_seen = dispatch_calls;
        if (++w->calls == 3) std::ofstream(w->flag) << "go";
    };
    int status = SYSPROC_run_watched({"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 5", watch.flag},
                                     5, nullptr, each_slice, &watch);
    SYSPROC_set_dispatch_hook(nullptr);
    EXPECT_EQ(status, 5);
    EXPECT_GE(watch.calls, 3);
    EXPECT_EQ(watch.hook_calls_seen, watch.calls) << "the hook runs first in each slice";
}

// Redirects fd into a pipe and returns the read end, or -1 if no pipe could be made; saved
// receives a duplicate for fd_capture_end. Nothing reads until then, so the captured output must
// fit into the pipe's buffer.
int fd_capture_begin(int fd, int& saved) {
    // Text still buffered by stdio belongs to the time before the capture and must not end up in
    // the pipe.
    std::fflush(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    saved = dup(fd);
    dup2(pipe_fds[1], fd);
    // After this, fd is this process's only write end, which fd_capture_end relies on to reach end
    // of file.
    close(pipe_fds[1]);
    return pipe_fds[0];
}

std::string fd_capture_end(int fd, int saved, int reader) {
    std::fflush(nullptr);
    // Restoring fd closes the last write end of the pipe. Done after the read loop instead, read
    // would wait forever for more data.
    dup2(saved, fd);
    close(saved);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(reader);
    return text;
}

// Keeps its own copies of the strings, so the test can compare them after SYSBOX_show has
// returned.
struct HookCall {
    std::string caption, text;
    SYSBOX_icon icon;
    SYSBOX_buttons buttons;
} last_hook_call;
// Answers NO, which no row expects from the console, so getting NO back proves that the hook's
// answer was passed on.
SYSBOX_answer box_hook(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                       SYSBOX_buttons buttons) {
    last_hook_call = {caption, text, icon, buttons};
    return SYSBOX_ANSWER_NO;
}

TEST(BoxTest, ConsoleBoxAndHook) {
    // The console form is "caption: text" with a newline added only where the text lacks one, as
    // the second row shows. Without a hook the answer is the agreeing one: OK, or YES for a yes/no
    // box.
    struct Case {
        const char* caption;
        const char* text;
        SYSBOX_icon icon;
        SYSBOX_buttons buttons;
        const char* written;
        SYSBOX_answer answer;
    } cases[] = {
        {"Project Create - Fatal Error", "Environment error.", SYSBOX_ERROR, SYSBOX_OK,
         "Project Create - Fatal Error: Environment error.\n", SYSBOX_ANSWER_OK},
        {"TLX2D PRODUCT ERROR", "improperly called -- X.\n", SYSBOX_ERROR, SYSBOX_OK,
         "TLX2D PRODUCT ERROR: improperly called -- X.\n", SYSBOX_ANSWER_OK},
        {"TLX 2D", "Go on?", SYSBOX_QUESTION, SYSBOX_YES_NO, "TLX 2D: Go on?\n", SYSBOX_ANSWER_YES},
        {"TLX 2D", "two\nlines", SYSBOX_WARNING, SYSBOX_OK_CANCEL, "TLX 2D: two\nlines\n", SYSBOX_ANSWER_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int saved = -1;
        int reader = fd_capture_begin(STDERR_FILENO, saved);
        ASSERT_GE(reader, 0);
        SYSBOX_answer answer = SYSBOX_show(c.caption, c.text, c.icon, c.buttons);
        SYSBOX_beep(c.icon);  // standard error is a pipe here: no bell
        EXPECT_EQ(fd_capture_end(STDERR_FILENO, saved, reader), c.written);
        EXPECT_EQ(answer, c.answer);

        // With a hook installed the same box must go to the hook alone, so the second capture has
        // to stay empty.
        SYSBOX_set_hook(box_hook);
        reader = fd_capture_begin(STDERR_FILENO, saved);
        EXPECT_EQ(SYSBOX_show(c.caption, c.text, c.icon, c.buttons), SYSBOX_ANSWER_NO);
        SYSBOX_set_hook(nullptr);
        EXPECT_EQ(fd_capture_end(STDERR_FILENO, saved, reader), "");
        EXPECT_EQ(last_hook_call.caption, c.caption);
        EXPECT_EQ(last_hook_call.text, c.text);
        EXPECT_EQ(last_hook_call.icon, c.icon);
        EXPECT_EQ(last_hook_call.buttons, c.buttons);
    }
}

// Collects the hook's arguments in call order; the test compares the whole list, so an extra or
// missing call shows up.
std::vector<bool> cursor_calls;
void cursor_hook(bool busy) {
    cursor_calls.push_back(busy);
}

TEST(CursorTest, HookSeesEveryChange) {
    SYSCURSOR_set_busy(true);  // no hook: nothing happens, nothing recorded
    SYSCURSOR_set_hook(cursor_hook);
    SYSCURSOR_set_busy(true);
    SYSCURSOR_set_busy(false);
    // Once the hook is removed, the next change must not be recorded, which is why the list ends
    // with false.
    SYSCURSOR_set_hook(nullptr);
    SYSCURSOR_set_busy(true);
    EXPECT_EQ(cursor_calls, (std::vector<bool>{true, false}));
}

TEST(HostTest, NameIsTheKernelsHostName) {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string expected;
    std::getline(in, expected);
    // An empty name here would let the comparison pass even if SYSHOST_name had failed with an
    // empty result.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SYSHOST_name(), expected);
}

}  // namespace
