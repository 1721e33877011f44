// The commands of the "My Resources" tree: synchronising, folders, moves,
// rename, removal, login replay, mark all read, reload, the menu states that
// offer them, and the hints panel above the tree.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "browser/login_replay.h"
#include "browser/page_browser.h"
#include "platform/folder_removal.h"
#include "platform/paths.h"
#include "store/folders.h"
#include "store/resource_offline.h"
#include "store/resource_properties.h"
#include "store/resource_revisions.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"
#include "store/url_helpers.h"
#include "sync/numeric_url_part.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/message_dialogs.h"
#include "ui/move_item_dialog.h"
#include "ui/new_folder_dialog.h"
#include "ui/processing/my_splash_form.h"
#include "ui/site_search/other_resources_searching_unit.h"
#include "ui/small_windows.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/wizard_windows/similar_wizard_result.h"

namespace {

// The longest resource name the hints panel shows whole; a longer one shows
// its first kShortName characters and "...".
constexpr int kLongestHintName = 25;
constexpr int kShortName = 22;

std::string ResourceFolderOfID(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

// The caption editor of the tree: it asks the window before editing and
// hands the typed text to it instead of writing the node itself.
class TTreeNameDelegate : public QStyledItemDelegate {
 public:
  TTreeNameDelegate(QTreeWidget* tree, std::function<bool(QTreeWidgetItem*)> editing,
                    std::function<void(QTreeWidgetItem*, const QString&)> newText)
      : QStyledItemDelegate(tree), tree_(tree), editing_(std::move(editing)), newText_(std::move(newText)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (index.column() != 0 || !editing_(tree_->itemFromIndex(index))) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  // Only once: a count arriving for the node meanwhile would replace what
  // the user is typing.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (editor->property("NameSet").toBool()) return;
    editor->setProperty("NameSet", true);
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* /*model*/, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    if (QTreeWidgetItem* node = tree_->itemFromIndex(index)) newText_(node, line->text());
  }

 private:
  QTreeWidget* tree_;
  std::function<bool(QTreeWidgetItem*)> editing_;
  std::function<void(QTreeWidgetItem*, const QString&)> newText_;
};

// Moves a node (with its subtree, keeping what was expanded) to a new place
// without the tree reporting a change of focus: the node's page stays as it is.
void MoveTreeItem(QTreeWidget* tree, QTreeWidgetItem* node, QTreeWidgetItem* newParent, int index) {
  std::vector<QTreeWidgetItem*> expanded;
  for (QTreeWidgetItem* n : SubtreeInOrder(node))
    if (n->isExpanded()) expanded.push_back(n);
  const bool wasCurrent = tree->currentItem() == node;
  const QSignalBlocker blocker(tree);
  QTreeWidgetItem* oldParent = node->parent();
  oldParent->takeChild(oldParent->indexOfChild(node));
  newParent->insertChild(index, node);
  for (QTreeWidgetItem* n : expanded) n->setExpanded(true);
  if (wasCurrent) {
    tree->setCurrentItem(node);
    node->setSelected(true);
  }
}

}  // namespace

void TForm1::InitTreeCommands() {
  const auto on = [this](QAction* item, void (TForm1::*handler)()) {
    item->setEnabled(true);
    connect(item, &QAction::triggered, this, handler);
  };
  on(SynchronizeSelectedResources1, &TForm1::SynchronizeSelectedResources1Click);
  on(ToolButton3, &TForm1::ToolButton3Click);
  on(SynchronizeSelectedResources3, &TForm1::SynchronizeSelectedResources3Click);
  on(Synchronize1, &TForm1::Synchronize1Click);
  on(SynchronizeSelectedResources2, &TForm1::SynchronizeSelectedResources2Click);
  on(SynchronizeSelectedResourcesinBackground1, &TForm1::SynchronizeSelectedResourcesinBackground1Click);
  on(SynchronizationManager1, &TForm1::SynchronizationManager1Click);
  on(UpdateTopicsList1, &TForm1::UpdateTopicsList1Click);
  on(AddaNewResource1, &TForm1::AddaNewResource1Click);
  on(ToolButton1, &TForm1::ToolButton1Click);
  on(relearn1, &TForm1::relearn1Click);
  on(relearn2, &TForm1::relearn1Click);
  on(AddaSimilarResource1, &TForm1::AddaSimilarResource1Click);
  on(ToolButton7, &TForm1::ToolButton7Click);
  on(PerformResourceAuthorization1, &TForm1::PerformResourceAuthorization1Click);
  on(PerformResourceAuthorization2, &TForm1::PerformResourceAuthorization1Click);
  on(MarkAllTopicsasRed1, &TForm1::MarkAllTopicsasRed1Click);
  on(MarkAllTopicsasRed2, &TForm1::MarkAllTopicsasRed1Click);
  on(CreateFolder2, &TForm1::CreateFolder2Click);
  on(CreateaResourceFolder1, &TForm1::CreateaResourceFolder1Click);
  on(RemoveSelectedItem1, &TForm1::RemoveSelectedItem1Click);
  on(RemovetheSelectedItem1, &TForm1::RemovetheSelectedItem1Click);
  on(RenametheSelectedItem2, &TForm1::RenametheSelectedItem2Click);
  on(RenametheSelectedItem1, &TForm1::RenametheSelectedItem1Click);
  on(MovetotheFolder1, &TForm1::MovetotheFolder1Click);
  on(MoveUp1, &TForm1::MoveUp1Click);
  on(MoveDown1, &TForm1::MoveDown1Click);
  on(ResourceOptions1, &TForm1::ResourceOptions1Click);
  // The popup's own shortcuts reach their commands while it is closed.
  addActions({MoveUp1, MoveDown1});
  // The menus' items of the main menu's commands show the same keys, which
  // the main menu answers. An item's own key is bound to its menu, which
  // never holds the focus: a key with two owners in the window does nothing.
  const std::pair<QAction*, QAction*> twins[] = {
      {Synchronize1, SynchronizeSelectedResources1},
      {SynchronizeSelectedResources3, SynchronizeSelectedResources1},
      {SynchronizeSelectedResourcesinBackground1, SynchronizeSelectedResources2},
      {PerformResourceAuthorization2, PerformResourceAuthorization1},
      {MarkAllTopicsasRed2, MarkAllTopicsasRed1},
      {CreateaResourceFolder1, CreateFolder2},
      {RemovetheSelectedItem1, RemoveSelectedItem1},
      {RenametheSelectedItem1, RenametheSelectedItem2},
      {SearchforOtherResourcesfromtheSiteWhere2, SearchforOtherResourcesfromtheSiteWhere1},
      {relearn2, relearn1}};
  for (const auto& [item, twin] : twins) {
    item->setShortcut(twin->shortcut());
    item->setShortcutContext(Qt::WidgetShortcut);
  }

  on(SearchforOtherResourcesfromtheSiteWhere1, &TForm1::SearchforOtherResourcesfromtheSiteWhere1Click);
  on(SearchforOtherResourcesfromtheSiteWhere2, &TForm1::SearchforOtherResourcesfromtheSiteWhere1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  OnLabelClick(Label7, [this] { Label7Click(); });

  connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
  connect(Resource1, &QMenu::aboutToShow, this, &TForm1::Resource1Click);
  // Hidden items come back once the menu closes, so that the shortcuts of
  // the main menu reach their commands whatever the focused node.
  connect(PopupMenu1, &QMenu::aboutToHide, this, [this] { RestoreMenuItems(PopupMenu1); });
  connect(Resource1, &QMenu::aboutToHide, this, [this] { RestoreMenuItems(Resource1); });
  PopupMenu1->setDefaultAction(Synchronize1);
  connect(VirtualStringTree1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* node = VirtualStringTree1->itemAt(at)) VirtualStringTree1->setCurrentItem(node);
    PopupMenu1->popup(VirtualStringTree1->viewport()->mapToGlobal(at));
  });

