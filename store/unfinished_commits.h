#pragma once
// The wizards make a resource whole under "Staging" in the data folder
// ("ID.new") and rename it into place; a relearn first renames the old
// folder aside there ("ID.old"). A run killed between the renames leaves
// them behind, the new one with its recorded login.
#include <string>
#include <unordered_set>

namespace qm {

// "Staging" in the data folder, without a trailing "/".
std::string CommitStagingFolder();

// Every ID attribute of the tree file as stored (opening the tree would list
// every unlisted folder); an absent file names none. False when the file
// cannot be read.
bool ReadTreeFileIDs(const std::string& treeFile, std::unordered_set<std::string>& ids);

// For the start, before the resources tree is first opened (empty folders
// stand for the program's own). An "ID.old" comes back when the resource
// has no folder (the relearn is undone), else it is removed (the relearn
// was done). An "ID.new" comes into place when the tree names ID and it has
// no folder, else it is removed; with a damaged tree file it stays. Other
// entries are left alone. Returns the entries moved or removed.
int FinishUnfinishedCommits(const std::string& stagingFolder = {}, const std::string& resourcesFolder = {});

}  // namespace qm
