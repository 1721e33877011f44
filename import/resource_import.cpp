#include "import/resource_import.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <unordered_set>

#include "import/resource_info_conversion.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/folder_removal.h"
#include "platform/paths.h"
#include "platform/system_error_text.h"
#include "recognition/structure/old_structure_conversion.h"
#include "store/archive_pack.h"
#include "store/folders.h"
#include "store/login_file.h"
#include "store/names.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/unfinished_commits.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kNewIDRange = 100000;
// Far beyond what a tree can use up; only a tree that holds nearly every
// "ITEM<n>" gets here, and then no further draw is worth making.
constexpr int kMaxDraws = 10 * static_cast<int>(kNewIDRange);
constexpr const char* kTreeFile = "nodes.xml";

// Resource IDs name folders: only letters and digits may come from outside.
bool IsPlainID(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

class TFoldedIDs {
 public:
  void Add(std::string_view id) { ids_.insert(qm::AsciiUpper(id)); }
  bool Has(std::string_view id) const { return ids_.count(qm::AsciiUpper(id)) != 0; }

 private:
  std::unordered_set<std::string> ids_;
};

TNewIDSource DefaultNewIDSource() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_int_distribution<unsigned>(0, kNewIDRange - 1)(*engine); };
}

// Removes the import folder on every way out: it may hold a recorded login.
class TImportFolderGuard {
 public:
  explicit TImportFolderGuard(std::string folder) : folder_(std::move(folder)) {}
  ~TImportFolderGuard() {
    if (!folder_.empty()) DeleteDirectoryTree(folder_);
  }
  TImportFolderGuard(const TImportFolderGuard&) = delete;
  TImportFolderGuard& operator=(const TImportFolderGuard&) = delete;

 private:
  std::string folder_;
};

// The tree file's attributes, the only data an Item carries.
constexpr const char* kItemAttributes[] = {"ID", "VirtualNodeDataKind", "DisplayName", "IsCollapsed"};

// Appends a copy of the Item and its subtree to a parent of another document.
void CopyItemTree(const qm::XmlElement& source, qm::XmlElement parent) {
  std::vector<std::pair<qm::XmlElement, qm::XmlElement>> pending{{source, parent}};
  while (!pending.empty()) {
    const auto [from, toParent] = pending.back();
    pending.pop_back();
    qm::XmlElement to = qm::XmlElement(toParent).AppendChild(from.Name());
    for (const char* name : kItemAttributes) {
      if (!from.HasAttribute(name)) continue;
      const std::string value = from.Attribute(name);
      to.SetAttribute(name, std::string_view(name) == "DisplayName" ? qm::StoredName(value) : value);
    }
    const std::vector<qm::XmlElement> children = from.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, to);
  }
}

// An archive's resource names land as exported up to the bound of a stored
// name, the one a typed name has; views cut them where they show them.
void BoundResourceNames(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->symlink_status(typeEc).type() != fs::file_type::directory) continue;
    const std::string file = it->path().string() + "/Properties.xml";
    if (fs::symlink_status(file, typeEc).type() != fs::file_type::regular) continue;
    qm::TResourceProperties properties(file);
    const std::string name = qm::GetGeneralValue(properties, "DisplayName", "");
    const std::string bounded = qm::StoredName(name);
    if (bounded.size() != name.size()) qm::SetGeneralValue(properties, "DisplayName", bounded);
  }
}

// The resource Items of a subtree, in tree order.
std::vector<std::string> ResourceIDsBelow(const qm::XmlElement& top) {
  std::vector<std::string> ids;
  for (qm::XmlElement e = top; e; e = e.NextInSubtree(top)) {
    int kind = -1;
    if (qm::ReadNodeKind(e, kind) && kind == qm::TResourcesTree::kResourceKind)
      ids.push_back(e.Attribute("ID"));
  }
  return ids;
}

