#include "store/unfinished_commits.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "store/folders.h"
#include "store/xml_document.h"

namespace fs = std::filesystem;

namespace qm {

namespace {

struct TStaged {
  std::string ID;
  std::string Name;
};

// The staged folders with the extension: "ID.ext", or "ID.n.ext" where a
// folder of that name was there already. An ID holds no dot.
std::vector<TStaged> StagedFolders(const std::string& staging, const std::string& extension) {
  std::vector<TStaged> staged;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    const std::string number = name.substr(dot, name.size() - extension.size() - dot);
    const bool numbered = number.empty() || (number.size() > 1 && number[0] == '.' &&
                                             number.find_first_not_of("0123456789", 1) == std::string::npos);
    if (numbered && IsFolderEntry(it->path().string())) staged.push_back({name.substr(0, dot), name});
  }
  return staged;
}

}  // namespace

std::string CommitStagingFolder() { return DataFolderPath() + "Staging"; }

bool ReadTreeFileIDs(const std::string& treeFile, std::unordered_set<std::string>& ids) {
  if (!EntryExists(treeFile)) return true;
  XmlDocument tree;
  if (!tree.LoadFile(treeFile) || !tree.DocumentElement()) return false;
  const XmlElement root = tree.DocumentElement();
  for (XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.HasAttribute("ID")) ids.insert(e.Attribute("ID"));
  return true;
}

int FinishUnfinishedCommits(const std::string& stagingFolder, const std::string& resourcesFolder) {
  const std::string staging =
      WithTrailingSlash(stagingFolder.empty() ? CommitStagingFolder() : stagingFolder);
  const std::string resources =
      WithTrailingSlash(resourcesFolder.empty() ? ResourcesFolderPath() : resourcesFolder);
  if (!IsFolderEntry(staging)) return 0;
  int handled = 0;
  std::error_code ec;
  // The old folders first: one put back makes a staged new one of the same
  // resource an unfinished relearn.
  for (const auto& [id, name] : StagedFolders(staging, ".old")) {
    const std::string aside = staging + name;
    if (EntryExists(resources + id))
      fs::remove_all(aside, ec);
    else
      fs::rename(aside, resources + id, ec);
    handled += ec ? 0 : 1;
  }
  std::unordered_set<std::string> listed;
  if (ReadTreeFileIDs(resources + "nodes.xml", listed)) {
    for (const auto& [id, name] : StagedFolders(staging, ".new")) {
      const std::string made = staging + name;
      if (listed.count(id) && !EntryExists(resources + id))
        fs::rename(made, resources + id, ec);
      else
        fs::remove_all(made, ec);
      handled += ec ? 0 : 1;
    }
  }
  // Whatever else stands there is not ours.
  fs::remove(staging, ec);
  return handled;
}

}  // namespace qm
