/*
 * Keeps the user's arrangement of resources as an XML tree of Item elements, loaded from and saved
 * to nodes.xml, and tracks resource removals in progress across threads. The constructor loads or
 * creates the file. It then appends an Item for each resource directory on disk that the file
 * lacks, skipping any whose ID a TResourceRemoval currently holds. A removal's IDs must therefore
 * be registered before the file is saved without them. Each editing method finds its Item by a
 * depth-first ID search from the root, changes the document and calls Save. Save writes only when
 * the document changed and never once the object is invalid. SetCollapsed alone leaves saving to a
 * later Save.
 */
#include "store/resources_tree.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "store/decimal_text.h"
#include "store/names.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kID = "ID";
constexpr std::string_view kKind = "VirtualNodeDataKind";
constexpr std::string_view kDisplayName = "DisplayName";
constexpr std::string_view kCollapsed = "IsCollapsed";

std::mutex RemovalsLock;
// A multiset lets nested removals of one ID count separately, so the ID stays marked until the
// last holder is destroyed. std::less<> lets find take a string_view without building a
// std::string. Every access goes through RemovalsLock.
std::multiset<std::string, std::less<>>& Removals() {
  static std::multiset<std::string, std::less<>> removals;
  return removals;
}

// Walks every element at or below root, root included, in depth-first order; repeated IDs collapse
// into one entry.
std::set<std::string> AllIDs(const XmlElement& root) {
  std::set<std::string> ids;
  for (XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.HasAttribute(kID)) ids.insert(e.Attribute(kID));
  return ids;
}

}  // namespace

// Each ID is inserted once per occurrence in ids, so an ID listed twice is also erased twice by
// the destructor.
TResourceRemoval::TResourceRemoval(std::vector<std::string> ids) : ids_(std::move(ids)) {
  const std::lock_guard<std::mutex> lock(RemovalsLock);
  for (const std::string& id : ids_) Removals().insert(id);
}

TResourceRemoval::~TResourceRemoval() {
  const std::lock_guard<std::mutex> lock(RemovalsLock);
  // erase(find) removes a single occurrence, so another live removal of the same ID keeps it
  // marked. The find always hits because this object inserted the ID.
  for (const std::string& id : ids_) Removals().erase(Removals().find(id));
}

bool ResourceRemovalUnderWay(std::string_view id) {
  const std::lock_guard<std::mutex> lock(RemovalsLock);
  return Removals().find(id) != Removals().end();
}

// Requires the attribute and a decimal that fits int32. The value is not checked against the known
// kinds, so callers compare it themselves.
bool ReadNodeKind(const XmlElement& item, int& kind) {
  return item.HasAttribute(kKind) && TryDecimalToInt32(item.Attribute(kKind), kind);
}

