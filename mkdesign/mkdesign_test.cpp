// Drives the real dialog MKDESIGN on the offscreen platform: every box it
// opens is seen and answered by clicking one of its buttons, every file
// dialog is filled in and accepted, and the results are read back from the
// controls and the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "mkdesign/dialog.h"
#include "mkdesign/help.h"
#include "mkdesign/mkdesign_test_support.h"
#include "mkdesign/pathspec.h"
#include "mkdesign/strings.h"
#include "platform/sys/sys.h"

namespace {

std::string box_text(int number) { return MKSTRING_load(number); }

// How often the dialog ended, and with which status the last time.
int ended = 0;
int end_status = -1;
void count_end(int status) {
  ++ended;
  end_status = status;
}

// An installation in a temporary folder: the registry file, the product's
// program folder with its parameter file, the help file, the default
// reference data of both tasks and a project folder with project files.
class MkdesignTest : public ::testing::Test {
 public:
  std::unique_ptr<QTemporaryDir> temp;
  std::string root;
  std::vector<std::string> params = std::vector<std::string>(14);
  MKTEST_answerer answerer;

  void SetUp() override {
    MKTEST_application();
    temp = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(temp->isValid());
    root = temp->path().toStdString();
    params.assign(14, std::string());
    write_registry(true);
    params[0] = root + "/help/";
    params[1] = "not used";
    params[2] = root + "/designs/";
    params[3] = root + "/gpr/";
    MKTEST_make_folder(root + "/designs");
    MKTEST_write_file(
        root + "/help/rdbref.html",
        "<html><head><title>Help</title></head><body><a name=\"context-1007\"></a>Help</body></html>");
    MKTEST_write_file(root + "/rdb/pid/seed/b_pid.dgn", "seed b of the P&ID task");
    MKTEST_write_file(root + "/rdb/pid/seed/A_pid.DGN", "seed a of the P&ID task");
    MKTEST_write_file(root + "/rdb/pid/seed/readme.txt", "no seed");
    MKTEST_write_file(root + "/rdb/pfd/seed/c_pfd.dgn", "seed c of the PFD task");
    SYSENV_set("PID_RDB", root + "/rdb/pid/");
    SYSENV_set("PFD_RDB", root + "/rdb/pfd/");
    write_project("good.gpr", project_lines("good"));
    MKTEST_write_file(root + "/proj/good/pid/seed/g_pid.dgn", "seed of project good, P&ID");
    MKTEST_write_file(root + "/proj/good/pfd/seed/g_pfd.dgn", "seed of project good, PFD");
    write_params();
    answerer.reset();
    MKTEST_application().installEventFilter(&answerer);
    ended = 0;
    end_status = -1;
  }

