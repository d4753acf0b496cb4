// Installs the components "mkdesign" and "rdb" into a temporary product folder
// and runs the real dialog on what was installed: the parameter file beside the
// program, the sample projects, the seed files of the DIN_English set and the
// help file must serve it without a single box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "mkdesign/dialog.h"
#include "mkdesign/help.h"
#include "mkdesign/mkdesign_test_support.h"
#include "mkdesign/strings.h"
#include "platform/sys/sys.h"

namespace {

// The seed files a folder of the installation sources delivers, in the dialog's order.
std::vector<std::string> delivered_seeds(const std::string& folder) {
  QDir dir(QString::fromStdString(std::string(MKDESIGN_INSTALL_SOURCE_DIR) + "/" + folder));
  std::vector<std::string> names;
  for (const QString& name : dir.entryList({"*.dgn"}, QDir::Files, QDir::Name | QDir::IgnoreCase))
    names.push_back(name.toStdString());
  return names;
}

void no_end(int) {}

TEST(MkdesignInstall, InstalledSamplesServeTheDialog) {
  MKTEST_application();
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::string prefix = temp.path().toStdString() + "/product";
  for (const char* component : {"mkdesign", "rdb"}) {
    const int status = SYSPROC_run(
        {MKDESIGN_CMAKE, "--install", MKDESIGN_BUILD_DIR, "--component", component, "--prefix", prefix});
    ASSERT_EQ(status, 0) << component;
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(prefix + "/binnt/mkdesign")).isExecutable());

  MKTEST_use_registry(temp.path().toStdString() + "/registry.reg", prefix + "/");
  SYSENV_set("PID_RDB", prefix + "/rdb/x2d_e/PID/rdb/");
  SYSENV_set("PFD_RDB", prefix + "/rdb/x2d_e/PFD/rdb/");
  MKTEST_answerer answerer;
  MKTEST_application().installEventFilter(&answerer);

  ASSERT_NE(MKDESIGN_create(no_end), nullptr);
  MKDESIGN_initialise();
  ASSERT_NE(MKDESIGN_dialog(), nullptr);
  EXPECT_EQ(MKTEST_projects(), (std::vector<std::string>{MKSTRING_load(MKSTRING_DEFAULT_ENTRY),
                                                         "north_unit.gpr", "south_unit.gpr"}));
  // Line 12 of the sample parameter file names the north unit.
  EXPECT_EQ(MKTEST_chosen_project(), "north_unit.gpr");
  EXPECT_EQ(MKTEST_seeds(), delivered_seeds("mkdesign/gpo/north_unit/pid/rdb/seed"));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), prefix + "/gpo/north_unit/dgn/");

  ASSERT_TRUE(MKTEST_choose_project(MKSTRING_load(MKSTRING_DEFAULT_ENTRY)));
  EXPECT_EQ(MKTEST_design_field()->text().toStdString(), prefix + "/designs/");
  MKTEST_click(MKDESIGN_TASK_PFD);
  const std::vector<std::string> pfd_seeds = delivered_seeds("rdb/x2d_e/PFD/rdb/seed");
  ASSERT_FALSE(pfd_seeds.empty());
  EXPECT_EQ(MKTEST_seeds(), pfd_seeds);

  const std::string target = prefix + "/designs/area1.pfd";
  MKTEST_design_field()->setText(QString::fromStdString(target));
  MKTEST_click(MKDESIGN_OK);
  EXPECT_EQ(MKTEST_read_file(target),
            MKTEST_read_file(prefix + "/rdb/x2d_e/PFD/rdb/seed/" + pfd_seeds.front()));

  MKTEST_click(MKDESIGN_HELP);
  EXPECT_NE(HELP_current_page().find("/help/rdbref.html#context-1007"), std::string::npos);

  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, MKSTRING_load(MKSTRING_CREATED));
  MKTEST_click(MKDESIGN_CANCEL);
  EXPECT_EQ(MKDESIGN_dialog(), nullptr);
  MKTEST_application().removeEventFilter(&answerer);
}

}  // namespace
