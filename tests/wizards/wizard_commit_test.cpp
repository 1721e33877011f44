/*
 * Drives the addition wizard to its name page and commits it, then checks what lies on disk and in
 * the tree. A new resource is built in a work folder under the temporary directory, named with the
 * first RESn free in both the resources and temporary folders; the final Next moves it into the
 * resources folder, with no Staging folder left in the data folder afterwards. Relearning an
 * existing RES7 replaces its folder under the same ID, while the old folder's deletion runs on a
 * worker that a test hook can hold open. A file placed where Staging would go makes the move fail,
 * and the tests check that the work folder, the page and any old resource survive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "common/test_support.h"
#include "platform/folder_ops.h"
#include "platform/folder_removal.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/folders.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"
#include "ui/views/resources_tree_views.h"

namespace fs = std::filesystem;

namespace wiztest {
namespace {

class WizardCommitTest : public AdditionWizardTest {
 protected:
  void TearDown() override {
    // Switches the cross-device case back off so one test's setting never carries into the next.
    qm::SetCrossDeviceRenameForTesting(false);
    AdditionWizardTest::TearDown();
  }

  // From page 0 to the name page on the fixture's page.
  void ToNamePage() {
    TeachTitles();
    // Presses Next at most 10 times until page 13, answering the two pages that need input: page
    // 10 takes the first radio item and page 4 the checkbox. The guard ends the loop if page 13 is
    // never reached, and the ASSERT then fails.
    for (int guard = 0; guard < 10 && Page() != 13; ++guard) {
      if (Page() == 10) form_->RadioGroup3Item1->setChecked(true);
      if (Page() == 4) Click(form_->CheckBox1);
      Next();
    }
    ASSERT_EQ(Page(), 13);
  }

  // A resource of the tree with a login and topics.
  void MakeOldResource(const std::string& id) {
    // The folder path is built by plain concatenation, so ResourcesFolderPath is expected to end
    // with a separator.
    const std::string folder = qm::ResourcesFolderPath() + id + "/";
    fs::create_directories(folder);
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Old name"));
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", ListURL()));
    // Relearning must replace this structure and drop the login and topics files written next.
    qmtest::WriteFileBytes(folder + "Resource.sstr2", "old structure");
    qmtest::WriteFileBytes(folder + "authorization.data", "user=me");
    qmtest::WriteFileBytes(folder + "topics.dat", "old topics");
    qm::TResourcesTree tree(qm::ResourcesFolderPath());
    QTreeWidget* view = Form1->VirtualStringTree1;
    // The node goes under ROOT in the main window's tree, so a relearn can find it there and
    // rename it.
    AddResourcesTreeNode(view, FindTreeNodeByResourceID(view, "ROOT"), id, kResourceNode, "Old name");
  }

  std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload leaves the list empty for a missing folder instead of throwing.
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    // Sorting makes comparisons with the expected lists independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WizardCommitTest, TheFirstIDFreeInBothFoldersIsTaken) {
  struct TCase {
    std::vector<std::string> resources;
    std::vector<std::string> temporary;
    std::string expected;
  };
  // The lowest number free in both folders wins: RES1 in resources and RES2 in temporary give
  // RES3, while RES2 alone leaves RES1 free, so a gap is filled rather than taking one past the
  // highest.
  const TCase cases[] = {
      {{}, {}, "RES1"},
      {{}, {"RES1"}, "RES2"},
      {{"RES1"}, {"RES2"}, "RES3"},
      {{"RES2"}, {}, "RES1"},
  };
  for (const TCase& c : cases) {
    // Each case starts from an empty resources folder.
    fs::remove_all(qm::ResourcesFolderPath());
    for (const std::string& id : c.resources) fs::create_directories(qm::ResourcesFolderPath() + id);
    for (const std::string& id : c.temporary) fs::create_directories(TempDirectoryPath() + id);
    Open();
    TypeAddress(ListURL());
    Next();
    EXPECT_EQ(form_->State().WorkResourceID, c.expected);
    // Rejecting closes the wizard, and the case's temporary folders are removed next so the
    // following case starts clean.
    form_->done(QDialog::Rejected);
    for (const std::string& id : c.temporary) fs::remove_all(TempDirectoryPath() + id);
  }
}

TEST_F(WizardCommitTest, CancelAfterTwoReturnsToPageZeroLeavesNoWorkFolder) {
  Open();
  TypeAddress(ListURL());
  Next();
  const std::string first = form_->State().WorkResourceID;
  Previous();
  TypeAddress(ListURL());
  Next();
  const std::string second = form_->State().WorkResourceID;
  // The first folder went before the second was allocated, so its number is free again.
  EXPECT_EQ(first, second);
  std::vector<std::string> work;
  for (const std::string& name : Entries(TempDirectoryPath()))
    if (name.rfind("RES", 0) == 0) work.push_back(name);
  EXPECT_EQ(work, std::vector<std::string>{second});
  Previous();
  // Button3 closes the wizard from page 0, and the work folder must go with it.
  Click(form_->Button3);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(fs::exists(TempDirectoryPath() + second));
  // The cancelled wizard may leave at most the tree's nodes.xml in the resources folder.
  EXPECT_TRUE(Entries(qm::ResourcesFolderPath()).empty() ||
              Entries(qm::ResourcesFolderPath()) == std::vector<std::string>{"nodes.xml"});
}

TEST_F(WizardCommitTest, AddingAcrossFileSystemsLeavesNoWorkOrStagingFolder) {
  // Turns on the cross-device case for the move, so the commit cannot finish as a single rename.
  qm::SetCrossDeviceRenameForTesting(true);
  Open();
  ToNamePage();
  const std::string id = form_->State().WorkResourceID;
  Next();
  EXPECT_TRUE(form_->IsWizardFinished());
  // The tree's topic count of the new node may already have opened its
  // (empty) topic store.
  std::vector<std::string> entries = Entries(qm::ResourcesFolderPath() + id);
  // The filtered name is dropped, as the comment above explains, so only the four committed files
  // are compared.
  entries.erase(std::remove(entries.begin(), entries.end(), "LocalTopics3"), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Properties.xml", "Resource.sstr2", "convfile.htm",
                                               "teaching_doc.html"}));
  EXPECT_FALSE(fs::exists(TempDirectoryPath() + id));
  // After the move, neither the work folder nor any Staging folder may be left behind.
  EXPECT_FALSE(fs::exists(qm::DataFolderPath() + "Staging"));
}

TEST_F(WizardCommitTest, AFailedMoveIsReportedAndKeepsTheWorkFolderAndThePage) {
  Open();
  ToNamePage();
  // Nothing can be staged where a file stands.
  qmtest::WriteFileBytes(qm::DataFolderPath() + "Staging", "");
  const std::string id = form_->State().WorkResourceID;
  QString shown;
  // The error box is modal and would block Next, so a timer fired 50 ms later reads its label and
  // closes it.
  QTimer::singleShot(50, [&shown] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      shown = box->findChild<QLabel*>("qt_msgbox_label")->text();
      box->close();
    }
  });
  Next();
  EXPECT_EQ(shown, "Error occurred.");
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Page(), 13);
  EXPECT_FALSE(form_->IsWizardFinished());
  EXPECT_TRUE(fs::exists(TempDirectoryPath() + id + "/Resource.sstr2"));
  EXPECT_FALSE(fs::exists(qm::ResourcesFolderPath() + id));
  // With the blocking file gone, a second Next commits the same work folder under the same ID.
  fs::remove(qm::DataFolderPath() + "Staging");
  Next();
  EXPECT_TRUE(form_->IsWizardFinished());
  EXPECT_TRUE(fs::exists(qm::ResourcesFolderPath() + id + "/Resource.sstr2"));
}

TEST_F(WizardCommitTest, RelearningReplacesTheFolderUnderTheSameID) {
  MakeOldResource("RES7");
  // Opening in mode 1 for RES7 relearns that resource, and the address field is filled from its
  // BaseURL.
  Open(1, "RES7");
  EXPECT_EQ(form_->Edit1->text().toStdString(), ListURL());
  ToNamePage();
  form_->Edit2->setText("New name");
  Next();
  EXPECT_TRUE(form_->IsWizardFinished());
  EXPECT_EQ(form_->TargetResourceIDText(), "RES7");
  const std::string folder = qm::ResourcesFolderPath() + "RES7/";
  // The old login and topics are not carried into the relearned folder.
  EXPECT_FALSE(fs::exists(folder + "authorization.data"));
  EXPECT_FALSE(fs::exists(folder + "topics.dat"));
  qm::TResourceProperties properties(folder + "Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(properties, "DisplayName", "-"), "New name");
  EXPECT_NE(qmtest::ReadFileBytes(folder + "Resource.sstr2"), "old structure");
  // On success both the Staging folder and the work folder are gone.
  EXPECT_FALSE(fs::exists(qm::DataFolderPath() + "Staging"));
  EXPECT_FALSE(fs::exists(TempDirectoryPath() + form_->State().WorkResourceID));
  QTreeWidgetItem* node = Form1->VirtualStringTree1->currentItem();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeData(node)->ID, "RES7");
  EXPECT_EQ(NodeData(node)->Name, "New name");
}

// The old folder, with a store of many topic files, goes to a worker; the
// relearned resource stores its new topics in a folder of its own meanwhile.
TEST_F(WizardCommitTest, ARelearnedResourceStoresItsTopicsWholeWhileTheOldFolderIsDeleted) {
  MakeOldResource("RES7");
  const std::string folder = qm::ResourcesFolderPath() + "RES7/";
  fs::create_directories(folder + "LocalTopics3");
  // 2000 topic files make the old folder slow to delete, so the deletion overlaps the checks
  // below.
  for (int i = 0; i < 2000; ++i)
    qmtest::WriteFileBytes(folder + "LocalTopics3/T" + std::to_string(i) + ".xml", "old");
  std::mutex lock;
  std::condition_variable changed;
  std::string reached;
  bool open = false;
  // The hook runs with the path the old folder was moved aside to; it records that path and blocks
  // until released, waking every 5 ms so that a terminated thread can also end the wait.
  qm::SetFolderRemovalHookForTesting([&](const std::string& aside) {
    std::unique_lock<std::mutex> held(lock);
    reached = aside;
    while (!open && !qm::CurrentThreadTerminated()) changed.wait_for(held, std::chrono::milliseconds(5));
  });
  const auto release = [&] {
    {
      const std::lock_guard<std::mutex> held(lock);
      open = true;
    }
    changed.notify_all();
  };
  Open(1, "RES7");
  ToNamePage();
  Next();
  EXPECT_TRUE(form_->IsWizardFinished());
  // Waits until the worker has reached the hook, so the old folder is still held mid-removal
  // during the checks that follow.
  EXPECT_TRUE(uitest::WaitUntil([&] {
    const std::lock_guard<std::mutex> held(lock);
    return !reached.empty();
  }));
  EXPECT_FALSE(fs::exists(folder + "topics.dat"));
  // The relearned resource's page may have made its store already: none of the old files is in it.
  EXPECT_FALSE(fs::exists(folder + "LocalTopics3/T0.xml"));
  {
    // Writes 40 topics into the relearned folder while the old one is still being held.
    TTopicsInputOutput store(folder);
    for (int i = 0; i < 40; ++i) store.AddTopic(-1, uitest::MakeTopic(std::to_string(i), TopicFlagNew));
  }
  release();
  // Once released, the removal must finish, the aside path must be gone and the 40 new topics must
  // still be readable.
  EXPECT_TRUE(uitest::WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  qm::SetFolderRemovalHookForTesting(nullptr);
  EXPECT_FALSE(fs::exists(reached));
  TTopicsInputOutput store(folder);
  ASSERT_EQ(store.Count(), 40);
  for (int i = 0; i < 40; ++i) {
    TResourceTopic topic;
    EXPECT_TRUE(store.ReadTopic(std::to_string(i), topic)) << i;
  }
  // 41 entries: the 40 new topic files plus one more, with none of the 2000 old files left.
  EXPECT_EQ(Entries(folder + "LocalTopics3").size(), 41u);
}

TEST_F(WizardCommitTest, ARelearningThatCannotMoveLeavesTheOldResourceIntact) {
  MakeOldResource("RES7");
  Open(1, "RES7");
  ToNamePage();
  // A file where Staging would go blocks the move; AnswerNextModal dismisses the resulting error
  // box.
  qmtest::WriteFileBytes(qm::DataFolderPath() + "Staging", "");
  AnswerNextModal();
  Next();
  EXPECT_FALSE(form_->IsWizardFinished());
  const std::string folder = qm::ResourcesFolderPath() + "RES7/";
  // The old structure, topics and login all stay exactly as they were written.
  EXPECT_EQ(qmtest::ReadFileBytes(folder + "Resource.sstr2"), "old structure");
  EXPECT_EQ(qmtest::ReadFileBytes(folder + "topics.dat"), "old topics");
  EXPECT_TRUE(fs::exists(folder + "authorization.data"));
}

}  // namespace
}  // namespace wiztest