  VirtualStringTree1->setItemDelegateForColumn(
      0, new TTreeNameDelegate(
             VirtualStringTree1, [this](QTreeWidgetItem* node) { return VirtualStringTree1Editing(node); },
             [this](QTreeWidgetItem* node, const QString& text) { VirtualStringTree1NewText(node, text); }));
  VirtualStringTree1->setEditTriggers(QAbstractItemView::SelectedClicked);
}

// ---- Synchronise ----

void TForm1::SynchronizeSelectedResources(int priority) {
  bool any = false;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) {
    if (!node->isSelected()) continue;
    any = true;
    SynchronizeTreeNode(node, priority);
  }
  if (!any) ShowWarningMessage(LangForm->Edit7->text(), this);
  if (!Form2) return;
  if (priority == kForegroundPriority) {
    Form2->show();
    if (Form2->isMinimized()) Form2->showNormal();
  } else {
    Form2->setWindowState((Form2->windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    Form2->show();
  }
  activateWindow();
}

void TForm1::SynchronizeTreeNode(QTreeWidgetItem* node, int priority) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (!nodeData) return;
  if (nodeData->Kind == kResourceNode) StartResourceSynchronization(nodeData->ID, priority);
  for (int i = 0; i < node->childCount(); ++i) {
    const TResourcesTreeNodeData* child = NodeData(node->child(i));
    if (!child) continue;
    if (child->Kind == kResourceNode)
      StartResourceSynchronization(child->ID, priority);
    else if (child->Kind == kFolderNode)
      SynchronizeTreeNode(node->child(i), priority);
  }
}