  void TearDown() override {
    MKTEST_application().removeEventFilter(&answerer);
    if (MKDESIGN_dialog()) MKTEST_click(MKDESIGN_CANCEL);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Every handler gives the cursor back as it found it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  void write_registry(bool with_path_name) {
    MKTEST_use_registry(root + "/registry.reg", with_path_name ? root + "/product/" : "");
  }

  void write_params() {
    std::string text;
    for (const std::string& line : params) text += line + "\n";
    MKTEST_write_file(root + "/product/binnt/ntparams.dat", text);
  }

  // The eight folders of a project, every one of them made to exist.  Line 2
  // is written as a share of this computer and line 3 with backslashes, so
  // the project also needs both of those forms to resolve.
  std::vector<std::string> project_lines(const std::string& name) {
    const std::string base = root + "/proj/" + name + "/";
    std::vector<std::string> lines = {base,          base + "pid/",   base + "pcell/",   base + "pborder/",
                                      base + "pfd/", base + "fcell/", base + "fborder/", base + "dgn/"};
    for (const std::string& line : lines) MKTEST_make_folder(line);
    std::string share = "\\" + lines[2];
    for (char& c : share) c = c == '/' ? '\\' : c;
    lines[2] = share;
    std::string local = lines[3];
    for (char& c : local) c = c == '/' ? '\\' : c;
    lines[3] = local;
    return lines;
  }

  void write_project(const std::string& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    MKTEST_write_file(root + "/gpr/" + file, text);
  }

  void start() {
    ASSERT_NE(MKDESIGN_create(count_end), nullptr);
    MKDESIGN_initialise();
  }

  static std::string label(int id) {
    return qobject_cast<QLabel*>(MKDESIGN_control(id))->text().toStdString();
  }

  static void set_design_field(const std::string& text) {
    MKTEST_design_field()->clear();
    QTest::keyClicks(MKTEST_design_field(), QString::fromStdString(text));
  }

  std::string local(const std::string& spec) {
    std::string path;
    EXPECT_TRUE(PATH_resolve(spec, path)) << spec;
    return path;
  }
};

TEST(PathSpec, SplitsEveryFormAndRejectsTheRest) {
  const std::string host = SYSHOST_name();
  ASSERT_FALSE(host.empty());
  struct Case {
    std::string spec;
    int ok;
    std::string node;
    std::string path;
  } cases[] = {
      {"C:\\tlx\\rdb\\", 1, "", "C:\\tlx\\rdb\\"},
      {"d:", 1, "", "d:"},
      {"c:tlx", 0, "", ""},
      {"\\tlx\\rdb", 1, "", "\\tlx\\rdb"},
      {"/opt/tlx/", 1, "", "/opt/tlx/"},
      {"\\1tlx", 0, "", ""},
      {"\\\\fs01\\d:\\rdb\\", 1, "fs01", "d:\\rdb\\"},
      {"\\\\fs01\\share\\rdb", 1, host, "\\\\fs01\\share\\rdb"},
      {"//fs01/share", 1, host, "//fs01/share"},
      {"\\\\", 0, "", ""},
      {"fs01:/export/rdb", 1, "fs01", "/export/rdb"},
      {"f1:", 1, "f1", ""},
      {"9fs:/export", 0, "", ""},
      {" C:\\tlx", 0, "", ""},
      {"rdb", 0, "", ""},
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string node = "stale";
    std::string path = "stale";
    EXPECT_EQ(PATH_split_spec(c.spec, node, path), c.ok) << c.spec;
    EXPECT_EQ(node, c.node) << c.spec;
    EXPECT_EQ(path, c.path) << c.spec;
  }
}

TEST_F(MkdesignTest, ResolvesOnlyFoldersThatExist) {
  // A file server whose two exports the installation has mounted under
  // root/mnt: "\export" and "x:\data".
  MKTEST_make_folder(root + "/mnt/rdb/pid");
  std::string mounts = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\TLXMOUNT\\fs01]\n";
  mounts += "\"\\\\export\"=\"" + root + "/mnt\"\n";
  mounts += "\"x:\\\\data\"=\"" + root + "/mnt/rdb\"\n";
  MKTEST_use_registry(root + "/registry.reg", root + "/product/", mounts);
  const std::string share = "\\\\" + root.substr(1) + "\\designs";
  struct Case {
    std::string spec;
    int ok;
    std::string expect;
  } cases[] = {
      {root + "/designs/", 1, root + "/designs/"},
      {root + "/nowhere/", 0, ""},
      {share, 1, "/" + root + "/designs"},
      {"fs01:\\export\\rdb\\pid\\", 1, root + "/mnt/rdb/pid/"},
      {"\\\\fs01\\x:\\data\\pid", 1, root + "/mnt/rdb/pid"},
      {"\\\\fs01\\y:\\data\\pid", 0, ""},
      {"fs01:\\export\\gone\\", 0, ""},
      {"no-such-node-here:/tmp", 0, ""},
      {"designs", 0, ""},
  };
  for (const Case& c : cases) {
    std::string path = "stale";
    EXPECT_EQ(PATH_resolve(c.spec, path), c.ok) << c.spec;
    EXPECT_EQ(path, c.expect) << c.spec;
  }
}

TEST_F(MkdesignTest, StartsWithTheDefaultSetup) {
  start();
  ASSERT_NE(MKDESIGN_dialog(), nullptr);
  EXPECT_TRUE(answerer.boxes.empty());
  EXPECT_TRUE(MKTEST_button(MKDESIGN_TASK_PID)->isChecked());
  EXPECT_EQ(label(MKDESIGN_SEED_LABEL), MKSTRING_seed_label(MKDESIGN_PID));
  EXPECT_EQ(label(MKDESIGN_DESIGN_LABEL), MKSTRING_design_label(MKDESIGN_PID));
  EXPECT_EQ(MKTEST_projects(), (std::vector<std::string>{box_text(MKSTRING_DEFAULT_ENTRY), "good.gpr"}));
  EXPECT_EQ(MKTEST_chosen_project(), box_text(MKSTRING_DEFAULT_ENTRY));
  EXPECT_EQ(MKTEST_seeds(), (std::vector<std::string>{"A_pid.DGN", "b_pid.dgn"}));
  EXPECT_EQ(MKTEST_seed_list()->currentIndex(), 0);
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), local(params[2]));
}

