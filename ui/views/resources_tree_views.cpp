/*
 * Builds and keeps the resources tree. Nodes of their own item type hold an ID, kind, name and
 * counts, and answer Qt's data roles from them, so text, icon, bold and colour are all derived on
 * request. FillResourcesTree writes the current expansion back to the model, rebuilds the nodes
 * from the model, restores expansion and reads display names. It then starts a TUpdateTopicsTree
 * thread, which counts new and changed topics per resource and writes them into the nodes through
 * Synchronize on the main thread. TTreeCountThreads owns those threads, pruning finished ones when
 * it starts another and stopping all when destroyed.
 */
#include "ui/views/resources_tree_views.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <exception>

#include "platform/paths.h"
#include "store/resource_offline.h"
#include "store/resource_properties.h"
#include "store/text_codecs.h"
#include "ui/lang_unit.h"
#include "ui/message_dialogs.h"
#include "ui/non_visual_unit.h"
#include "ui/views/topic_list_views.h"

namespace {

// A type of its own, so that NodeData tells our nodes from others.
constexpr int kResourcesTreeItemType = QTreeWidgetItem::UserType + 1;

}  // namespace

std::string GetResourceDisplayName(const std::string& resourceID) {
  // Reads the resource's Properties.xml from disk on every call; FillResourcesTree calls it once
  // per resource node.
  return GetResourceDisplayName(
      qm::TResourceProperties(qm::ResourcesFolderPath() + resourceID + "/Properties.xml"));
}

std::string GetResourceDisplayName(const qm::TResourceProperties& properties) {
  return qm::BoundedName(qm::GetGeneralValue(properties, "DisplayName", ""));
}

TResourcesTreeItem::TResourcesTreeItem() : QTreeWidgetItem(kResourcesTreeItemType) {}

void TResourcesTreeItem::SetName(const std::string& name) {
  data_.Name = CutToCharacters(name, kNodeTextCapacity);
  // data() computes the text from data_, so the view must be told to redraw.
  emitDataChanged();
}

void TResourcesTreeItem::SetCounts(const std::string& newTopics, const std::string& changedTopics) {
  data_.NewTopics = CutToCharacters(newTopics, kNodeTextCapacity);
  data_.ChangedTopics = CutToCharacters(changedTopics, kNodeTextCapacity);
  emitDataChanged();
}

// No emitDataChanged: the ID is never displayed.
void TResourcesTreeItem::SetID(const std::string& id) { data_.ID = CutToCharacters(id, kNodeTextCapacity); }

// Display, decoration, font and foreground come from the node data; every other role, such as
// check state, falls through to the base item.
QVariant TResourcesTreeItem::data(int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return ResourcesTreeGetText(this, column);
    case Qt::DecorationRole:
      // Only column 0 of a known kind gets an image; without NonVisual the base item's value is
      // used.
      if (const int image = ResourcesTreeGetImageIndex(this, column); image >= 0 && NonVisual)
        return NonVisual->ImageList1.Icon(image);
      break;
    case Qt::FontRole: {
      // The test ignores the column, so a node with counts is bold in every column.
      if (!ResourcesTreePaintText(this, column).Bold) break;
      QFont font = treeWidget() ? treeWidget()->font() : QFont();
      font.setBold(true);
      return font;
    }
    case Qt::ForegroundRole:
      if (ResourcesTreePaintText(this, column).DarkBlue)
        return QBrush(treeWidget() ? ReadableTextColour(QColor(1, 0, 128), treeWidget()->palette())
                                   : QColor(1, 0, 128));
      break;
    default:
      break;
  }
  return QTreeWidgetItem::data(column, role);
}

// The type check is what makes the static_cast valid; foreign items give null, and every helper
// then returns its default.
const TResourcesTreeNodeData* NodeData(const QTreeWidgetItem* item) {
  if (!item || item->type() != kResourcesTreeItemType) return nullptr;
  return &static_cast<const TResourcesTreeItem*>(item)->Data();
}

