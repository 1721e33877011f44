/*
 * Tests TResourcesTree, which loads nodes.xml from a resources folder, edits it and saves it back.
 * The file is a tree of Item elements with an ID and a VirtualNodeDataKind: 0 for the root, 1 for
 * a resource, 2 for a folder, as in the test data. Item builds such XML, and Shape prints a loaded
 * tree as compact text for comparison. The tests cover creating the file, appending unlisted
 * resource folders, removals under way, lookups, adding, moving, deleting and naming folders,
 * collapsed state, and damaged or unwritable files. An unchanged file is shown by an equal inode
 * and equal bytes, so operations that change nothing must not rewrite the file.
 */
#include "store/resources_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/test_support.h"
#include "platform/paths.h"
#include "store/names.h"
#include "xml_check.h"

namespace {

namespace fs = std::filesystem;
using qm::TResourcesTree;

// The tree as "ID(child,child)" text, with every Item of the file.
std::string Shape(const qm::XmlElement& e) {
  // Children are printed depth-first in document order. A node without children prints only its
  // ID.
  std::string s = e.Attribute("ID");
  const std::vector<qm::XmlElement> children = e.Children();
  if (children.empty()) return s;
  s += '(';
  for (size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + Shape(children[i]);
  return s + ')';
}

// Only kind 2 gets a DisplayName, "Name of <ID>". With no inner XML the element is self-closing.
std::string Item(const std::string& id, int kind, const std::string& inner = "") {
  const std::string head = "<Item ID=\"" + id + "\" VirtualNodeDataKind=\"" + std::to_string(kind) + "\"" +
                           (kind == 2 ? " DisplayName=\"Name of " + id + "\"" : "");
  return inner.empty() ? head + "/>" : head + ">" + inner + "</Item>";
}

// ROOT(FOLDER1(FOLDER2(RES3),RES1),RES2,FOLDER4)
const std::string kSampleTree =
    "<?xml version=\"1.0\"?>\n" +
    Item("ROOT", 0,
         Item("FOLDER1", 2, Item("FOLDER2", 2, Item("RES3", 1)) + Item("RES1", 1)) + Item("RES2", 1) +
             Item("FOLDER4", 2));
// This is the same tree as kSampleTree, printed by Shape.
const std::string kSampleShape = "ROOT(FOLDER1(FOLDER2(RES3),RES1),RES2,FOLDER4)";

// A resources folder holding only the given "nodes.xml".
std::string FolderWithNodes(const std::string& nodesXml) {
  // The trailing slash lets callers append file names directly.
  const std::string dir = qmtest::MakeTempDir("resources") + "/";
  qmtest::WriteFileBytes(dir + "nodes.xml", nodesXml);
  return dir;
}

TEST(ResourcesTree, FreshProfileGetsFolderAndRootOnlyFile) {
  const std::string dir = qm::ResourcesFolderPath();
  // Earlier tests of the same process may have made the profile's folders.
  fs::remove_all(qm::DataFolderPath());
  // The resources folder must be absent, so that the constructor has to create both the folder and
  // the file.
  ASSERT_FALSE(fs::exists(dir));
  TResourcesTree tree(dir);
  ASSERT_TRUE(tree.IsValid()) << tree.ErrorText();
  EXPECT_EQ(tree.FileName(), dir + "nodes.xml");
  ASSERT_TRUE(fs::is_regular_file(dir + "nodes.xml"));
  EXPECT_EQ(qmtest::XmllintComplaint(dir + "nodes.xml"), "");
  qm::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(dir + "nodes.xml"));
  const qm::XmlElement root = doc.DocumentElement();
  EXPECT_EQ(root.Name(), "Item");
  EXPECT_EQ(root.Attribute("ID"), "ROOT");
  EXPECT_EQ(root.Attribute("VirtualNodeDataKind"), "0");
  EXPECT_TRUE(root.Children().empty());
  // The raw bytes must start the root element with ID followed by VirtualNodeDataKind.
  EXPECT_NE(qmtest::ReadFileBytes(dir + "nodes.xml").find("<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\""),
            std::string::npos);
}

// The file lists RES7 and a lowercase res1, which does not stand for RES1 because IDs are compared
// exactly.
TEST(ResourcesTree, UnlistedResourceFoldersAreAppendedOnce) {
  const std::string dir = FolderWithNodes(Item("ROOT", 0, Item("RES7", 1) + Item("res1", 1)));
  const std::string outside = qmtest::MakeTempDir("outside");
  // Only RES1 and RES2 should be appended. RES7 is listed already, and the dot-named folders, the
  // plain file RES5 and the directory link RES9 are left out.
  for (const char* sub : {"RES1", "RES2", "RES7", ".hidden", ".Trash"}) fs::create_directory(dir + sub);
  qmtest::WriteFileBytes(dir + "stray.txt", "x");
  qmtest::WriteFileBytes(dir + "RES5", "a plain file");
  fs::create_directory_symlink(outside, dir + "RES9");
  {
    TResourcesTree tree(dir);
    ASSERT_TRUE(tree.IsValid()) << tree.ErrorText();
  }
  EXPECT_EQ(qmtest::XmllintComplaint(dir + "nodes.xml"), "");
  const ino_t inode = qmtest::FileInode(dir + "nodes.xml");
  const std::string bytes = qmtest::ReadFileBytes(dir + "nodes.xml");

  // Nothing new was found, so the file was neither rewritten nor replaced.
  TResourcesTree tree(dir);  // a second opening finds nothing new
  EXPECT_EQ(qmtest::FileInode(dir + "nodes.xml"), inode);
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "nodes.xml"), bytes);

  const std::vector<qm::XmlElement> items = tree.DocumentElement().Children();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Attribute("ID"), "RES7");
  EXPECT_EQ(items[1].Attribute("ID"), "res1");
  // The two appended items may come in either order, so they are sorted before the comparison.
  std::vector<std::string> added{items[2].Attribute("ID"), items[3].Attribute("ID")};
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"RES1", "RES2"}));
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(items[i].Attribute("VirtualNodeDataKind"), "1");
    EXPECT_EQ(items[i].Attribute("DisplayName"), items[i].Attribute("ID"));
  }
  // An appended item has kind 1 and uses its ID as its DisplayName, written with the attributes in
  // this order.
  EXPECT_NE(bytes.find("<Item ID=\"RES2\" VirtualNodeDataKind=\"1\" DisplayName=\"RES2\""),
            std::string::npos);
}