void TForm1::SynchronizeSelectedResources1Click() { SynchronizeSelectedResources(kForegroundPriority); }
void TForm1::ToolButton3Click() { SynchronizeSelectedResources(kForegroundPriority); }
void TForm1::SynchronizeSelectedResources3Click() { SynchronizeSelectedResources(kForegroundPriority); }
void TForm1::Synchronize1Click() { SynchronizeSelectedResources(kForegroundPriority); }
void TForm1::SynchronizeSelectedResources2Click() { SynchronizeSelectedResources(kBackgroundPriority); }
void TForm1::SynchronizeSelectedResourcesinBackground1Click() {
  SynchronizeSelectedResources(kBackgroundPriority);
}

void TForm1::SynchronizationManager1Click() {
  if (!Form2) return;
  Form2->show();
  if (Form2->isMinimized()) Form2->showNormal();
}

// ---- Reload ----

void TForm1::UpdateTopicsList1Click() {
  UpdateTopicsList1->setEnabled(false);
  const TResourcesTreeNodeData* focused = NodeData(VirtualStringTree1->currentItem());
  const std::string focusedID = focused ? focused->ID : std::string();
  {
    // The refill puts the same resources back: no page is opened anew.
    const QSignalBlocker blocker(VirtualStringTree1);
    FillResourcesTree(VirtualStringTree1, ComboBox1->currentIndex(), CountThreads());
    QTreeWidgetItem* again =
        focusedID.empty() ? nullptr : FindTreeNodeByResourceID(VirtualStringTree1, focusedID);
    if (!again) again = VirtualStringTree1->topLevelItem(0);
    if (again) {
      VirtualStringTree1->setCurrentItem(again);
      again->setSelected(true);
    }
  }
  if (const std::string current = GetCurrentResourceID(); current != "0") RefreshResourcePage(current);
  UpdateTopicsList1->setEnabled(true);
}

// ---- Mark all read ----

