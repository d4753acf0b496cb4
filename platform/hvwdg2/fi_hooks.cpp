// What the platform layer asks of a user interface once forms are up: GUI
// message boxes, the wait cursor, and event dispatch while a child process
// is waited for.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "platform/hvwdg2/fi_form.h"
#include "platform/sys/sys.h"

namespace {

SYSBOX_answer default_answer(SYSBOX_buttons buttons) {
  return buttons == SYSBOX_YES_NO ? SYSBOX_ANSWER_YES : SYSBOX_ANSWER_OK;
}

SYSBOX_answer show_box(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                       SYSBOX_buttons buttons) {
  QString qcaption = QString::fromStdString(caption), qtext = QString::fromStdString(text);
  FISCRIPT_transcript(QString("box %1: %2").arg(qcaption, qtext));
  // Nobody could see the box, let alone press a button: answer as a console
  // run does.
  if (FIFORM_no_display() && !FISCRIPT_active()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return default_answer(buttons);
  }
  QMessageBox::Icon qicon = icon == SYSBOX_ERROR         ? QMessageBox::Critical
                            : icon == SYSBOX_WARNING     ? QMessageBox::Warning
                            : icon == SYSBOX_INFORMATION ? QMessageBox::Information
                                                         : QMessageBox::Question;
  QMessageBox::StandardButtons qbuttons = buttons == SYSBOX_YES_NO      ? QMessageBox::Yes | QMessageBox::No
                                          : buttons == SYSBOX_OK_CANCEL ? QMessageBox::Ok | QMessageBox::Cancel
                                                                        : QMessageBox::Ok;
  QMessageBox box(qicon, qcaption, QString(), qbuttons);
  // Box texts name paths and carry the user's input: shown as they stand,
  // never read as markup (a path holding "<b>" is that path).
  box.setTextFormat(Qt::PlainText);
  box.setText(qtext);
  box.setDefaultButton(buttons == SYSBOX_YES_NO ? QMessageBox::Yes : QMessageBox::Ok);
  // The box is for reading and answering even while the program is busy.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  FISCRIPT_box(&box);
  int answer = box.exec();
  FISCRIPT_box(nullptr);
  QApplication::restoreOverrideCursor();
  switch (answer) {
    case QMessageBox::Yes:
      return SYSBOX_ANSWER_YES;
    case QMessageBox::No:
      return SYSBOX_ANSWER_NO;
    case QMessageBox::Cancel:
      return SYSBOX_ANSWER_CANCEL;
    default:
      return SYSBOX_ANSWER_OK;
  }
}

int busy_depth = 0;

void set_cursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_depth;
  } else if (busy_depth > 0) {
    QApplication::restoreOverrideCursor();
    --busy_depth;
  }
}

// Keeps the windows painted while a child process runs, but holds the
// user's clicks and keys back until the routine that waits has finished, so
// that no second command starts in the middle of the first.
void dispatch_events() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

void FIHOOK_install() {
  SYSBOX_set_hook(show_box);
  SYSCURSOR_set_hook(set_cursor);
  SYSPROC_set_dispatch_hook(dispatch_events);
}