// A removal that waits for a held store has saved the file without its
// resources while their folders are still there: no tree lists them again
// meanwhile, as long as any removal of them is under way.
TEST(ResourcesTree, FoldersOfARemovalUnderWayAreNotListedAgain) {
  // Each TResourceRemoval marks its IDs for as long as it lives. RES1 is held by two removals at
  // once.
  const std::string dir = FolderWithNodes(Item("ROOT", 0, Item("RES7", 1)));
  for (const char* sub : {"RES1", "RES2", "RES7"}) fs::create_directory(dir + sub);
  const auto listed = [&] {
    const TResourcesTree tree(dir);
    std::string ids;
    for (const qm::XmlElement& item : tree.DocumentElement().Children()) ids += item.Attribute("ID") + " ";
    return ids;
  };
  {
    const qm::TResourceRemoval first({"RES1", "RES2"});
    {
      // While RES1 and RES2 are both under removal, the tree neither lists nor writes them.
      const qm::TResourceRemoval second({"RES1"});
      EXPECT_EQ(listed(), "RES7 ");
    }
    // The inner removal has ended, but the outer one still holds RES1. The check is exact, so res1
    // does not match.
    EXPECT_TRUE(qm::ResourceRemovalUnderWay("RES1"));
    EXPECT_FALSE(qm::ResourceRemovalUnderWay("res1"));
    EXPECT_EQ(listed(), "RES7 ");
    EXPECT_EQ(qmtest::ReadFileBytes(dir + "nodes.xml").find("RES1"), std::string::npos);
  }
  // A folder the removal could not take away is the user's again.
  EXPECT_FALSE(qm::ResourceRemovalUnderWay("RES1"));
  // With both removals gone, the leftover folders are appended again on the next opening.
  const std::string after = listed();
  EXPECT_NE(after.find("RES1 "), std::string::npos) << after;
  EXPECT_NE(after.find("RES2 "), std::string::npos) << after;
}