void TForm1::MarkAllTopicsOfResourceRead(const std::string& id) {
  // The question, the wait window and the store's wait serve events: a
  // resource removed or relearned meanwhile is left alone, and says nothing.
  const uint64_t revision = qm::ResourceRevision(id);
  const auto gone = [&] { return qm::ResourceChangedSince(id, revision); };
  if (!ConfirmOkCancel(LangForm->Edit5->text() + QString::fromStdString(GetResourceDisplayName(id)) +
                           LangForm->Edit6->text(),
                       this) ||
      gone())
    return;
  auto wait = ShowWaitWindow(QApplication::windowIcon(), this, LangForm->Edit123->text());
  MarkAsRedTimer->stop();
  if (gone()) return;
  try {
    TResourceOffline(ResourceFolderOfID(id)).MarkAllTopicsRead();
  } catch (const std::exception& e) {
    wait.reset();
    if (gone()) return;
    ShowErrorMessage(LangForm->Edit96->text() + "\n" + QString::fromStdString(e.what()), this);
  }
  if (gone()) return;
  RefreshResourcePage(id);
  StartUpdateLatestTopicsList(id);
  UpdateResourceTreeCounts(id);
}

void TForm1::MarkAllTopicsasRed1Click() {
  const std::string id = GetCurrentResourceID();
  if (id != "0") MarkAllTopicsOfResourceRead(id);
}

// ---- Resource Addition Wizard ----

namespace {

// The wizards belong to a layer built on this one: the start-up table makes
// them, and the main window finds them by their form names.
QDialog* FindWizard(const char* formName) {
  QDialog* wizard = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->objectName() == formName)
      wizard = dialog;
  return wizard;
}

}  // namespace

void TForm1::RunResourceAdditionWizard(const std::string& id) {
  QDialog* wizard = FindWizard("Form3");
  if (!wizard) return;
  wizard->setProperty("WizardMode", id.empty() ? 0 : 1);
  wizard->setProperty("TargetResourceID", QString::fromStdString(id));
  wizard->exec();
  if (!wizard->property("WizardFinished").toBool()) return;
  // A relearn's commit has closed the resource's old views and focused it,
  // which opened its page on the new data.
  const std::string target = wizard->property("TargetResourceID").toString().toStdString();
  // The wizard's loop served events: the resource is found again, and one
  // removed meanwhile gets nothing more.
  if (target.empty() || !FindTreeNodeByResourceID(VirtualStringTree1, target)) return;
  FinishResourceAddition(target, wizard->property("SynchronizeWhenClosed").toBool());
}

void TForm1::AddaNewResource1Click() { RunResourceAdditionWizard(""); }

// ---- Resource Properties ----

void TForm1::ResourceOptions1Click() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  if (!nodeData || nodeData->Kind != kResourceNode) return;
  // The window belongs to a layer built on this one: found by its name.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->objectName() == "Form12") {
      dialog->setProperty("ResourceID", QString::fromStdString(nodeData->ID));
      dialog->exec();
      return;
    }
}

void TForm1::ToolButton1Click() { RunResourceAdditionWizard(""); }

void TForm1::relearn1Click() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  if (nodeData && nodeData->Kind == kResourceNode) RunResourceAdditionWizard(nodeData->ID);
}

void TForm1::AddaSimilarResource1Click() {
  QDialog* similar = FindWizard("Form13");
  if (!similar) return;
  const int result = similar->exec();
  if (result == kSimilarWizardSwitchToAddition) {
    // The Similar wizard has given the address (and access type) to the
    // Resource Addition Wizard, which takes it over on its first page; its
    // end is that of "Add a New Resource".
    RunResourceAdditionWizard("");
  } else if (result == kSimilarWizardSynchronize) {
    StartResourceSynchronization(similar->property("NewResourceID").toString().toStdString(),
                                 kForegroundPriority);
    SynchronizationManager1Click();
  }
}

void TForm1::ToolButton7Click() { AddaSimilarResource1Click(); }

// ---- After the Resource Addition Wizard ----

void TForm1::FinishResourceAddition(const std::string& id, bool synchronize) {
  if (synchronize) {
    StartResourceSynchronization(id, kForegroundPriority);
    SynchronizationManager1Click();
  }
  OfferSiteSearch(id);
}

