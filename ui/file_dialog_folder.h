#pragma once
// Where the file dialogs of import and export open: the home folder at
// first, then the folder the user was in when one of them last closed, for
// the rest of the run (not the process's working folder, which the user
// never chose).
#include <QString>

class QFileDialog;

// The folder a file dialog opens in now.
QString FileDialogFolder();
// After the dialog closed: the folder of the file chosen, or the one it
// showed when cancelled, is the one the next dialog opens in.
void KeepFileDialogFolder(const QFileDialog& dialog);
// Tests start each run afresh.
void ForgetFileDialogFolder();
