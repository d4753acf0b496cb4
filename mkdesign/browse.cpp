#include "mkdesign/browse.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

int BROWSE_design_file(QWidget* owner, const std::string& initial_folder, const std::string& pattern,
                       std::string& path) {
  QFileInfo start(QString::fromLocal8Bit(initial_folder));
  QString folder = start.isDir() ? start.absoluteFilePath() : start.absolutePath();
  if (initial_folder.empty() || !QFileInfo(folder).isDir()) folder = QDir::currentPath();

  const QString selected = QString::fromLocal8Bit(pattern);
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(
      {QStringLiteral("Selected Files (%1)").arg(selected), QStringLiteral("All Files (*.*)")});
  dialog.selectNameFilter(dialog.nameFilters().first());
  dialog.setDirectory(folder);
  dialog.selectFile(selected);
  // A name typed into the dialog may be new; a folder that does not exist
  // is refused, so the path always leads somewhere the copy can write.
  while (dialog.exec() == QDialog::Accepted) {
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return 0;
    const QFileInfo file(chosen.first());
    if (QFileInfo(file.absolutePath()).isDir()) {
      path = file.absoluteFilePath().toLocal8Bit().toStdString();
      return 1;
    }
  }
  return 0;
}