bool CanSearchOtherResources(const std::string& id) {
  const qm::TResourceProperties properties(ResourceFolderOfID(id) + "Properties.xml");
  return FindNumericURLPartIndex(qm::GetResourceURLsValue(properties, "BaseURL", "")) >= 0;
}

void TForm1::OfferSiteSearch(const std::string& id) {
  if (!CanSearchOtherResources(id)) return;
  SiteSearchCandidateID = id;
  QString name = QString::fromStdString(GetResourceDisplayName(id));
  if (name.size() > kLongestHintName) name = name.left(kShortName) + "...";
  Label4->setText(LangForm->Edit132->text() + name + LangForm->Edit133->text());
  if (ShownHintsPage_ < 0) ShowHintsPanelPage(0);
}

// ---- Hints panel ----

void TForm1::ShowHintsPanelPage(int page) {
  if (const int kept = HintsPanel->property("Tag").toInt(); kept > 0) HintsPanel->setFixedHeight(kept);
  HintsPanel->show();
  PageControl2->setCurrentIndex(page);
  ShownHintsPage_ = page;
}

void TForm1::HideHintsPanelPage(int page) {
  if (page != ShownHintsPage_ && page != -1) return;
  HintsPanel->setProperty("Tag", HintsPanel->height());
  HintsPanel->hide();
  ShownHintsPage_ = -1;
}

void TForm1::Button1Click() {
  HideHintsPanelPage(0);
  OpenOtherResourcesSearch(SiteSearchCandidateID);
}

void TForm1::Button2Click() { HideHintsPanelPage(0); }

// The search's window again, as the search left it.
void TForm1::Label7Click() {
  if (OtherResourcesSearchingForm) OtherResourcesSearchingForm->exec();
}

// ---- Site search ----

void TForm1::OpenOtherResourcesSearch(const std::string& id) {
  if (id.empty() || !OtherResourcesSearchingForm) return;
  OtherResourcesSearchingForm->SetSearchTarget(id);
  OtherResourcesSearchingForm->StartOtherResourcesSearch();
  OtherResourcesSearchingForm->exec();
}

void TForm1::SearchforOtherResourcesfromtheSiteWhere1Click() {
  // Whatever its kind: a folder has no address, and its search ends at once.
  if (const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem()))
    OpenOtherResourcesSearch(nodeData->ID);
}

// ---- Login replay ----

void TForm1::PerformResourceAuthorization1Click() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  // Folders and the root have no login file.
  if (!nodeData || nodeData->Kind != kResourceNode) return;
  const std::string id = nodeData->ID;
  const std::string path = ResourceFolderOfID(id) + "authorization.data";
  RemoveAuthorizedLoginFile(path);
  SetPageStatus(id, " " + LangForm->Edit129->text());
  AuthorizeResource(path);
  // The replay served events: the page is looked up again.
  if (TPageBrowser* browser = FindPageBrowser(id); browser && !browser->url().isEmpty()) browser->reload();
  SetPageStatus(id, LangForm->Edit57->text());
}

// ---- Folders, moves, rename, removal ----

void TForm1::CreateFolder2Click() {
  if (Form5) Form5->exec();
}

void TForm1::CreateaResourceFolder1Click() { CreateFolder2Click(); }

void TForm1::MoveFocusedNode(bool down) {
  QTreeWidgetItem* node = VirtualStringTree1->currentItem();
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (!nodeData || !node->parent()) return;
  bool moved = false;
  {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    moved = down ? model.MoveNodeDown(nodeData->ID) : model.MoveNodeUp(nodeData->ID);
  }
  if (!moved) return;
  QTreeWidgetItem* parent = node->parent();
  const int index = parent->indexOfChild(node);
  if (down && index + 1 < parent->childCount())
    MoveTreeItem(VirtualStringTree1, node, parent, index + 1);
  else if (!down && index > 0)
    MoveTreeItem(VirtualStringTree1, node, parent, index - 1);
}

