/*
 * Runs the dialog that adds a folder under a chosen node of the resources tree. On each show the
 * program asks for, it refills its own tree in the main window's display mode and selects the
 * root. Picking a node enables the add button only for the root or a folder. The add button first
 * writes the folder to the stored tree, then inserts the matching node into the main window's
 * tree, reveals and selects it, and closes. Opening the name editor waits for the next pass of the
 * event loop.
 */
#include "ui/new_folder_dialog.h"

#include <QCursor>
#include <QShowEvent>
#include <QTimer>

#include "platform/paths.h"
#include "store/resources_tree.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(VirtualStringTree1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { VirtualStringTree1Change(node); });
  connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
  StretchResourcesTreeNames(VirtualStringTree1);
  LinkFormToLanguage(this);
}

// The threads that FillResourcesTree started through CountThreads_ are stopped as the dialog goes.
TForm5::~TForm5() { CountThreads_.StopAll(); }

void TForm5::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore from minimised; only a show
  // the program asks for refills the tree.
  if (!event->spontaneous()) FormShow();
}

void TForm5::FormShow() {
  // Without a main window, display mode 0 is used.
  FillResourcesTree(VirtualStringTree1, Form1 ? Form1->ComboBox1->currentIndex() : 0, CountThreads_);
  QTreeWidgetItem* root = VirtualStringTree1->topLevelItem(0);
  VirtualStringTree1->setCurrentItem(root);
  if (root) root->setSelected(true);
  // Called directly so that the button follows the root even when no change signal fires; a null
  // root, from an empty tree, leaves the button disabled.
  VirtualStringTree1Change(root);
}

void TForm5::VirtualStringTree1Change(QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  // Nodes without data, and resource nodes, cannot take a folder.
  Button1->setEnabled(nodeData && (nodeData->Kind == kRootNode || nodeData->Kind == kFolderNode));
}

void TForm5::Button1Click() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  if (!nodeData || !Form1) return;
  const std::string parentID = nodeData->ID;
  // The main tree is looked at first: a parent it does not show gets no
  // folder that the tree would not show either.
  QTreeWidgetItem* parent = FindTreeNodeByResourceID(Form1->VirtualStringTree1, parentID);
  if (!parent) {
    close();
    return;
  }
  // The name is the language form's text, so the new folder is named in the current language.
  const std::string name = LangForm->Edit50->text().toStdString();
  std::string id;
  {
    // The model exists only for the add and is gone before the main tree is touched.
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    id = model.AddFolder(parentID, name);
  }
  // An empty ID means the stored tree took no folder, so the main tree is left as it is.
  if (id.empty()) {
    ShowErrorMessage(LangForm->Edit96->text(), this);
    close();
    return;
  }
  QTreeWidget* tree = Form1->VirtualStringTree1;
  QTreeWidgetItem* node = AddResourcesTreeNode(tree, parent, id, kFolderNode, name);
  // Every ancestor is expanded, not only the parent, so the new node can be seen.
  for (QTreeWidgetItem* n = parent; n; n = n->parent()) n->setExpanded(true);
  tree->scrollToItem(node, QAbstractItemView::PositionAtCenter);
  tree->setCurrentItem(node);
  node->setSelected(true);
  QCursor::setPos(tree->mapToGlobal(QPoint(0, 0)));
  close();
  // The editor opens once the dialog has gone, so that it keeps the focus.
  QTimer::singleShot(0, Form1, [id] {
    if (Form1) Form1->EditTreeNode(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id));
  });
}

void TForm5::Button2Click() { close(); }