// Each start-up failure shows its box; those the dialog cannot live with end
// the program, a help folder that is not there only leaves the dialog
// without seeds and design folder.
TEST_F(MkdesignTest, StartUpFailuresShowTheirBoxes) {
  struct Case {
    const char* what;
    std::function<void(MkdesignTest&)> spoil;
    int text;
    int caption;
    QMessageBox::Icon icon;
    bool ends;
  } cases[] = {
      {"no PathName", [](MkdesignTest& t) { t.write_registry(false); }, MKSTRING_NO_PATHNAME,
       MKSTRING_SETUP_PROBLEM, QMessageBox::Information, true},
      {"no parameter file",
       [](MkdesignTest& t) { ::unlink((t.root + "/product/binnt/ntparams.dat").c_str()); },
       MKSTRING_PARAMS_UNREADABLE, MKSTRING_DATA_FILE_PROBLEM, QMessageBox::Information, true},
      {"parameter file is a folder",
       [](MkdesignTest& t) {
         ::unlink((t.root + "/product/binnt/ntparams.dat").c_str());
         MKTEST_make_folder(t.root + "/product/binnt/ntparams.dat");
       },
       MKSTRING_PARAMS_UNREADABLE, MKSTRING_DATA_FILE_PROBLEM, QMessageBox::Information, true},
      // Read to its end, it would never end.
      {"parameter file is a device",
       [](MkdesignTest& t) {
         ::unlink((t.root + "/product/binnt/ntparams.dat").c_str());
         ASSERT_EQ(::symlink("/dev/zero", (t.root + "/product/binnt/ntparams.dat").c_str()), 0);
       },
       MKSTRING_PARAMS_UNREADABLE, MKSTRING_DATA_FILE_PROBLEM, QMessageBox::Information, true},
      {"PID_RDB unset", [](MkdesignTest&) { SYSENV_unset("PID_RDB"); }, MKSTRING_NO_RDB, MKSTRING_DATA_ENTRY,
       QMessageBox::Critical, true},
      {"design folder missing",
       [](MkdesignTest& t) {
         t.params[2] = t.root + "/no-designs/";
         t.write_params();
       },
       MKSTRING_NO_RDB, MKSTRING_DATA_ENTRY, QMessageBox::Critical, true},
      {"help folder missing",
       [](MkdesignTest& t) {
         t.params[0] = t.root + "/no-help/";
         t.write_params();
       },
       0, 0, QMessageBox::NoIcon, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.spoil(*this);
    start();
    if (c.text == 0) {
      EXPECT_TRUE(answerer.boxes.empty());
    } else {
      ASSERT_EQ(answerer.boxes.size(), 1u);
      EXPECT_EQ(answerer.boxes[0].text, box_text(c.text));
      EXPECT_EQ(answerer.boxes[0].caption, box_text(c.caption));
      EXPECT_EQ(answerer.boxes[0].icon, c.icon);
    }
    EXPECT_EQ(ended, c.ends ? 1 : 0);
    EXPECT_EQ(end_status, c.ends ? MKDESIGN_END_FAILED : -1);
    EXPECT_EQ(MKDESIGN_dialog() == nullptr, c.ends);
    if (!c.ends) {
      EXPECT_EQ(MKTEST_seed_list()->count(), 0);
      EXPECT_TRUE(MKTEST_design_field()->text().isEmpty());
    }
  }
}

TEST_F(MkdesignTest, ListsOnlyProjectFilesWhoseFoldersAllResolve) {
  std::vector<std::string> broken = project_lines("broken");
  broken[5] = root + "/proj/broken/gone/";
  write_project("broken.gpr", broken);
  std::vector<std::string> blank = project_lines("blank");
  blank[6] = "";
  write_project("blank.gpr", blank);
  write_project("Other.GPR", project_lines("other"));
  MKTEST_write_file(root + "/gpr/short.gpr", project_lines("short")[0] + "\n");
  MKTEST_write_file(root + "/gpr/notes.txt", "not a project file\n");
  MKTEST_make_folder(root + "/gpr/folder.gpr");
  start();
  EXPECT_EQ(MKTEST_projects(),
            (std::vector<std::string>{box_text(MKSTRING_DEFAULT_ENTRY), "good.gpr", "Other.GPR"}));
}

TEST_F(MkdesignTest, ParameterLineTwelvePreselectsAListedProject) {
  params[12] = "good.gpr";
  write_params();
  // The project's own folders are used from the start: the default setup
  // is not even looked at.
  SYSENV_unset("PID_RDB");
  start();
  ASSERT_NE(MKDESIGN_dialog(), nullptr);
  EXPECT_TRUE(answerer.boxes.empty());
  EXPECT_EQ(MKTEST_chosen_project(), "good.gpr");
  EXPECT_EQ(MKTEST_seeds(), std::vector<std::string>{"g_pid.dgn"});
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), root + "/proj/good/dgn/");
}

