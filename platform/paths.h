#pragma once
// Where the program keeps its data. Paths use "/" and folders end with "/".
#include <sys/types.h>

#include <functional>
#include <string>

namespace qm {

// The per-user data location (XDG_DATA_HOME or ~/.local/share), without a
// trailing "/". Throws std::runtime_error when it cannot be found: the program
// must not run with a relative data path.
std::string UserDataLocation();

// "<data>/Brindlecot Software/Quillmere/"
std::string DataFolderPath();

// "<data>/Brindlecot Software/Quillmere/Resources/"
std::string ResourcesFolderPath();

// The user's desktop folder without a trailing "/", or "".
std::string DesktopLocation();

// The program's configuration folder ("<config>/Brindlecot Software/"),
// holding the settings file and the data-protection key.
std::string ConfigFolderPath();

// The first folder on the way to the folder (the folder itself and every one
// above it up to the root, a link on the way included and followed) that
// another account could change: one it owns (root aside) or may write
// without the sticky bit, a group's write counting only where the group
// holds another account. "" when there is none; the look ends at the first
// part not there (yet). The path is the one the system follows: after a
// link, its target's.
std::string FolderOpenToOtherAccounts(const std::string& folder);

// The data folder this run claimed: its path as DataFolderPath gives it, and
// the folder the claim opened there (a descriptor; the folder is opened anew
// from it and kept until forgotten). From now on what is written below that
// path goes ahead only while the path still leads to that folder
// (ClaimedDataFolderHolds).
void KeepClaimedDataFolder(const std::string& folder, int descriptor);
void ForgetClaimedDataFolder();

// A path that leads to the claimed data folder wherever it is moved, for
// what writes there by itself and asks nobody (the browser engine's
// storage): "/proc/self/fd/<n>/", or DataFolderPath() while none is claimed
// or the system shows no such path.
std::string PinnedDataFolderPath();

// For a write at the path: false when it lies below the claimed data folder
// and that path no longer leads to the folder claimed (it was moved, removed
// or replaced by another). From the first such finding on, every later
// write below it is refused for the rest of the claim, and the handler is
// told once, in the thread that found it. One stat of the folder a call;
// true at once for a path elsewhere, and while nothing is claimed.
bool ClaimedDataFolderHolds(const std::string& path);

// Whether the claimed data folder has been found lost.
bool ClaimedDataFolderLost();

// Told, with the folder's path, when the claimed data folder is found lost.
void SetDataFolderLostHandler(std::function<void(const std::string& folder)> handler);

// The private temporary folder of this run: made once with mode 0700 under
// the system temporary folder, held by a lock for the run's life and removed
// at exit. Ends with "/"; "" when it
// cannot be made.
std::string PrivateTempFolderPath();

// Removes the private temporary folder now (also done at exit).
void RemovePrivateTempFolder();

// For the start: removes the private temporary folders of this user's runs
// that ended without removing theirs (killed); never one whose run still
// holds it. Each is renamed aside at once and deleted by a worker, so a large
// one holds nobody; what the program's end cut short goes with the next
// sweep. Returns how many were taken away.
int RemoveStalePrivateTempFolders();

// Test seam: runs in the thread that deletes a stale folder, with its path
// (renamed aside), before it deletes it; null for none.
void SetStaleFolderRemovalHookForTesting(std::function<void(const std::string&)> hook);

// Test seam: runs with the folder's path as soon as its lock file has its
// name, as another run's sweep might at that moment.
void SetTempFolderLockHookForTesting(std::function<void(const std::string&)> hook);

}  // namespace qm