TResourcesTree::TResourcesTree(std::string resourcesFolder) {
  // Appending the separator makes "res" and "res/" both give "res/nodes.xml"; an empty folder
  // gives a bare "nodes.xml".
  if (!resourcesFolder.empty() && resourcesFolder.back() != '/') resourcesFolder += '/';
  fileName_ = resourcesFolder + "nodes.xml";
  std::error_code ec;
  // Never made in a tree put in place of the data folder claimed.
  if (qm::ClaimedDataFolderHolds(resourcesFolder)) fs::create_directories(resourcesFolder, ec);
  // ec carries the first filesystem failure. If directory creation failed, the && skips the
  // existence test, and either failure ends construction as invalid, with the folder and the
  // system message in error_.
  const bool exists = !ec && fs::exists(fileName_, ec);
  if (ec) {
    valid_ = false;
    error_ = resourcesFolder + ": " + ec.message();
    return;
  }
  if (exists) {
    // A file that fails to parse leaves the object invalid before anything is appended, so Save
    // refuses and the file on disk is not overwritten.
    if (!document_.LoadFile(fileName_)) {
      valid_ = false;
      error_ = document_.ErrorText();
      return;
    }
    root_ = document_.DocumentElement();
  } else {
    // A fresh document holds only the root Item (ID "ROOT", kind 0) and is saved at once, so a
    // failed first write is reported from construction.
    document_.Create("Item");
    root_ = document_.DocumentElement();
    root_.SetAttribute(kID, "ROOT");
    root_.SetAttribute(kKind, "0");
    if (!Save()) {
      valid_ = false;
      return;
    }
  }

  // Resource folders that the file does not list (copied in by hand, left by
  // an interrupted operation) are shown at the end of the root's list, but
  // not those a removal under way has taken out of the file. Dot names are
  // hidden entries; links are not followed out of the folder.
  const std::set<std::string> listed = AllIDs(root_);
  // The scan stops at the first iteration error without reporting it; whatever was appended before
  // that is still saved below.
  fs::directory_iterator it(resourcesFolder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names are tested before the type so that listed or removing entries cost no status call.
    // ResourceRemovalUnderWay takes the lock once per name.
    if (name.empty() || name[0] == '.' || listed.count(name) || ResourceRemovalUnderWay(name)) continue;
    std::error_code typeEc;
    // symlink_status does not follow links, so a link to a directory is skipped. A failed status
    // yields a type other than directory, and that entry is skipped too.
    if (it->symlink_status(typeEc).type() != fs::file_type::directory) continue;
    // Each new item gets kind 1 (kResourceKind), with the directory name as both ID and display
    // name.
    XmlElement item = root_.AppendChild("Item");
    item.SetAttribute(kID, name);
    item.SetAttribute(kKind, "1");
    item.SetAttribute(kDisplayName, name);
  }
  // Nothing is written when nothing was appended, because Save checks Modified first.
  if (!Save()) valid_ = false;
}

// An invalid object returns false without touching the file. A failed write sets error_ but leaves
// valid_ unchanged.
bool TResourcesTree::Save() {
  if (!valid_) return false;
  if (!document_.Modified()) return true;
  if (!document_.SaveFile(fileName_)) {
    error_ = document_.ErrorText();
    return false;
  }
  return true;
}

// NextInSubtree(start) keeps the walk inside start's subtree. When IDs repeat, the first match in
// document order wins; no match gives a null element.
XmlElement TResourcesTree::FindNodeByID(const XmlElement& start, std::string_view id) const {
  for (XmlElement e = start; e; e = e.NextInSubtree(start))
    if (e.HasAttribute(kID) && e.Attribute(kID) == id) return e;
  return {};
}

XmlElement TResourcesTree::GetNodeByID(std::string_view id) const { return FindNodeByID(root_, id); }

bool TResourcesTree::IsFolder(const XmlElement& item) const {
  int kind;
  // The null check comes first because a failed lookup hands back a null element.
  return item && ReadNodeKind(item, kind) && kind == kFolderKind;
}

bool TResourcesTree::RenameFolder(std::string_view id, std::string_view name) {
  XmlElement item = GetNodeByID(id);
  if (!IsFolder(item)) return false;
  // StoredName is applied both here and when reading in GetFolderName, so both sides bound the
  // name the same way.
  item.SetAttribute(kDisplayName, StoredName(name));
  return Save();
}

bool TResourcesTree::GetFolderName(std::string_view id, std::string& name) const {
  const XmlElement item = GetNodeByID(id);
  if (!IsFolder(item)) {
    name.clear();
    return false;
  }
  name = StoredName(item.Attribute(kDisplayName));
  return true;
}

