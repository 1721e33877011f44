#pragma once
// Trees of resources and folders as the windows show them: the node record
// every node carries, the fill from "nodes.xml", the collapsed state, check
// marks and the background thread that fills in the counts of new and
// changed topics.
#include <QPointer>
#include <QTreeWidgetItem>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "store/names.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"

class QTreeWidget;

// The resource's "DisplayName" from its "Properties.xml" (UTF-8, cut to
// qm::kNameCapacity characters), or "" when
// the resource has no properties file or no name. Creates no file.
std::string GetResourceDisplayName(const std::string& resourceID);
// The same from properties already read.
std::string GetResourceDisplayName(const qm::TResourceProperties& properties);

// Kinds of node.
constexpr uint8_t kRootNode = 0;
constexpr uint8_t kResourceNode = 1;
constexpr uint8_t kFolderNode = 2;

// The texts of a node hold at most this many characters.
constexpr int kNodeTextCapacity = qm::kNameCapacity;

struct TResourcesTreeNodeData {
  std::string Name;
  std::string NewTopics;
  std::string ChangedTopics;
  uint8_t Kind = kRootNode;
  std::string ID;
};

using qm::CutToCharacters;

// A node of a resources tree; it owns its record and answers the view
// through the shared handlers below.
class TResourcesTreeItem : public QTreeWidgetItem {
 public:
  TResourcesTreeItem();
  QVariant data(int column, int role) const override;

  const TResourcesTreeNodeData& Data() const { return data_; }
  // Each setter cuts the text to the record's capacity.
  void SetName(const std::string& name);
  void SetCounts(const std::string& newTopics, const std::string& changedTopics);
  void SetKind(uint8_t kind) { data_.Kind = kind; }
  void SetID(const std::string& id);

 private:
  TResourcesTreeNodeData data_;
};

// The record of a node, or null for a node of another kind.
const TResourcesTreeNodeData* NodeData(const QTreeWidgetItem* item);

// The shared handlers: the text of a column (empty for others), the image of
// column 0 (-1: none), and whether the cell is drawn bold and in which colour.
QString ResourcesTreeGetText(const QTreeWidgetItem* item, int column);
int ResourcesTreeGetImageIndex(const QTreeWidgetItem* item, int column);
struct TResourcesTreeCellLook {
  bool Bold = false;
  bool DarkBlue = false;
};
TResourcesTreeCellLook ResourcesTreePaintText(const QTreeWidgetItem* item, int column);

// The count columns widened to show their captions (in the language and
// font of the day) and counts of up to six digits in bold; the name column
// gives up what they take of the list's width, down to its own caption's
// width. For a shown tree: widths come from its laid-out width.
void FitResourcesTreeColumns(QTreeWidget* tree);
// A dialog's tree of the same columns: the names take what the counts,
// sized to their contents and captions, leave.
void StretchResourcesTreeNames(QTreeWidget* tree);

// Adds a node at the end of the parent's children (or as a top-level node).
TResourcesTreeItem* AddResourcesTreeNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& id,
                                         uint8_t kind, const std::string& name);

// The first node in tree order whose ID equals the ID exactly, or null.
QTreeWidgetItem* FindTreeNodeByResourceID(QTreeWidget* tree, const std::string& id);

// Every node of the tree in pre-order.
std::vector<QTreeWidgetItem*> TreeNodesInOrder(QTreeWidget* tree);
// The node and every node below it in pre-order.
std::vector<QTreeWidgetItem*> SubtreeInOrder(QTreeWidgetItem* node);

// Clears the control and builds it from the model under a root node with the
// caption and the ID "ROOT".
void FillTree(QTreeWidget* tree, const qm::TResourcesTree& model, const std::string& rootCaption);
// Adds the shown children of the element below the node; folders recurse.
void AddTreeNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const qm::TResourcesTree& model,
                  const qm::XmlElement& element);
// Expands or collapses root and folders as the model stores them.
void RestoreCollapsedState(QTreeWidget* tree, const qm::TResourcesTree& model);
// Stores the expanded state of root and folders in the model and saves it.
void SaveCollapsedState(QTreeWidget* tree, qm::TResourcesTree& model);

// Carries a node's new check state to its ancestors (checked, unchecked or
// mixed by their children) and to every node below it.
void PropagateCheckState(QTreeWidget* tree, QTreeWidgetItem* node);

class TTreeCountThreads;

// Rebuilds the tree from "nodes.xml" (keeping the collapsed state of what it
// showed), names the resources and starts counting their topics in the
// display mode with the window's count threads.
void FillResourcesTree(QTreeWidget* tree, int displayMode, TTreeCountThreads& counts);
// The same, keeping only the root and the folders.
void FillResourceFoldersTree(QTreeWidget* tree, int displayMode, TTreeCountThreads& counts);

// Counts the new and changed topics of resources one after another and
// shows them in the tree's nodes of those IDs, in the main thread.
class TUpdateTopicsTree : public TThread {
 public:
  TUpdateTopicsTree(QTreeWidget* tree, int displayMode, std::vector<std::string> ids);

  // Runs in the main thread: writes the current counts into the first
  // resource node of the current ID, if the tree and the node still exist.
  void ShowTreeNodeCounts();

 protected:
  void Execute() override;

 private:
  std::vector<std::string> IDs_;
  int DisplayMode_;
  std::string CurrentID_;
  int NewCount_ = 0;
  int ChangedCount_ = 0;
  QPointer<QTreeWidget> Tree_;
};

// The count threads a window started; it stops and awaits them before its
// trees go. Finished threads are deleted as new ones start.
class TTreeCountThreads {
 public:
  TTreeCountThreads() = default;
  ~TTreeCountThreads();
  TTreeCountThreads(const TTreeCountThreads&) = delete;
  TTreeCountThreads& operator=(const TTreeCountThreads&) = delete;

  void Start(QTreeWidget* tree, int displayMode, std::vector<std::string> ids);
  // Asks every thread to stop and waits for all, serving events.
  void StopAll();
  int Running() const;

 private:
  std::vector<std::unique_ptr<TUpdateTopicsTree>> Threads_;
};