// What an export writes, checked before anything moves: Items only, each with
// a plain ID unique ignoring case and a known kind (the root kind only on the
// exported node itself), nothing inside a resource, and beside "nodes.xml"
// only the folders of the exported resources.
bool CheckArchiveTree(qm::XmlDocument& tree, const std::string& folder, std::string& why) {
  const qm::XmlElement root = tree.DocumentElement();
  const qm::XmlElement exported = root.FirstChild();
  if (!exported) {
    why = "the archive's tree holds no exported Item";
    return false;
  }
  TFoldedIDs seen;
  for (qm::XmlElement e = root.NextInSubtree(root); e; e = e.NextInSubtree(root)) {
    const std::string id = e.Attribute("ID");
    if (e.Name() != "Item" || !IsPlainID(id)) {
      why = "the archive's tree holds an Item whose ID is not letters and digits: \"" + id + "\"";
      return false;
    }
    if (seen.Has(id)) {
      why = "the archive's tree holds the ID " + id + " twice";
      return false;
    }
    seen.Add(id);
    int kind = -1;
    if (!qm::ReadNodeKind(e, kind) || kind < 0 || kind > 2 ||
        (kind == qm::TResourcesTree::kRootKind && e != exported)) {
      why = "the archive's tree holds an Item of unknown kind: " + id;
      return false;
    }
    // No tree shows what lies inside a resource: it could never be opened
    // or removed again.
    if (kind == qm::TResourcesTree::kResourceKind && e.FirstChild()) {
      why = "the archive's tree holds Items inside the resource " + id;
      return false;
    }
  }

  const std::vector<std::string> resources = ResourceIDsBelow(exported);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == kTreeFile) continue;
    const bool isResourceFolder = it->symlink_status(ec).type() == fs::file_type::directory &&
                                  std::find(resources.begin(), resources.end(), name) != resources.end();
    if (!isResourceFolder) {
      why = "the archive holds \"" + name + "\", which is no folder of an exported resource";
      return false;
    }
  }
  if (ec) {
    why = folder + ": " + ec.message();
    return false;
  }
  return true;
}

// Every ID the new ones must differ from: the tree control's, the tree
// file's and the names in the resources folder.
std::vector<std::string> IDsInUse(const std::vector<std::string>& treeControlIDs, qm::TResourcesTree& tree,
                                  const std::string& resourcesFolder) {
  std::vector<std::string> ids = treeControlIDs;
  const qm::XmlElement root = tree.DocumentElement();
  for (qm::XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.HasAttribute("ID")) ids.push_back(e.Attribute("ID"));
  std::error_code ec;
  for (fs::directory_iterator it(resourcesFolder, ec), end; !ec && it != end; it.increment(ec))
    ids.push_back(it->path().filename().string());
  return ids;
}

// Where the resources' folders are gathered before they go into place: a
// hidden name beside them (never taken for a resource), on their file system.
constexpr const char* kStagingFolder = ".import-staging";
// An empty folder left in each resource folder the import put in place until
// the tree file lists it, so a later start tells a folder of a killed import
// from one a user made.
constexpr const char* kUnfinishedMark = ".import-unfinished";

TImportStepHook& StepHook() {
  static TImportStepHook hook;
  return hook;
}

void ReachStep(TImportStep step) {
  if (StepHook()) StepHook()(step);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// What a killed import left can be a store of many thousand files: out of
// its place at once and deleted by the worker, so that the start that finds
// it does not wait for it.
void RemoveLeftover(const std::string& path, const std::string& resourcesFolder) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::directory) {
    RemoveTree(path);
    return;
  }
  if (!qm::RemoveFolderInBackground(path, resourcesFolder)) RemoveTree(path);
}

// Gathers the resources' folders in the staging folder (a copy where the
// temporary folder lies on another file system), marks each as unfinished,
// then renames each into place: every step before the tree file is saved
// leaves only what a later start recognises and removes.
bool PlaceResourceFolders(const std::vector<std::string>& ids, const std::string& from,
                          const std::string& resourcesFolder, std::vector<std::string>& placed,
                          std::string& why) {
  const std::string staging = resourcesFolder + kStagingFolder + "/";
  std::error_code ec;
  // Nothing removed or made in a tree put in place of the data folder claimed.
  if (!qm::ClaimedDataFolderHolds(staging)) {
    ec = std::error_code(ESTALE, std::generic_category());
  } else {
    RemoveTree(staging);
    fs::create_directories(staging, ec);
  }
  if (ec) {
    why = "cannot make " + staging + ": " + ec.message();
    return false;
  }
  std::vector<std::string> staged;
  for (const std::string& id : ids) {
    if (!fs::exists(fs::symlink_status(from + id, ec))) continue;  // exported without a folder
    const std::string mark = staging + id + "/" + kUnfinishedMark;
    qm::NoteWriteErrorOnThisThread(0);
    if (MoveDirectory(from + id, staging + id)) fs::create_directory(mark, ec);
    if (!IsFolderEntry(mark)) {
      why = "cannot copy the folder of " + id + " into " + staging;
      // The system's reason: a full disk is told from a refused folder.
      if (ec) qm::NoteWriteErrorOnThisThread(ec.value());
      if (const int cause = qm::LastWriteErrorOnThisThread()) why += ": " + SystemErrorText(cause);
      RemoveTree(staging);
      return false;
    }
    staged.push_back(id);
    ReachStep(TImportStep::Staged);
  }
  for (const std::string& id : staged) {
    // A rename would replace an empty folder of that name.
    if (fs::exists(fs::symlink_status(resourcesFolder + id, ec)))
      ec = std::make_error_code(std::errc::file_exists);
    else
      fs::rename(staging + id, resourcesFolder + id, ec);
    if (ec) {
      why = "cannot move the folder of " + id + " into " + resourcesFolder + ": " + ec.message();
      RemoveTree(staging);
      return false;
    }
    placed.push_back(id);
    ReachStep(TImportStep::Placed);
  }
  RemoveTree(staging);
  return true;
}

