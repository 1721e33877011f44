// The removal of a resource with a large store: the window goes on serving
// while a worker deletes the folder, which leaves its place at once; the end
// or a kill during the deletion leaves the rest under a hidden name that the
// next start removes, and never a half folder under the resource's own.
#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/message_box_answer.h"
#include "platform/folder_removal.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/thread_event.h"
#include "store/resources_tree.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"

namespace fs = std::filesystem;

namespace {

using uitest::WaitUntil;

constexpr const char* kChildData = "QM_REMOVAL_CHILD_DATA";
constexpr const char* kChildMarker = "QM_REMOVAL_CHILD_MARKER";
constexpr int kTopicFiles = 3000;

const char kNodes[] =
    "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
    "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES2\" VirtualNodeDataKind=\"1\"/></Item>\n";

std::string Resources() { return qm::ResourcesFolderPath(); }

// A resource whose store holds many topic files besides its index.
void MakeLargeResource(const std::string& id) {
  uitest::MakeResource({id, "Large " + id, 1, 0, 0});
  const std::string store = uitest::ResourceFolder(id) + "LocalTopics3/";
  for (int i = 0; i < kTopicFiles; ++i) qmtest::WriteFileBytes(store + "T" + std::to_string(i) + ".xml", "t");
}

// The folders a deletion put aside in the resources folder.
std::vector<std::string> AsideFolders() {
  std::vector<std::string> aside;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Resources(), ec))
    if (e.path().filename().string().rfind(".removed-", 0) == 0) aside.push_back(e.path().string());
  return aside;
}

size_t EntriesBelow(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Holds the deletion worker in its hook until released, or until the
// program's end asks it to stop.
class TWorkerGate {
 public:
  TWorkerGate() {
    qm::SetFolderRemovalHookForTesting([this](const std::string& folder) {
      std::unique_lock<std::mutex> lock(lock_);
      reached_.push_back(folder);
      while (!open_ && !qm::CurrentThreadTerminated()) changed_.wait_for(lock, std::chrono::milliseconds(5));
    });
  }
  ~TWorkerGate() {
    Open();
    qm::SetFolderRemovalHookForTesting(nullptr);
  }
  TWorkerGate(const TWorkerGate&) = delete;
  TWorkerGate& operator=(const TWorkerGate&) = delete;

  std::vector<std::string> Reached() {
    const std::lock_guard<std::mutex> lock(lock_);
    return reached_;
  }
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> reached_;
  bool open_ = false;
};

class ResourceRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child works on its parent's data folder, as it left it.
    if (const char* data = std::getenv(kChildData)) {
      setenv("XDG_DATA_HOME", data, 1);
      return;
    }
    uitest::ResetProfile();
    MakeLargeResource("RES1");
    uitest::MakeResource({"RES2", "Two", 2, 0, 0});
    qmtest::WriteFileBytes(Resources() + "nodes.xml", kNodes);
  }

  void TearDown() override { uitest::StopMainWindow(); }

  static QTreeWidgetItem* Node(const std::string& id) {
    return FindTreeNodeByResourceID(Form1->VirtualStringTree1, id);
  }

  static void Remove(const std::string& id) {
    Form1->VirtualStringTree1->setCurrentItem(Node(id));
    qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->RemoveSelectedItem1->trigger();
    EXPECT_EQ(answer.count, 1);
  }

  static bool Listed(const std::string& id) {
    const qm::TResourcesTree tree(Resources());
    return static_cast<bool>(tree.GetNodeByID(id));
  }
};