QString ResourcesTreeGetText(const QTreeWidgetItem* item, int column) {
  const TResourcesTreeNodeData* data = NodeData(item);
  if (!data) return {};
  switch (column) {
    case 0:
      return QString::fromStdString(data->Name);
    case 1:
      return QString::fromStdString(data->NewTopics);
    case 2:
      return QString::fromStdString(data->ChangedTopics);
    default:
      return {};
  }
}

int ResourcesTreeGetImageIndex(const QTreeWidgetItem* item, int column) {
  const TResourcesTreeNodeData* data = NodeData(item);
  if (!data || column != 0) return -1;
  switch (data->Kind) {
    case kRootNode:
      return 0;
    case kResourceNode:
      // A resource node's icon follows selection: image 2 when selected, 1 otherwise.
      return item->isSelected() ? 2 : 1;
    case kFolderNode:
      return 3;
    default:
      return -1;
  }
}

TResourcesTreeCellLook ResourcesTreePaintText(const QTreeWidgetItem* item, int column) {
  TResourcesTreeCellLook look;
  const TResourcesTreeNodeData* data = NodeData(item);
  if (!data) return look;
  // An empty count or "0" counts as nothing. A node with "0" and "" stays plain, while "0" and "5"
  // makes it bold.
  const auto counts = [](const std::string& text) { return !text.empty() && text != "0"; };
  look.Bold = counts(data->NewTopics) || counts(data->ChangedTopics);
  // Column 2 is dark blue whether or not there are counts.
  look.DarkBlue = column == 2;
  return look;
}

namespace {

// Counts show whole up to so many digits (a forum's 100,000 new topics).
constexpr int kWholeCountDigits = 6;

// What a count of that many digits needs in bold, as a cell draws it.
int CountWidth(const QTreeWidget* tree) {
  QFont bold = tree->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit)
    widest = std::max(widest, metrics.horizontalAdvance(QString(kWholeCountDigits, QLatin1Char(digit))));
  // One focus-frame margin plus one pixel on each side. With a widest of 48 and a margin metric of
  // 2, the width is 48 + 2 × 3 = 54.
  const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
  return widest + 2 * margin;
}

}  // namespace

// Count columns only widen, to at least their header hint and a six-digit count. Column 0 then
// only shrinks, to what the viewport leaves but not below its own hint. Example: viewport 400,
// counts 2 × 60 = 120, rest 280, so a 300-wide column 0 becomes max(280, hint).
void FitResourcesTreeColumns(QTreeWidget* tree) {
  QHeaderView* header = tree->header();
  const int count = CountWidth(tree);
  int counts = 0;
  for (int column = 1; column < tree->columnCount(); ++column) {
    tree->setColumnWidth(column,
                         std::max({tree->columnWidth(column), header->sectionSizeHint(column), count}));
    counts += tree->columnWidth(column);
  }
  const int rest = tree->viewport()->width() - counts;
  if (rest < tree->columnWidth(0)) tree->setColumnWidth(0, std::max(rest, header->sectionSizeHint(0)));
}

void StretchResourcesTreeNames(QTreeWidget* tree) {
  QHeaderView* header = tree->header();
  // Without this the last count column would take the spare width instead of the names.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < tree->columnCount(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

TResourcesTreeItem* AddResourcesTreeNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& id,
                                         uint8_t kind, const std::string& name) {
  auto* item = new TResourcesTreeItem();
  item->SetID(id);
  item->SetKind(kind);
  item->SetName(name);
  // Every node, the root included, is made editable.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  if (parent)
    parent->addChild(item);
  else
    tree->addTopLevelItem(item);
  return item;
}

std::vector<QTreeWidgetItem*> TreeNodesInOrder(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> nodes;
  // Pre-order over every item, collapsed branches included; a snapshot, so callers may delete
  // nodes while walking it.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) nodes.push_back(*it);
  return nodes;
}

std::vector<QTreeWidgetItem*> SubtreeInOrder(QTreeWidgetItem* node) {
  std::vector<QTreeWidgetItem*> nodes;
  std::vector<QTreeWidgetItem*> stack{node};
  while (!stack.empty()) {
    QTreeWidgetItem* current = stack.back();
    stack.pop_back();
    nodes.push_back(current);
    // Children are pushed in reverse so they pop first-to-last, giving pre-order with the node
    // itself first.
    for (int i = current->childCount(); i-- > 0;) stack.push_back(current->child(i));
  }
  return nodes;
}

