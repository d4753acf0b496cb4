// mkdesign: creates a graphics-only design file from a seed file.
//
// The dialog is shown first; its initialisation runs from the message loop
// once everything pending is dispatched, so the user sees the dialog while
// the folders are looked up.  Mounts made on the way are undone at the end.
// Exit status 0 after Cancel, 1 when a start-up failure (shown in its box)
// ended the run.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>

#include "mkdesign/dialog.h"
#include "platform/tlxmount/tlxmount.h"

namespace {

void end_message_loop(int status) { QCoreApplication::exit(status); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The help window may outlive the dialog for a moment; the run ends with
  // the dialog alone.
  application.setQuitOnLastWindowClosed(false);
  if (!MKDESIGN_create(end_message_loop)) {
    std::fprintf(stderr, "mkdesign: the dialog MKDESIGN could not be created\n");
    return 1;
  }
  QCoreApplication::processEvents();
  QTimer::singleShot(0, &application, MKDESIGN_initialise);
  const int status = application.exec();
  TLXMOUNT_unmount_all();
  return status;
}
