/*
 * Tests the functions that turn the resources tree model into a QTreeWidget and back: filling
 * nodes from nodes.xml, carrying the collapsed state both ways, cutting long names by characters,
 * the image, boldness and color of each kind, lookup by ID and the spreading of check marks. Most
 * tests build nodes with AddResourcesTreeNode on the fixture's tree_. The count tests start worker
 * threads that write each resource's new and changed topic counts into columns 1 and 2, then serve
 * events until no thread runs.
 */
#include "ui/views/resources_tree_views.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "tests/common/test_support.h"
#include "tests/ui/resources_fixture.h"

namespace {

using uitest::MakeResource;

std::string Text(QTreeWidgetItem* item, int column) { return item->text(column).toStdString(); }

class ResourcesTreeViewsTest : public ::testing::Test {
 protected:
  // Each test starts from an emptied data folder, so nodes.xml and resource folders exist only
  // when the test writes them.
  void SetUp() override { uitest::ResetProfile(); }

  // nodes.xml: root > FOLDER1 "Forums" (collapsed) > RES1; FOLDER2 "Empty"; RES2.
  void WriteNodes() {
    // The reset may have removed the resources folder, so it is made before the file is written
    // into it.
    std::filesystem::create_directories(qm::ResourcesFolderPath());
    qmtest::WriteFileBytes(
        qm::ResourcesFolderPath() + "nodes.xml",
        "<?xml version=\"1.0\"?>"
        "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
        "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Forums\" IsCollapsed=\"1\">"
        "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\" DisplayName=\"RES1\"/></Item>"
        "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER2\" DisplayName=\"Empty\"/>"
        "<Item ID=\"RES2\" VirtualNodeDataKind=\"1\" DisplayName=\"RES2\"/>"
        "</Item>");
  }