QTreeWidgetItem* FindTreeNodeByResourceID(QTreeWidget* tree, const std::string& id) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    const TResourcesTreeNodeData* data = NodeData(*it);
    // Any kind with a matching ID is returned, the first in pre-order.
    if (data && data->ID == id) return *it;
  }
  return nullptr;
}

void FillTree(QTreeWidget* tree, const qm::TResourcesTree& model, const std::string& rootCaption) {
  tree->clear();
  // The root always has the ID "ROOT"; the model's document element supplies its children.
  QTreeWidgetItem* root = AddResourcesTreeNode(tree, nullptr, "ROOT", kRootNode, rootCaption);
  AddTreeNodes(tree, root, model, model.DocumentElement());
}

void AddTreeNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const qm::TResourcesTree& model,
                  const qm::XmlElement& element) {
  for (const qm::TResourcesTreeEntry& entry : model.ShownChildren(element)) {
    QTreeWidgetItem* node =
        AddResourcesTreeNode(tree, parent, entry.ID, static_cast<uint8_t>(entry.Kind), entry.Name);
    // Only folder entries recurse; a resource entry is a leaf.
    if (entry.Kind == kFolderNode) AddTreeNodes(tree, node, model, entry.Item);
  }
}

void RestoreCollapsedState(QTreeWidget* tree, const qm::TResourcesTree& model) {
  for (QTreeWidgetItem* node : TreeNodesInOrder(tree)) {
    const TResourcesTreeNodeData* data = NodeData(node);
    if (!data || (data->Kind != kRootNode && data->Kind != kFolderNode)) continue;
    const bool expanded = !model.IsCollapsed(data->ID);
    // Only a node whose state differs is expanded or collapsed.
    if (node->isExpanded() != expanded) node->setExpanded(expanded);
  }
}

void SaveCollapsedState(QTreeWidget* tree, qm::TResourcesTree& model) {
  for (QTreeWidgetItem* node : TreeNodesInOrder(tree)) {
    const TResourcesTreeNodeData* data = NodeData(node);
    if (!data || (data->Kind != kRootNode && data->Kind != kFolderNode)) continue;
    model.SetCollapsed(data->ID, !node->isExpanded());
  }
  // The model is saved to its file after every call.
  model.Save();
}

void FillResourcesTree(QTreeWidget* tree, int displayMode, TTreeCountThreads& counts) {
  qm::TResourcesTree model(qm::ResourcesFolderPath());
  // A first fill has no tree to keep; on a refill the expansion the user sees now is written back
  // before the rebuild restores it.
  if (tree->topLevelItemCount() > 0) {
    SaveCollapsedState(tree, model);
    tree->clear();
  }
  // The root caption is the language form's Edit36 text, or empty without that form.
  FillTree(tree, model, LangForm ? LangForm->Edit36->text().toStdString() : std::string());
  RestoreCollapsedState(tree, model);
  if (!model.IsValid() && LangForm) {
    // A damaged tree file is left as it is for the user to mend or restore.
    ShowErrorMessage(LangForm->Edit96->text() + "\n" + QString::fromStdString(model.ErrorText()),
                     tree->window());
  }
  std::vector<std::string> ids;
  for (QTreeWidgetItem* node : TreeNodesInOrder(tree)) {
    const TResourcesTreeNodeData* data = NodeData(node);
    if (!data || data->Kind != kResourceNode) continue;
    // Names are re-read from each resource's properties, replacing those from the tree model; IDs
    // are gathered in tree order, so counts arrive top to bottom.
    static_cast<TResourcesTreeItem*>(node)->SetName(GetResourceDisplayName(data->ID));
    ids.push_back(data->ID);
  }
  counts.Start(tree, displayMode, std::move(ids));
}