TEST_F(ResourceRemovalTest, TheWindowServesWhileAWorkerDeletesTheFolderTakenAside) {
  uitest::StartMainWindow();
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitUntil([] { return Form1->FindTopicsPage("RES1") && !Form1->TopicListFilling(); }));
  TWorkerGate gate;
  Remove("RES1");
  // The command is over while the worker has not deleted a thing.
  ASSERT_TRUE(WaitUntil([&] { return gate.Reached().size() == 1; }));
  EXPECT_EQ(Node("RES1"), nullptr);
  EXPECT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
  EXPECT_FALSE(fs::exists(uitest::ResourceFolder("RES1")));
  ASSERT_EQ(AsideFolders(), std::vector<std::string>{gate.Reached()[0]});
  EXPECT_GT(EntriesBelow(gate.Reached()[0]), static_cast<size_t>(kTopicFiles));
  EXPECT_TRUE(qm::FolderRemovalsPending());

  // Amid the deletion the worker posts an event and waits for it: it is
  // served only while nothing holds the main thread for the deletion.
  std::string amid = "not reached";
  qm::SetFolderRemovalStepHookForTesting([&amid, steps = 0]() mutable {
    if (++steps != kTopicFiles / 2) return;
    if (qm::IsMainThread()) {
      amid = "deleting in the main thread";
      return;
    }
    auto served = std::make_shared<TEvent>();
    const auto serve = [served] { served->SetEvent(); };
    QMetaObject::invokeMethod(Form1, serve, Qt::QueuedConnection);
    amid = served->WaitFor(std::chrono::seconds(30)) ? "served" : "not served within 30 s";
  });
  gate.Open();
  EXPECT_TRUE(WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  qm::SetFolderRemovalStepHookForTesting(nullptr);
  EXPECT_EQ(amid, "served");
  EXPECT_TRUE(AsideFolders().empty());
  EXPECT_FALSE(fs::exists(uitest::ResourceFolder("RES1")));
  EXPECT_TRUE(fs::exists(uitest::ResourceFolder("RES2") + "LocalTopics3/index.xml"));
  EXPECT_FALSE(Listed("RES1"));
  EXPECT_NE(Node("RES2"), nullptr);
}

// A resource made under the same ID while the old folder is still being
// deleted gets a folder of its own: its topics stay whole.
TEST_F(ResourceRemovalTest, ANewFolderUnderTheSameIDKeepsItsTopicsWhileTheOldGoes) {
  uitest::StartMainWindow();
  TWorkerGate gate;
  Remove("RES1");
  ASSERT_TRUE(WaitUntil([&] { return gate.Reached().size() == 1; }));
  uitest::MakeResource({"RES1", "Again", 50, 0, 0});
  gate.Open();
  EXPECT_TRUE(WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
  ASSERT_EQ(store.Count(), 50);
  int whole = 0;
  for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
    TResourceTopic topic;
    whole += store.ReadTopic(key, topic) && topic.Key == key;
  }
  EXPECT_EQ(whole, 50);
  EXPECT_EQ(EntriesBelow(uitest::ResourceFolder("RES1") + "LocalTopics3"), 51u);
}

// The end asked during the deletion stops the worker; the rest stays aside,
// and the next start deletes it.
TEST_F(ResourceRemovalTest, TheEndCutsTheDeletionAndTheNextStartFinishesIt) {
  uitest::StartMainWindow();
  {
    TWorkerGate gate;
    Remove("RES1");
    ASSERT_TRUE(WaitUntil([&] { return gate.Reached().size() == 1; }));
    uitest::StopMainWindow();  // the user's end: returns once every worker has ended
  }
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_FALSE(fs::exists(uitest::ResourceFolder("RES1")));
  ASSERT_EQ(AsideFolders().size(), 1u);
  EXPECT_GT(EntriesBelow(AsideFolders()[0]), static_cast<size_t>(kTopicFiles));

  uitest::StartMainWindow();
  EXPECT_TRUE(WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  EXPECT_TRUE(AsideFolders().empty());
  EXPECT_EQ(Node("RES1"), nullptr);
  EXPECT_NE(Node("RES2"), nullptr);
}

// What a killed import left (its staging folder, a resource folder put in
// place that the tree does not list) goes aside at the start and is deleted
// by the worker: the window comes while the worker has deleted nothing.
TEST_F(ResourceRemovalTest, AKilledImportsLeftoversGoAsideAtTheStart) {
  for (const std::string& leftover : {std::string("RES3/"), std::string(".import-staging/RES4/")}) {
    const std::string store = Resources() + leftover + "LocalTopics3/";
    fs::create_directories(store);
    for (int i = 0; i < kTopicFiles; ++i)
      qmtest::WriteFileBytes(store + "T" + std::to_string(i) + ".xml", "t");
  }
  fs::create_directories(Resources() + "RES3/.import-unfinished");
  TWorkerGate gate;
  uitest::StartMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return gate.Reached().size() == 1; }));
  EXPECT_FALSE(fs::exists(Resources() + "RES3"));
  EXPECT_FALSE(fs::exists(Resources() + ".import-staging"));
  ASSERT_EQ(AsideFolders().size(), 2u);
  size_t entries = 0;
  for (const std::string& aside : AsideFolders()) entries += EntriesBelow(aside);
  EXPECT_GT(entries, static_cast<size_t>(2 * kTopicFiles));
  EXPECT_EQ(Node("RES3"), nullptr);

  gate.Open();
  EXPECT_TRUE(WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  EXPECT_TRUE(AsideFolders().empty());
  EXPECT_TRUE(fs::exists(uitest::ResourceFolder("RES1") + "LocalTopics3/T0.xml"));
  EXPECT_NE(Node("RES2"), nullptr);
}