TEST_F(MkdesignTest, ParameterLineTwelveNamingAnUnlistedProjectKeepsTheDefault) {
  std::vector<std::string> broken = project_lines("broken");
  broken[5] = root + "/gone/";
  write_project("broken.gpr", broken);
  // A project file that is not listed, and a name that differs from a listed
  // one in case: on this system that is another file, and none is listed.
  for (const char* line12 : {"broken.gpr", "GOOD.gpr"}) {
    SCOPED_TRACE(line12);
    params[12] = line12;
    write_params();
    start();
    EXPECT_EQ(MKTEST_chosen_project(), box_text(MKSTRING_DEFAULT_ENTRY));
    EXPECT_EQ(MKTEST_seeds(), (std::vector<std::string>{"A_pid.DGN", "b_pid.dgn"}));
    MKTEST_click(MKDESIGN_CANCEL);
  }
}

TEST_F(MkdesignTest, DefaultAfterAProjectRestoresParameterLineTwo) {
  write_project("twin.gpr", project_lines("good"));
  params[12] = "good.gpr";
  write_params();
  start();
  ASSERT_EQ(MKTEST_design_field()->text().toStdString(), root + "/proj/good/dgn/");
  ASSERT_TRUE(MKTEST_choose_project(box_text(MKSTRING_DEFAULT_ENTRY)));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), local(params[2]));
  // Back to the project: its design folder again.  A name typed inside that
  // folder survives the change to another project with the same folder.
  ASSERT_TRUE(MKTEST_choose_project("good.gpr"));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), root + "/proj/good/dgn/");
  const std::string typed = root + "/proj/good/dgn/unit9.pid";
  set_design_field(typed);
  ASSERT_TRUE(MKTEST_choose_project("twin.gpr"));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), typed);
  EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(MkdesignTest, TaskSwitchListsTheSeedsOfThatTask) {
  start();
  MKTEST_click(MKDESIGN_TASK_PFD);
  EXPECT_EQ(MKTEST_seeds(), std::vector<std::string>{"c_pfd.dgn"});
  EXPECT_EQ(label(MKDESIGN_SEED_LABEL), MKSTRING_seed_label(MKDESIGN_PFD));
  EXPECT_EQ(label(MKDESIGN_DESIGN_LABEL), MKSTRING_design_label(MKDESIGN_PFD));
  MKTEST_click(MKDESIGN_TASK_PID);
  EXPECT_EQ(MKTEST_seeds(), (std::vector<std::string>{"A_pid.DGN", "b_pid.dgn"}));
  // With a project chosen the project's folders count, not the environment.
  ASSERT_TRUE(MKTEST_choose_project("good.gpr"));
  MKTEST_click(MKDESIGN_TASK_PFD);
  EXPECT_EQ(MKTEST_seeds(), std::vector<std::string>{"g_pfd.dgn"});
  EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(MkdesignTest, TaskSwitchWithoutTheTasksDefaultFolderEndsTheProgram) {
  SYSENV_set("PFD_RDB", root + "/rdb/none/");
  start();
  MKTEST_click(MKDESIGN_TASK_PFD);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_NO_RDB));
  EXPECT_EQ(MKDESIGN_dialog(), nullptr);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(end_status, MKDESIGN_END_FAILED);
}