// GetNodeByID returns the document element for ROOT.
TEST(ResourcesTree, FindNodeByIDComparesExactlyAndDepthFirst) {
  TResourcesTree tree(FolderWithNodes(kSampleTree));
  ASSERT_TRUE(tree.IsValid());
  EXPECT_EQ(tree.GetNodeByID("ROOT"), tree.DocumentElement());
  EXPECT_EQ(tree.GetNodeByID("RES3").Parent().Attribute("ID"), "FOLDER2");
  // IDs must match whole and in case, and an empty ID finds nothing.
  EXPECT_FALSE(tree.GetNodeByID("res3"));
  EXPECT_FALSE(tree.GetNodeByID("RES"));
  EXPECT_FALSE(tree.GetNodeByID(""));
  const qm::XmlElement folder1 = tree.GetNodeByID("FOLDER1");
  // FindNodeByID searches only beneath the given node, so RES2 outside FOLDER1 is not found.
  EXPECT_TRUE(tree.FindNodeByID(folder1, "RES3"));
  EXPECT_FALSE(tree.FindNodeByID(folder1, "RES2"));
}

// FOLDER1 and FOLDER3 exist, so the first new folder gets the smallest free number, 2, and the
// next gets 4.
TEST(ResourcesTree, AddFolderTakesSmallestFreeNumber) {
  const std::string dir =
      FolderWithNodes(Item("ROOT", 0, Item("FOLDER1", 2, Item("FOLDER3", 2)) + Item("RES1", 1)));
  const std::string before = qmtest::ReadFileBytes(dir + "nodes.xml");
  {
    TResourcesTree tree(dir);
    // An unknown parent, or a resource as parent, gives "" and leaves the file untouched.
    EXPECT_EQ(tree.AddFolder("NOSUCH", "x"), "");
    EXPECT_EQ(tree.AddFolder("RES1", "x"), "");  // a resource holds no folder
    EXPECT_EQ(qmtest::ReadFileBytes(dir + "nodes.xml"), before);
    EXPECT_EQ(tree.AddFolder("FOLDER3", "Second & <new>"), "FOLDER2");
    // An empty parent ID means the root, and the new folder is appended as its last child.
    EXPECT_EQ(tree.AddFolder("", "Top"), "FOLDER4");
  }
  const std::string after = qmtest::ReadFileBytes(dir + "nodes.xml");
  // A new folder is written with kind, ID and name in that order, and its name is XML-escaped.
  EXPECT_NE(after.find("<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER2\" DisplayName=\"Second &amp; &lt;new"),
            std::string::npos);
  TResourcesTree tree(dir);
  EXPECT_EQ(Shape(tree.DocumentElement()), "ROOT(FOLDER1(FOLDER3(FOLDER2)),RES1,FOLDER4)");
  std::string name;
  EXPECT_TRUE(tree.GetFolderName("FOLDER2", name));
  EXPECT_EQ(name, "Second & <new>");
}