// Run in a second process by the test below: removes RES1 and, once the
// worker has deleted part of it, tells the parent and waits to be killed.
TEST_F(ResourceRemovalTest, KilledChild) {
  const char* marker = std::getenv(kChildMarker);
  if (!std::getenv(kChildData) || !marker) GTEST_SKIP() << "run in a second process by the test below";
  std::atomic<bool> parted{false};
  qm::SetFolderRemovalHookForTesting([&](const std::string& folder) {
    // Half the store gone, as a deletion under way leaves it.
    for (int i = 0; i < kTopicFiles / 2; ++i)
      fs::remove(folder + "/LocalTopics3/T" + std::to_string(i) + ".xml");
    // Whole or absent: the parent kills this process once it sees the name.
    const std::string part = std::string(marker) + ".part";
    qmtest::WriteFileBytes(part, folder);
    fs::rename(part, marker);
    parted = true;
    std::mutex never;
    std::unique_lock<std::mutex> lock(never);
    std::condition_variable().wait(lock);
  });
  uitest::StartMainWindow();
  Form1->RemoveResourcesTreeNode(Node("RES1"));
  EXPECT_TRUE(WaitUntil([&] { return parted.load(); }));
  WaitUntil([] { return false; });  // the parent kills this process meanwhile
}

TEST_F(ResourceRemovalTest, AKillDuringTheDeletionLeavesALeftoverTheNextStartRemoves) {
  if (std::getenv(kChildData)) GTEST_SKIP() << "the child's part runs above";
  const std::string marker = qmtest::MakeTempDir("removal_marker") + "/aside";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child keeps its own settings but works on this test's data folder.
  environment.insert(kChildData, QString::fromStdString(qm::UserDataLocation()));
  environment.insert(kChildMarker, QString::fromStdString(marker));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ResourceRemovalTest.KilledChild"});
  const bool reached = WaitUntil([&] { return fs::exists(marker) || child.state() == QProcess::NotRunning; });
  child.kill();
  child.waitForFinished();
  ASSERT_TRUE(reached && fs::exists(marker)) << child.readAll().toStdString();

  EXPECT_FALSE(fs::exists(uitest::ResourceFolder("RES1")));
  EXPECT_FALSE(Listed("RES1"));
  const std::vector<std::string> aside = AsideFolders();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0], qmtest::ReadFileBytes(marker));
  const size_t left = EntriesBelow(aside[0]);
  EXPECT_GT(left, static_cast<size_t>(kTopicFiles / 2));
  EXPECT_LT(left, static_cast<size_t>(kTopicFiles));

  uitest::StartMainWindow();
  EXPECT_TRUE(WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  EXPECT_TRUE(AsideFolders().empty());
  EXPECT_EQ(Node("RES1"), nullptr);
  EXPECT_NE(Node("RES2"), nullptr);
  EXPECT_FALSE(Listed("RES1"));
}

}  // namespace