// OK copies the chosen seed; an existing target is replaced only after Yes,
// a read-only one is not asked about and the copy fails with the system's
// reason and the path it failed on; a link at the target's name is itself
// replaced.
TEST_F(MkdesignTest, OkCopiesTheSeedAndOverwritesOnlyAfterYes) {
  const std::string seed = MKTEST_read_file(root + "/rdb/pid/seed/b_pid.dgn");
  const std::string old_text = "an older design";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    std::deque<QMessageBox::StandardButton> answers;
    bool asked;
    bool copied;
    // The box of a failed copy for the target; null when the copy succeeds
    // or is not tried.
    std::function<std::string(const std::string&)> error_text;
  } cases[] = {
      {"new file", [](const std::string&) {}, {}, false, true, nullptr},
      {"existing, No",
       [&](const std::string& t) { MKTEST_write_file(t, old_text); },
       {QMessageBox::No},
       true,
       false,
       nullptr},
      {"existing, Yes",
       [&](const std::string& t) { MKTEST_write_file(t, old_text); },
       {QMessageBox::Yes},
       true,
       true,
       nullptr},
      {"read-only",
       [&](const std::string& t) {
         MKTEST_write_file(t, old_text);
         ::chmod(t.c_str(), 0444);
       },
       {},
       false,
       false,
       [](const std::string& t) {
         return "The design file " + t + " could not be created: " + std::strerror(EEXIST);
       }},
      {"folder missing",
       [](const std::string& t) {
         ::rmdir(QFileInfo(QString::fromStdString(t)).absolutePath().toLocal8Bit().constData());
       },
       {},
       false,
       false,
       [](const std::string& t) {
         return "The design file could not be written in the folder " +
                QFileInfo(QString::fromStdString(t)).absolutePath().toStdString() + ": " +
                std::strerror(ENOENT);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string target = root + "/designs/new/unit.pid";
    MKTEST_make_folder(root + "/designs/new");
    c.prepare(target);
    start();
    MKTEST_seed_list()->setCurrentIndex(1);
    set_design_field(target);
    answerer.answers = c.answers;
    MKTEST_click(MKDESIGN_OK);
    ASSERT_EQ(answerer.boxes.size(), (c.asked ? 1u : 0u) + ((c.copied || c.error_text) ? 1u : 0u));
    if (c.asked) {
      EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_OVERWRITE));
      EXPECT_EQ(answerer.boxes[0].caption, box_text(MKSTRING_DATA_ENTRY));
      EXPECT_TRUE(answerer.boxes[0].question);
    }
    if (c.copied) {
      EXPECT_EQ(answerer.boxes.back().text, box_text(MKSTRING_CREATED));
      EXPECT_EQ(answerer.boxes.back().caption, box_text(MKSTRING_DESIGN_COPY));
      EXPECT_EQ(MKTEST_read_file(target), seed);
    } else if (c.error_text) {
      EXPECT_EQ(answerer.boxes.back().text, c.error_text(target));
      EXPECT_EQ(answerer.boxes.back().caption, box_text(MKSTRING_DESIGN_COPY));
      EXPECT_EQ(answerer.boxes.back().icon, QMessageBox::Critical);
    }
    if (!c.copied && QFileInfo::exists(QString::fromStdString(target))) {
      EXPECT_EQ(MKTEST_read_file(target), old_text);
    }
    // Nothing but the design file is left in the folder.
    const QStringList left = QDir(QString::fromStdString(root + "/designs/new"))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_LE(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_NE(MKDESIGN_dialog(), nullptr);
  }
}

TEST_F(MkdesignTest, OkReplacesALinkAtTheTargetNotWhatItPointsTo) {
  const std::string elsewhere = root + "/elsewhere.pid";
  MKTEST_write_file(elsewhere, "somebody else's file");
  const std::string target = root + "/designs/linked.pid";
  ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
  start();
  set_design_field(target);
  answerer.answers = {QMessageBox::Yes};
  MKTEST_click(MKDESIGN_OK);
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[1].text, box_text(MKSTRING_CREATED));
  EXPECT_EQ(MKTEST_read_file(elsewhere), "somebody else's file");
  EXPECT_FALSE(QFileInfo(QString::fromStdString(target)).isSymLink());
  EXPECT_EQ(MKTEST_read_file(target), MKTEST_read_file(root + "/rdb/pid/seed/A_pid.DGN"));
}

TEST_F(MkdesignTest, EmptySeedFolderGivesBox527AndTheDialogStays) {
  ::unlink((root + "/rdb/pid/seed/A_pid.DGN").c_str());
  ::unlink((root + "/rdb/pid/seed/b_pid.dgn").c_str());
  start();
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_NO_SEED_FILES));
  EXPECT_EQ(answerer.boxes[0].caption, box_text(MKSTRING_DATA_FILE_PROBLEM));
  EXPECT_NE(MKDESIGN_dialog(), nullptr);
  EXPECT_EQ(ended, 0);
  const std::string target = root + "/designs/x.pid";
  set_design_field(target);
  MKTEST_click(MKDESIGN_OK);
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[1].text, box_text(MKSTRING_NO_SEED_FILES));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
  EXPECT_NE(MKDESIGN_dialog(), nullptr);
}

// A project file that went away after it was listed cannot be read: the
// system's reason is shown, and OK does not fall back on another project's
// seeds.
TEST_F(MkdesignTest, ProjectFileGoneAfterListingIsReportedAndNotUsed) {
  start();
  ::unlink((root + "/gpr/good.gpr").c_str());
  ASSERT_TRUE(MKTEST_choose_project("good.gpr"));
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, "The graphics only project file " + root +
                                        "/gpr/good.gpr could not be read: " + std::strerror(ENOENT));
  EXPECT_EQ(answerer.boxes[0].caption, box_text(MKSTRING_DATA_FILE_PROBLEM));
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
  const std::string target = root + "/designs/y.pid";
  set_design_field(target);
  MKTEST_click(MKDESIGN_OK);
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[1].text, box_text(MKSTRING_PATH_LOST));
  EXPECT_EQ(answerer.boxes[1].caption, box_text(MKSTRING_ACCESS_PROBLEM));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
}

