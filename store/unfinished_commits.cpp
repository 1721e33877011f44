#include "store/unfinished_commits.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "store/xml_document.h"

namespace fs = std::filesystem;

namespace qm {

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The IDs of the staged folders with the extension.
std::vector<std::string> StagedIDs(const std::string& staging, const std::string& extension) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() == extension && !name.stem().empty() && IsFolder(it->path().string()))
      ids.push_back(name.stem().string());
  }
  return ids;
}

}  // namespace

std::string CommitStagingFolder() { return DataFolderPath() + "Staging"; }

bool ReadTreeFileIDs(const std::string& treeFile, std::unordered_set<std::string>& ids) {
  if (!Exists(treeFile)) return true;
  XmlDocument tree;
  if (!tree.LoadFile(treeFile) || !tree.DocumentElement()) return false;
  const XmlElement root = tree.DocumentElement();
  for (XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.HasAttribute("ID")) ids.insert(e.Attribute("ID"));
  return true;
}

int FinishUnfinishedCommits(const std::string& stagingFolder, const std::string& resourcesFolder) {
  const std::string staging = WithSlash(stagingFolder.empty() ? CommitStagingFolder() : stagingFolder);
  const std::string resources = WithSlash(resourcesFolder.empty() ? ResourcesFolderPath() : resourcesFolder);
  if (!IsFolder(staging)) return 0;
  int handled = 0;
  std::error_code ec;
  // The old folders first: one put back makes a staged new one of the same
  // resource an unfinished relearn.
  for (const std::string& id : StagedIDs(staging, ".old")) {
    const std::string aside = staging + id + ".old";
    if (Exists(resources + id))
      fs::remove_all(aside, ec);
    else
      fs::rename(aside, resources + id, ec);
    handled += ec ? 0 : 1;
  }
  std::unordered_set<std::string> listed;
  if (ReadTreeFileIDs(resources + "nodes.xml", listed)) {
    for (const std::string& id : StagedIDs(staging, ".new")) {
      const std::string made = staging + id + ".new";
      if (listed.count(id) && !Exists(resources + id))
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
