#pragma once
// One program per data folder: the run that claims the folder holds a lock
// on a file in it (and on the folder itself, as earlier versions claim it)
// for its life, and answers later starts on a local socket named after the
// folder, whose path it writes beside the lock; a later start asks it there
// and at the usual places to bring its main window to the front, and ends. Once the program's end is
// decided it brings nothing forward: a later start waits for it to let the
// folder go and becomes the folder's program itself. The data and settings
// folders are kept closed to other accounts, so none of them can hold the
// claim or put a socket where a start looks, and a start refuses them where
// another account could change a folder on their way.
#include <functional>
#include <string>

enum class TDataFolderClaim {
  Taken,                // this run is the folder's program
  HandedOver,           // the folder's program has brought its window to the front
  Refused,              // the folder's program holds it and did not answer
  Failed,               // the folder cannot be locked (DataFolderClaimError says why)
  Foreign,              // the folder, or one on its way, is open to another account (the message names it)
  ForeignLink,          // the folder's name, or one on its way, is another account's link (named likewise)
  ForeignSettings,      // the same of the settings folder
  ForeignSettingsLink,  // the same of the settings folder
};

constexpr int kAnswerWaitMs = 10000;
constexpr int kEndWaitMs = 60000;

// Claims the data folder for this run. onAnotherStart runs in the main thread
// each time a later start asks for the window. A later start waits at most
// answerWaitMs for the folder's program to answer, at most endWaitMs for one
// that makes its windows (it says so) to answer, and at most endWaitMs for an
// ending one (told so, or found without its socket) to let the folder go. A
// lock on the folder itself (as earlier versions claim it) held by a process
// of this user's is a program of the folder's; one of another account's is
// passed over, also where /proc hides it (whether this user may signal it
// tells). Once taken, what is written below the folder goes ahead only while
// its path still leads to the folder claimed (qm::ClaimedDataFolderHolds);
// the first time it does not, the user is told, naming it.
TDataFolderClaim ClaimDataFolder(std::function<void()> onAnotherStart, int answerWaitMs = kAnswerWaitMs,
                                 int endWaitMs = kEndWaitMs);

// Why the last claim failed: the system's reason.
std::string DataFolderClaimError();

// From the program's end on: later starts are no longer answered (the
// socket goes), while the claim is kept until ReleaseDataFolder.
void StopAnsweringLaterStarts();

// Gives the claim up (also before a restart starts the program anew).
void ReleaseDataFolder();

// For the start of the program: true when this run has the data folder (a
// later start then brings the main window to the front). Otherwise the
// folder's program was asked for its window, or, when it did not answer or
// the folder cannot be claimed, a message says why this start ends; false.
// Until ProgramWindowShown, later starts are told this run makes its windows.
bool StartAsTheDataFoldersProgram();

// The program's main window is up: later starts wait for its answer no
// longer than usual.
void ProgramWindowShown();

// The steps of a later start that finds the folder held, for tests that
// hold the folder's program until the start has got there.
enum class TLaterStartStep {
  Asked,     // the request for the window went out
  Waiting,   // the holder ends (or has no socket): the start waits for the folder
  Starting,  // the holder makes its windows: the start waits for its answer
};
void SetLaterStartStepHookForTests(std::function<void(TLaterStartStep)> hook);
