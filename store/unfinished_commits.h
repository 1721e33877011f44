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

// The name for the next staged folder of the ID with the extension (".new",
// ".old"): "ID.ext" when the staging folder holds none, else "ID.n.ext" with n
// one above the highest number there ("ID.ext" counting as 1). The highest
// number of an ID is thus its newest commit, whatever was removed meanwhile.
std::string NextStagedName(const std::string& stagingFolder, const std::string& id,
                           const std::string& extension);

// Every ID attribute of the tree file as stored (opening the tree would list
// every unlisted folder); an absent file names none. False when the file
// cannot be read.
bool ReadTreeFileIDs(const std::string& treeFile, std::unordered_set<std::string>& ids);

// For the start, before the resources tree is first opened (empty folders
// stand for the program's own). Of several staged folders of one ID and
// extension the newest counts and the others are removed. An "ID.old" comes
// back when the resource has no folder (the relearn is undone), else it is
// removed (the relearn was done). An "ID.new" comes into place when the tree names ID and it has
// no folder, else it is removed; with a damaged tree file it stays. Other
// entries are left alone. Returns the entries moved or removed.
int FinishUnfinishedCommits(const std::string& stagingFolder = {}, const std::string& resourcesFolder = {});

}  // namespace qm
