#pragma once
// What the user is told of a settings file that cannot be written: each
// failure once a run in a message, in the loaded language; at the program's
// end, when the windows are gone, on stderr.
#include <QString>

#include "platform/settings_store.h"

class QWidget;
class TLangForm;

// The file (or its lock) and the cause, in the texts' language.
QString SettingsWriteFailureText(const TLangForm& texts, const qm::SettingsWriteFailure& failure);

// From now on each settings problem of the run is shown once: a settings
// file that is no regular file at once, a failed write from the main
// thread's events (a worker may write), unless one of the same lock or place
// and cause was shown before. Nothing is shown once the program's end is
// decided.
void ShowSettingsProblems();

// For a save the user asked for (the Settings window's OK): its failure in a
// message over `parent` at once, also where the same was shown before; the
// store's report of it then shows none.
void ShowSettingsWriteFailure(const qm::SettingsWriteFailure& failure, QWidget* parent);

// Shows nothing any more (the main window goes).
void StopShowingSettingsProblems();

// For the end's write, made when the windows are gone: its failure on stderr.
void ReportSettingsWriteFailureOnStderr();
