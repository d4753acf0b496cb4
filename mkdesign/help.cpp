/*
 * Shows local HTML pages in one reused browser window that deletes itself on closing.
 */
#include "mkdesign/help.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Turns null when Qt deletes the window, so the next HELP_show builds a new one.
QPointer<QTextBrowser> help_window;

}  // namespace

int HELP_show(const std::string& file, int context) {
  const QFileInfo page(QString::fromLocal8Bit(file));
  if (!page.isFile() || !page.isReadable()) return 0;
  if (!help_window) {
    help_window = new QTextBrowser;
    help_window->setAttribute(Qt::WA_DeleteOnClose);
    help_window->setOpenExternalLinks(true);
    help_window->resize(640, 480);
  }
  QUrl url = QUrl::fromLocalFile(page.absoluteFilePath());
  url.setFragment(QStringLiteral("context-%1").arg(context));
  help_window->setSource(url);
  // Must follow setSource, since the title belongs to the loaded page.
  help_window->setWindowTitle(help_window->documentTitle());
  help_window->show();
  help_window->raise();
  help_window->activateWindow();
  return 1;
}

void HELP_quit() {
  if (help_window) help_window->close();
}

std::string HELP_current_page() {
  // Closing only schedules the deletion, so a closed window may still be non-null but hidden.
  if (!help_window || !help_window->isVisible()) return "";
  return help_window->source().toString().toStdString();
}
