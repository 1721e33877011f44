/*
 * Drives the export resources wizard over a fixed tree of three resources and three folders and
 * checks the archives it delivers. SetUp points HOME at a temporary folder with a Desktop, builds
 * the tree and shows the form. Each test then walks page 0 (choose a node), page 1 (the topics
 * check box), page 2 (the target) and page 3 (the result). Leaving page 1 creates the work folder
 * and builds export.qlm in it, and Next on page 2 copies that archive to the target. WaitForCounts
 * must run before resources change or the form goes, because the tree's count threads open the
 * topic stores.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "import/resource_import.h"
#include "platform/atomic_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/archive_pack.h"
#include "store/folders.h"
#include "store/resource_offline.h"
#include "store/resources_tree.h"
#include "ui/lang_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/resources_fixture.h"
#include "wizards/export_resources_unit.h"
#include "wizards/resource_export.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fixture's resources: RES1 at the root with topics; RES2 in "Forums"
// with a recorded login and topics; RES3 in "Forums/Nested" with an empty
// topic store (as counting the topics of the tree leaves one); and the empty
// folder "Empty".
struct TFixture {
  // The resource's ID, which is also its folder's name under the resources folder.
  std::string ID;
  // How many topics the fixture stores; the first is flagged new and the rest read.
  int Topics;
  // Whether authorization.data is written, which is why only RES2's entry in kFiles lists it.
  bool Login;
};
const TFixture kResources[] = {{"RES1", 3, false}, {"RES2", 2, true}, {"RES3", 0, false}};

// What the archive holds of each resource, topics aside.
const std::map<std::string, std::vector<std::string>> kFiles = {
    {"RES1", {"Properties.xml", "Resource.sstr2"}},
    {"RES2", {"Properties.xml", "Resource.sstr2", "authorization.data"}},
    {"RES3", {"Properties.xml", "Resource.sstr2"}},
};

std::string ResourceFolder(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

void MakeFixtureTree() {
  for (const TFixture& r : kResources) {
    const std::string folder = ResourceFolder(r.ID);
    fs::create_directories(folder);
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + r.ID));
    // The explicit length of 13 keeps the embedded zero byte, so the byte-for-byte comparisons
    // after import also cover a non-text byte.
    qmtest::WriteFileBytes(folder + "Resource.sstr2", std::string("structure\0of ", 13) + r.ID);
    if (r.Login) qmtest::WriteFileBytes(folder + "authorization.data", "user=me&password=secret");
    TTopicsInputOutput store(folder);
    for (int i = 0; i < r.Topics; ++i)
      store.AddTopic(
          -1, uitest::MakeTopic(r.ID + "-" + std::to_string(i), i == 0 ? TopicFlagNew : TopicFlagRead));
  }
  qm::TResourcesTree tree(qm::ResourcesFolderPath());  // lists RES1..RES3 at the root
  // Folder IDs are handed out in order, so FOLDER1 to FOLDER3 are asserted exactly as the tests'
  // tables name them; RES2 moves into Forums and RES3 into Forums/Nested.
  ASSERT_EQ(tree.AddFolder("", "Forums"), "FOLDER1");
  ASSERT_TRUE(tree.MoveNodeToParent("RES2", "FOLDER1"));
  ASSERT_EQ(tree.AddFolder("FOLDER1", "Nested"), "FOLDER2");
  ASSERT_TRUE(tree.MoveNodeToParent("RES3", "FOLDER2"));
  ASSERT_EQ(tree.AddFolder("", "Empty"), "FOLDER3");
}

// Every entry of the folder, below it, with "\" between components.
std::set<std::string> ListEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).generic_string();
    // Backslashes make these names match the archive's own entry names, which keep "\" between
    // components, as the table test checks in the raw bytes.
    for (char& c : name)
      if (c == '/') c = '\\';
    names.insert(name);
  }
  return names;
}

// Unpacks into a fresh temporary folder and returns it with a trailing slash; a failed unpack is
// reported with the archive's path.
std::string Unpacked(const std::string& archive) {
  const std::string folder = qmtest::MakeTempDir("unpacked");
  EXPECT_TRUE(UnpackArchive(archive, folder)) << archive;
  return folder + "/";
}

// The IDs of an Item and everything below it, in document order.
std::vector<std::string> SubtreeIDs(const qm::XmlElement& top) {
  std::vector<std::string> ids;
  // NextInSubtree(top) walks depth first and ends at a null element once it would leave top, so
  // the list is top followed by its descendants, e.g. FOLDER1, RES2, FOLDER2, RES3.
  for (qm::XmlElement e = top; e; e = e.NextInSubtree(top)) ids.push_back(e.Attribute("ID"));
  return ids;
}

// The work folders ("QLM<n>") in the private temporary folder.
std::vector<std::string> WorkFolders() {
  std::vector<std::string> names;
  // Only direct entries count, and rfind with position 0 is a prefix test, so any name starting
  // with "QLM" matches.
  for (const auto& entry : fs::directory_iterator(TempDirectoryPath()))
    if (entry.path().filename().string().rfind("QLM", 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

// Every archive, whole or half written, below the private temporary folder.
std::vector<std::string> Archives() {
  std::vector<std::string> found;
  // Recursive, so archives inside work folders count too, and the prefix test also catches names
  // that carry a suffix after "export.qlm".
  for (const auto& entry : fs::recursive_directory_iterator(TempDirectoryPath()))
    if (entry.path().filename().string().rfind("export.qlm", 0) == 0) found.push_back(entry.path().string());
  return found;
}

// Returns only the permission bits; a failed stat is reported and, with st zeroed, gives 0.
unsigned Mode(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The mode every other file the program writes gets.
unsigned PlainFileMode() {
  // Writes a probe through WriteFileAtomically, so the expected mode follows the process umask
  // rather than a fixed number.
  const std::string probe = qmtest::MakeTempDir("mode") + "/probe";
  EXPECT_TRUE(qm::WriteFileAtomically(probe, "x"));
  return Mode(probe);
}

class ExportWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    // HOME is saved and replaced so that the proposed targets on the Desktop and in the home
    // folder fall inside the temporary folder; TearDown restores it.
    const char* home = std::getenv("HOME");
    oldHome_ = home ? home : "";
    home_ = qmtest::MakeTempDir("home");
    ::setenv("HOME", home_.c_str(), 1);
    desktop_ = home_ + "/Desktop";
    fs::create_directories(desktop_);
    lang_ = std::make_unique<TLangForm>();
    LangForm = lang_.get();
    // A least wait time of 0 keeps the wait window from delaying every build; TearDown puts back
    // 1000ms, which the wait-window test sets itself.
    TExportResourcesForm::LeastWaitTime = 0ms;
    MakeFixtureTree();
    form_ = std::make_unique<TExportResourcesForm>();
    Reshow();
  }

  void TearDown() override {
    // The count threads still read topic stores, so they finish before the form is destroyed; the
    // rename failure switch is reset in case a test stopped with it on.
    WaitForCounts();
    form_.reset();
    LangForm = nullptr;
    lang_.reset();
    TExportResourcesForm::LeastWaitTime = 1000ms;
    qm::SetAtomicRenameFailureForTesting(false);
    ::setenv("HOME", oldHome_.c_str(), 1);
  }

  // The counts of the tree open the resources' topic stores; they finish
  // before a test changes the resources.
  void WaitForCounts() {
    // WaitUntil polls until no count thread runs; an ASSERT failure here returns only from this
    // helper, and the test goes on.
    ASSERT_TRUE(uitest::WaitUntil([this] { return form_->CountThreads().Running() == 0; }));
  }
  // Hiding and showing again brings the wizard back to page 0 with the tree read anew, which the
  // table rows rely on; the wait covers the counts the showing starts.
  void Reshow() {
    form_->hide();
    form_->show();
    WaitForCounts();
  }

  int Page() const { return form_->PageControl1->currentIndex(); }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void Next() { Click(form_->Button1); }
  void Previous() { Click(form_->Button2); }

  // Scrolls the node into view and clicks its centre in the viewport as a user would; the last
  // assert checks that the click made it current.
  void Choose(const std::string& id) {
    QTreeWidget* tree = form_->VirtualStringTree1;
    QTreeWidgetItem* node = FindTreeNodeByResourceID(tree, id);
    ASSERT_NE(node, nullptr) << id;
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    ASSERT_EQ(tree->currentItem(), node);
  }

  void TypeTarget(const std::string& target) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, QString::fromStdString(target));
  }

  // Page 0 to the last page: the node ("": the root as shown, "-": no node
  // focused), the check box, then the target typed into the edit.
  void Export(const std::string& id, bool topics, const std::string& target) {
    ASSERT_EQ(Page(), 0);
    if (id == "-")
      form_->VirtualStringTree1->setCurrentItem(nullptr);
    else if (!id.empty())
      Choose(id);
    Next();
    // Clicks only when the box differs from what is asked, so it ends as topics says whatever
    // state it had.
    if (form_->CheckBox1->isChecked() != topics) Click(form_->CheckBox1);
    Next();
    ASSERT_EQ(Page(), 2);
    TypeTarget(target);
    Next();
    ASSERT_EQ(Page(), 3);
  }

  QString Result() const { return form_->Memo1->toPlainText(); }
  QString Success(const std::string& target) const {
    return "The specified resource(s) has been exported to the file:\n\n" + QString::fromStdString(target);
  }

  std::string oldHome_;
  std::string home_;
  std::string desktop_;
  std::unique_ptr<TLangForm> lang_;
  std::unique_ptr<TExportResourcesForm> form_;
};

TEST_F(ExportWizardTest, ShowsTheTreeWithTheRootFocusedOnTheFirstPage) {
  EXPECT_EQ(form_->windowTitle(), "Export Resources Wizard");
  EXPECT_EQ(Page(), 0);
  QTreeWidget* tree = form_->VirtualStringTree1;
  ASSERT_EQ(tree->columnCount(), 3);
  EXPECT_EQ(tree->headerItem()->text(0), "Resource");
  EXPECT_EQ(tree->headerItem()->text(1), "New");
  EXPECT_EQ(tree->headerItem()->text(2), "Changed");
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(NodeData(tree->currentItem())->ID, "ROOT");
  EXPECT_TRUE(tree->currentItem()->isSelected());
  EXPECT_EQ(FindTreeNodeByResourceID(tree, "RES2")->text(0), "Forum RES2");
  EXPECT_FALSE(form_->Button2->isEnabled());
  EXPECT_TRUE(form_->Button1->isEnabled());
  EXPECT_FALSE(form_->CheckBox1->isChecked());
  EXPECT_TRUE(form_->PageHistory().empty());
  EXPECT_TRUE(form_->Memo1->isReadOnly());
}

TEST_F(ExportWizardTest, ArchiveHoldsTheChosenItemAndTheFilesOfEveryResourceBelowIt) {
  struct Row {
    std::string Chosen;  // "": the root as shown; "-": no node focused
    std::vector<std::string> Subtree;
    std::vector<std::string> Resources;
  };
  const Row rows[] = {
      {"", {"ROOT", "RES1", "FOLDER1", "RES2", "FOLDER2", "RES3", "FOLDER3"}, {"RES1", "RES2", "RES3"}},
      {"FOLDER1", {"FOLDER1", "RES2", "FOLDER2", "RES3"}, {"RES2", "RES3"}},
      {"FOLDER2", {"FOLDER2", "RES3"}, {"RES3"}},
      {"RES1", {"RES1"}, {"RES1"}},
      {"FOLDER3", {"FOLDER3"}, {}},
      {"-", {"ROOT", "RES1", "FOLDER1", "RES2", "FOLDER2", "RES3", "FOLDER3"}, {"RES1", "RES2", "RES3"}},
  };
  // Six rows, each without and then with topics, give table1 to table12: odd numbers without
  // topics, even with. So table8 is RES1 with topics and table3 is FOLDER1 without.
  int n = 0;
  for (const Row& row : rows) {
    for (const bool topics : {false, true}) {
      SCOPED_TRACE((row.Chosen.empty() ? "root" : row.Chosen) + (topics ? " with topics" : ""));
      Reshow();
      const std::string target = desktop_ + "/table" + std::to_string(++n) + ".qlm";
      Export(row.Chosen, topics, target);
      ASSERT_EQ(Result(), Success(target));

      // nodes.xml is always there, plus each resource folder with its kFiles. With topics come
      // LocalTopics3, its index.xml and one numbered file per topic, so RES3 with 0 topics still
      // gets the folder and index.
      std::set<std::string> expected = {"nodes.xml"};
      for (const std::string& id : row.Resources) {
        expected.insert(id);
        for (const std::string& file : kFiles.at(id)) expected.insert(id + "\\" + file);
        const int count = std::find_if(std::begin(kResources), std::end(kResources), [&](const TFixture& r) {
                            return r.ID == id;
                          })->Topics;
        if (!topics) continue;
        expected.insert(id + "\\LocalTopics3");
        expected.insert(id + "\\LocalTopics3\\index.xml");
        for (int i = 0; i < count; ++i) expected.insert(id + "\\LocalTopics3\\" + std::to_string(i) + ".xml");
      }
      const std::string unpacked = Unpacked(target);
      EXPECT_EQ(ListEntries(unpacked), expected);

      qm::XmlDocument nodes;
      ASSERT_TRUE(nodes.LoadFile(unpacked + "nodes.xml"));
      const qm::XmlElement root = nodes.DocumentElement();
      EXPECT_EQ(root.Name(), "Root");
      // Root holds exactly one Item, the chosen node, which is ROOT itself when the root is shown
      // chosen or when nothing is focused.
      ASSERT_EQ(root.Children().size(), 1u);
      EXPECT_EQ(root.FirstChild().Name(), "Item");
      EXPECT_EQ(SubtreeIDs(root.FirstChild()), row.Subtree);
    }
  }
  // Inside the file, entry names keep "\" between their components.
  const std::string bytes = qmtest::ReadFileBytes(desktop_ + "/table8.qlm");
  EXPECT_NE(bytes.find("RES1\\LocalTopics3\\index.xml"), std::string::npos);
  // A folder keeps its name in the exported tree.
  qm::XmlDocument nodes;
  ASSERT_TRUE(nodes.LoadFile(Unpacked(desktop_ + "/table3.qlm") + "nodes.xml"));
  EXPECT_EQ(nodes.DocumentElement().FirstChild().Attribute("DisplayName"), "Forums");
}

TEST_F(ExportWizardTest, ImportTakesBackTheWholeTreeWithIdenticalFiles) {
  for (const bool topics : {true, false}) {
    SCOPED_TRACE(topics ? "with topics" : "without topics");
    Reshow();
    const std::string target = desktop_ + (topics ? "/with.qlm" : "/without.qlm");
    Export("", topics, target);
    ASSERT_EQ(Result(), Success(target));

    const std::string fresh = qmtest::MakeTempDir("fresh") + "/Resources/";
    TImportOptions options;
    options.ResourcesFolder = fresh;
    // Imports into a fresh resources folder; the result names the IDs and display names in order
    // and, in NodeID, the folder the whole tree became.
    const TImportResult result = ImportResourcesFromFile(target, {}, options);
    ASSERT_TRUE(result.Ok()) << result.ErrorText;
    EXPECT_EQ(result.ImportedIDs, (std::vector<std::string>{"RES1", "RES2", "RES3"}));
    EXPECT_EQ(result.ImportedNames, (std::vector<std::string>{"Forum RES1", "Forum RES2", "Forum RES3"}));

    // The same shape and names below the folder the whole tree became.
    qm::TResourcesTree imported(fresh);
    const qm::XmlElement folder = imported.GetNodeByID(result.NodeID);
    ASSERT_TRUE(folder);
    std::vector<std::string> shape;
    for (qm::XmlElement e = folder.FirstChild(); e; e = e.NextInSubtree(folder))
      shape.push_back(e.Attribute("VirtualNodeDataKind") + ":" + e.Attribute("ID") + ":" +
                      e.Attribute("DisplayName") + ":" + e.Parent().Attribute("DisplayName"));
    qm::TResourcesTree original(qm::ResourcesFolderPath());
    std::vector<std::string> expected;
    const qm::XmlElement top = original.DocumentElement();
    for (qm::XmlElement e = top.FirstChild(); e; e = e.NextInSubtree(top)) {
      // Each node is written as kind:ID:name:parent name; nodes at the top of the original get
      // "Imported" as their parent, the name the imported folder must carry.
      const std::string parent = e.Parent() == top ? "Imported" : e.Parent().Attribute("DisplayName");
      expected.push_back(e.Attribute("VirtualNodeDataKind") + ":" + e.Attribute("ID") + ":" +
                         e.Attribute("DisplayName") + ":" + parent);
    }
    EXPECT_EQ(shape, expected);

    for (const TFixture& r : kResources) {
      SCOPED_TRACE(r.ID);
      const std::string from = ResourceFolder(r.ID);
      const std::string to = fresh + r.ID + "/";
      for (const std::string& file : kFiles.at(r.ID))
        EXPECT_EQ(qmtest::ReadFileBytes(to + file), qmtest::ReadFileBytes(from + file)) << file;
      // Fails only when a resource without a recorded login came back with an authorization.data.
      EXPECT_FALSE(fs::exists(to + "authorization.data") && !r.Login);
      if (!topics) {
        EXPECT_FALSE(fs::exists(to + "LocalTopics3"));
        continue;
      }
      EXPECT_EQ(ListEntries(to + "LocalTopics3"), ListEntries(from + "LocalTopics3"));
      for (const std::string& name : ListEntries(from + "LocalTopics3"))
        EXPECT_EQ(qmtest::ReadFileBytes(to + "LocalTopics3/" + name),
                  qmtest::ReadFileBytes(from + "LocalTopics3/" + name))
            << name;
      // Beyond equal bytes, the topic readers must agree on the topics and on the new and changed
      // counts, and the topic count must equal the fixture's.
      TResourceOffline before(from), after(to);
      EXPECT_EQ(after.GetTopics(TResourceOffline::AllDownloaded),
                before.GetTopics(TResourceOffline::AllDownloaded));
      EXPECT_EQ(after.GetNewAndChangedCounts(TResourceOffline::AllDownloaded),
                before.GetNewAndChangedCounts(TResourceOffline::AllDownloaded));
      EXPECT_EQ(after.GetTopics(TResourceOffline::AllDownloaded).size(), static_cast<size_t>(r.Topics));
    }
    // Button3 closes the wizard, one of the ways of closing in the closing test, before the next
    // round shows it again.
    Click(form_->Button3);
  }
}

TEST_F(ExportWizardTest, TopicsAddedByAnotherThreadDuringTheExportAgreeWithTheExportedIndex) {
  // A writer thread keeps adding topics to RES1 while the export reads its store. Waiting for 20
  // additions first makes the writes overlap the build. The check is that index.xml lists exactly
  // the topic files in the archive, and more than the fixture's 3.
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      TTopicsInputOutput store(ResourceFolder("RES1"));
      store.AddTopic(0, uitest::MakeTopic("late-" + std::to_string(i), TopicFlagNew));
      ++added;
    }
  });
  while (added < 20) std::this_thread::sleep_for(1ms);
  const std::string target = desktop_ + "/busy.qlm";
  Export("RES1", true, target);
  stop = true;
  writer.join();
  ASSERT_EQ(Result(), Success(target));

  const std::string store = Unpacked(target) + "RES1/LocalTopics3/";
  qm::XmlDocument index;
  ASSERT_TRUE(index.LoadFile(store + "index.xml"));
  std::set<std::string> listed;
  for (const qm::XmlElement& entry : index.DocumentElement().Children())
    listed.insert(entry.Attribute("FileName"));
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(store))
    if (entry.path().filename() != "index.xml") files.insert(entry.path().filename().string());
  EXPECT_EQ(listed, files);
  EXPECT_GT(listed.size(), 3u);
}

TEST_F(ExportWizardTest, ProposesTheFirstFreeNameOnTheDesktopOrInTheHomeFolder) {
  // With export.qlm and export1.qlm taken, the proposal skips to export2.qlm.
  qmtest::WriteFileBytes(desktop_ + "/export.qlm", "x");
  qmtest::WriteFileBytes(desktop_ + "/export1.qlm", "x");
  Next();
  Next();
  EXPECT_EQ(form_->Edit1->text().toStdString(), desktop_ + "/export2.qlm");

  // With the Desktop gone, leaving page 2 and coming back proposes export.qlm in the home folder
  // instead.
  fs::remove_all(desktop_);
  Previous();
  Next();
  EXPECT_EQ(form_->Edit1->text().toStdString(), home_ + "/export.qlm");
  // A name typed without a folder lands beside the proposed one.
  TypeTarget("mine.qlm");
  Next();
  EXPECT_EQ(Result(), Success(home_ + "/mine.qlm"));
  EXPECT_TRUE(fs::is_regular_file(home_ + "/mine.qlm"));
}

TEST_F(ExportWizardTest, FailuresAreReportedAndLeaveNoArchive) {
  struct Row {
    const char* Name;
    std::function<void(const std::string& target)> Spoil;  // after page 0
    bool BuildFails;
  };
  // The first two rows spoil the fixture so that the build on leaving page 1 fails and no
  // export.qlm appears in the work folder. The third leaves the build alone but makes the target's
  // folder a plain file, so only the copy fails.
  const Row rows[] = {
      {"a resource file that is a folder",
       [](const std::string&) {
         fs::remove(ResourceFolder("RES3") + "Resource.sstr2");
         fs::create_directories(ResourceFolder("RES3") + "Resource.sstr2/inside");
       },
       true},
      {"the chosen Item gone from the tree file",
       [](const std::string&) {
         qm::TResourcesTree tree(qm::ResourcesFolderPath());
         ASSERT_TRUE(tree.DeleteNode("FOLDER1"));
       },
       true},
      {"a target whose folder is a plain file",
       [this](const std::string&) { qmtest::WriteFileBytes(home_ + "/plain", "x"); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // The counts of the previous row still read topic stores, so they finish before the profile is
    // reset and the tree rebuilt from scratch.
    WaitForCounts();
    uitest::ResetProfile();
    MakeFixtureTree();
    Reshow();
    const std::string target = row.BuildFails ? desktop_ + "/failed.qlm" : home_ + "/plain/failed.qlm";
    Choose("FOLDER1");
    Next();
    row.Spoil(target);
    if (!form_->CheckBox1->isChecked()) Click(form_->CheckBox1);
    Next();
    EXPECT_EQ(fs::exists(form_->WorkFolder() + "export.qlm"), !row.BuildFails);
    TypeTarget(target);
    Next();
    EXPECT_EQ(Result(), "Error occurred.");
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(ExportWizardTest, AFailedCopyLeavesTheExistingTargetAsItWas) {
  const std::string target = desktop_ + "/kept.qlm";
  qmtest::WriteFileBytes(target, "the user's old archive");
  Next();
  Next();
  TypeTarget(target);
  // The switch makes the atomic rename fail, so the old target keeps its bytes and no temporary
  // copy stays beside it on the Desktop.
  qm::SetAtomicRenameFailureForTesting(true);
  Next();
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_EQ(Result(), "Error occurred.");
  EXPECT_EQ(qmtest::ReadFileBytes(target), "the user's old archive");
  EXPECT_EQ(ListEntries(desktop_), (std::set<std::string>{"kept.qlm"}));

  // Back to the target page: the same archive goes to the same file now.
  Previous();
  EXPECT_EQ(Page(), 2);
  Next();
  EXPECT_EQ(Result(), Success(target));
  // The target now equals the archive still in the work folder, so the retry delivered what was
  // built for the failed copy.
  EXPECT_EQ(qmtest::ReadFileBytes(target), qmtest::ReadFileBytes(form_->WorkFolder() + "export.qlm"));
}

// Archives a killed export left half written in the target's folder go with
// the next export there; other programs' temporary files stay.
TEST_F(ExportWizardTest, AnExportRemovesTheHalfArchivesOfKilledExportsInItsFolder) {
  // Files named "<name>.qlm.tmp.<six characters>" go whether they belong to this target or
  // another; notes.txt.tmp.abc123 is no .qlm temporary and older.qlm is finished, so both stay.
  const std::string target = desktop_ + "/new.qlm";
  for (const char* left : {"new.qlm.tmp.a1B2c3", "older.qlm.tmp.Zz9yX8", "notes.txt.tmp.abc123", "older.qlm"})
    qmtest::WriteFileBytes(desktop_ + "/" + left, "left");
  Export("", false, target);
  EXPECT_EQ(Result(), Success(target));
  EXPECT_EQ(ListEntries(desktop_), (std::set<std::string>{"new.qlm", "notes.txt.tmp.abc123", "older.qlm"}));
}

TEST_F(ExportWizardTest, NavigationFollowsTheHistory) {
  Next();
  EXPECT_EQ(Page(), 1);
  EXPECT_TRUE(form_->Button2->isEnabled());
  Next();
  // A marker file in the first work folder shows later whether going forward from page 1 built in
  // a new folder.
  const std::string first = form_->WorkFolder();
  ASSERT_FALSE(first.empty());
  qmtest::WriteFileBytes(first + "marker", "x");
  const std::string target = desktop_ + "/one.qlm";
  TypeTarget(target);
  Next();
  EXPECT_EQ(Page(), 3);
  EXPECT_FALSE(form_->Button1->isEnabled());
  EXPECT_EQ(form_->PageHistory(), (std::vector<int32_t>{0, 1, 2}));

  // "< Previous" from the last page allows another copy.
  Previous();
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(form_->Button1->isEnabled());
  const std::string second = desktop_ + "/two.qlm";
  TypeTarget(second);
  Next();
  EXPECT_EQ(Result(), Success(second));
  // Both targets get the same bytes, since going back only to page 2 leaves the built archive in
  // place.
  EXPECT_EQ(qmtest::ReadFileBytes(second), qmtest::ReadFileBytes(target));

  // Back to page 1 and forward builds anew: the first work folder is gone.
  Previous();
  Previous();
  EXPECT_EQ(Page(), 1);
  Next();
  EXPECT_FALSE(fs::exists(form_->WorkFolder() + "marker"));
  // Exactly one QLM folder remains, so the old work folder is removed and not just left beside the
  // new one.
  EXPECT_EQ(WorkFolders().size(), 1u);
  Previous();
  Previous();
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(form_->Button2->isEnabled());
  EXPECT_TRUE(form_->PageHistory().empty());
}

TEST_F(ExportWizardTest, ClosingOnAnyPageLeavesNoWorkFolder) {
  // Button3, Escape and close() are tried on each of pages 0 to 3, twelve rounds in all; a work
  // folder exists only from page 2 on, and every way of closing removes it.
  const std::function<void(TExportResourcesForm&)> ways[] = {
      [this](TExportResourcesForm& form) { Click(form.Button3); },
      [](TExportResourcesForm& form) { QTest::keyClick(&form, Qt::Key_Escape); },
      [](TExportResourcesForm& form) { form.close(); },
  };
  for (int page = 0; page <= 3; ++page) {
    for (const auto& close : ways) {
      SCOPED_TRACE("page " + std::to_string(page));
      Reshow();
      for (int i = 0; i < page; ++i) {
        // Page 2 needs a target typed before Next reaches page 3.
        if (i == 2) TypeTarget(desktop_ + "/closing.qlm");
        Next();
      }
      ASSERT_EQ(Page(), page);
      EXPECT_EQ(WorkFolders().empty(), page < 2);
      close(*form_);
      EXPECT_FALSE(form_->isVisible());
      EXPECT_TRUE(form_->WorkFolder().empty());
      EXPECT_TRUE(WorkFolders().empty());
    }
  }
}

TEST_F(ExportWizardTest, AnExportWithARecordedLoginIsReadableByTheUserOnly) {
  // The work folder is 0700 in both rounds; the delivered archive is 0600 only when it holds
  // RES2's recorded login, and otherwise it gets the mode of the program's plain files.
  for (const std::string& id : {std::string("RES2"), std::string("RES1")}) {
    SCOPED_TRACE(id);
    Reshow();
    const std::string target = desktop_ + "/" + id + ".qlm";
    Choose(id);
    Next();
    Next();
    const bool login = id == "RES2";
    EXPECT_EQ(Mode(form_->WorkFolder()), 0700u);
    TypeTarget(target);
    Next();
    ASSERT_EQ(Result(), Success(target));
    EXPECT_EQ(Mode(target), login ? 0600u : PlainFileMode());
  }
}

TEST_F(ExportWizardTest, TheWaitWindowStaysUpASecondWhileTheWindowTakesNoCommand) {
  // With the full second of wait, a timer polls every 50ms for the visible wait window. Once it
  // shows, the timer tries close() and "< Previous", and neither may act: Next still takes a
  // second at least, and the form stays visible on page 2 with the archive built.
  TExportResourcesForm::LeastWaitTime = 1000ms;
  Next();
  QString shown;
  bool closedWhileBuilding = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* wait = qobject_cast<TMySplashWnd*>(w); wait && wait->isVisible())
        shown = wait->Label1->text();
    if (!shown.isEmpty() && !closedWhileBuilding) {
      closedWhileBuilding = true;
      form_->close();
      Click(form_->Button2);
    }
  });
  probe.start(50);
  const auto started = std::chrono::steady_clock::now();
  Next();
  const auto took = std::chrono::steady_clock::now() - started;
  probe.stop();
  EXPECT_GE(took, 1000ms);
  EXPECT_EQ(shown, "Export in progress...");
  EXPECT_TRUE(closedWhileBuilding);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(fs::exists(form_->WorkFolder() + "export.qlm"));
}

TEST_F(ExportWizardTest, TheSaveDialogProposesQlmFilesAndFillsTheEdit) {
  Next();
  Next();
  bool checked = false;
  // The zero-delay timer fires inside the dialog's modal loop, checks its mode, suffix, filters,
  // overwrite prompt and proposed name, then types "chosen" and accepts; the default suffix makes
  // the edit read chosen.qlm on the Desktop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "qlm");
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Quillmere Resource Files (*.qlm)", "All Files (*)"}));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), desktop_ + "/export.qlm");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("chosen");
    checked = true;
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Click(form_->Button4);
  EXPECT_TRUE(checked);
  EXPECT_EQ(form_->Edit1->text().toStdString(), desktop_ + "/chosen.qlm");
}

// The program's end decided while the archive is built stops the build in
// its worker at the entry it reached, and neither the half archive nor the
// work folder outlasts it.
TEST_F(ExportWizardTest, TheProgramsEndStopsTheBuildWhereItStands) {
  struct Row {
    const char* Name;
    bool Writing;
    size_t At;
  };
  // At is the hook's count of entries done: the reading row stops at entry 2 while entries are
  // read, and the writing row at 5 while they are written.
  for (const Row& row : {Row{"reading", false, 2}, Row{"writing", true, 5}}) {
    SCOPED_TRACE(row.Name);
    Reshow();
    std::atomic<bool> reached{false};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> halfWritten{false};
    std::atomic<int> takenAfter{0};
    // The hook is called for each archive entry with the phase and count done. At the row's point
    // it records whether it runs on the main thread and whether an archive file exists yet. Any
    // call after that counts in takenAfter, which must stay 0 once the worker is stopped.
    SetArchiveEntryHookForTesting([&](bool writing, size_t done) {
      if (reached) {
        ++takenAfter;
        return;
      }
      if (writing != row.Writing || done != row.At) return;
      onMainThread = qm::IsMainThread();
      halfWritten = !Archives().empty();
      reached = true;
      // Held until the window has told its worker to stop.
      for (int i = 0; i < 60000 && !onMainThread && !qm::CurrentThreadTerminated(); ++i)
        std::this_thread::sleep_for(1ms);
    });
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      // The 1ms timer runs in the main thread's loop during the build and decides the program's
      // end as soon as the hook reports the point reached.
      if (reached) qm::DecideProgramEnd();
    });
    probe.start(1);
    Next();
    if (!form_->CheckBox1->isChecked()) Click(form_->CheckBox1);
    Next();
    probe.stop();
    SetArchiveEntryHookForTesting(nullptr);
    // The decision is read before ReopenAfterShutdown is called for the next row.
    const bool ended = qm::ProgramEndDecided();
    qm::ReopenAfterShutdown();

    EXPECT_TRUE(ended);
    EXPECT_TRUE(reached);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(takenAfter, 0);
    // An archive file exists only when the stop comes while writing; after the stop none is left
    // anywhere below the temporary folder, and the wizard stays on page 1.
    EXPECT_EQ(halfWritten, row.Writing);
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(form_->WorkFolder().empty());
    EXPECT_TRUE(WorkFolders().empty());
    EXPECT_TRUE(Archives().empty());
  }
}

// A copy to the target stopped midway leaves the target as it was, and no
// part of the copy beside it.
TEST_F(ExportWizardTest, AStoppedCopyLeavesTheTargetAsItWas) {
  // Calls the delivery directly with a 300000-byte archive and a stop callback that answers true
  // on its third call; returning false after exactly three looks shows the copy asks as it goes
  // and stops at once.
  const std::string archive = qmtest::MakeTempDir("built") + "/export.qlm";
  qmtest::WriteFileBytes(archive, std::string(300000, 'x'));
  const std::string target = desktop_ + "/kept.qlm";
  qmtest::WriteFileBytes(target, "the user's old archive");
  int looks = 0;
  EXPECT_FALSE(DeliverExportArchive(archive, target, false, [&] { return ++looks == 3; }));
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(qmtest::ReadFileBytes(target), "the user's old archive");
  EXPECT_EQ(ListEntries(desktop_), (std::set<std::string>{"kept.qlm"}));
}

}  // namespace