// Each case runs on a fresh copy of the sample tree. MoveNodeUp and MoveNodeDown swap a node with
// its sibling and carry its subtree along. MoveNodeToParent appends the node as the new parent's
// last child. A move into the node itself or into one of its descendants is refused, as are a move
// of the root, a move into a resource, and unknown IDs. DeleteNode removes a whole subtree.
// RenameFolder accepts only folders.
TEST(ResourcesTree, MovesChangeOnlyWhatTheyMay) {
  struct Case {
    const char* what;
    std::function<bool(TResourcesTree&)> op;
    bool result;
    // An empty shape means the file keeps both its inode and its bytes.
    std::string shape;  // empty: the file stays byte-identical
  } cases[] = {
      {"down", [](TResourcesTree& t) { return t.MoveNodeDown("RES2"); }, true,
       "ROOT(FOLDER1(FOLDER2(RES3),RES1),FOLDER4,RES2)"},
      {"down the last child", [](TResourcesTree& t) { return t.MoveNodeDown("FOLDER4"); }, false, ""},
      {"down the root", [](TResourcesTree& t) { return t.MoveNodeDown("ROOT"); }, false, ""},
      {"up with subtree", [](TResourcesTree& t) { return t.MoveNodeUp("RES1"); }, true,
       "ROOT(FOLDER1(RES1,FOLDER2(RES3)),RES2,FOLDER4)"},
      {"up the first child", [](TResourcesTree& t) { return t.MoveNodeUp("FOLDER2"); }, false, ""},
      {"up unknown", [](TResourcesTree& t) { return t.MoveNodeUp("RES99"); }, false, ""},
      {"folder to root", [](TResourcesTree& t) { return t.MoveNodeToParent("FOLDER2", "ROOT"); }, true,
       "ROOT(FOLDER1(RES1),RES2,FOLDER4,FOLDER2(RES3))"},
      {"resource to folder", [](TResourcesTree& t) { return t.MoveNodeToParent("RES2", "FOLDER4"); }, true,
       "ROOT(FOLDER1(FOLDER2(RES3),RES1),FOLDER4(RES2))"},
      {"into itself", [](TResourcesTree& t) { return t.MoveNodeToParent("FOLDER1", "FOLDER1"); }, false, ""},
      {"into a descendant", [](TResourcesTree& t) { return t.MoveNodeToParent("FOLDER1", "FOLDER2"); }, false,
       ""},
      {"the root", [](TResourcesTree& t) { return t.MoveNodeToParent("ROOT", "FOLDER4"); }, false, ""},
      {"into a resource", [](TResourcesTree& t) { return t.MoveNodeToParent("RES2", "RES1"); }, false, ""},
      {"unknown item", [](TResourcesTree& t) { return t.MoveNodeToParent("RES99", "ROOT"); }, false, ""},
      {"unknown parent", [](TResourcesTree& t) { return t.MoveNodeToParent("RES2", "FOLDER99"); }, false, ""},
      {"delete a folder", [](TResourcesTree& t) { return t.DeleteNode("FOLDER1"); }, true,
       "ROOT(RES2,FOLDER4)"},
      {"delete the root", [](TResourcesTree& t) { return t.DeleteNode("ROOT"); }, false, ""},
      {"delete unknown", [](TResourcesTree& t) { return t.DeleteNode("folder1"); }, false, ""},
      {"rename a resource", [](TResourcesTree& t) { return t.RenameFolder("RES1", "x"); }, false, ""},
      {"rename unknown", [](TResourcesTree& t) { return t.RenameFolder("FOLDER9", "x"); }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = FolderWithNodes(kSampleTree);
    const std::string file = dir + "nodes.xml";
    const ino_t inode = qmtest::FileInode(file);
    {
      TResourcesTree tree(dir);
      ASSERT_TRUE(tree.IsValid());
      EXPECT_EQ(c.op(tree), c.result);
    }
    // A refused operation must not touch the file. An accepted one leaves valid XML of the
    // expected shape.
    if (c.shape.empty()) {
      EXPECT_EQ(qmtest::FileInode(file), inode);
      EXPECT_EQ(qmtest::ReadFileBytes(file), kSampleTree);
    } else {
      EXPECT_EQ(qmtest::XmllintComplaint(file), "");
      TResourcesTree tree(dir);
      EXPECT_EQ(Shape(tree.DocumentElement()), c.shape);
    }
  }
}

TEST(ResourcesTree, FolderNames) {
  const std::string dir = FolderWithNodes(kSampleTree);
  {
    TResourcesTree tree(dir);
    std::string name = "stale";
    // On failure the output name is cleared and not left holding the stale value. The root does
    // not count as a folder.
    EXPECT_FALSE(tree.GetFolderName("RES1", name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(tree.GetFolderName("ROOT", name));
    EXPECT_TRUE(tree.GetFolderName("FOLDER4", name));
    EXPECT_EQ(name, "Name of FOLDER4");
    // The new name, with blanks around it and a byte that is not valid UTF-8, must come back
    // exactly and still give valid XML.
    EXPECT_TRUE(tree.RenameFolder("FOLDER4", " \xD0\x9F\xFF "));
  }
  TResourcesTree tree(dir);
  std::string name;
  EXPECT_TRUE(tree.GetFolderName("FOLDER4", name));
  EXPECT_EQ(name, " \xD0\x9F\xFF ");
  EXPECT_EQ(qmtest::XmllintComplaint(dir + "nodes.xml"), "");
}

// A folder's name is stored as given up to the bound of a stored name, and
// cut to the one limit only where the tree shows it; either cut keeps whole
// characters ("\xD0\x9F" is one character of two bytes).
TEST(ResourcesTree, FolderNamesAreStoredWholeAndShownCut) {
  // A long name that is stored whole: the two-byte character plus 299 more bytes, 301 in all.
  const std::string longName = "\xD0\x9F" + std::string(299, 'n');
  // A name of just over 10 MiB, which is cut when stored.
  const std::string huge = "\xD0\x9F" + std::string(10u << 20, 'n');
  // What the tree view shows for every long name here: the two-byte character followed by
  // kNameCapacity - 1 bytes of 'n'.
  const std::string shown = "\xD0\x9F" + std::string(qm::kNameCapacity - 1, 'n');
  const std::string dir = FolderWithNodes(
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
      "<Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" DisplayName=\"" +
      huge +
      "\"/><Item ID=\"FOLDER2\" VirtualNodeDataKind=\"2\"/><Item ID=\"FOLDER3\" VirtualNodeDataKind=\"2\"/>"
      "</Item>");
  {
    TResourcesTree tree(dir);
    std::string name;
    EXPECT_TRUE(tree.GetFolderName("FOLDER1", name));
    EXPECT_EQ(name, qm::StoredName(huge));
    // FOLDER2 and FOLDER3 have no DisplayName but are still shown, which makes three entries.
    const std::vector<qm::TResourcesTreeEntry> shown1 = tree.ShownChildren(tree.DocumentElement());
    ASSERT_EQ(shown1.size(), 3u);
    EXPECT_EQ(shown1[0].Name, shown);
    EXPECT_TRUE(tree.RenameFolder("FOLDER2", longName));
    EXPECT_TRUE(tree.RenameFolder("FOLDER3", huge));
    // AddFolder stores the name the same way RenameFolder does.
    EXPECT_EQ(tree.AddFolder("ROOT", longName), "FOLDER4");
  }
  // Read back from the file.
  TResourcesTree tree(dir);
  struct Row {
    const char* id;
    std::string stored;
  };
  for (const Row& row :
       {Row{"FOLDER2", longName}, Row{"FOLDER3", qm::StoredName(huge)}, Row{"FOLDER4", longName}}) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(tree.GetNodeByID(row.id).Attribute("DisplayName"), row.stored);
  }
  // Each name is cut to the same shown text, so 301 bytes is also beyond the shown limit.
  for (const qm::TResourcesTreeEntry& e : tree.ShownChildren(tree.DocumentElement()))
    EXPECT_EQ(e.Name, shown);
}

// FOLDER1, which has no kind, and FOLDER2, with a kind that is not a number, are left out of the
// shown children. RES1 is left out too, because it sits inside FOLDER1. A resource shows its ID as
// its name, and its DisplayName is ignored.
TEST(ResourcesTree, ItemsWithUnreadableKindAreSkippedNotFatal) {
  const std::string dir = FolderWithNodes(
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
      "<Item ID=\"FOLDER1\" DisplayName=\"no kind\"><Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>"
      "<Item ID=\"FOLDER2\" VirtualNodeDataKind=\"two\" DisplayName=\"bad kind\"/>"
      "<Item ID=\"FOLDER3\" VirtualNodeDataKind=\"2\" DisplayName=\"Good\"/>"
      "<Item ID=\"RES2\" VirtualNodeDataKind=\"1\" DisplayName=\"ignored\"/>"
      "</Item>");
  TResourcesTree tree(dir);
  ASSERT_TRUE(tree.IsValid());
  const std::vector<qm::TResourcesTreeEntry> shown = tree.ShownChildren(tree.DocumentElement());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].ID, "FOLDER3");
  EXPECT_EQ(shown[0].Kind, 2);
  EXPECT_EQ(shown[0].Name, "Good");
  EXPECT_EQ(shown[1].ID, "RES2");
  EXPECT_EQ(shown[1].Name, "RES2");
  // Skipped items cannot be renamed or take new folders.
  EXPECT_FALSE(tree.RenameFolder("FOLDER1", "x"));
  EXPECT_FALSE(tree.RenameFolder("FOLDER2", "x"));
  EXPECT_FALSE(tree.AddFolder("FOLDER2", "x").size());
  // The skipped FOLDER1 and FOLDER2 still hold their numbers, so the new folder is FOLDER4.
  EXPECT_EQ(tree.AddFolder("FOLDER3", "x"), "FOLDER4");
}

