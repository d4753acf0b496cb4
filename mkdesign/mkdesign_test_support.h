// What the tests of the dialog share: the application object, a user who
// answers boxes and file dialogs by clicking, and small file helpers.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QApplication;
class QComboBox;
class QLineEdit;
class QListWidget;

// The one QApplication of the test program, made on first use.
QApplication& MKTEST_application();

// A box as the user saw it.
struct MKTEST_box {
  std::string caption;
  std::string text;
  QMessageBox::Icon icon;
  bool question;
  // The text is shown as it stands, never read as markup.
  bool plain;
};

// Installed as an application event filter, it answers every box the dialog
// opens from inside the box's own event loop by clicking a button: OK, or
// for a question the next queued answer (No when none is queued).  A file
// dialog is handed to `file_dialog`, or cancelled when that is empty.
class MKTEST_answerer : public QObject {
 public:
  std::vector<MKTEST_box> boxes;
  std::deque<QMessageBox::StandardButton> answers;
  std::function<void(QFileDialog*)> file_dialog;

  void reset();
  bool eventFilter(QObject* object, QEvent* event) override;
};

void MKTEST_write_file(const std::string& path, const std::string& content);
std::string MKTEST_read_file(const std::string& path);
void MKTEST_make_folder(const std::string& path);
// Writes a registry file that names `product` as the product folder (no
// value when empty), followed by `more` (further keys as registry text), and
// makes it the registry of the process.
void MKTEST_use_registry(const std::string& file, const std::string& product, const std::string& more = "");

// Controls of the dialog and what they show.
QAbstractButton* MKTEST_button(int id);
QListWidget* MKTEST_project_list();
QComboBox* MKTEST_seed_list();
QLineEdit* MKTEST_design_field();
std::vector<std::string> MKTEST_projects();
std::vector<std::string> MKTEST_seeds();
std::string MKTEST_chosen_project();

// What a user does.
void MKTEST_click(int id);
// Clicks the row of the project list that shows `name`; false when there is none.
bool MKTEST_choose_project(const std::string& name);