// A seed that went away after it was listed: the box says it is the seed
// that could not be read, and which file that is.
TEST_F(MkdesignTest, SeedGoneAfterListingIsNamedInTheBox) {
  start();
  ASSERT_EQ(MKTEST_seeds(), (std::vector<std::string>{"A_pid.DGN", "b_pid.dgn"}));
  ::unlink((root + "/rdb/pid/seed/A_pid.DGN").c_str());
  const std::string target = root + "/designs/z.pid";
  set_design_field(target);
  MKTEST_click(MKDESIGN_OK);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text,
            "The seed file " + root + "/rdb/pid/seed/A_pid.DGN could not be read: " + std::strerror(ENOENT));
  EXPECT_EQ(answerer.boxes[0].caption, box_text(MKSTRING_DESIGN_COPY));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
}

// File names compare exactly: Good.gpr and good.gpr are two projects, each
// with its own folders, whichever is chosen first and whichever line 12 names.
TEST_F(MkdesignTest, ProjectFilesDifferingOnlyInCaseAreTwoProjects) {
  write_project("Good.gpr", project_lines("Good"));
  // Both projects have a seed of the same name, with their own contents.
  MKTEST_write_file(root + "/proj/Good/pid/seed/g_pid.dgn", "seed g of project Good");
  MKTEST_write_file(root + "/proj/Good/pid/seed/unit.dgn", "seed of project Good");
  MKTEST_write_file(root + "/proj/good/pid/seed/unit.dgn", "seed of project good");
  struct Case {
    const char* line12;
    const char* then;  // chosen after the preselected one
  } cases[] = {{"Good.gpr", "good.gpr"}, {"good.gpr", "Good.gpr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line12);
    params[12] = c.line12;
    write_params();
    start();
    ASSERT_EQ(MKTEST_projects(),
              (std::vector<std::string>{box_text(MKSTRING_DEFAULT_ENTRY), "Good.gpr", "good.gpr"}));
    EXPECT_EQ(MKTEST_chosen_project(), c.line12);
    const std::string first = root + "/proj/" + std::string(c.line12, 4) + "/";
    EXPECT_EQ(MKTEST_design_field()->text().toStdString(), first + "dgn/");
    ASSERT_TRUE(MKTEST_choose_project(c.then));
    const std::string second = root + "/proj/" + std::string(c.then, 4) + "/";
    EXPECT_EQ(MKTEST_design_field()->text().toStdString(), second + "dgn/");
    // The task button lists the chosen project's seeds; OK copies its own.
    MKTEST_click(MKDESIGN_TASK_PID);
    ASSERT_EQ(MKTEST_seeds(), (std::vector<std::string>{"g_pid.dgn", "unit.dgn"}));
    MKTEST_seed_list()->setCurrentIndex(1);
    const std::string target = second + "dgn/new.pid";
    set_design_field(target);
    MKTEST_click(MKDESIGN_OK);
    EXPECT_EQ(MKTEST_read_file(target), MKTEST_read_file(second + "pid/seed/unit.dgn"));
    MKTEST_click(MKDESIGN_CANCEL);
    ASSERT_FALSE(answerer.boxes.empty());
    EXPECT_EQ(answerer.boxes.back().text, box_text(MKSTRING_CREATED));
    answerer.boxes.clear();
  }
}

// Names listed from a folder are names: a backslash in one is a character of
// it, not a way out of the folder.
TEST_F(MkdesignTest, ListedNamesWithABackslashAreUsedAsTheyAre) {
  MKTEST_write_file(root + "/rdb/pid/seed/..\\outside.dgn", "the listed seed");
  MKTEST_write_file(root + "/rdb/pid/outside.dgn", "a file beside the seed folder");
  std::vector<std::string> lines = project_lines("slash");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  MKTEST_write_file(root + "/gpr/sub\\slash.gpr", text);
  start();
  EXPECT_EQ(MKTEST_projects(),
            (std::vector<std::string>{box_text(MKSTRING_DEFAULT_ENTRY), "good.gpr", "sub\\slash.gpr"}));
  ASSERT_EQ(MKTEST_seeds(), (std::vector<std::string>{"..\\outside.dgn", "A_pid.DGN", "b_pid.dgn"}));
  MKTEST_seed_list()->setCurrentIndex(0);
  const std::string target = root + "/designs/copy.pid";
  set_design_field(target);
  MKTEST_click(MKDESIGN_OK);
  EXPECT_EQ(MKTEST_read_file(target), "the listed seed");
  ASSERT_TRUE(MKTEST_choose_project("sub\\slash.gpr"));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), root + "/proj/slash/dgn/");
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_CREATED));
}