TEST(ResourcesTree, CollapsedState) {
  const std::string dir = FolderWithNodes(
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\" IsCollapsed=\"0\">"
      "<Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" IsCollapsed=\"1\"/>"
      "<Item ID=\"FOLDER2\" VirtualNodeDataKind=\"2\"/>"
      "<Item ID=\"FOLDER3\" VirtualNodeDataKind=\"2\" IsCollapsed=\"yes\"/>"
      "</Item>");
  const ino_t inode = qmtest::FileInode(dir + "nodes.xml");
  {
    TResourcesTree tree(dir);
    // Only the value "1" means collapsed. "yes", a missing attribute and an unknown ID all read as
    // not collapsed.
    EXPECT_FALSE(tree.IsCollapsed("ROOT"));
    EXPECT_TRUE(tree.IsCollapsed("FOLDER1"));
    EXPECT_FALSE(tree.IsCollapsed("FOLDER2"));
    EXPECT_FALSE(tree.IsCollapsed("FOLDER3"));
    EXPECT_FALSE(tree.IsCollapsed("FOLDER9"));
    // These calls repeat the current state or name an unknown ID, so Save succeeds without
    // writing.
    tree.SetCollapsed("ROOT", false);
    tree.SetCollapsed("FOLDER1", true);
    tree.SetCollapsed("FOLDER9", true);
    EXPECT_TRUE(tree.Save());
  }
  EXPECT_EQ(qmtest::FileInode(dir + "nodes.xml"), inode);  // nothing changed, nothing written
  {
    TResourcesTree tree(dir);
    // A real change is saved and is read back by the next opening.
    tree.SetCollapsed("FOLDER2", true);
    EXPECT_TRUE(tree.Save());
  }
  TResourcesTree tree(dir);
  EXPECT_TRUE(tree.IsCollapsed("FOLDER2"));
}