std::string TResourcesTree::AddFolder(std::string_view parentID, std::string_view displayName) {
  if (!valid_) return {};
  // An empty parent ID selects the root directly rather than searching for its "ROOT" ID.
  XmlElement parent = parentID.empty() ? root_ : GetNodeByID(parentID);
  // A resource never shows children, so a folder put there would vanish.
  if (!parent || (parent != root_ && !IsFolder(parent))) return {};
  const std::set<std::string> ids = AllIDs(root_);
  std::string id;
  // Picks the smallest free n. Resource IDs count too: with FOLDER1, FOLDER3 and a resource
  // directory named FOLDER2 present, n runs 1, 2, 3 and the new ID is FOLDER4.
  for (unsigned n = 1;; ++n) {
    id = "FOLDER" + std::to_string(n);
    if (!ids.count(id)) break;
  }
  XmlElement item = parent.AppendChild("Item");
  item.SetAttribute(kKind, "2");
  item.SetAttribute(kID, id);
  item.SetAttribute(kDisplayName, StoredName(displayName));
  // On a failed save the new Item stays in the document, but the caller gets "".
  return Save() ? id : std::string();
}

bool TResourcesTree::MoveNextTo(std::string_view id, bool down) {
  XmlElement item = GetNodeByID(id);
  if (!item) return false;
  // The first Item has no previous sibling and the last has no next one, so nothing moves at
  // either end.
  const XmlElement neighbour = down ? item.NextSibling() : item.PreviousSibling();
  if (!neighbour) return false;
  // Moving past the adjacent sibling swaps the two, each carrying its subtree.
  if (!(down ? item.MoveAfter(neighbour) : item.MoveBefore(neighbour))) return false;
  return Save();
}

bool TResourcesTree::MoveNodeDown(std::string_view id) { return MoveNextTo(id, true); }

bool TResourcesTree::MoveNodeUp(std::string_view id) { return MoveNextTo(id, false); }

bool TResourcesTree::MoveNodeToParent(std::string_view id, std::string_view newParentID) {
  XmlElement item = GetNodeByID(id);
  const XmlElement parent = GetNodeByID(newParentID);
  // Refuses moving the root, and moving an Item under one of its own descendants, which would cut
  // the subtree out of the document.
  if (!item || !parent || item == root_ || item.Contains(parent)) return false;
  // A resource never shows children: the moved subtree would vanish.
  if (parent != root_ && !IsFolder(parent)) return false;
  if (!item.MoveToEnd(parent)) return false;
  return Save();
}

bool TResourcesTree::DeleteNode(std::string_view id) {
  XmlElement item = GetNodeByID(id);
  if (!item || item == root_) return false;
  // Only the document changes. The directories stay on disk, and a later construction lists them
  // again as unlisted unless a TResourceRemoval holds their IDs.
  item.Remove();
  return Save();
}

std::vector<TResourcesTreeEntry> TResourcesTree::ShownChildren(const XmlElement& item) const {
  std::vector<TResourcesTreeEntry> entries;
  for (XmlElement child = item.FirstChild(); child; child = child.NextSibling()) {
    TResourcesTreeEntry e;
    // The kind is read first, so an Item without a readable kind is skipped before anything else
    // is copied.
    if (!ReadNodeKind(child, e.Kind)) continue;
    e.Item = child;
    e.ID = child.Attribute(kID);
    // A resource shows its ID, which is its directory name; every other kind shows the bounded
    // "DisplayName".
    e.Name = e.Kind == kResourceKind ? e.ID : BoundedName(child.Attribute(kDisplayName));
    entries.push_back(std::move(e));
  }
  return entries;
}

bool TResourcesTree::IsCollapsed(std::string_view id) const {
  const XmlElement item = GetNodeByID(id);
  int value;
  // Only the exact value 1 counts as collapsed; "0", a missing attribute or text that is not a
  // decimal all read as expanded.
  return item.HasAttribute(kCollapsed) && TryDecimalToInt32(item.Attribute(kCollapsed), value) && value == 1;
}

void TResourcesTree::SetCollapsed(std::string_view id, bool collapsed) {
  XmlElement item = GetNodeByID(id);
  // Not saved here; the value reaches the file with the next Save, including one made by any other
  // change.
  item.SetAttribute(kCollapsed, collapsed ? "1" : "0");
}

}  // namespace qm