// Somebody who opens a FIFO for writing whenever a reader waits on it, and
// closes it again at once: a reader that opened it is let go with nothing
// read instead of waiting for ever.
class FifoVisitor {
 public:
  explicit FifoVisitor(const std::string& fifo) : fifo_(fifo) {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~FifoVisitor() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Only regular files are read: a seed, a project file or the parameter file
// that became a FIFO after it was listed (or in the installation) is
// reported, never waited on and never taken as empty.
TEST_F(MkdesignTest, AFifoInThePlaceOfAFileIsReportedNotRead) {
  start();
  ::unlink((root + "/rdb/pid/seed/A_pid.DGN").c_str());
  {
    FifoVisitor visitor(root + "/rdb/pid/seed/A_pid.DGN");
    const std::string target = root + "/designs/fifo.pid";
    set_design_field(target);
    MKTEST_click(MKDESIGN_OK);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(
        answerer.boxes[0].text,
        "The seed file " + root + "/rdb/pid/seed/A_pid.DGN could not be read: " + std::strerror(EINVAL));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
  }
  ::unlink((root + "/gpr/good.gpr").c_str());
  {
    FifoVisitor visitor(root + "/gpr/good.gpr");
    ASSERT_TRUE(MKTEST_choose_project("good.gpr"));
    ASSERT_EQ(answerer.boxes.size(), 2u);
    EXPECT_EQ(answerer.boxes[1].text, "The graphics only project file " + root +
                                          "/gpr/good.gpr could not be read: " + std::strerror(EINVAL));
  }
  MKTEST_click(MKDESIGN_CANCEL);
  answerer.boxes.clear();
  ::unlink((root + "/product/binnt/ntparams.dat").c_str());
  FifoVisitor visitor(root + "/product/binnt/ntparams.dat");
  start();
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_PARAMS_UNREADABLE));
  EXPECT_EQ(MKDESIGN_dialog(), nullptr);
}

// Names are bytes on this system: one that is not UTF-8 is still the name
// of its file, and the file is what OK copies and what the project list
// reads.
TEST_F(MkdesignTest, NamesThatAreNotUtf8AreUsedAsTheyAre) {
  const std::string seed = root + "/rdb/pid/seed/\xff_pid.dgn";
  // The name the byte would turn into if the name went through a text.
  const std::string other = root + "/rdb/pid/seed/\xef\xbf\xbd_pid.dgn";
  const std::string project = root + "/gpr/\xe9t\xe9.gpr";
  // The temporary folder cannot remove names that are not UTF-8.
  struct Remove {
    std::vector<std::string> paths;
    ~Remove() {
      for (const std::string& path : paths) ::unlink(path.c_str());
    }
  } remove{{seed, other, project}};
  MKTEST_write_file(seed, "the seed named with a byte 0xff");
  MKTEST_write_file(other, "another seed");
  std::vector<std::string> lines = project_lines("latin");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  MKTEST_write_file(project, text);
  start();
  ASSERT_EQ(MKTEST_seed_list()->count(), 4);
  const std::string target = root + "/designs/bytes.pid";
  set_design_field(target);
  // The last two rows: the names beginning with 0xef and 0xff.
  MKTEST_seed_list()->setCurrentIndex(3);
  MKTEST_click(MKDESIGN_OK);
  EXPECT_EQ(MKTEST_read_file(target), "the seed named with a byte 0xff");
  ASSERT_EQ(MKTEST_project_list()->count(), 3);
  MKTEST_project_list()->setCurrentRow(2);
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), root + "/proj/latin/dgn/");
  ASSERT_EQ(answerer.boxes.size(), 1u) << answerer.boxes.back().text;
  EXPECT_EQ(answerer.boxes[0].text, box_text(MKSTRING_CREATED));
}

// A path is shown as it stands, also when it looks like markup.
TEST_F(MkdesignTest, BoxesShowPathsAsPlainText) {
  MKTEST_write_file(root + "/rdb/<b>pid</b>/seed/x.dgn", "seed");
  SYSENV_set("PID_RDB", root + "/rdb/<b>pid</b>/");
  start();
  ::unlink((root + "/rdb/<b>pid</b>/seed/x.dgn").c_str());
  set_design_field(root + "/designs/markup.pid");
  MKTEST_click(MKDESIGN_OK);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(
      answerer.boxes[0].text,
      "The seed file " + root + "/rdb/<b>pid</b>/seed/x.dgn could not be read: " + std::strerror(ENOENT));
  EXPECT_TRUE(answerer.boxes[0].plain);
}

