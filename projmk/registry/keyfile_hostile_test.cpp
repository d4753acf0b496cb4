// The keyed record file against what others may leave at its place or in
// it: a FIFO or a folder at the path, a lock another program holds, a free
// list that hands out live nodes, an insert cut off before its count, a
// growth whose copy cannot take the registry's place, a repair through a
// symbolic link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "projmk/registry/keyfile.h"
#include "projmk/registry/keyfile_check.h"
#include "projmk/registry/projfile.h"
#include "projmk/registry/registry_test_support.h"

using namespace regtest;

namespace {

PROJFILE_record entry(const std::string& number) {
  PROJFILE_record r{};
  std::memcpy(r.number, number.data(), number.size());
  return r;
}

void make_registry(const std::string& path, const std::vector<std::string>& numbers) {
  ASSERT_EQ(PROJFILE_create(path), 1);
  for (const std::string& n : numbers) ASSERT_EQ(PROJFILE_add(path, entry(n)), 1) << n;
}

// Runs `f` in a child process that is killed after `seconds`: 0 when it
// returned by itself, -1 when it had to be killed.
template <typename F>
int finishes_within(int seconds, F f) {
  pid_t child = fork();
  if (child == 0) {
    f();
    _exit(0);
  }
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// The file system's immutable flag on a folder while this lives (nothing can
// be created in it, even by the super-user); ok() is false where there is none.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags_ = flags;
    flags |= FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~Immutable() {
    if (ok_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  int flags_ = 0;
  bool ok_ = false;
};

}  // namespace

TEST(KeyfileHostile, AFifoOrAFolderAtThePathIsRefusedByNameWithoutWaiting) {
  Scratch scratch;
  const std::string fifo = scratch.path("proj_file"), folder = scratch.path("folder_reg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {{fifo, "not a regular file"}, {folder, "a folder, not a file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // In a child: a hang would otherwise hang the test.
    EXPECT_EQ(finishes_within(10,
                              [&] {
                                KEYFILE_open(c.path, 18, KEYFILE_READ);
                                KEYFILE_open(c.path, 18, KEYFILE_READ_WRITE);
                                KEYFILE_check_report report;
                                KEYFILE_check(c.path, 18, report);
                                KEYFILE_repair_report repaired;
                                KEYFILE_repair(c.path, 18, repaired);
                              }),
              0);
    for (int mode : {KEYFILE_READ, KEYFILE_READ_WRITE}) {
      EXPECT_FALSE(KEYFILE_open(c.path, 18, mode));
      EXPECT_EQ(KEYFILE_last_error(), KEYFILE_OPEN_FAILED);
      EXPECT_NE(KEYFILE_last_error_text().find(c.says), std::string::npos) << KEYFILE_last_error_text();
    }
    KEYFILE_check_report report;
    KEYFILE_check(c.path, 18, report);
    EXPECT_NE(report.status, KEYFILE_OK);
    std::string all;
    for (const std::string& fault : report.faults) all += fault + "\n";
    EXPECT_NE((report.reason + all).find(c.says), std::string::npos) << report.reason << all;
  }
}

TEST(KeyfileHostile, ALockHeldElsewhereIsWaitedForInSlicesUntilTheWaitGivesUp) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  make_registry(path, {"P1"});
  const Bytes before = read_file(path);
  int holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);