void RemovePlacedFolders(const std::vector<std::string>& placed, const std::string& resourcesFolder) {
  for (const std::string& id : placed) RemoveTree(resourcesFolder + id);
}

std::string ResourceDisplayName(const std::string& resourcesFolder, const std::string& id) {
  const qm::TResourceProperties properties(resourcesFolder + id + "/Properties.xml");
  return qm::BoundedName(qm::GetGeneralValue(properties, "DisplayName", ""));
}

TImportResult Failure(TImportError error, std::string text) {
  TImportResult r;
  r.Error = error;
  r.ErrorText = std::move(text);
  return r;
}

TImportResult UnpackFailure(TUnpackFault fault, std::string text) {
  TImportResult r = Failure(TImportError::UnpackFailed, std::move(text));
  r.UnpackFault = fault;
  return r;
}

}  // namespace

bool CompareStringsNoCaseSensitivity(std::string_view a, std::string_view b) { return qm::AsciiEqualI(a, b); }

std::function<bool(const std::string&)> BindStringNoCase(std::string text) {
  return [text = std::move(text)](const std::string& element) {
    return CompareStringsNoCaseSensitivity(element, text);
  };
}

void CollectItemIDs(qm::XmlDocument& document, const qm::XmlElement& element, std::vector<std::string>& ids) {
  const qm::XmlElement root = document.DocumentElement();
  for (qm::XmlElement e = element; e; e = e.NextInSubtree(element))
    if (e != root) ids.push_back(e.Attribute("ID"));
}

bool AssignNewItemIDs(std::vector<std::string>& idsInUse, const std::vector<std::string>& archiveIDs,
                      std::vector<TOldIDAndNewID>& renamings, const TNewIDSource& newIDSource) {
  const TNewIDSource draw = newIDSource ? newIDSource : DefaultNewIDSource();
  TFoldedIDs inUse, inArchive;
  for (const std::string& id : idsInUse) inUse.Add(id);
  for (const std::string& id : archiveIDs) inArchive.Add(id);

  for (const std::string& id : archiveIDs) {
    if (!inUse.Has(id)) continue;
    std::string newID;
    for (int tries = 0;; ++tries) {
      if (tries == kMaxDraws) return false;
      newID = "ITEM" + std::to_string(draw() % kNewIDRange);
      if (!inUse.Has(newID) && !inArchive.Has(newID)) break;
    }
    renamings.push_back({id, newID});
    idsInUse.push_back(newID);
    inUse.Add(newID);
  }
  return true;
}

bool ApplyNewItemIDs(qm::XmlDocument& document, const qm::XmlElement& element,
                     std::vector<TOldIDAndNewID>& renamings, const std::string& temporaryFolder) {
  const std::string folder = WithTrailingSlash(temporaryFolder);
  const qm::XmlElement root = document.DocumentElement();
  for (qm::XmlElement e = element; e && !renamings.empty(); e = e.NextInSubtree(element)) {
    if (e == root) continue;
    const std::string oldID = e.Attribute("ID");
    const auto pair = std::find_if(renamings.begin(), renamings.end(), [&](const TOldIDAndNewID& p) {
      return CompareStringsNoCaseSensitivity(p.OldID, oldID);
    });
    if (pair == renamings.end()) continue;
    const std::string newID = pair->NewID;
    renamings.erase(pair);
    e.SetAttribute("ID", newID);
    int kind = -1;
    std::error_code ec;
    if (qm::ReadNodeKind(e, kind) && kind == qm::TResourcesTree::kResourceKind &&
        fs::exists(fs::symlink_status(folder + oldID, ec)) && !MoveDirectory(folder + oldID, folder + newID))
      return false;
  }
  return true;
}

