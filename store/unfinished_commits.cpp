#include "store/unfinished_commits.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>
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
  std::string Number;  // decimal, without leading zeros; "1" for "ID.ext"
};

// True when the decimal number a is greater than b.
bool GreaterNumber(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// The number one above a decimal number of any length.
std::string NextNumber(std::string number) {
  for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return number;
    }
    *digit = '0';
  }
  return "1" + number;
}

// The staged entries with the extension: "ID.ext", or "ID.n.ext" where a
// folder of that name was there already. An ID holds no dot.
std::vector<TStaged> StagedEntries(const std::string& staging, const std::string& extension,
                                   bool foldersOnly) {
  std::vector<TStaged> staged;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    std::string number = name.substr(dot, name.size() - extension.size() - dot);
    if (number.empty()) {
      number = "1";
    } else if (number.size() > 1 && number[0] == '.' &&
               number.find_first_not_of("0123456789", 1) == std::string::npos) {
      number.erase(0, std::min(number.find_first_not_of('0', 1), number.size() - 1));
    } else {
      continue;
    }
    if (!foldersOnly || IsFolderEntry(it->path().string()))
      staged.push_back({name.substr(0, dot), name, std::move(number)});
  }
  return staged;
}

// The staged folders with the extension, the newest of each ID (the highest
// number, which NextStagedName gives each later commit) in `newest`, the
// others in `older`.
void StagedFolders(const std::string& staging, const std::string& extension, std::vector<TStaged>& newest,
                   std::vector<TStaged>& older) {
  std::unordered_map<std::string, TStaged> byID;
  for (TStaged& s : StagedEntries(staging, extension, true)) {
    auto [it, first] = byID.try_emplace(s.ID, s);
    if (first) continue;
    if (GreaterNumber(s.Number, it->second.Number)) std::swap(s, it->second);
    older.push_back(std::move(s));
  }
  for (auto& entry : byID) newest.push_back(std::move(entry.second));
}

}  // namespace

std::string CommitStagingFolder() { return DataFolderPath() + "Staging"; }

std::string NextStagedName(const std::string& stagingFolder, const std::string& id,
                           const std::string& extension) {
  std::string highest;
  for (const TStaged& s : StagedEntries(WithTrailingSlash(stagingFolder), extension, false))
    if (s.ID == id && (highest.empty() || GreaterNumber(s.Number, highest))) highest = s.Number;
  return highest.empty() ? id + extension : id + "." + NextNumber(highest) + extension;
}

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
  // Of several staged folders of one resource only the newest commit counts.
  const auto removeOlder = [&](const std::vector<TStaged>& older) {
    for (const TStaged& s : older) {
      fs::remove_all(staging + s.Name, ec);
      handled += ec ? 0 : 1;
    }
  };
  // The old folders first: one put back makes a staged new one of the same
  // resource an unfinished relearn.
  std::vector<TStaged> newest, older;
  StagedFolders(staging, ".old", newest, older);
  removeOlder(older);
  for (const TStaged& s : newest) {
    const std::string aside = staging + s.Name;
    if (EntryExists(resources + s.ID))
      fs::remove_all(aside, ec);
    else
      fs::rename(aside, resources + s.ID, ec);
    handled += ec ? 0 : 1;
  }
  std::unordered_set<std::string> listed;
  if (ReadTreeFileIDs(resources + "nodes.xml", listed)) {
    newest.clear();
    older.clear();
    StagedFolders(staging, ".new", newest, older);
    removeOlder(older);
    for (const TStaged& s : newest) {
      const std::string made = staging + s.Name;
      if (listed.count(s.ID) && !EntryExists(resources + s.ID))
        fs::rename(made, resources + s.ID, ec);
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
