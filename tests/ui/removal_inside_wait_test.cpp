// A second removal asked while a removal waits for a store that another
// thread holds: of the same item, or of the folder that holds it. The window
// serves events during that wait, so the second command runs inside the
// first. Nothing is deleted twice, the program goes on and ends saved, and the
// tree file lists no item whose folder is gone. A crash would take the test
// program down, so a second process runs the removals; this one reads back
// what it left on the disk.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/message_box_answer.h"
#include "platform/folder_removal.h"
#include "platform/paths.h"
#include "store/topics_input_output.h"
#include "store/xml_document.h"
#include "tests/app/program_child.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"

namespace fs = std::filesystem;

namespace {

// Set in the child: the parent's folders, the folder to report to and the
// item the second removal asks for.
constexpr const char* kChildVariable = "QM_REMOVAL_INSIDE_WAIT_CHILD";

// root > FOLDER1 "Folder A" (RES1, RES2), RES3.
const char kNodes[] =
    "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
    "<Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" DisplayName=\"Folder A\">"
    "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES2\" VirtualNodeDataKind=\"1\"/></Item>"
    "<Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/></Item>\n";

QTreeWidgetItem* Node(const std::string& id) {
  return FindTreeNodeByResourceID(Form1->VirtualStringTree1, id);
}

// The first removal of RES1 waits for its store, which a thread of the test
// holds; inside that wait the item `second` is removed, when the tree still
// shows it. The holder lets go once the second removal has returned or
// waits too.
TEST(RemovalInsideWaitChild, RemovesAgainInsideTheFirstRemovalsWait) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "run in a second process by the test below";
  ASSERT_EQ(lines->size(), 2);
  const std::string report = (*lines)[0].toStdString();
  const std::string second = (*lines)[1].toStdString();
  std::atomic<int> aside{0};
  qm::SetFolderRemovalHookForTesting([&](const std::string&) { ++aside; });
  uitest::StartMainWindow();
  // The removal's wait is then the only one: the counts are shown and the
  // resource's page, which the focus opens, is filled.
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->CountThreads().Running() == 0; }));
  Form1->VirtualStringTree1->setCurrentItem(Node("RES1"));
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->FindTopicsPage("RES1") && !Form1->TopicListFilling(); }));

  std::atomic<bool> held{false};
  std::atomic<bool> secondDone{false};
  std::thread holder([&] {
    const TTopicStoreHold hold(uitest::ResourceFolder("RES1"));
    held = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!secondDone && TTopicsInputOutput::OpenFolders.Waiting() < 2 &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(uitest::WaitUntil([&] { return held.load(); }));

  std::string during = "never waited";
  qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Once the first removal was confirmed and waits.
    if (secondDone || answer.count == 0 || TTopicsInputOutput::OpenFolders.Waiting() == 0) return;
    poll.stop();
    during = Node("RES1") ? "RES1 shown" : "RES1 gone";
    if (QTreeWidgetItem* node = Node(second)) {
      Form1->VirtualStringTree1->setCurrentItem(node);
      Form1->RemoveSelectedItem1->trigger();
    }
    secondDone = true;
  });
  poll.start(5);

  Form1->RemoveSelectedItem1->trigger();
  holder.join();
  EXPECT_TRUE(uitest::WaitUntil([] { return !qm::FolderRemovalsPending(); }));
  qmtest::WriteFileBytes(report + "during", during);
  qmtest::WriteFileBytes(report + "aside", std::to_string(aside.load()));
  qmtest::WriteFileBytes(report + "boxes", std::to_string(answer.count));
  // The window's real close: the end's saving runs.
  uitest::StopMainWindow();
  qm::SetFolderRemovalHookForTesting(nullptr);
  qmtest::WriteFileBytes(report + "ended", "");
}

// What the child wrote, or "nothing" when it did not get there.
std::string Said(const std::string& report, const char* name) {
  return fs::exists(report + name) ? qmtest::ReadFileBytes(report + name) : std::string("nothing");
}

// The resource IDs "nodes.xml" lists, read from the disk.
std::vector<std::string> ListedResources() {
  qm::XmlDocument document;
  std::vector<std::string> ids;
  if (!document.LoadFile(qm::ResourcesFolderPath() + "nodes.xml")) {
    ADD_FAILURE() << "nodes.xml cannot be read";
    return ids;
  }
  const qm::XmlElement root = document.DocumentElement();
  for (qm::XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.Attribute("VirtualNodeDataKind") == "1") ids.push_back(e.Attribute("ID"));
  return ids;
}

TEST(RemovalInsideWait, TheItemGoesOnceTheProgramEndsSavedAndTheTreeFileListsOnlyWhatIsThere) {
  struct Case {
    const char* second;  // what the second removal asks for
    int aside;           // resource folders the removals put aside
    int boxes;           // questions asked, and no error
    std::vector<std::string> listed;
    bool folderListed;
  };
  for (const Case& c : {Case{"RES1", 1, 1, {"RES2", "RES3"}, true}, Case{"FOLDER1", 2, 2, {"RES3"}, false}}) {
    SCOPED_TRACE(std::string("second removal of ") + c.second);
    uitest::ResetProfile();
    for (const char* id : {"RES1", "RES2", "RES3"})
      uitest::MakeResource({id, std::string("Forum ") + id, 2, 0, 0});
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml", kNodes);
    const std::string report = qmtest::MakeTempDir("removal_inside_wait") + "/";

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable,
                              "RemovalInsideWaitChild.RemovesAgainInsideTheFirstRemovalsWait",
                              {report, c.second});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = qmtest::AwaitProgramChildEnd(child);
    ASSERT_TRUE(ended) << "the program hung";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the program crashed";
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(fs::exists(report + "ended")) << "the program did not get to its end";
    // The first removal took the item off the tree before its wait.
    EXPECT_EQ(Said(report, "during"), "RES1 gone");
    EXPECT_EQ(Said(report, "aside"), std::to_string(c.aside));
    EXPECT_EQ(Said(report, "boxes"), std::to_string(c.boxes));

    EXPECT_EQ(ListedResources(), c.listed);
    for (const std::string& id : ListedResources()) EXPECT_TRUE(fs::exists(uitest::ResourceFolder(id))) << id;
    for (const char* id : {"RES1", "RES2"}) {
      const bool kept = std::find(c.listed.begin(), c.listed.end(), id) != c.listed.end();
      EXPECT_EQ(fs::exists(uitest::ResourceFolder(id)), kept) << id;
    }
    const std::string file = qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml");
    EXPECT_EQ(file.find("FOLDER1") != std::string::npos, c.folderListed) << file;
    // The end's saving, read back from the disk.
    const std::string settings = qmtest::ReadFileBytes(qm::ConfigFolderPath() + "Quillmere Veln.conf");
    EXPECT_NE(settings.find("F1w"), std::string::npos) << settings;
  }
}

}  // namespace
