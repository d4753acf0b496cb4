/*
 * Shows modal message boxes and manages the wait cursor through Qt's stack of override cursors.
 * Both public box functions turn their texts into QString and pass them to one helper, which
 * blocks until the user answers.
 */
#include "mkdesign/boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstring>

#include "mkdesign/strings.h"

namespace {

MKBOX_answer show_box(const QString& text, const QString& caption, MKBOX_icon icon, MKBOX_buttons buttons) {
  QMessageBox box;
  box.setWindowTitle(caption);
  // Texts name paths, and a path is shown as it stands even when it looks
  // like markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  switch (icon) {
    case MKBOX_ERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MKBOX_INFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    case MKBOX_NONE:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  if (buttons == MKBOX_YES_NO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The question guards an overwrite: a stray Enter must not replace a file.
    box.setDefaultButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  // Override cursors stack: the arrow is pushed only over an existing one, and popping it uncovers
  // the wait cursor again. Push and pop share one flag because an unmatched pop would take the
  // caller's cursor.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int result = box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  if (buttons != MKBOX_YES_NO) return MKBOX_ANSWER_OK;
  // Whatever is not Yes counts as No, so dismissing the question never agrees to it.
  return result == QMessageBox::Yes ? MKBOX_ANSWER_YES : MKBOX_ANSWER_NO;
}

}  // namespace

MKBOX_answer MKBOX_show(int text_number, int caption_number, MKBOX_icon icon, MKBOX_buttons buttons) {
  return show_box(QString::fromUtf8(MKSTRING_load(text_number)),
                  QString::fromUtf8(MKSTRING_load(caption_number)), icon, buttons);
}

// The text is decoded in the locale's encoding, which strerror uses, while table strings are
// UTF-8.
MKBOX_answer MKBOX_show_text(const std::string& text, int caption_number, MKBOX_icon icon) {
  return show_box(QString::fromLocal8Bit(text), QString::fromUtf8(MKSTRING_load(caption_number)), icon,
                  MKBOX_OK);
}

// Returning a string copies the message out of storage that a later strerror call may overwrite.
std::string MKBOX_error_text(int error) { return std::strerror(error); }

MKBOX_wait_cursor::MKBOX_wait_cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

MKBOX_wait_cursor::~MKBOX_wait_cursor() { QApplication::restoreOverrideCursor(); }
