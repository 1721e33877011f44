#pragma once
// Deleting large folders without holding anyone: a folder is renamed aside
// at once, under a hidden name that the next start sweeps, and a worker
// deletes it there. The program's end stops the worker between entries; what
// is left keeps its hidden name, never the name the folder had.
#include <functional>
#include <string>
#include <vector>

namespace qm {

// Renames the folder to ".removed-" and six letters or digits in `aside` (the
// resources folder when empty), which must lie on the folder's file system,
// and has the worker delete it. False, the folder left where it is, when it
// cannot be renamed.
bool RemoveFolderInBackground(const std::string& folder, const std::string& aside = {});

// For the start: hands each folder that a deletion cut short left in `aside`
// (the resources folder when empty) to the worker. Returns how many.
int RemoveFoldersLeftAside(const std::string& aside = {});

// Deletes the path with everything below it, never following a link; false,
// with the rest left, once stop() holds (looked at between entries).
bool RemoveTreeUnlessStopped(const std::string& path, const std::function<bool()>& stop);

// True while folders wait for the worker or are being deleted by it.
bool FolderRemovalsPending();

// Test seam: runs in the worker with each folder's path (renamed aside)
// before it deletes it; null for none.
void SetFolderRemovalHookForTesting(std::function<void(const std::string&)> hook);
// Test seam: runs wherever the worker's deletion runs, before each entry it
// deletes; null for none.
void SetFolderRemovalStepHookForTesting(std::function<void()> hook);

}  // namespace qm