TImportResult ImportResourcesFromFile(const std::string& archivePath,
                                      const std::vector<std::string>& treeControlIDs,
                                      const TImportOptions& options) {
  const std::string resourcesFolder = WithTrailingSlash(
      options.ResourcesFolder.empty() ? qm::ResourcesFolderPath() : options.ResourcesFolder);

  const std::string work = MakeTempSubfolder("QLM");
  if (work.empty()) return UnpackFailure(TUnpackFault::WriteFailed, "cannot make a temporary folder");
  const TImportFolderGuard removeWork(work);

  if (TUnpackFault fault = TUnpackFault::None; !UnpackArchive(archivePath, work, &fault))
    return UnpackFailure(fault, archivePath + ": not a readable resource archive");

  // Archives of older versions carry older files.
  ConvertOldStructureFiles(work, options.ReportLoadFailure);
  ConvertResourceInfoFiles(work);
  // Unpacked files have the default modes; a recorded login must not keep them.
  qm::KeepLoginsPrivate(work);
  BoundResourceNames(work);

  qm::XmlDocument archiveTree;
  if (!archiveTree.LoadFile(work + kTreeFile) || !archiveTree.DocumentElement())
    return Failure(TImportError::BadArchive,
                   "the archive's nodes.xml cannot be read: " + archiveTree.ErrorText());
  std::string why;
  if (!CheckArchiveTree(archiveTree, work, why)) return Failure(TImportError::BadArchive, why);

  qm::TResourcesTree tree(resourcesFolder);
  if (!tree.IsValid()) return Failure(TImportError::TreeUnavailable, tree.ErrorText());
  qm::XmlElement treeRoot = tree.GetNodeByID("ROOT");
  if (!treeRoot) return Failure(TImportError::TreeUnavailable, tree.FileName() + ": no ROOT Item");

  const qm::XmlElement archiveRoot = archiveTree.DocumentElement();
  std::vector<std::string> archiveIDs;
  CollectItemIDs(archiveTree, archiveRoot, archiveIDs);
  std::vector<std::string> inUse = IDsInUse(treeControlIDs, tree, resourcesFolder);
  std::vector<TOldIDAndNewID> renamings;
  if (!AssignNewItemIDs(inUse, archiveIDs, renamings, options.NewIDSource))
    return Failure(TImportError::BadArchive, "no free ID is left for the imported items");
  if (!ApplyNewItemIDs(archiveTree, archiveRoot, renamings, work))
    return Failure(TImportError::MoveFailed, "cannot rename a resource folder in " + work);

  qm::XmlElement exported = archiveRoot.FirstChild();
  int kind = 0;
  qm::ReadNodeKind(exported, kind);  // checked above
  if (kind == qm::TResourcesTree::kRootKind) {
    kind = qm::TResourcesTree::kFolderKind;
    exported.SetAttribute("VirtualNodeDataKind", std::to_string(kind));
    exported.SetAttribute("DisplayName", options.ImportedFolderName);
  }

  const std::vector<std::string> resources = ResourceIDsBelow(exported);
  std::vector<std::string> placed;
  if (!PlaceResourceFolders(resources, work, resourcesFolder, placed, why)) {
    RemovePlacedFolders(placed, resourcesFolder);
    return Failure(TImportError::MoveFailed, why);
  }
  CopyItemTree(exported, treeRoot);
  if (!tree.Save()) {
    RemovePlacedFolders(placed, resourcesFolder);
    return Failure(TImportError::SaveFailed, tree.ErrorText());
  }
  ReachStep(TImportStep::TreeSaved);
  for (const std::string& id : placed) RemoveTree(resourcesFolder + id + "/" + kUnfinishedMark);

  TImportResult result;
  result.NodeID = exported.Attribute("ID");
  result.NodeKind = kind;
  result.NodeName = kind == qm::TResourcesTree::kResourceKind
                        ? ResourceDisplayName(resourcesFolder, result.NodeID)
                        : qm::BoundedName(exported.Attribute("DisplayName"));
  result.ImportedIDs = resources;
  for (const std::string& id : resources)
    result.ImportedNames.push_back(ResourceDisplayName(resourcesFolder, id));
  return result;
}

int RemoveUnfinishedImports(const std::string& resourcesFolder) {
  const std::string folder =
      WithTrailingSlash(resourcesFolder.empty() ? qm::ResourcesFolderPath() : resourcesFolder);
  RemoveLeftover(folder + kStagingFolder, folder);

  std::vector<std::string> marked;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsPlainID(name) && IsFolderEntry(folder + name) &&
        IsFolderEntry(folder + name + "/" + kUnfinishedMark))
      marked.push_back(name);
  }
  if (marked.empty()) return 0;

  std::unordered_set<std::string> listed;
  if (!qm::ReadTreeFileIDs(folder + kTreeFile, listed)) return 0;  // a damaged tree decides nothing
  int removed = 0;
  for (const std::string& id : marked) {
    if (listed.count(id)) {
      RemoveTree(folder + id + "/" + kUnfinishedMark);
    } else {
      RemoveLeftover(folder + id, folder);
      ++removed;
    }
  }
  return removed;
}

void SetImportStepHookForTesting(TImportStepHook hook) { StepHook() = std::move(hook); }
