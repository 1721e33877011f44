#pragma once
// What the user is told of a settings file that cannot be written: once a
// run in a message, in the loaded language; at the program's end, when the
// windows are gone, on stderr.
#include <QString>

#include "platform/settings_store.h"

class TLangForm;

// The file (or its lock) and the cause, in the texts' language.
QString SettingsWriteFailureText(const TLangForm& texts, const qm::SettingsWriteFailure& failure);

// From now on the first settings problem of the run is shown: a settings
// file that is no regular file at once, else the first failed write, from
// the main thread's events (a worker may write). Nothing is shown once the
// program's end is decided.
void ShowSettingsProblems();

// Shows nothing any more (the main window goes).
void StopShowingSettingsProblems();

// For the end's write, made when the windows are gone: its failure on stderr.
void ReportSettingsWriteFailureOnStderr();
