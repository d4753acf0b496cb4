// The projfile program, and what several registering processes, or one that
// dies half-way, leave in the registry as projfile sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/projfile.h"
#include "projmk/registry/registry_test_support.h"

using namespace regtest;

namespace {

// What one run left behind: status stays -1 when the program could not be started, and a death by
// signal n is stored as 128 + n.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs projfile with the arguments, its output caught in files of `scratch`.
Result projfile(const Scratch& scratch, const std::vector<std::string>& args) {
  const char* program = getenv("PROJFILE_BIN");
  Result result;
  if (!program) {
    ADD_FAILURE() << "PROJFILE_BIN is not set";
    return result;
  }
  // Every run reuses these two files and truncates them. Files also let the parent wait first and
  // read afterwards, where a pipe could fill up and block the child.
  const std::string out = scratch.path("run.out"), err = scratch.path("run.err");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers borrow the strings of program and args, which outlive the spawn. The list has to
  // end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  // posix_spawn returns the error number itself, so rc and not errno is given to strerror.
  if (rc != 0) {
    ADD_FAILURE() << program << ": " << std::strerror(rc);
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Bytes o = read_file(out), e = read_file(err);
  result.out.assign(o.begin(), o.end());
  result.err.assign(e.begin(), e.end());
  return result;
}

// A final newline adds no empty line: "P1\nP10\n" gives two entries.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The bytes after the number stay zero. Nothing checks the length here, so the number must fit the
// record's field.
PROJFILE_record record_of(const std::string& number) {
  PROJFILE_record record{};
  std::memcpy(record.number, number.data(), number.size());
  return record;
}

}  // namespace

TEST(ProjfileTool, CommandsTheirOutputAndExitStatuses) {
  Scratch scratch;
  const std::string reg = scratch.path("proj_file"), junk = scratch.path("junk"), cut = scratch.path("cut");
  write_file(junk, Bytes(200, 'j'));
  // These 30 bytes must be reported as a header cut short, while the 200 bytes of junk must be
  // reported as no keyed record file.
  Bytes header(30, 0);
  header[0] = 18;
  write_file(cut, header);
  struct Step {
    std::vector<std::string> args;  // "@" is the registry
    int status;
    std::string out;  // exactly, unless `err` is given
    std::string err;  // a phrase of standard error
  };
  // The rows run in order on one registry and build on each other: list fails before create, and
  // P2, P10, P1 are added in that order but listed as text, P1, P10, P2.
  const Step steps[] = {
      {{}, 2, "", "usage: projfile"},
      {{"frobnicate", "@"}, 2, "", "usage: projfile"},
      {{"list"}, 2, "", "usage: projfile"},
      {{"lookup", "@"}, 2, "", "usage: projfile"},
      {{"list", "@"}, 1, "", reg + ": the file does not exist"},
      {{"create", "@"}, 0, "", ""},
      {{"create", "@"}, 1, "", reg + ": the file already exists"},
      {{"list", "@"}, 0, "", ""},
      {{"lookup", "@", "P2"}, 1, "", reg + ": P2 is not registered"},
      {{"add", "@", "P2"}, 0, "", ""},
      {{"add", "@", "P10"}, 0, "", ""},
      {{"add", "@", "P1"}, 0, "", ""},
      {{"add", "@", "P2"}, 1, "", reg + ": P2 is already registered"},
      {{"add", "@", "123456789012345678901"}, 2, "", "must have 1 to 20 characters"},
      {{"add", "@", ""}, 2, "", "must have 1 to 20 characters"},
      {{"list", "@"}, 0, "P1\nP10\nP2\n", ""},
      {{"lookup", "@", "P10"}, 0, "P10\n", ""},
      {{"lookup", "@", "P3"}, 1, "", reg + ": P3 is not registered"},
      {{"check", "@"}, 0, "ok: 3 records, capacity 50, depth 1\n", ""},
      {{"create", scratch.path("a_name_too_long")}, 1, "", "longer than 14 characters"},
      {{"list", junk}, 2, "", junk + ": not a keyed record file"},
      {{"lookup", junk, "P1"}, 2, "", junk + ": not a keyed record file"},
      {{"add", junk, "P1"}, 2, "", junk + ": not a keyed record file"},
      {{"check", junk}, 2, "", junk + ": not a keyed record file"},
      {{"repair", junk}, 2, "", junk + ": not a keyed record file"},
      {{"check", cut}, 2, "", cut + ": the header is cut short"},
      {{"list", cut}, 2, "", cut + ": the header is cut short"},
  };
  int row = 0;
  for (const Step& s : steps) {
    std::vector<std::string> args = s.args;
    for (std::string& a : args)
      if (a == "@") a = reg;
    Result r = projfile(scratch, args);
    EXPECT_EQ(r.status, s.status) << "row " << row << ": " << r.err;
    // Compared in every row, so the rows that expect an error also check that nothing went to
    // standard output.
    EXPECT_EQ(r.out, s.out) << "row " << row;
    if (!s.err.empty()) {
      EXPECT_NE(r.err.find(s.err), std::string::npos) << "row " << row << ": " << r.err;
    }
    ++row;
  }
  // The refused commands, add and repair among them, must have left the foreign file byte for byte
  // as it was.
  EXPECT_EQ(read_file(junk), Bytes(200, 'j'));
}

TEST(ProjfileTool, CheckNamesEachFaultAndRepairBringsTheRegistryBack) {
  Scratch scratch;
  const std::string reg = scratch.path("proj_file");
  ASSERT_EQ(PROJFILE_create(reg), 1);
  std::vector<std::string> numbers;
  // D0, D7, D14 and so on up to D203. Text order differs from the order of adding, as D14 sorts
  // before D7.
  for (int i = 0; i < 30; ++i) numbers.push_back("D" + std::to_string(i * 7));
  for (const std::string& n : numbers) ASSERT_EQ(PROJFILE_add(reg, record_of(n)), 1);
  Bytes b = read_file(reg);
  // Two separate faults are planted: the word at 36 leads to the root, whose key count becomes 0,
  // and the record count at 16 becomes 31 although 30 records were added.
  set_word(b, word(b, 36), 0);  // the root holds no key
  set_word(b, 16, 31);
  write_file(reg, b);

  Result check = projfile(scratch, {"check", reg});
  EXPECT_EQ(check.status, 1);
  std::vector<std::string> faults = lines(check.out);
  ASSERT_GE(faults.size(), 2u) << check.out;
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  for (const std::string& f : faults) EXPECT_EQ(f.rfind(reg + ": ", 0), 0u) << f;
  EXPECT_NE(check.out.find("holds 0 keys"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("record count 31"), std::string::npos) << check.out;
  EXPECT_EQ(projfile(scratch, {"lookup", reg, numbers[0]}).status, 1) << "the damaged root hides every number";

  Result repair = projfile(scratch, {"repair", reg});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_NE(repair.out.find("repaired: 30 records, capacity 50; the damaged file is kept as " + reg + ".bak"),
            std::string::npos)
      << repair.out;
  // The backup has to be the damaged file unchanged, not a partly mended one.
  EXPECT_EQ(read_file(reg + ".bak"), b);
  EXPECT_EQ(projfile(scratch, {"check", reg}).out.rfind("ok: 30 records, capacity 50, depth ", 0), 0u);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(lines(projfile(scratch, {"list", reg}).out), numbers);
}

TEST(ProjfileTool, FourProcessesRegisteringAtOnceLoseNothing) {
  Scratch scratch;
  const std::string reg = scratch.path("proj_file");
  ASSERT_EQ(projfile(scratch, {"create", reg}).status, 0);
  constexpr int processes = 4, each = 200;
  // Serves as a starting gate: nothing is ever written to it, and a read returns only when the
  // last write end is closed.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // All begin together, when the parent closes the pipe.
      close(start[1]);
      // The child has closed its own write end above; otherwise it would hold the gate shut for
      // itself and wait forever.
      char ignored;
      while (read(start[0], &ignored, 1) > 0) {
      }
      for (int i = 0; i < each; ++i)
        if (PROJFILE_add(reg, record_of("W" + std::to_string(p) + "_" + std::to_string(i))) != 1) _exit(1);
      // _exit keeps the forked child from returning into the test runner and running the parent's
      // clean-up.
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  // This opens the gate, so it must come before the waits below, or parent and children would wait
  // for each other.
  close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a registering process failed";
  }
  Result check = projfile(scratch, {"check", reg});
  EXPECT_EQ(check.status, 0) << check.out;
  // 4 processes times 200 numbers; a lost update would show as a smaller count or a fault.
  EXPECT_EQ(check.out.rfind("ok: 800 records, capacity ", 0), 0u) << check.out;
  std::vector<std::string> expected;
  for (int p = 0; p < processes; ++p)
    for (int i = 0; i < each; ++i) expected.push_back("W" + std::to_string(p) + "_" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines(projfile(scratch, {"list", reg}).out), expected);
}

// ---------------------------------------------------------------------------
// A registering process killed at chosen moments
// ---------------------------------------------------------------------------

namespace {

// The library calls the hook before every change to a file; a process killed
// there leaves exactly the state that any kill between those changes leaves.
struct Kill_plan {
  long steps = 0;
  // Steps are counted from 1, so -1 never matches and the process runs to its end.
  long kill_at = -1;          // the child dies before this step
  std::string watched;        // calibration: the registry whose count is watched
  int32_t last_count = 0;
  std::vector<long> count_writes;  // calibration: steps that write the record count
} plan;

void on_step() {
  ++plan.steps;
  // The hook runs before the change, so a kill at step k leaves exactly the first k - 1 changes in
  // the file.
  if (plan.steps == plan.kill_at) raise(SIGKILL);
  if (!plan.watched.empty()) {
    // The step before this one wrote the count when the count has changed.
    Bytes b = read_file(plan.watched);
    // The count takes bytes 16 to 19, so a file shorter than 20 bytes has none to read.
    if (b.size() >= 20 && word(b, 16) != plan.last_count) {
      plan.last_count = word(b, 16);
      plan.count_writes.push_back(plan.steps - 1);
    }
  }
}

// The ranges in growths include both their first and their last step.
struct Calibration {
  long total = 0;
  std::vector<std::pair<long, long>> growths;  // step ranges of registrations that grew the file
  std::vector<long> count_writes;
};

// A dry run that numbers the steps. The real run starts from the same bytes and adds the same
// numbers, so a step number found here names the same change there.
Calibration calibrate(const std::string& path, const Bytes& start, const std::vector<std::string>& numbers) {
  write_file(path, start);
  Calibration c;
  plan = Kill_plan{};
  plan.watched = path;
  plan.last_count = word(start, 16);
  KEYFILE_set_step_hook(on_step);
  for (const std::string& n : numbers) {
    // With 12 steps done before a registration and 30 after it, its range is 13 to 30.
    long first = plan.steps + 1;
    int32_t capacity = word(read_file(path), 20);
    PROJFILE_add(path, record_of(n));
    // The word at 20 is the capacity; a registration that changed it has grown the file.
    if (word(read_file(path), 20) != capacity) c.growths.push_back({first, plan.steps});
  }
  KEYFILE_set_step_hook(nullptr);
  c.total = plan.steps;
  c.count_writes = plan.count_writes;
  return c;
}

}  // namespace

TEST(ProjfileTool, KilledRegistrationsLoseNoReportedNumber) {
  Scratch scratch;
  const std::string reg = scratch.path("proj_file"), calibration = scratch.path("calibrate/proj_file");
  mkdir(scratch.path("calibrate").c_str(), 0700);
  // Registries of 45 to 59 numbers, and six registrations a run: each run
  // crosses one or two growths.
  std::vector<Bytes> templates;
  std::vector<std::string> base;
  ASSERT_EQ(PROJFILE_create(reg), 1);
  for (int i = 0; i < 60; ++i) {
    // Taken before the add, so templates[0] holds the 45 numbers B0 to B44 and templates[i - 45]
    // holds i numbers.
    if (i >= 45) templates.push_back(read_file(reg));
    base.push_back("B" + std::to_string(i));
    ASSERT_EQ(PROJFILE_add(reg, record_of(base.back())), 1);
  }
  // The fixed seed gives the same kill points on every run of the test.
  std::mt19937 random(2024);
  int in_growth = 0, repaired = 0;
  constexpr int runs = 50;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Goes round the 15 templates: run 17 starts from 47 numbers, which is templates[2].
    const int size = 45 + run % 15;
    std::vector<std::string> numbers;
    for (int j = 0; j < 6; ++j) numbers.push_back("K" + std::to_string(run) + "_" + std::to_string(j));
    Calibration c = calibrate(calibration, templates[size - 45], numbers);
    ASSERT_FALSE(c.growths.empty());
    // A count write is noticed only at the following step, so this also relies on each
    // registration making a further step after it.
    ASSERT_EQ(c.count_writes.size(), numbers.size());
    // Even runs die inside a growth; every fifth dies just before the record
    // count is written, which leaves a fault for repair; the rest anywhere.
    long kill_at;
    if (run % 2 == 0) {
      auto [first, last] = c.growths[random() % c.growths.size()];
      // The + 1 makes the last step a possible choice: a range of 13 to 30 offers 18 steps.
      kill_at = first + long(random() % std::size_t(last - first + 1));
      ++in_growth;
    } else if (run % 5 == 4) {
      // Reached by the odd runs 9, 19, 29, 39 and 49. The process dies before the chosen step, so
      // the count on disk is still the old one.
      kill_at = c.count_writes[random() % c.count_writes.size()];
    } else {
      kill_at = 1 + long(random() % std::size_t(c.total));
    }

    write_file(reg, templates[size - 45]);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      // The child inherits the plan that the calibration used; without this reset its step count
      // would not start from 0 and the kill would miss its step.
      plan = Kill_plan{};
      plan.kill_at = kill_at;
      KEYFILE_set_step_hook(on_step);
      for (const std::string& n : numbers) {
        if (PROJFILE_add(reg, record_of(n)) != 1) _exit(1);
        std::string line = n + "\n";
        // A number is reported only after PROJFILE_add has succeeded, and what is already in the
        // pipe survives the kill. These are the numbers that must not be lost.
        if (write(report[1], line.data(), line.size()) != ssize_t(line.size())) _exit(1);
      }
      _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // data.
    close(report[1]);
    std::string reported_text;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) reported_text.append(buffer, std::size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit would mean that kill_at was never reached, so the real run did not follow the
    // calibrated steps.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was to die at step " << kill_at;
    std::vector<std::string> reported = lines(reported_text);

    // Checks the reported numbers and the template's own. A number whose registration was cut off
    // may be present or absent, so it is not checked.
    auto all_found = [&](const char* when) {
      for (const std::string& n : reported) {
        Result r = projfile(scratch, {"lookup", reg, n});
        EXPECT_EQ(r.status, 0) << when << ": " << n << ": " << r.err;
        EXPECT_EQ(r.out, n + "\n") << when;
      }
      std::vector<std::string> listed = lines(projfile(scratch, {"list", reg}).out);
      std::set<std::string> have(listed.begin(), listed.end());
      for (int i = 0; i < size; ++i) EXPECT_TRUE(have.count(base[std::size_t(i)])) << when << ": " << base[std::size_t(i)];
    };
    all_found("after the kill");
    Result check = projfile(scratch, {"check", reg});
    if (run % 5 == 4 && run % 2 == 1) {
      EXPECT_EQ(check.status, 1) << "a count left behind is a fault";
    }
    // Kills at other steps may leave a fault as well, so any run can come through here. Status 2
    // would mean the file is no longer recognised as a registry.
    if (check.status != 0) {
      ASSERT_EQ(check.status, 1) << check.err;
      Result repair = projfile(scratch, {"repair", reg});
      ASSERT_EQ(repair.status, 0) << repair.err;
      Result again = projfile(scratch, {"check", reg});
      EXPECT_EQ(again.status, 0) << again.out;
      all_found("after the repair");
      ++repaired;
      // The next repair then starts without this run's backup.
      unlink((reg + ".bak").c_str());
    }
  }
  RecordProperty("kills_inside_a_growth", in_growth);
  RecordProperty("registries_repaired", repaired);
  // The five runs that die before a count write each need a repair, which gives this lower bound.
  EXPECT_GE(repaired, 5);
}

// A FIFO where the registry should be hangs no command: each says the path
// is no regular file and fails.  (An alarm ends the test if one did hang.)
TEST(ProjfileTool, AFifoAtThePathIsRefusedByEveryCommand) {
  Scratch scratch;
  const std::string fifo = scratch.path("proj_file");
  // No process opens the other end, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(60);
  const std::vector<std::vector<std::string>> commands = {
      {"list", fifo}, {"lookup", fifo, "P1"}, {"add", fifo, "P1"}, {"check", fifo}, {"repair", fifo}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    Result r = projfile(scratch, command);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
  // Cancelled so that the signal cannot end a later test in the same process.
  alarm(0);
}