void FillResourceFoldersTree(QTreeWidget* tree, int displayMode, TTreeCountThreads& counts) {
  FillResourcesTree(tree, displayMode, counts);
  for (QTreeWidgetItem* node : TreeNodesInOrder(tree)) {
    const TResourcesTreeNodeData* data = NodeData(node);
    // A resource node has no children here, so deleting it removes nothing else; its count from
    // the thread finds no node and is dropped.
    if (data && data->Kind == kResourceNode) delete node;
  }
}

void PropagateCheckState(QTreeWidget* /*tree*/, QTreeWidgetItem* node) {
  if (!node) return;
  // Walking from the parent upward, each ancestor is Checked when all its children are, Unchecked
  // when none are, and PartiallyChecked otherwise. With 2 checked and 1 unchecked child it becomes
  // partial. The node's own state is used here, before its subtree is overwritten.
  for (QTreeWidgetItem* ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
    int checked = 0;
    int unchecked = 0;
    for (int i = 0; i < ancestor->childCount(); ++i) {
      const Qt::CheckState state = ancestor->child(i)->checkState(0);
      if (state == Qt::Checked) ++checked;
      if (state == Qt::Unchecked) ++unchecked;
    }
    const int children = ancestor->childCount();
    ancestor->setCheckState(0, checked == children     ? Qt::Checked
                               : unchecked == children ? Qt::Unchecked
                                                       : Qt::PartiallyChecked);
  }
  const Qt::CheckState state = node->checkState(0);
  // The node and every descendant take the node's state.
  for (QTreeWidgetItem* below : SubtreeInOrder(node)) below->setCheckState(0, state);
}

TUpdateTopicsTree::TUpdateTopicsTree(QTreeWidget* tree, int displayMode, std::vector<std::string> ids)
    : IDs_(std::move(ids)), DisplayMode_(displayMode), Tree_(tree) {
  // The thread starts at once, at lower priority.
  SetPriority(tpLower);
  Resume();
}

void TUpdateTopicsTree::Execute() {
  const std::string resources = qm::ResourcesFolderPath();
  for (const std::string& id : IDs_) {
    if (Terminated()) return;
    try {
      const auto counts = TResourceOffline(resources + id).GetNewAndChangedCounts(DisplayMode_);
      // The results are kept in members that ShowTreeNodeCounts reads on the main thread while
      // this thread waits in Synchronize.
      CurrentID_ = id;
      NewCount_ = counts.first;
      ChangedCount_ = counts.second;
    } catch (const std::exception&) {
      // A store that cannot be read keeps its node uncounted; the others still count.
      continue;
    }
    if (Terminated()) return;
    // A false return from Synchronize ends the counting.
    if (!Synchronize([this] { ShowTreeNodeCounts(); })) return;
  }
}

void TUpdateTopicsTree::ShowTreeNodeCounts() {
  if (!Tree_) return;
  for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
    const TResourcesTreeNodeData* data = NodeData(*it);
    // Only a resource node with the ID just counted is updated; the first match ends the search.
    if (!data || data->Kind != kResourceNode || data->ID != CurrentID_) continue;
    static_cast<TResourcesTreeItem*>(*it)->SetCounts(std::to_string(NewCount_),
                                                     std::to_string(ChangedCount_));
    return;
  }
}

TTreeCountThreads::~TTreeCountThreads() { StopAll(); }

void TTreeCountThreads::Start(QTreeWidget* tree, int displayMode, std::vector<std::string> ids) {
  // Finished threads are freed before a new one is added. Ones still running are kept and go on
  // writing into the tree.
  Threads_.erase(std::remove_if(Threads_.begin(), Threads_.end(),
                                [](const std::unique_ptr<TUpdateTopicsTree>& t) { return t->Finished(); }),
                 Threads_.end());
  Threads_.push_back(std::make_unique<TUpdateTopicsTree>(tree, displayMode, std::move(ids)));
}

void TTreeCountThreads::StopAll() {
  // All threads are asked to stop before any is waited for, so they wind down together rather than
  // one after another.
  for (auto& thread : Threads_) thread->Terminate();
  for (auto& thread : Threads_) thread->WaitFor();
  Threads_.clear();
}

int TTreeCountThreads::Running() const {
  int running = 0;
  for (const auto& thread : Threads_)
    if (!thread->Suspended() && !thread->Finished()) ++running;
  return running;
}