TEST(ResourcesTree, DamagedFileIsReportedAndKept) {
  const std::string damaged = "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"RES1\"";
  const std::string dir = FolderWithNodes(damaged);
  // The RES2 folder would be appended if the file could be read.
  fs::create_directory(dir + "RES2");
  TResourcesTree tree(dir);
  EXPECT_FALSE(tree.IsValid());
  EXPECT_NE(tree.ErrorText(), "");
  EXPECT_FALSE(tree.GetNodeByID("ROOT"));
  EXPECT_EQ(tree.AddFolder("", "x"), "");
  EXPECT_FALSE(tree.DeleteNode("RES1"));
  EXPECT_FALSE(tree.Save());
  EXPECT_TRUE(tree.ShownChildren(tree.DocumentElement()).empty());
  // Every call on the damaged tree fails, and the file keeps its bytes.
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "nodes.xml"), damaged);
}

TEST(ResourcesTree, UnwritableFolderFailsConstruction) {
  const std::string parent = qmtest::MakeTempDir();
  qmtest::WriteFileBytes(parent + "/file", "x");
  // The path runs through a regular file, so the folder cannot be created and the tree is invalid
  // with an error text.
  TResourcesTree tree(parent + "/file/Resources/");
  EXPECT_FALSE(tree.IsValid());
  EXPECT_NE(tree.ErrorText(), "");
}

}  // namespace
