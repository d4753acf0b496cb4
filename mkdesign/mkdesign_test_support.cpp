/*
 * Stands in for a user at the dialog. A test builds the application first, installs an answerer on
 * it and points the registry at a file of its own. It then clicks controls, while the answerer
 * records and closes the boxes that open. Controls are looked up by number on each call, and list
 * contents come back as plain strings to compare.
 */
#include "mkdesign/mkdesign_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "mkdesign/dialog.h"
#include "mkdesign/setup.h"
#include "platform/sys/sys.h"

QApplication& MKTEST_application() {
  // QApplication keeps referring to argc and argv after its constructor, so they are static like
  // the object itself, which is never deleted.
  static int argc = 1;
  static char name[] = "mkdesign_test";
  static char* argv[] = {name, nullptr};
  // The tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

void MKTEST_answerer::reset() {
  boxes.clear();
  answers.clear();
  file_dialog = nullptr;
}

bool MKTEST_answerer::eventFilter(QObject* object, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  if (auto* box = qobject_cast<QMessageBox*>(object)) {
    const bool question = box->standardButtons().testFlag(QMessageBox::Yes);
    // AutoText counts as plain only when Qt would not take the text for markup: "<b>x</b>" gives
    // false there, but true under PlainText.
    const bool plain = box->textFormat() == Qt::PlainText ||
                       (box->textFormat() == Qt::AutoText && !Qt::mightBeRichText(box->text()));
    boxes.push_back(
        {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(), question, plain});
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Only a box with a Yes button uses up an answer. With one Yes queued, two questions get Yes
    // and then No, however many other boxes come between.
    if (question) {
      answer = answers.empty() ? QMessageBox::No : answers.front();
      if (!answers.empty()) answers.pop_front();
    }
    QPointer<QMessageBox> target(box);
    // At the Show event exec() has not yet entered its loop, so the click waits in a zero timer
    // and runs inside that loop. It does nothing if the box is gone by then.
    QTimer::singleShot(0, box, [target, answer] {
      if (target) target->button(answer)->click();
    });
  } else if (auto* files = qobject_cast<QFileDialog*>(object)) {
    QPointer<QFileDialog> target(files);
    // Copied, so a reset() before the timer fires does not change what this dialog gets.
    std::function<void(QFileDialog*)> act = file_dialog;
    QTimer::singleShot(0, files, [target, act] {
      if (!target) return;
      if (act) {
        act(target);
      } else {
        target->reject();
      }
    });
  }
  return false;
}

void MKTEST_write_file(const std::string& path, const std::string& content) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string MKTEST_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file and an empty one both give "".
  text << in.rdbuf();
  return text.str();
}

void MKTEST_make_folder(const std::string& path) { QDir().mkpath(QString::fromStdString(path)); }

void MKTEST_use_registry(const std::string& file, const std::string& product, const std::string& more) {
  std::string text = std::string("[HKEY_LOCAL_MACHINE\\") + SETUP_PRODUCT_KEY + "]\n";
  if (!product.empty()) text += std::string("\"") + SETUP_PRODUCT_VALUE + "\"=\"" + product + "\"\n";
  MKTEST_write_file(file, text + more);
  // The file and the variable must both be in place before the reload.
  SYSENV_set("TLX_REGISTRY", file);
  SYSREG_reload();
}

QAbstractButton* MKTEST_button(int id) { return qobject_cast<QAbstractButton*>(MKDESIGN_control(id)); }

QListWidget* MKTEST_project_list() {
  return qobject_cast<QListWidget*>(MKDESIGN_control(MKDESIGN_PROJECT_LIST));
}

QComboBox* MKTEST_seed_list() { return qobject_cast<QComboBox*>(MKDESIGN_control(MKDESIGN_SEED_LIST)); }

QLineEdit* MKTEST_design_field() { return qobject_cast<QLineEdit*>(MKDESIGN_control(MKDESIGN_DESIGN_FILE)); }

std::vector<std::string> MKTEST_projects() {
  std::vector<std::string> names;
  QListWidget* list = MKTEST_project_list();
  for (int row = 0; list && row < list->count(); ++row)
    names.push_back(list->item(row)->text().toStdString());
  return names;
}

std::vector<std::string> MKTEST_seeds() {
  std::vector<std::string> names;
  QComboBox* seeds = MKTEST_seed_list();
  for (int row = 0; seeds && row < seeds->count(); ++row) names.push_back(seeds->itemText(row).toStdString());
  return names;
}

std::string MKTEST_chosen_project() {
  QListWidget* list = MKTEST_project_list();
  QListWidgetItem* item = list ? list->currentItem() : nullptr;
  return item ? item->text().toStdString() : "";
}

void MKTEST_click(int id) { QTest::mouseClick(MKTEST_button(id), Qt::LeftButton); }

bool MKTEST_choose_project(const std::string& name) {
  QListWidget* list = MKTEST_project_list();
  if (!list) return false;
  const auto items = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
  // A name shown twice returns false just as a missing one does.
  if (items.size() != 1) return false;
  // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
  // list widget.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
  return true;
}