// Tab walks the dialog in its reading order and comes round again.
TEST_F(MkdesignTest, TabFollowsTheReadingOrder) {
  start();
  MKDESIGN_dialog()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MKDESIGN_dialog()));
  MKTEST_project_list()->setFocus(Qt::OtherFocusReason);
  std::vector<int> order;
  for (int step = 0; step < 8; ++step) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    order.push_back(focus->property("id").toInt());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<int>{MKDESIGN_PROJECT_LIST, MKDESIGN_TASK_PID, MKDESIGN_SEED_LIST,
                                     MKDESIGN_DESIGN_FILE, MKDESIGN_BROWSE, MKDESIGN_OK, MKDESIGN_CANCEL,
                                     MKDESIGN_HELP}));
  EXPECT_EQ(QApplication::focusWidget(), MKTEST_project_list());
}

// A click on the empty part of the project list changes nothing: the chosen
// project stays chosen and highlighted.
TEST_F(MkdesignTest, AClickBelowTheProjectsKeepsTheChoiceHighlighted) {
  params[12] = "good.gpr";
  write_params();
  start();
  QListWidget* list = MKTEST_project_list();
  ASSERT_EQ(MKTEST_chosen_project(), "good.gpr");
  const QRect last = list->visualItemRect(list->item(list->count() - 1));
  const QPoint below(last.center().x(), last.bottom() + 10);
  ASSERT_LT(below.y(), list->viewport()->height()) << "the list has no empty part";
  ASSERT_FALSE(list->indexAt(below).isValid());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(MKTEST_chosen_project(), "good.gpr");
  EXPECT_TRUE(list->currentItem()->isSelected());
  EXPECT_EQ(list->selectedItems().size(), 1);
  EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(MkdesignTest, BrowseOffersTheTwoFiltersAndFillsTheField) {
  start();
  MKTEST_click(MKDESIGN_TASK_PFD);
  QStringList filters;
  QString selected_filter;
  const std::string chosen = root + "/designs/area7.pfd";
  answerer.file_dialog = [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    selected_filter = dialog->selectedNameFilter();
    dialog->selectFile(QString::fromStdString(chosen));
    QMetaObject::invokeMethod(dialog, "accept");
  };
  MKTEST_click(MKDESIGN_BROWSE);
  EXPECT_EQ(filters, (QStringList{"Selected Files (*.pfd)", "All Files (*.*)"}));
  EXPECT_EQ(selected_filter, "Selected Files (*.pfd)");
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), chosen);
  // Cancelling the file dialog leaves the field alone.
  answerer.file_dialog = nullptr;
  MKTEST_click(MKDESIGN_BROWSE);
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), chosen);
}

TEST_F(MkdesignTest, HelpOpensTheHelpFileAtItsContext) {
  start();
  MKTEST_click(MKDESIGN_HELP);
  EXPECT_TRUE(answerer.boxes.empty());
  const std::string page = HELP_current_page();
  EXPECT_NE(page.find("rdbref.html#context-1007"), std::string::npos) << page;
  MKTEST_click(MKDESIGN_CANCEL);
  EXPECT_EQ(HELP_current_page(), "");
  EXPECT_EQ(MKDESIGN_dialog(), nullptr);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(end_status, MKDESIGN_END_CANCEL);

  // The box names the file that was looked for: the one shipped, in the
  // help folder, or only its name when the help folder is not there.
  ::unlink((root + "/help/rdbref.html").c_str());
  start();
  MKTEST_click(MKDESIGN_HELP);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, "The help file " + root + "/help/rdbref.html could not be located.");
  EXPECT_EQ(answerer.boxes[0].caption, box_text(MKSTRING_HELP_PROBLEM));
  EXPECT_EQ(HELP_current_page(), "");
  MKTEST_click(MKDESIGN_CANCEL);

  params[0] = root + "/no-help/";
  write_params();
  start();
  MKTEST_click(MKDESIGN_HELP);
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[1].text, "The help file rdbref.html could not be located.");
}

// Pictures of the dialog in both task modes, for a person to look at.
TEST_F(MkdesignTest, SnapshotsOfBothTaskModes) {
  write_project("north_unit.gpr", project_lines("north"));
  start();
  const QString folder = QStringLiteral(MKDESIGN_SNAPSHOT_DIR);
  struct Mode {
    int radio;
    MKDESIGN_task task;
    const char* file;
  } modes[] = {{MKDESIGN_TASK_PID, MKDESIGN_PID, "/mkdesign_pid.png"},
               {MKDESIGN_TASK_PFD, MKDESIGN_PFD, "/mkdesign_pfd.png"}};
  for (const Mode& mode : modes) {
    MKTEST_click(mode.radio);
    EXPECT_EQ(label(MKDESIGN_SEED_LABEL), MKSTRING_seed_label(mode.task));
    const QPixmap picture = MKDESIGN_dialog()->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder + mode.file)) << (folder + mode.file).toStdString();
  }
}

}  // namespace
