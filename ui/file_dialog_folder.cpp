/*
 * Keeps one folder for the whole run in a function-local static: FileDialogFolder reads it,
 * KeepFileDialogFolder sets it after each dialog, and ForgetFileDialogFolder clears it.
 */
#include "ui/file_dialog_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QString FileDialogFolder() { return LastFolder().isEmpty() ? QDir::homePath() : LastFolder(); }

void KeepFileDialogFolder(const QFileDialog& dialog) {
  // A path typed whole leaves the dialog's list where it was.
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with a file keeps that file's folder; otherwise the folder shown is kept.
  if (dialog.result() == QDialog::Accepted && !chosen.isEmpty())
    LastFolder() = QFileInfo(chosen.first()).absolutePath();
  else
    LastFolder() = dialog.directory().absolutePath();
}

void ForgetFileDialogFolder() { LastFolder().clear(); }
