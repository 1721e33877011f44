#pragma once
// Moving, copying and deleting files and whole folders, on std::filesystem
// (never through a shell command). Paths use "/"; a trailing "/" is ignored.
#include <string>

namespace qm {

// Moves the file or folder to the target path, which then names it. Fails
// and changes nothing when the target exists, the source is missing or the
// target lies inside the source. Across file systems the source is copied
// and then deleted; a failed copy leaves the source as it was and no target.
bool MovePath(const std::string& source, const std::string& target);

// Copies the file or folder (with everything in it) to the target path.
// Fails and changes nothing when the target exists; a failed copy leaves no
// partial target behind.
bool CopyPath(const std::string& source, const std::string& target);

// Deletes the file or folder with everything in it, for good. Refuses any
// path that is not strictly inside the data folder, the resources folder or
// the private temporary folder, and the resources folder itself. Like a
// move or copy, it refuses a path below the data folder claimed once that
// folder is no longer there (ClaimedDataFolderHolds).
bool DeletePath(const std::string& path);

// Whether DeletePath would accept the path.
bool IsDeletablePath(const std::string& path);

// Test seam: while set, every rename fails as across file systems, so a move
// takes its copy-and-delete path.
void SetCrossDeviceRenameForTesting(bool on);

}  // namespace qm