  static int calls, last_waited;
  calls = 0;
  last_waited = -1;
  KEYFILE_set_lock_wait([](const std::string&, int waited_ms) {
    ++calls;
    last_waited = waited_ms;
    return waited_ms < 500;
  });
  // A reader shares the lock and does not wait; a writer waits and gives up.
  PROJFILE_record found;
  EXPECT_EQ(PROJFILE_lookup(path, "P1", found), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(PROJFILE_add(path, entry("P2")), 0);
  EXPECT_GE(calls, 5);
  EXPECT_GE(last_waited, 500);
  EXPECT_NE(KEYFILE_last_error_text().find("locked by another program"), std::string::npos)
      << KEYFILE_last_error_text();
  EXPECT_EQ(read_file(path), before) << "nothing half-registered";

  // Once the lock is let go the next add goes through.
  ::close(holder);
  EXPECT_EQ(PROJFILE_add(path, entry("P2")), 1);
  KEYFILE_set_lock_wait(nullptr);
}

TEST(KeyfileHostile, AFreeListThatHandsOutLiveNodesIsRefusedAndTheFileLeftAsItWas) {
  // Nine keys make a root over three leaves; the last leaf holds three keys.
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'i'; ++c) keys.push_back(std::string(1, c));
  make_registry(path, keys);
  const Bytes sound = read_file(path);
  const int32_t root = word(sound, 36);
  const int32_t fresh = word(sound, 28);
  const int32_t first_leaf = word(sound, root + 20);
  ASSERT_EQ(word(sound, root), 2) << "the layout this test expects";
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"a head that points at a leaf of the tree", [&](Bytes& b) { set_word(b, 40, first_leaf); }},
      {"a head that points at the root", [&](Bytes& b) { set_word(b, 40, root); }},
      {"a list that comes round to itself",
       [&](Bytes& b) {
         // Two unused slots past the fresh position, each linking to the other.
         set_word(b, 28, fresh + 2 * 244);
         set_word(b, 40, fresh);
         set_word(b, fresh + 20, fresh + 244);
         set_word(b, fresh + 244 + 20, fresh);
       }},
      {"a node with two parents",
       [&](Bytes& b) {
         // The root's last child names the first leaf again; a free node is offered.
         set_word(b, root + 20 + 4 * word(b, root), first_leaf);
         set_word(b, 28, fresh + 244);
         set_word(b, 40, fresh);
         set_word(b, fresh + 20, -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = sound;
    c.damage(damaged);
    write_file(path, damaged);
    std::vector<std::string> findable;
    for (const std::string& key : keys) {
      PROJFILE_record found;
      if (PROJFILE_lookup(path, key.c_str(), found) == 1) findable.push_back(key);
    }
    // "j" fills the last leaf's free slot; "k".."m" force a split that needs a node.
    int rc = KEYFILE_OK;
    Bytes before_refusal;
    for (const char* key : {"j", "k", "l", "m"}) {
      if (rc != KEYFILE_OK) break;
      before_refusal = read_file(path);
      rc = PROJFILE_add(path, entry(key)) == 1 ? KEYFILE_OK : KEYFILE_last_error();
    }
    EXPECT_EQ(rc, KEYFILE_FAILED) << KEYFILE_last_error_text();
    // Not even the refused record stays behind: a repair would otherwise
    // register the number whose add was refused.
    EXPECT_TRUE(read_file(path) == before_refusal);
    // Every key that was found before is found still: no live node was reused.
    for (const std::string& key : findable) {
      PROJFILE_record found;
      EXPECT_EQ(PROJFILE_lookup(path, key.c_str(), found), 1) << key;
    }
    EXPECT_GE(findable.size(), 6u);
  }
}

TEST(KeyfileHostile, AnAddFindingItsKeyBeyondTheCountFinishesTheCutOffInsert) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  make_registry(path, {"P1", "P2"});
  // The registration of P2 as a process that died before its count write left it.
  Bytes cut = read_file(path);
  set_word(cut, 16, 1);
  write_file(path, cut);

  EXPECT_EQ(PROJFILE_add(path, entry("P2")), 1) << KEYFILE_last_error_text();
  EXPECT_EQ(word(read_file(path), 16), 2);
  KEYFILE_check_report report;
  KEYFILE_check(path, 18, report);
  EXPECT_EQ(report.status, KEYFILE_OK) << report.reason;
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  PROJFILE_record found;
  EXPECT_EQ(PROJFILE_lookup(path, "P2", found), 1);
  // A duplicate of a counted key is refused as always.
  EXPECT_EQ(PROJFILE_add(path, entry("P1")), 0);
  EXPECT_EQ(KEYFILE_last_error(), KEYFILE_DUPLICATE);

  // The first registration: count 0 with one key.
  const std::string first = scratch.path("first_reg");
  make_registry(first, {"K1"});
  cut = read_file(first);
  set_word(cut, 16, 0);
  write_file(first, cut);
  EXPECT_EQ(PROJFILE_add(first, entry("K1")), 1) << KEYFILE_last_error_text();
  int count = 0;
  std::vector<std::string> listed;
  EXPECT_EQ(PROJFILE_list(first, count, listed), 1);
  EXPECT_EQ(listed, std::vector<std::string>{"K1"});
}