void TForm1::MoveUp1Click() { MoveFocusedNode(false); }

void TForm1::MoveDown1Click() { MoveFocusedNode(true); }

void TForm1::MovetotheFolder1Click() {
  const TResourcesTreeNodeData* focused = NodeData(VirtualStringTree1->currentItem());
  if (!focused || !Form6) return;
  const std::string sourceID = focused->ID;
  Form6->exec();
  const TResourcesTreeNodeData* target = NodeData(Form6->VirtualStringTree1->currentItem());
  if (!Form6->Confirmed() || !target) return;
  // The dialog's loop served events: the item is found again (and moves
  // nowhere when it went meanwhile).
  QTreeWidgetItem* node = FindTreeNodeByResourceID(VirtualStringTree1, sourceID);
  const TResourcesTreeNodeData* source = NodeData(node);
  // The root stays; an item moved into itself or below itself would take
  // its subtree out of the file.
  if (!source || source->Kind == kRootNode) return;
  QTreeWidgetItem* targetNode = FindTreeNodeByResourceID(VirtualStringTree1, target->ID);
  for (QTreeWidgetItem* n = targetNode; n; n = n->parent())
    if (n == node) return;
  {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    if (!model.MoveNodeToParent(source->ID, target->ID)) return;
  }
  if (!targetNode) return;
  MoveTreeItem(VirtualStringTree1, node, targetNode, targetNode->childCount());
  for (QTreeWidgetItem* n = targetNode; n; n = n->parent()) n->setExpanded(true);
  VirtualStringTree1->scrollToItem(targetNode);
  VirtualStringTree1->setCurrentItem(targetNode);
  targetNode->setSelected(true);
}

void TForm1::EditTreeNode(QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (!nodeData || !VirtualStringTree1Editing(node)) return;
  // The editor needs the panel open; the node is found again once it is.
  if (UnderlyingPanel2Tag() != 0) {
    ToggleMyResourcesPanel();
    QTimer::singleShot(50, this, [this, id = nodeData->ID] {
      EditTreeNode(FindTreeNodeByResourceID(VirtualStringTree1, id));
    });
    return;
  }
  VirtualStringTree1->scrollToItem(node);
  VirtualStringTree1->setFocus();
  VirtualStringTree1->editItem(node, 0);
}

void TForm1::RenametheSelectedItem2Click() { EditTreeNode(VirtualStringTree1->currentItem()); }

void TForm1::RenametheSelectedItem1Click() { RenametheSelectedItem2Click(); }

bool TForm1::VirtualStringTree1Editing(QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  return nodeData && nodeData->Kind != kRootNode;
}

void TForm1::VirtualStringTree1NewText(QTreeWidgetItem* node, const QString& text) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (!nodeData || nodeData->Kind == kRootNode || text.isEmpty()) return;
  const std::string id = nodeData->ID;
  // The files keep the name as typed; the tree and the page show it cut.
  const std::string typed = qm::StoredName(text.toStdString());
  const std::string name = qm::BoundedName(typed);
  bool saved = false;
  if (nodeData->Kind == kResourceNode) {
    qm::TResourceProperties properties(ResourceFolderOfID(id) + "Properties.xml");
    saved = qm::SetGeneralValue(properties, "DisplayName", typed);
  } else {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    saved = model.RenameFolder(id, typed);
  }
  if (!saved) {
    ShowErrorMessage(LangForm->Edit96->text(), this);
    return;
  }
  static_cast<TResourcesTreeItem*>(node)->SetName(name);
  if (TGenericPage* page = FindTopicsPage(id))
    AdvOfficePager1->setTabText(AdvOfficePager1->indexOf(page), MenuText(name));
  if (LatestTopicsFilled_) StartFillLatestTopicsList();
}