  QTreeWidget tree_;
};

TEST_F(ResourcesTreeViewsTest, FillBuildsNodesAndRestoresCollapsedFolders) {
  WriteNodes();
  qm::TResourcesTree model(qm::ResourcesFolderPath());
  FillTree(&tree_, model, "All Resources");
  // The collapsed state is applied after the fill, because the nodes it expands or collapses must
  // already exist.
  RestoreCollapsedState(&tree_, model);

  ASSERT_EQ(tree_.topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree_.topLevelItem(0);
  EXPECT_EQ(Text(root, 0), "All Resources");
  EXPECT_EQ(NodeData(root)->ID, "ROOT");
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(Text(root->child(0), 0), "Forums");
  EXPECT_EQ(NodeData(root->child(0)->child(0))->ID, "RES1");
  EXPECT_EQ(Text(root->child(0)->child(0), 0), "RES1");  // a resource shows its ID until named
  EXPECT_EQ(NodeData(root->child(2))->Kind, kResourceNode);
  EXPECT_TRUE(root->isExpanded());
  // FOLDER1 carries IsCollapsed="1" and stays closed; FOLDER2 has no such attribute and opens, so
  // a missing attribute means expanded.
  EXPECT_FALSE(root->child(0)->isExpanded());
  EXPECT_TRUE(root->child(1)->isExpanded());
}

TEST_F(ResourcesTreeViewsTest, SavedCollapsedStateComesBackFromTheFile) {
  WriteNodes();
  {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    FillTree(&tree_, model, "All Resources");
    RestoreCollapsedState(&tree_, model);
    // Both folders are flipped from what the file said, so the saved state differs from the loaded
    // one in each folder.
    tree_.topLevelItem(0)->child(0)->setExpanded(true);
    tree_.topLevelItem(0)->child(1)->setExpanded(false);
    SaveCollapsedState(&tree_, model);
  }
  const std::string file = qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml");
  // FOLDER1, now expanded, is written back as IsCollapsed="0".
  EXPECT_NE(file.find("IsCollapsed=\"0\""), std::string::npos);

  // A new widget and a new model read only from the file, so the flipped states can come back only
  // from the disk.
  QTreeWidget second;
  qm::TResourcesTree model(qm::ResourcesFolderPath());
  FillTree(&second, model, "All Resources");
  RestoreCollapsedState(&second, model);
  EXPECT_TRUE(second.topLevelItem(0)->child(0)->isExpanded());
  EXPECT_FALSE(second.topLevelItem(0)->child(1)->isExpanded());
  EXPECT_TRUE(second.topLevelItem(0)->isExpanded());
}

TEST_F(ResourcesTreeViewsTest, LongTextsAreCutByCharacters) {
  std::string name;
  // 300 characters alternate a two-byte a-umlaut (even i) and a one-byte a.
  for (int i = 0; i < 300; ++i) name += (i % 2) ? "a" : "\xC3\xA4";  // a and a-umlaut
  QTreeWidgetItem* node = AddResourcesTreeNode(&tree_, nullptr, "RES1", kResourceNode, name);
  // The shown text is cut at 255 characters, each umlaut counting as one.
  EXPECT_EQ(node->text(0).size(), 255);
  // The stored name keeps those same 255 characters as bytes: indices 0 to 254 hold 128 umlauts of
  // 2 bytes and 127 plain letters, 383 bytes in all.
  EXPECT_EQ(NodeData(node)->Name, name.substr(0, 128 * 2 + 127));
  // The count is in characters: one character of the two umlauts is 2 bytes.
  EXPECT_EQ(CutToCharacters("\xC3\xA4\xC3\xA4", 1), "\xC3\xA4");
  // A lone 0xFF byte counts as one character, so a, b, 0xFF and c make four; the literal is split
  // so the hex escape ends after FF instead of taking c and d into it.
  EXPECT_EQ(CutToCharacters("ab\xFF"
                            "cd",
                            4),
            "ab\xFF"
            "c");
}

TEST_F(ResourcesTreeViewsTest, TextImageAndLookOfEachKind) {
  QTreeWidgetItem* root = AddResourcesTreeNode(&tree_, nullptr, "ROOT", kRootNode, "All Resources");
  QTreeWidgetItem* folder = AddResourcesTreeNode(&tree_, root, "FOLDER1", kFolderNode, "F");
  auto* quiet = AddResourcesTreeNode(&tree_, folder, "RES1", kResourceNode, "Quiet");
  auto* busy = AddResourcesTreeNode(&tree_, folder, "RES2", kResourceNode, "Busy");
  auto* changed = AddResourcesTreeNode(&tree_, folder, "RES3", kResourceNode, "Changed");
  quiet->SetCounts("0", "0");
  busy->SetCounts("3", "0");
  changed->SetCounts("0", "2");
  busy->setSelected(true);

  struct Row {
    QTreeWidgetItem* node;
    int image;
    bool bold;
  };
  for (const Row& row : {Row{root, 0, false}, Row{folder, 3, false}, Row{quiet, 1, false}, Row{busy, 2, true},
                         Row{changed, 1, true}}) {
    SCOPED_TRACE(Text(row.node, 0));
    // Root gets image 0, a folder 3, a resource 1, and a resource with new topics 2; column 1 has
    // no image.
    EXPECT_EQ(ResourcesTreeGetImageIndex(row.node, 0), row.image);
    EXPECT_EQ(ResourcesTreeGetImageIndex(row.node, 1), -1);
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(ResourcesTreePaintText(row.node, column).Bold, row.bold);
      // The paint query and the item's own font must agree in every column.
      EXPECT_EQ(row.node->font(column).bold(), row.bold);
      // The changed column is dark blue for every kind, with or without text.
      EXPECT_EQ(row.node->foreground(column).color() == QColor(1, 0, 128), column == 2);
    }
  }
  EXPECT_EQ(Text(busy, 1), "3");
  EXPECT_EQ(Text(busy, 2), "0");
  // A folder has no count text.
  EXPECT_EQ(Text(folder, 1), "");
}

TEST_F(ResourcesTreeViewsTest, FindsNodesByExactID) {
  QTreeWidgetItem* root = AddResourcesTreeNode(&tree_, nullptr, "ROOT", kRootNode, "All");
  QTreeWidgetItem* folder = AddResourcesTreeNode(&tree_, root, "FOLDER1", kFolderNode, "F");
  QTreeWidgetItem* res = AddResourcesTreeNode(&tree_, folder, "RES1", kResourceNode, "R");
  EXPECT_EQ(FindTreeNodeByResourceID(&tree_, "RES1"), res);
  EXPECT_EQ(FindTreeNodeByResourceID(&tree_, "ROOT"), root);
  // The match is exact and case-sensitive: res1 does not find RES1.
  EXPECT_EQ(FindTreeNodeByResourceID(&tree_, "res1"), nullptr);
  EXPECT_EQ(FindTreeNodeByResourceID(&tree_, "RES9"), nullptr);
}

TEST_F(ResourcesTreeViewsTest, CheckMarksPropagate) {
  QTreeWidgetItem* root = AddResourcesTreeNode(&tree_, nullptr, "ROOT", kRootNode, "All");
  QTreeWidgetItem* folder = AddResourcesTreeNode(&tree_, root, "FOLDER1", kFolderNode, "F");
  QTreeWidgetItem* a = AddResourcesTreeNode(&tree_, folder, "RES1", kResourceNode, "A");
  QTreeWidgetItem* b = AddResourcesTreeNode(&tree_, folder, "RES2", kResourceNode, "B");
  QTreeWidgetItem* c = AddResourcesTreeNode(&tree_, root, "RES3", kResourceNode, "C");
  // Every node starts unchecked, so each step's result follows from the steps before it.
  for (QTreeWidgetItem* node : TreeNodesInOrder(&tree_)) node->setCheckState(0, Qt::Unchecked);

  struct Step {
    QTreeWidgetItem* node;
    Qt::CheckState state;
    Qt::CheckState folder, a, b, root;
  };
  // Checking the folder checks both children while RES3 is unchecked, so the root is partial;
  // unchecking a makes the folder partial; once c is checked beside a full folder the root is
  // checked; unchecking the root clears every node.
  const Step steps[] = {
      {folder, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked, Qt::PartiallyChecked},
      {a, Qt::Unchecked, Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked},
      {a, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked, Qt::PartiallyChecked},
      {c, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked},
      {root, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked},
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    step.node->setCheckState(0, step.state);
    PropagateCheckState(&tree_, step.node);
    EXPECT_EQ(folder->checkState(0), step.folder);
    EXPECT_EQ(a->checkState(0), step.a);
    EXPECT_EQ(b->checkState(0), step.b);
    EXPECT_EQ(root->checkState(0), step.root);
  }
}

class CountThreadsTest : public ResourcesTreeViewsTest {
 protected:
  // Clearing drops all earlier nodes, so Counts looks each node up again by ID.
  void FillThree() {
    tree_.clear();
    QTreeWidgetItem* root = AddResourcesTreeNode(&tree_, nullptr, "ROOT", kRootNode, "All");
    AddResourcesTreeNode(&tree_, root, "RES1", kResourceNode, "One");
    AddResourcesTreeNode(&tree_, root, "RES2", kResourceNode, "Two");
    AddResourcesTreeNode(&tree_, root, "RES3", kResourceNode, "Three");
  }
  std::string Counts(const std::string& id) {
    QTreeWidgetItem* node = FindTreeNodeByResourceID(&tree_, id);
    // "none" means no node; "/" means both count columns are empty.
    return node ? Text(node, 1) + "/" + Text(node, 2) : "none";
  }
};

TEST_F(CountThreadsTest, CountsArriveAndADamagedStoreSkipsOnlyItsResource) {
  MakeResource({"RES1", "One", 3, 1, 2});
  MakeResource({"RES3", "Three", 0, 0, 4});
  // RES2's index is damaged: it stays uncounted, RES3 still counts.
  std::filesystem::create_directories(uitest::ResourceFolder("RES2") + "LocalTopics3");
  qmtest::WriteFileBytes(uitest::ResourceFolder("RES2") + "LocalTopics3/index.xml", "<broken");
  FillThree();
  TTreeCountThreads threads;
  threads.Start(&tree_, 3, {"RES1", "RES2", "RES3"});
  ASSERT_TRUE(uitest::WaitUntil([&] { return threads.Running() == 0; }));
  EXPECT_EQ(Counts("RES1"), "3/1");
  // The damaged index leaves RES2 without counts, while RES3, which has only read topics, shows
  // 0/0.
  EXPECT_EQ(Counts("RES2"), "/");
  EXPECT_EQ(Counts("RES3"), "0/0");
  // Counting leaves the damaged index file untouched.
  EXPECT_EQ(qmtest::ReadFileBytes(uitest::ResourceFolder("RES2") + "LocalTopics3/index.xml"), "<broken");
}

TEST_F(CountThreadsTest, ARefilledTreeGetsTheCountsInItsNewNodes) {
  MakeResource({"RES1", "One", 2, 0, 0});
  FillThree();
  // The store is busy, so the thread waits until the tree has been refilled.
  auto holder = std::make_unique<TTopicsInputOutput>(uitest::ResourceFolder("RES1"));
  TTreeCountThreads threads;
  threads.Start(&tree_, 3, {"RES1"});
  // The tree is rebuilt while the thread waits on the held store, so the counts must go to the new
  // node found by ID.
  FillThree();
  // Releasing the store lets the waiting thread read it.
  holder.reset();
  ASSERT_TRUE(uitest::WaitUntil([&] { return threads.Running() == 0; }));
  EXPECT_EQ(Counts("RES1"), "2/0");
}

TEST_F(CountThreadsTest, ATreeDestroyedBeforeItsCountsIsLeftAlone) {
  MakeResource({"RES1", "One", 2, 0, 0});
  auto tree = std::make_unique<QTreeWidget>();
  QTreeWidgetItem* root = AddResourcesTreeNode(tree.get(), nullptr, "ROOT", kRootNode, "All");
  AddResourcesTreeNode(tree.get(), root, "RES1", kResourceNode, "One");
  TUpdateTopicsTree thread(tree.get(), 3, {"RES1"});
  // The tree is destroyed before the thread is waited for; the test passes only if the thread
  // still finishes.
  tree.reset();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

}  // namespace