TEST(KeyfileHostile, AGrowthKeepsItsTemporaryFileOnlyWhenItFailedAndSaysWhere) {
  Scratch scratch;
  const std::string folder = scratch.path("reg");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/proj_file";
  std::vector<std::string> numbers;
  for (int i = 0; i < 50; ++i) numbers.push_back("N" + std::to_string(i));
  make_registry(path, numbers);
  const Bytes before = read_file(path);
  {
    Immutable frozen(folder);
    if (!frozen.ok()) GTEST_SKIP() << "the file system has no immutable flag";
    EXPECT_EQ(PROJFILE_add(path, entry("N50")), 0);
  }
  std::vector<std::string> kept = files_in(scratch.temp(), "t_");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(KEYFILE_last_error_text().find("kept as " + scratch.temp() + "/" + kept[0]), std::string::npos)
      << KEYFILE_last_error_text();
  EXPECT_EQ(read_file(path), before);
  ::unlink((scratch.temp() + "/" + kept[0]).c_str());

  EXPECT_EQ(PROJFILE_add(path, entry("N50")), 1);
  EXPECT_EQ(files_in(scratch.temp(), "t_"), std::vector<std::string>{});
}

TEST(KeyfileHostile, RepairThroughASymbolicLinkKeepsTheDamagedOriginalBesideItsTarget) {
  Scratch scratch;
  const std::string target_folder = scratch.path("real"), link_folder = scratch.path("links");
  ASSERT_EQ(mkdir(target_folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(link_folder.c_str(), 0755), 0);
  const std::string target = target_folder + "/proj_file", link = link_folder + "/proj_file";
  make_registry(target, {"A", "B", "C"});
  Bytes damaged = read_file(target);
  set_word(damaged, 16, 7);  // a count the tree does not hold
  write_file(target, damaged);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  KEYFILE_repair_report report;
  KEYFILE_repair(link, 18, report);
  ASSERT_EQ(report.status, KEYFILE_OK) << report.reason;
  EXPECT_EQ(report.backup, target + ".bak");
  EXPECT_EQ(read_file(target + ".bak"), damaged) << "the backup is the damaged original";
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(files_in(link_folder), std::vector<std::string>{"proj_file"});
  KEYFILE_check_report check;
  KEYFILE_check(link, 18, check);
  EXPECT_EQ(check.status, KEYFILE_OK) << check.reason;
  EXPECT_EQ(check.faults, std::vector<std::string>{});
  EXPECT_EQ(word(read_file(target), 16), 3);
}

TEST(KeyfileHostile, ADamagedRegistryListsEveryRecordItStillHoldsAndSaysItIsDamaged) {
  Scratch scratch;
  const std::string path = scratch.path("proj_file");
  std::vector<std::string> numbers;
  for (int i = 10; i < 22; ++i) numbers.push_back("P" + std::to_string(i));
  make_registry(path, numbers);
  const Bytes sound = read_file(path);
  const int32_t root = word(sound, 36);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"a leaf in the middle zeroed", [&](Bytes& b) { std::fill_n(b.begin() + word(b, root + 24), 244, 0); }},
      {"a child that points past the node area", [&](Bytes& b) { set_word(b, root + 24, 1 << 20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = sound;
    c.damage(damaged);
    write_file(path, damaged);
    std::vector<std::string> listed;
    EXPECT_NE(PROJFILE_read_numbers(path, listed), KEYFILE_OK);
    EXPECT_EQ(listed, numbers);
  }
  write_file(path, sound);
  std::vector<std::string> listed;
  EXPECT_EQ(PROJFILE_read_numbers(path, listed), KEYFILE_OK);
  EXPECT_EQ(listed, numbers);
}