void TForm1::CloseResourcePages(const std::string& id) {
  if (QTreeWidget* list = FindTopicList(id)) list->clearSelection();
  ClearLatestTopicSelectionOf(id);
  if (TGenericPage* page = FindTopicsPage(id)) {
    AdvOfficePager1ClosePage(AdvOfficePager1->indexOf(page));
  } else if (TGenericBrowserTab* tab = FindBrowserTab(id)) {
    if (tab->WebBrowser1) FreeBrowserData(tab->WebBrowser1);
    PageControl1->removeWidget(tab);
    delete tab;
  }
}

void TForm1::CloseResourceViews(const std::string& id) {
  // Before anything here serves events: a list read earlier drops this
  // resource's rows from now on.
  qm::NewResourceRevision(id);
  CloseResourcePages(id);
  RemoveResourceFromLatestTopicsList(id);
}

void TForm1::DeleteResourceFolder(const std::string& id) {
  const std::string folder = ResourceFolderOfID(id);
  // A synchronisation storing a page meanwhile stops (its run was cut); the
  // next finds the folder gone and stores nothing.
  const TTopicStoreHold hold(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  // Out of its place at once, deleted by a worker: a store of many thousand
  // topics holds no window, and what the end or a kill leaves of it keeps a
  // name the next start sweeps, never the resource's.
  if (!qm::RemoveFolderInBackground(folder)) DeleteDirectoryTree(folder);
}

void TForm1::DeleteResourcesData(const std::vector<std::string>& ids,
                                 const std::function<void()>& pagesClosed) {
  const qm::TResourceRemoval removal(ids);
  // Every resource before anything serves events: a list filling meanwhile
  // drops their rows, and none of their runs goes on storing.
  for (const std::string& id : ids) qm::NewResourceRevision(id);
  if (Form2)
    for (const std::string& id : ids) Form2->ResourceRemoved(id);
  for (const std::string& id : ids) CloseResourcePages(id);
  if (pagesClosed) pagesClosed();
  for (const std::string& id : ids) {
    RemoveResourceFromLatestTopicsList(id);
    RemoveLatestSyncEntry(id);
    // The tray's tip counts it no more, and its click opens nothing of it.
    RemoveUnseenSyncResult(id);
    if (LastBalloonResourceID == id) LastBalloonResourceID.clear();
  }
  for (const std::string& id : ids) DeleteResourceFolder(id);
}

// A removal waits where a worker holds a store, and what the user does
// meanwhile runs inside that wait: it keeps IDs, never a node, and finds the
// item again where it needs it. The item leaves the file and the tree before
// the first wait, so that a second command meets neither it nor its
// resources, and no tree takes those back meanwhile.
bool TForm1::RemoveResourcesTreeNode(QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (!nodeData || nodeData->Kind == kRootNode) return false;
  const std::string itemID = nodeData->ID;
  std::vector<std::string> resources;
  for (QTreeWidgetItem* n : SubtreeInOrder(node))
    if (const TResourcesTreeNodeData* d = NodeData(n); d && d->Kind == kResourceNode)
      resources.push_back(d->ID);
  {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    // An item the file no longer holds leaves nothing to save.
    const bool removed = model.IsValid() && (!model.GetNodeByID(itemID) || model.DeleteNode(itemID));
    if (!removed) {
      ShowErrorMessage(LangForm->Edit96->text() + "\n" + QString::fromStdString(model.ErrorText()), this);
      return false;
    }
  }
  // Once the pages have closed, which moves the focus off the item as their
  // close buttons do.
  DeleteResourcesData(resources, [&] { delete FindTreeNodeByResourceID(VirtualStringTree1, itemID); });
  return true;
}

void TForm1::RemoveFocusedItem() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  if (!nodeData || (nodeData->Kind != kResourceNode && nodeData->Kind != kFolderNode)) return;
  const std::string id = nodeData->ID;
  if (!ConfirmOkCancel(LangForm->Edit22->text() + QString::fromStdString(nodeData->Name) + "?", this)) return;
  // The question's loop served events: the item is found again, and one
  // removed meanwhile is not removed twice.
  if (QTreeWidgetItem* node = FindTreeNodeByResourceID(VirtualStringTree1, id)) RemoveResourcesTreeNode(node);
}

