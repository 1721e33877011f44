#pragma once
// The user's arrangement of resources in folders, kept in "nodes.xml" in the
// resources folder: nested "Item" elements whose attributes are "ID",
// "VirtualNodeDataKind" (0 root, 1 resource, 2 folder), "DisplayName" and
// "IsCollapsed". One object serves one operation; every change saves itself.
#include <string>
#include <string_view>
#include <vector>

#include "store/xml_document.h"

namespace qm {

// One child Item as a tree of resources shows it.
struct TResourcesTreeEntry {
  XmlElement Item;
  std::string ID;
  int Kind = 0;      // as the file says: 0 root, 1 resource, 2 folder
  std::string Name;  // the ID for a resource, the "DisplayName" otherwise
};

class TResourcesTree {
 public:
  static constexpr int kRootKind = 0;
  static constexpr int kResourceKind = 1;
  static constexpr int kFolderKind = 2;

  // Opens "nodes.xml" in the folder (qm::ResourcesFolderPath() in the
  // program), creating the folder and a file holding only the root Item when
  // missing, and appends to the root every resource folder the file does not
  // list yet.
  explicit TResourcesTree(std::string resourcesFolder);
  TResourcesTree(const TResourcesTree&) = delete;
  TResourcesTree& operator=(const TResourcesTree&) = delete;

  // False when the folder or the file could not be made, or the file is not
  // well-formed XML. Such an object finds nothing, changes nothing and never
  // writes, so a damaged file stays as it is.
  bool IsValid() const { return valid_; }
  // Why construction or the last save failed.
  const std::string& ErrorText() const { return error_; }
  const std::string& FileName() const { return fileName_; }

  // Writes the file when the document changed; true when it is up to date.
  bool Save();

  // The first Item at or below `start`, depth first, whose ID equals `id`
  // exactly (resource IDs name folders of a case-sensitive file system).
  XmlElement FindNodeByID(const XmlElement& start, std::string_view id) const;
  XmlElement GetNodeByID(std::string_view id) const;
  XmlElement DocumentElement() const { return root_; }

  // Folder names are written and read whole up to the bound of a stored name
  // and cut to kNameCapacity characters only where shown (store/names.h).
  // Sets a folder's "DisplayName" and saves; false when the ID is not a
  // folder's or the save failed.
  bool RenameFolder(std::string_view id, std::string_view name);
  // A folder's "DisplayName" and true; the empty text and false otherwise.
  bool GetFolderName(std::string_view id, std::string& name) const;
  // Appends a folder "FOLDER<n>" (smallest n no Item uses) to the root (empty
  // parent ID) or to a folder, and saves. Returns its ID, or "" when the
  // parent is missing or a resource, or the save failed.
  std::string AddFolder(std::string_view parentID, std::string_view displayName);

  // Exchange an Item (with its subtree) and its next or previous sibling.
  bool MoveNodeDown(std::string_view id);
  bool MoveNodeUp(std::string_view id);
  // Makes the Item the last child of the root or of a folder. Refuses the
  // root itself, a resource as parent, and a parent inside the Item.
  bool MoveNodeToParent(std::string_view id, std::string_view newParentID);
  // Removes the Item with its subtree and saves; never the root. The
  // resources' folders are the caller's to delete, once this returned true.
  bool DeleteNode(std::string_view id);

  // For the tree views. The child Items of an element in order; an Item
  // whose kind cannot be read is left out (with its subtree).
  std::vector<TResourcesTreeEntry> ShownChildren(const XmlElement& item) const;
  // True when the Item of that ID is stored collapsed ("IsCollapsed" 1).
  bool IsCollapsed(std::string_view id) const;
  // Records an Item's state without saving; nothing when there is no Item.
  void SetCollapsed(std::string_view id, bool collapsed);

 private:
  bool IsFolder(const XmlElement& item) const;
  bool MoveNextTo(std::string_view id, bool down);

  std::string fileName_;
  XmlDocument document_;
  XmlElement root_;
  bool valid_ = true;
  std::string error_;
};

// The integer value of an Item's "VirtualNodeDataKind"; false when it is
// missing or not a decimal integer.
bool ReadNodeKind(const XmlElement& item, int& kind);

// A removal under way, from the save of "nodes.xml" without its resources
// until their folders have gone: it may wait for a store another thread
// holds. Meanwhile no tree lists those folders again as folders the file
// does not list, and nothing starts on them. Removals of one resource nest.
class TResourceRemoval {
 public:
  explicit TResourceRemoval(std::vector<std::string> ids);
  ~TResourceRemoval();
  TResourceRemoval(const TResourceRemoval&) = delete;
  TResourceRemoval& operator=(const TResourceRemoval&) = delete;

 private:
  std::vector<std::string> ids_;
};

// True while a removal of the resource is under way; from any thread.
bool ResourceRemovalUnderWay(std::string_view id);

}  // namespace qm