void TForm1::RemoveSelectedItem1Click() { RemoveFocusedItem(); }

void TForm1::RemovetheSelectedItem1Click() { RemoveFocusedItem(); }

// ---- Menu states ----

void TForm1::UpdateAuthorizationMenuItem(QAction* item, const TResourcesTreeNodeData* nodeData) {
  bool shown = false;
  if (nodeData && nodeData->Kind == kResourceNode) {
    const qm::TResourceProperties properties(ResourceFolderOfID(nodeData->ID) + "Properties.xml");
    shown = qm::GetGeneralValue(properties, "IsAuthorizationRequired", "0") == "1";
  }
  item->setVisible(shown);
}

void TForm1::UpdateSiteSearchMenuItem(QAction* item, const TResourcesTreeNodeData* nodeData) {
  const bool shown = nodeData && nodeData->Kind == kResourceNode && CanSearchOtherResources(nodeData->ID);
  item->setVisible(shown);
  if (!shown) return;
  const qm::TResourceProperties properties(ResourceFolderOfID(nodeData->ID) + "Properties.xml");
  item->setText(LangForm->Edit130->text() +
                MenuText(URLHostPart(qm::GetResourceURLsValue(properties, "BaseURL", ""))) + "\"");
}

// The items both menus share, for the focused node's data (null for none).
void TForm1::UpdateSharedMenuItems(const TResourcesTreeNodeData* nodeData, QAction* remove, QAction* rename,
                                   QAction* authorization, QAction* markRead, QAction* siteSearch,
                                   QAction* relearn) {
  const int kind = nodeData ? nodeData->Kind : -1;
  remove->setVisible(kind == kResourceNode || kind == kFolderNode);
  rename->setVisible(kind == kResourceNode || kind == kFolderNode);
  if (nodeData) {
    remove->setText(LangForm->Edit21->text() + MenuText(nodeData->Name) + LangForm->Edit25->text());
    rename->setText(LangForm->Edit29->text() + MenuText(nodeData->Name) + LangForm->Edit25->text());
  }
  UpdateAuthorizationMenuItem(authorization, nodeData);
  markRead->setVisible(kind == kResourceNode);
  UpdateSiteSearchMenuItem(siteSearch, nodeData);
  relearn->setVisible(kind == kResourceNode);
}

void TForm1::PopupMenu1Popup() {
  QTreeWidgetItem* node = VirtualStringTree1->currentItem();
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  QTreeWidgetItem* parent = node ? node->parent() : nullptr;
  const int index = parent ? parent->indexOfChild(node) : -1;
  MoveDown1->setVisible(parent && index + 1 < parent->childCount());
  MoveUp1->setVisible(parent && index > 0);
  ResourceOptions1->setVisible(nodeData && nodeData->Kind == kResourceNode);
  Synchronize1->setVisible(node != nullptr);
  UpdateSharedMenuItems(nodeData, RemovetheSelectedItem1, RenametheSelectedItem1,
                        PerformResourceAuthorization2, MarkAllTopicsasRed2,
                        SearchforOtherResourcesfromtheSiteWhere2, relearn2);
}

void TForm1::Resource1Click() {
  UpdateSharedMenuItems(NodeData(VirtualStringTree1->currentItem()), RemoveSelectedItem1,
                        RenametheSelectedItem2, PerformResourceAuthorization1, MarkAllTopicsasRed1,
                        SearchforOtherResourcesfromtheSiteWhere1, relearn1);
}

void TForm1::RestoreMenuItems(QMenu* menu) {
  for (QAction* item : menu->actions())
    if (!item->isSeparator()) item->setVisible(true);
}
