/*
 * Drives the main window's resource tree commands through the UI and checks what reaches disk, the
 * tree, the message boxes and the Synchronization Manager: removing, moving, renaming, creating
 * folders, synchronising, marking read, authorising, the site search offer and the panel hint.
 * SetUp resets the profile, writes three resources and the tree file kNodes; a test calls Start to
 * build the forms, and TearDown closes the program only if Start ran. Shape flattens a tree into
 * text to compare with kShape. THeldForumServer and THeldStore make a run wait on a page or on a
 * store. Modal boxes are answered by MessageBoxAnswerer or by timers that poll while a command's
 * own loop runs.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/delete_forms.h"
#include "common/message_box_answer.h"
#include "forum_fixture.h"
#include "local_http_server.h"
#include "platform/atomic_file.h"
#include "platform/folder_removal.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/resource_offline.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "sync/authorization_data.h"
#include "sync/latest_topics_contents.h"
#include "tests/common/test_support.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/move_item_dialog.h"
#include "ui/new_folder_dialog.h"
#include "ui/non_visual_unit.h"
#include "ui/sync_manager/sync_manager_form.h"

namespace {

using qmtest::MessageBoxAnswerer;
using uitest::MakeResource;
using uitest::WaitUntil;

// root > FOLDER1 "Folder A" (RES1, RES2), RES3, FOLDER2 "Folder B" (FOLDER3 "Inner").
const char kNodes[] =
    "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
    "<Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" DisplayName=\"Folder A\">"
    "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES2\" VirtualNodeDataKind=\"1\"/></Item>"
    "<Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/>"
    "<Item ID=\"FOLDER2\" VirtualNodeDataKind=\"2\" DisplayName=\"Folder B\">"
    "<Item ID=\"FOLDER3\" VirtualNodeDataKind=\"2\" DisplayName=\"Inner\"/></Item></Item>\n";

// The Shape of the tree kNodes describes, expected whenever a command must leave the tree as it
// was.
const char kShape[] = "ROOT(FOLDER1(RES1,RES2),RES3,FOLDER2(FOLDER3))";

// The tree file of the current profile, rewritten by SetUp and by tests that need a fresh start.
std::string NodesFile() { return qm::ResourcesFolderPath() + "nodes.xml"; }

// Writes the node's ID, then its children's shapes in order, comma separated and in parentheses.
// For example, FOLDER2 with its one child gives "FOLDER2(FOLDER3)". A childless node gives its ID
// alone, so an empty folder and a resource look alike here.
std::string Shape(QTreeWidgetItem* node) {
  std::string text = NodeData(node)->ID;
  if (node->childCount() == 0) return text;
  text += "(";
  // The comma goes only before the second and later children.
  for (int i = 0; i < node->childCount(); ++i) text += (i ? "," : "") + Shape(node->child(i));
  return text + ")";
}

// A forum on 127.0.0.1 whose page "/held.php" comes only once the test lets
// it go (or after 20 s); "/list.php" answers at once. Both send the page.
class THeldForumServer {
 public:
  // Handlers run on the server's threads, so asked_ and released_ are only touched under lock_.
  explicit THeldForumServer(std::string page) : page_(std::move(page)) {
    http_.server().Get("/held.php", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock<std::mutex> held(lock_);
      asked_ = true;
      // The predicate makes a request that comes after Release answer at once, and it survives
      // spurious wakeups; the 20 s limit lets a held request end even if no test releases it.
      changed_.wait_for(held, std::chrono::seconds(20), [this] { return released_; });
      response.set_content(page_, "text/html");
    });
    http_.server().Get("/list.php", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(page_, "text/html");
    });
  }
  // Releasing first wakes any handler still waiting, so http_, destroyed next as the last member,
  // can stop without waiting out the 20 s.
  ~THeldForumServer() { Release(); }
  THeldForumServer(const THeldForumServer&) = delete;
  THeldForumServer& operator=(const THeldForumServer&) = delete;

  bool Start() { return http_.Start(); }
  std::string Url(const std::string& path) const { return http_.Url(path); }
  // Read under the lock because the handler thread sets the flag.
  bool Asked() {
    const std::lock_guard<std::mutex> held(lock_);
    return asked_;
  }
  // The flag is set under the lock so a handler checking its predicate can't miss it; waiters are
  // woken after the lock is dropped.
  void Release() {
    {
      const std::lock_guard<std::mutex> held(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::string page_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
  qmtest::LocalHttpServer http_;  // last: it stops before what its handlers use goes
};

// Holds a resource's store in a thread of its own until `waiters` threads
// wait for stores, or until it is let go (at the latest as it goes).
class THeldStore {
 public:
  // The thread takes the store's hold, marks held_, then polls every 2 ms until LetGo or until
  // OpenFolders reports `waiters` threads waiting. Leaving the lambda ends the hold's scope, so
  // either condition frees the store.
  THeldStore(const std::string& id, int waiters)
      : thread_([this, id, waiters] {
          const TTopicStoreHold hold(uitest::ResourceFolder(id));
          held_ = true;
          while (!letGo_ && TTopicsInputOutput::OpenFolders.Waiting() < waiters)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }) {}
  // LetGo before join makes the polling loop end, so the destructor can't block forever; the join
  // also keeps a joinable std::thread from being destroyed.
  ~THeldStore() {
    LetGo();
    thread_.join();
  }
  THeldStore(const THeldStore&) = delete;
  THeldStore& operator=(const THeldStore&) = delete;

  bool Held() const { return held_; }
  void LetGo() { letGo_ = true; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> letGo_{false};
  std::thread thread_;  // last: it starts once the flags are made
};

// Each test runs against a freshly reset profile holding RES1, RES2 and RES3 and the tree file
// from kNodes.
class TreeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    MakeResource({"RES1", "One", 2, 1, 1});
    MakeResource({"RES2", "Two", 1, 0, 0});
    MakeResource({"RES3", "Three", 0, 0, 1});
    qmtest::WriteFileBytes(NodesFile(), kNodes);
  }

  // Form1 is only set once Start ran, so tests that fail before Start skip the closing;
  // ReopenAfterShutdown runs in every case.
  void TearDown() override {
    if (Form1) {
      Form1->CloseProgram();
      qmtest::DeleteForms(Form6, Form5, AppHintForm1, Form2, LangForm, Form1, NonVisual);
    }
    qm::ReopenAfterShutdown();
  }

  // NonVisual is made first and Form1 before the other forms; the window must be shown and active
  // before any test opens an editor in the tree.
  void Start() {
    NonVisual = new TNonVisual();
    Form1 = new TForm1();
    LangForm = new TLangForm();
    Form2 = new TForm2();
    Form5 = new TForm5();
    Form6 = new TForm6();
    AppHintForm1 = new TAppHintForm1();
    Form1->show();
    ASSERT_TRUE(WaitUntil([] { return Form1->Shown(); }));
    // An editor opened before the window is active loses its focus, and its
    // text, when the activation comes.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // Expanded, every level of the tree is shown before a test focuses or reads nested items.
    Tree()->expandAll();
  }

  static QTreeWidget* Tree() { return Form1->VirtualStringTree1; }
  // Returns null when no item carries the ID, which tests use to see that a node is gone.
  static QTreeWidgetItem* Node(const std::string& id) { return FindTreeNodeByResourceID(Tree(), id); }
  // Sets both the current item and the selection. Focusing a resource opens its page, which tests
  // wait for with FindTopicsPage.
  static void Focus(const std::string& id) {
    Tree()->setCurrentItem(Node(id));
    Node(id)->setSelected(true);
  }
  // Checks the resource's folder on disk, which a removal deletes.
  static bool Exists(const std::string& id) { return std::filesystem::exists(uitest::ResourceFolder(id)); }

  // A resource that the fixture forum's structure reads, whose first page is
  // at the address.
  static void MakeForumResource(const std::string& id, const std::string& name, const std::string& address) {
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(qmtest::WriteForumResource(uitest::ResourceFolder(id), name, address));
  }

  // Runs the action while the modal dialog is answered by `answer` once shown.
  static void WithDialog(QDialog* dialog, QAction* action, const std::function<void()>& answer) {
    // The 5 ms timer fires inside the command's modal loop and calls `answer` once the dialog is
    // visible. `answered` keeps it from running twice while the dialog is still closing; the
    // EXPECT after trigger returns shows the dialog did appear.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (answered || !dialog->isVisible()) return;
      answered = true;
      answer();
    });
    poll.start(5);
    action->trigger();
    EXPECT_TRUE(answered);
  }
};

// Removing a folder asks once by its display name, deletes the folders of both of its resources
// but not RES3, closes RES1's page and tab, and drops the folder from both tree and file.
TEST_F(TreeCommandsTest, RemovingAFolderDeletesExactlyItsResourcesAndClosesTheirPages) {
  Start();
  Focus("RES1");
  // The page must be open first, or its closing would prove nothing.
  ASSERT_TRUE(WaitUntil([] { return Form1->FindTopicsPage("RES1") != nullptr; }));
  Focus("FOLDER1");
  {
    MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->RemoveSelectedItem1->trigger();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.text.toStdString(), "Are you sure you want to remove the item named Folder A?");
  }
  EXPECT_FALSE(Exists("RES1"));
  EXPECT_FALSE(Exists("RES2"));
  EXPECT_TRUE(Exists("RES3"));
  EXPECT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
  EXPECT_EQ(Form1->FindBrowserTab("RES1"), nullptr);
  EXPECT_EQ(Shape(Tree()->topLevelItem(0)), "ROOT(RES3,FOLDER2(FOLDER3))");
  const std::string file = qmtest::ReadFileBytes(NodesFile());
  EXPECT_EQ(file.find("FOLDER1"), std::string::npos);
  EXPECT_EQ(file.find("RES1"), std::string::npos);
  EXPECT_NE(file.find("RES3"), std::string::npos);
}

// RES1 and RES2 each get a new topic stamped with the current time before start, so both appear
// among the latest topics.
TEST_F(TreeCommandsTest, RemovingAResourceTakesItsTopicsOffTheLatestTopicsList) {
  for (const char* id : {"RES1", "RES2"}) {
    TResourceTopic topic = uitest::MakeTopic("9", TopicFlagNew);
    topic.LatestActualization = qm::LatestTopicsNow();
    TTopicsInputOutput(uitest::ResourceFolder(id)).AddTopic(-1, topic);
  }
  Start();
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  const auto countOf = [](const std::string& id) {
    int n = 0;
    // A bool adds 0 or 1, so this counts the entries that belong to the resource.
    for (const auto& entry : Form1->LatestTopicsEntries()) n += entry.second == id;
    return n;
  };
  // Waits for the list to be idle and to hold RES1's topic, so the removal acts on a filled list.
  ASSERT_TRUE(WaitUntil([&] { return LatestTopicsIdleEvent.IsSet() && countOf("RES1") > 0; }));
  // Other resources' entries are counted first, so only RES1's must leave.
  const int others = countOf("RES2") + countOf("RES3");
  Focus("RES1");
  {
    MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->RemoveSelectedItem1->trigger();
  }
  EXPECT_EQ(countOf("RES1"), 0);
  EXPECT_EQ(countOf("RES2") + countOf("RES3"), others);
}

// Removing the root asks nothing and cancelling RES3's question changes nothing; both leave the
// file byte for byte, the tree and RES3's folder.
TEST_F(TreeCommandsTest, RemovalOfTheRootOrACancelledOneChangesNothing) {
  Start();
  for (const char* id : {"ROOT", "RES3"}) {
    SCOPED_TRACE(id);
    Focus(id);
    MessageBoxAnswerer answer(QMessageBox::Cancel);
    Form1->RemoveSelectedItem1->trigger();
    // The root gets no question, so the cumulative count is 0 there and 1 for RES3.
    EXPECT_EQ(answer.count, std::string(id) == "ROOT" ? 0 : 1);
    EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()), kNodes);
    EXPECT_EQ(Shape(Tree()->topLevelItem(0)), kShape);
    EXPECT_TRUE(Exists("RES3"));
  }
}

// With atomic renames forced to fail, the tree file can't be saved, so the removal shows an error
// after the question and deletes no folder.
TEST_F(TreeCommandsTest, ARemovalWhoseTreeFileCannotBeSavedDeletesNothing) {
  Start();
  Focus("FOLDER1");
  qm::SetAtomicRenameFailureForTesting(true);
  {
    MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->RemoveSelectedItem1->trigger();
    // Two boxes: the confirmation, then the error, whose text begins with Edit96's text.
    EXPECT_EQ(answer.count, 2);
    EXPECT_TRUE(answer.text.startsWith(LangForm->Edit96->text()));
  }
  // Turned off before the checks so later writes in this test and in TearDown aren't affected.
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_TRUE(Exists("RES1"));
  EXPECT_TRUE(Exists("RES2"));
  EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()), kNodes);
  EXPECT_EQ(Shape(Tree()->topLevelItem(0)), kShape);
}

// Each row focuses an item and moves it up, down or into a folder. Refused rows (first child up,
// last child down, the root, a folder into itself or into its own child) must leave file and tree
// alone. Accepted rows give the new shape; for example, moving RES1 to ROOT puts it last:
// "ROOT(FOLDER1(RES2),RES3,FOLDER2(FOLDER3),RES1)".
TEST_F(TreeCommandsTest, MovesChangeFileAndTreeOrRefuseLeavingBothAsTheyWere) {
  struct Row {
    const char* focus;
    const char* command;  // "up", "down" or the target folder's ID
    const char* shape;    // "" when refused
  };
  const Row rows[] = {
      {"FOLDER1", "up", ""},
      {"FOLDER2", "down", ""},
      {"FOLDER1", "down", "ROOT(RES3,FOLDER1(RES1,RES2),FOLDER2(FOLDER3))"},
      {"RES2", "up", "ROOT(FOLDER1(RES2,RES1),RES3,FOLDER2(FOLDER3))"},
      {"RES3", "FOLDER3", "ROOT(FOLDER1(RES1,RES2),FOLDER2(FOLDER3(RES3)))"},
      {"RES1", "ROOT", "ROOT(FOLDER1(RES2),RES3,FOLDER2(FOLDER3),RES1)"},
      {"ROOT", "FOLDER2", ""},
      {"FOLDER2", "FOLDER2", ""},
      {"FOLDER2", "FOLDER3", ""},
  };
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.focus) + " " + row.command);
    // Rewriting the file and reloading makes every row start from kShape, independent of earlier
    // rows.
    qmtest::WriteFileBytes(NodesFile(), kNodes);
    Form1->UpdateTopicsList1->trigger();
    Tree()->expandAll();
    // Read after the reload, so a refused move is compared with exactly what the reload left.
    const std::string before = qmtest::ReadFileBytes(NodesFile());
    Focus(row.focus);
    const std::string command = row.command;
    if (command == "up") {
      Form1->MoveUp1->trigger();
    } else if (command == "down") {
      Form1->MoveDown1->trigger();
    } else {
      // The target is picked in the dialog's own tree, then Button1 confirms.
      WithDialog(Form6, Form1->MovetotheFolder1, [&] {
        Form6->VirtualStringTree1->setCurrentItem(
            FindTreeNodeByResourceID(Form6->VirtualStringTree1, command));
        QTest::mouseClick(Form6->Button1, Qt::LeftButton);
      });
    }
    // An empty shape string marks a refused row, which must show kShape.
    const std::string expected = *row.shape ? row.shape : kShape;
    EXPECT_EQ(Shape(Tree()->topLevelItem(0)), expected);
    if (!*row.shape) {
      EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()), before);
    }
    // The file says the same as the tree: a fresh fill shows it.
    Form1->UpdateTopicsList1->trigger();
    EXPECT_EQ(Shape(Tree()->topLevelItem(0)), expected);
  }
}

// Ctrl+Alt+U moves the focused item up and Ctrl+Del removes it, sent to the tree as keys. The
// answerer's count is cumulative: still 0 after the root and 1 after RES3, so only RES3 was asked.
TEST_F(TreeCommandsTest, ShortcutsReachTheirCommandsWhateverTheMenus) {
  Start();
  Focus("RES2");
  QTest::keyClick(Tree(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Shape(Tree()->topLevelItem(0)), "ROOT(FOLDER1(RES2,RES1),RES3,FOLDER2(FOLDER3))");
  // On the first child the model refuses; with the root Ctrl+Del asks nothing.
  QTest::keyClick(Tree(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Shape(Tree()->topLevelItem(0)), "ROOT(FOLDER1(RES2,RES1),RES3,FOLDER2(FOLDER3))");
  Focus("ROOT");
  MessageBoxAnswerer answer(QMessageBox::Ok);
  QTest::keyClick(Tree(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(answer.count, 0);
  Focus("RES3");
  QTest::keyClick(Tree(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(answer.count, 1);
  EXPECT_FALSE(Exists("RES3"));
}

// The menus' items of the main menu's commands show its keys; a key still
// runs its command once (two owners would leave it unanswered), and the
// item runs the command the key runs.
TEST_F(TreeCommandsTest, MenuItemsShowTheMainMenusKeysAndRunTheSameCommands) {
  Start();
  // With the longest slice, queued runs stay listed until `queued` has read them.
  Form2->SetSliceTime(std::numeric_limits<int>::max());
  struct Twin {
    QAction* item;
    QAction* mainItem;
  };
  // Each popup item must show the same shortcut text as its twin in the main menu.
  for (const Twin& twin :
       {Twin{Form1->Synchronize1, Form1->SynchronizeSelectedResources1},
        Twin{Form1->SynchronizeSelectedResources3, Form1->SynchronizeSelectedResources1},
        Twin{Form1->SynchronizeSelectedResourcesinBackground1, Form1->SynchronizeSelectedResources2},
        Twin{Form1->PerformResourceAuthorization2, Form1->PerformResourceAuthorization1},
        Twin{Form1->MarkAllTopicsasRed2, Form1->MarkAllTopicsasRed1},
        Twin{Form1->CreateaResourceFolder1, Form1->CreateFolder2},
        Twin{Form1->RemovetheSelectedItem1, Form1->RemoveSelectedItem1},
        Twin{Form1->RenametheSelectedItem1, Form1->RenametheSelectedItem2},
        Twin{Form1->SearchforOtherResourcesfromtheSiteWhere2,
             Form1->SearchforOtherResourcesfromtheSiteWhere1},
        Twin{Form1->relearn2, Form1->relearn1}}) {
    SCOPED_TRACE(twin.item->objectName().toStdString());
    EXPECT_EQ(twin.item->shortcut().toString().toStdString(),
              twin.mainItem->shortcut().toString().toStdString());
  }

  // What each command did, seen from outside.
  const auto queued = [](const std::function<void()>& run) {
    run();
    std::string seen;
    for (int i = 0; i < Form2->ListView1->topLevelItemCount(); ++i)
      seen += Form2->RowData(Form2->ListView1->topLevelItem(i))->ID + " ";
    if (!seen.empty()) seen += Form2->isMinimized() ? "minimised" : "normal";
    EXPECT_TRUE(WaitUntil([] { return Form2->ListView1->topLevelItemCount() == 0; }));
    return seen;
  };
  // Cancel keeps anything from being marked or removed; the result holds the number of boxes and
  // the last text, or is empty when nothing was asked.
  const auto asked = [](const std::function<void()>& run) {
    MessageBoxAnswerer answer(QMessageBox::Cancel);
    run();
    return answer.count ? std::to_string(answer.count) + " " + answer.text.toStdString() : std::string();
  };
  // Closes the new folder dialog as soon as it shows, so no folder is made.
  const auto dialog = [](const std::function<void()>& run) {
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!Form5->isVisible()) return;
      shown = true;
      Form5->close();
    });
    poll.start(5);
    run();
    return std::string(shown ? "shown" : "");
  };
  struct Row {
    const char* keys;
    QAction* item;
    std::function<std::string(const std::function<void()>&)> command;
  };
  const Row rows[] = {
      {"F2", Form1->Synchronize1, queued},
      {"F2", Form1->SynchronizeSelectedResources3, queued},
      {"Ctrl+F2", Form1->SynchronizeSelectedResourcesinBackground1, queued},
      {"Ctrl+R", Form1->MarkAllTopicsasRed2, asked},
      {"Ctrl+Ins", Form1->CreateaResourceFolder1, dialog},
      {"Ctrl+Del", Form1->RemovetheSelectedItem1, asked},
  };
  // The commands act on the open page's resource, so RES3's page must be current first.
  Focus("RES3");
  ASSERT_TRUE(WaitUntil([] { return Form1->GetCurrentResourceID() == "RES3"; }));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    const QKeySequence keys(row.keys);
    EXPECT_EQ(row.item->shortcut().toString().toStdString(), keys.toString().toStdString());
    // A closed modal window hands the activation back in its own time.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // A non-empty result shows the key ran its command, and an equal result shows the item ran the
    // same one, with the same number of boxes.
    const std::string byKey = row.command([&] { QTest::keySequence(Tree(), keys); });
    const std::string byItem = row.command([&] { row.item->trigger(); });
    EXPECT_NE(byKey, "");
    EXPECT_EQ(byItem, byKey);
  }
  // The cancelled Ctrl+Del rows must not have removed RES3.
  EXPECT_TRUE(Exists("RES3"));
}

// The move dialog lists folders only, so FOLDER1 shows without its resources. Both Button2 and
// closing the window leave it unconfirmed, and a reload shows the tree unchanged.
TEST_F(TreeCommandsTest, MoveItemToShowsFoldersOnlyAndOnlyOkConfirms) {
  Start();
  Focus("RES3");
  std::string shown;
  WithDialog(Form6, Form1->MovetotheFolder1, [&] {
    shown = Shape(Form6->VirtualStringTree1->topLevelItem(0));
    QTest::mouseClick(Form6->Button2, Qt::LeftButton);
  });
  EXPECT_EQ(shown, "ROOT(FOLDER1,FOLDER2(FOLDER3))");
  EXPECT_FALSE(Form6->Confirmed());
  WithDialog(Form6, Form1->MovetotheFolder1, [&] { Form6->close(); });
  EXPECT_FALSE(Form6->Confirmed());
  Form1->UpdateTopicsList1->trigger();
  EXPECT_EQ(Shape(Tree()->topLevelItem(0)), kShape);
}

// Types the text into the tree's open editor and commits it.
void TypeIntoEditor(const QString& text) {
  // The tree's inline editor is a QLineEdit under the viewport; Return commits it, and its
  // disappearance shows the edit ended.
  QLineEdit* editor = Form1->VirtualStringTree1->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(
      WaitUntil([] { return Form1->VirtualStringTree1->viewport()->findChild<QLineEdit*>() == nullptr; }));
}

// A folder's name goes to the tree file and a resource's to its Properties.xml. A 300-character
// name is stored whole but shows cut to 255, in the node, after a reload and in the page's tab.
TEST_F(TreeCommandsTest, RenameWritesTheFolderToTheTreeFileAndTheResourceToItsProperties) {
  Start();
  Focus("FOLDER2");
  Form1->RenametheSelectedItem2->trigger();
  TypeIntoEditor("Renamed");
  EXPECT_EQ(NodeData(Node("FOLDER2"))->Name, "Renamed");
  EXPECT_NE(qmtest::ReadFileBytes(NodesFile()).find("DisplayName=\"Renamed\""), std::string::npos);
  // A longer name is stored whole and cut to the one limit of every name
  // wherever it shows, after a reload too.
  Form1->RenametheSelectedItem2->trigger();
  TypeIntoEditor(QString(300, QChar('y')));
  EXPECT_NE(qmtest::ReadFileBytes(NodesFile()).find("DisplayName=\"" + std::string(300, 'y') + "\""),
            std::string::npos);
  EXPECT_EQ(NodeData(Node("FOLDER2"))->Name, std::string(255, 'y'));
  Form1->UpdateTopicsList1->trigger();
  EXPECT_EQ(NodeData(Node("FOLDER2"))->Name, std::string(255, 'y'));

  // The resource rename must leave the tree file byte for byte as it was.
  const std::string nodesBefore = qmtest::ReadFileBytes(NodesFile());
  Focus("RES3");
  ASSERT_TRUE(WaitUntil([] { return Form1->FindTopicsPage("RES3") != nullptr; }));
  const QString longName(300, QChar('x'));
  Form1->RenametheSelectedItem1->trigger();
  TypeIntoEditor(longName);
  EXPECT_EQ(qm::GetGeneralValue(qm::TResourceProperties(uitest::ResourceFolder("RES3") + "Properties.xml"),
                                "DisplayName", ""),
            std::string(300, 'x'));
  EXPECT_EQ(NodeData(Node("RES3"))->Name, std::string(255, 'x'));
  EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()), nodesBefore);
  TGenericPage* page = Form1->FindTopicsPage("RES3");
  EXPECT_EQ(Form1->AdvOfficePager1->tabText(Form1->AdvOfficePager1->indexOf(page)), QString(255, QChar('x')));

  // The empty text keeps the old name; the root is never edited.
  Form1->RenametheSelectedItem1->trigger();
  // Committing an empty text keeps the 255-character name.
  TypeIntoEditor("");
  EXPECT_EQ(NodeData(Node("RES3"))->Name, std::string(255, 'x'));
  Focus("ROOT");
  Form1->RenametheSelectedItem1->trigger();
  EXPECT_EQ(Tree()->viewport()->findChild<QLineEdit*>(), nullptr);
}

TEST_F(TreeCommandsTest, MenusOfferWhatFitsTheFocusedItem) {
  // The ampersand and quotes check how names are put into menu texts; the authorization flag and
  // BaseURL make RES4 the one item offering authorization and site search.
  MakeResource({"RES4", "Q&A \"Forum\"", 0, 0, 0});
  {
    qm::TResourceProperties properties(uitest::ResourceFolder("RES4") + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "IsAuthorizationRequired", "1"));
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", "http://forum.example/viewforum.php?f=12"));
  }
  Start();
  struct Row {
    const char* focus;
    // Visible: down, up, properties, remove, rename, authorization, sync,
    // mark read, site search, relearn.
    const char* popup;
  };
  // One digit per action in the order listed above. For example, RES1, the first child of FOLDER1,
  // shows down, properties, remove, rename, sync, mark read and relearn but not up; RES2, the last
  // child, shows up but not down; ROOT shows only sync.
  const Row rows[] = {
      {"ROOT", "0000001000"}, {"FOLDER1", "1001101000"}, {"RES1", "1011101101"},
      {"RES2", "0111101101"}, {"FOLDER3", "0001101000"}, {"RES4", "0111111111"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.focus);
    Focus(row.focus);
    // Visibility is read while the popup is open, since closing it shows every item again.
    Form1->PopupMenu1->popup(QPoint(0, 0));
    std::string shown;
    for (QAction* item :
         {Form1->MoveDown1, Form1->MoveUp1, Form1->ResourceOptions1, Form1->RemovetheSelectedItem1,
          Form1->RenametheSelectedItem1, Form1->PerformResourceAuthorization2, Form1->Synchronize1,
          Form1->MarkAllTopicsasRed2, Form1->SearchforOtherResourcesfromtheSiteWhere2, Form1->relearn2})
      shown += item->isVisible() ? "1" : "0";
    EXPECT_EQ(shown, row.popup);
    EXPECT_TRUE(Form1->CreateaResourceFolder1->isVisible());
    EXPECT_TRUE(Form1->MovetotheFolder1->isVisible());
    Form1->PopupMenu1->hide();
    // Closed, every item is back for its shortcut.
    EXPECT_TRUE(Form1->MoveUp1->isVisible());
  }

  Focus("RES4");
  Form1->Resource1->popup(QPoint(0, 0));
  // The ampersand is doubled in the item text, so it isn't taken as a mnemonic; the quotes are
  // kept.
  EXPECT_EQ(Form1->RemoveSelectedItem1->text().toStdString(), "Remove the \"Q&&A \"Forum\"\" Item");
  EXPECT_EQ(Form1->RenametheSelectedItem2->text().toStdString(), "Rename the \"Q&&A \"Forum\"\" Item");
  EXPECT_TRUE(Form1->PerformResourceAuthorization1->isVisible());
  EXPECT_EQ(Form1->SearchforOtherResourcesfromtheSiteWhere1->text().toStdString(),
            "Search for Other Resources from the Site \"forum.example\"");
  Form1->Resource1->hide();
}

// Synchronising ROOT queues all three resources in tree order, and FOLDER1 only its own two, with
// the manager shown and not minimised.
TEST_F(TreeCommandsTest, SynchronisingQueuesTheResourcesBelowTheSelectionInTreeOrder) {
  Start();
  // All listed by the command itself, however loaded the machine: runs that
  // end meanwhile would leave the rows.
  Form2->SetSliceTime(std::numeric_limits<int>::max());
  struct Row {
    const char* focus;
    std::vector<std::string> queued;
  };
  for (const Row& row : {Row{"ROOT", {"RES1", "RES2", "RES3"}}, Row{"FOLDER1", {"RES1", "RES2"}}}) {
    SCOPED_TRACE(row.focus);
    Focus(row.focus);
    Form1->SynchronizeSelectedResources1->trigger();
    std::vector<std::string> queued;
    for (int i = 0; i < Form2->ListView1->topLevelItemCount(); ++i)
      queued.push_back(Form2->RowData(Form2->ListView1->topLevelItem(i))->ID);
    EXPECT_EQ(queued, row.queued);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(Form2->isMinimized());
    // The queue must empty before the next row so its rows aren't mixed in.
    ASSERT_TRUE(WaitUntil([] { return Form2->ListView1->topLevelItemCount() == 0; }));
  }

  // With nothing selected, the background command shows Edit7's text once and leaves the manager
  // minimised.
  Tree()->clearSelection();
  MessageBoxAnswerer answer(QMessageBox::Ok);
  Form1->SynchronizeSelectedResources2->trigger();
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text, LangForm->Edit7->text());
  EXPECT_TRUE(Form2->isMinimized());
}

// Mark all read acts on the open page's resource: without a page nothing is asked; cancelling
// keeps RES1's counts at (2, 1); OK zeroes them, and the node's NewTopics becomes "0".
TEST_F(TreeCommandsTest, MarkAllReadAsksThenMarksTheOpenPagesResource) {
  Start();
  // Without an open page nothing is asked.
  {
    MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->MarkAllTopicsasRed1->trigger();
    EXPECT_EQ(answer.count, 0);
  }
  Focus("RES1");
  ASSERT_TRUE(WaitUntil([] { return Form1->GetCurrentResourceID() == "RES1"; }));
  const auto counts = [] {
    return TResourceOffline(uitest::ResourceFolder("RES1")).GetNewAndChangedCounts(3);
  };
  {
    MessageBoxAnswerer answer(QMessageBox::Cancel);
    Form1->MarkAllTopicsasRed1->trigger();
    EXPECT_EQ(answer.text.toStdString(), "Do you want to mark all topics of the resource \"One\" as read?");
  }
  EXPECT_EQ(counts(), std::make_pair(2, 1));
  {
    MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->MarkAllTopicsasRed1->trigger();
  }
  EXPECT_EQ(counts(), std::make_pair(0, 0));
  EXPECT_TRUE(WaitUntil([] { return NodeData(Node("RES1"))->NewTopics == "0"; }));
}

// "Mark All Topics as Read" waits for the resource's store, which a
// synchronisation may hold; the resource removed meanwhile is marked nowhere,
// and no error is shown for what the removal did.
TEST_F(TreeCommandsTest, MarkAllReadWaitingForTheStoreLetsAResourceRemovedMeanwhileGoQuietly) {
  Start();
  Focus("RES1");
  // Once the page has finished filling, it no longer reads the store, so it can't be one of the
  // waiters counted below.
  ASSERT_TRUE(WaitUntil([] { return Form1->FindTopicsPage("RES1") && !Form1->TopicListFilling(); }));
  // Two waiters: the mark command and the removal. The removal blocks inside the timer while it
  // waits, so LetGo after it can't be what frees the store.
  THeldStore store("RES1", 2);
  ASSERT_TRUE(WaitUntil([&] { return store.Held(); }));
  MessageBoxAnswerer answer(QMessageBox::Ok);
  bool removed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Inside the wait of the confirmed command.
    if (removed || answer.count == 0 || TTopicsInputOutput::OpenFolders.Waiting() == 0) return;
    removed = true;
    Focus("RES1");
    Form1->RemoveSelectedItem1->trigger();
    store.LetGo();
  });
  poll.start(5);
  Form1->MarkAllTopicsasRed1->trigger();
  EXPECT_TRUE(removed);
  // Two boxes only, the mark question and the removal's question, with no error box after; the
  // last text must begin with Edit22's text.
  EXPECT_EQ(answer.count, 2) << answer.text.toStdString();
  EXPECT_TRUE(answer.text.startsWith(LangForm->Edit22->text())) << answer.text.toStdString();
  EXPECT_EQ(Node("RES1"), nullptr);
  EXPECT_FALSE(Exists("RES1"));
  EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()).find("RES1"), std::string::npos);
}

// The site search offer names the added resource, cutting names longer than 25 characters: the
// 25-letter name shows whole, and the 26-letter one shows its first 22 letters followed by "...".
// Button2 hides the panel.
TEST_F(TreeCommandsTest, TheSiteSearchOfferCutsLongNamesAndCancelHidesIt) {
  struct Row {
    std::string name, shown;
  };
  const std::string name25 = "abcdefghijklmnopqrstuvwxy";
  const Row rows[] = {{name25, name25}, {name25 + "z", "abcdefghijklmnopqrstuv..."}};
  int n = 0;
  for (const Row& row : rows) {
    MakeResource({"RES" + std::to_string(10 + n), row.name, 0, 0, 0});
    qm::TResourceProperties properties(uitest::ResourceFolder("RES" + std::to_string(10 + n)) +
                                       "Properties.xml");
    // The address carries the numbers the offer looks for; RES1, given no such address here, gets
    // no offer.
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", "http://forum.example/f.php?f=3&t=1234567"));
    ++n;
  }
  Start();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Form1->FinishResourceAddition("RES" + std::to_string(10 + i), false);
    EXPECT_TRUE(Form1->HintsPanel->isVisible());
    EXPECT_EQ(Form1->SiteSearchCandidateID, "RES" + std::to_string(10 + i));
    EXPECT_EQ(Form1->Label4->text().toStdString(),
              "Quillmere can try to find the other resources from the site where \"" + rows[i].shown +
                  "\" is located.");
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_FALSE(Form1->HintsPanel->isVisible());
  }
  // A resource whose address has no single short number gets no offer.
  Form1->FinishResourceAddition("RES1", false);
  EXPECT_FALSE(Form1->HintsPanel->isVisible());
}

// The new folder dialog enables OK only for a folder, not for RES1. The new folder goes last under
// the chosen parent with "New Resource Folder" in an open editor. The file isn't reset between
// rows, so FOLDER4 from the first row is still there when FOLDER5 goes under FOLDER3.
TEST_F(TreeCommandsTest, NewResourceFolderGoesUnderTheChosenParentAndItsNameIsEdited) {
  Start();
  struct Row {
    const char* parent;
    const char* shape;
  };
  const Row rows[] = {{"ROOT", "ROOT(FOLDER1(RES1,RES2),RES3,FOLDER2(FOLDER3),FOLDER4)"},
                      {"FOLDER3", "ROOT(FOLDER1(RES1,RES2),RES3,FOLDER2(FOLDER3(FOLDER5)),FOLDER4)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parent);
    WithDialog(Form5, Form1->CreateFolder2, [&] {
      Form5->VirtualStringTree1->setCurrentItem(FindTreeNodeByResourceID(Form5->VirtualStringTree1, "RES1"));
      EXPECT_FALSE(Form5->Button1->isEnabled());
      Form5->VirtualStringTree1->setCurrentItem(
          FindTreeNodeByResourceID(Form5->VirtualStringTree1, row.parent));
      EXPECT_TRUE(Form5->Button1->isEnabled());
      QTest::mouseClick(Form5->Button1, Qt::LeftButton);
    });
    ASSERT_TRUE(WaitUntil([] { return Tree()->viewport()->findChild<QLineEdit*>() != nullptr; }));
    EXPECT_EQ(Shape(Tree()->topLevelItem(0)), row.shape);
    EXPECT_EQ(Tree()->currentItem()->text(0), "New Resource Folder");
    TypeIntoEditor("Mine");
    // The reload shows that the file holds the same shape as the tree.
    Form1->UpdateTopicsList1->trigger();
    Tree()->expandAll();
    EXPECT_EQ(Shape(Tree()->topLevelItem(0)), row.shape);
  }
}

// When the chosen parent has left the main tree while the dialog is open, OK closes the dialog and
// writes nothing.
TEST_F(TreeCommandsTest, NewResourceFolderAddsNothingWhenTheMainTreeLostTheParent) {
  Start();
  const std::string before = qmtest::ReadFileBytes(NodesFile());
  WithDialog(Form5, Form1->CreateaResourceFolder1, [&] {
    Form5->VirtualStringTree1->setCurrentItem(FindTreeNodeByResourceID(Form5->VirtualStringTree1, "FOLDER3"));
    // Deleting the item removes it from the main tree only; the dialog's own tree still has
    // FOLDER3 selected.
    delete Node("FOLDER3");
    QTest::mouseClick(Form5->Button1, Qt::LeftButton);
  });
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(qmtest::ReadFileBytes(NodesFile()), before);
}

// A reload keeps FOLDER3 focused and leaves the reload command enabled; renaming while the panel
// is collapsed to 20 pixels opens it again.
TEST_F(TreeCommandsTest, ReloadKeepsTheFocusedItemAndRenameOpensACollapsedPanel) {
  Start();
  Focus("FOLDER3");
  Form1->UpdateTopicsList1->trigger();
  EXPECT_EQ(Tree()->currentItem(), Node("FOLDER3"));
  EXPECT_TRUE(Form1->UpdateTopicsList1->isEnabled());

  // With the hint turned off, collapsing the panel shows no hint window to answer.
  WriteBoolSetting("MyResourcePanelHintShow", false);
  Form1->Label3Click();
  ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
  Form1->RenametheSelectedItem2->trigger();
  ASSERT_TRUE(WaitUntil([] { return Tree()->viewport()->findChild<QLineEdit*>() != nullptr; }));
  EXPECT_EQ(Form1->UnderlyingPanel2Tag(), 0);
  TypeIntoEditor("Open");
  EXPECT_EQ(NodeData(Node("FOLDER3"))->Name, "Open");
}

// Each click collapses or opens the panel, and a hint with Edit126's text shows until its box is
// ticked; after that no hint shows and the setting is stored as false.
TEST_F(TreeCommandsTest, HidingThePanelShowsTheHintUntilItsBoxIsTicked) {
  Start();
  int shown = 0;
  // The timer answers the hint with the tick state and counts its showings.
  const auto click = [&](bool tick) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!AppHintForm1->isVisible()) return;
      ++shown;
      EXPECT_EQ(AppHintForm1->Memo1->toPlainText(), LangForm->Edit126->text());
      AppHintForm1->CheckBox1->setChecked(tick);
      AppHintForm1->close();
    });
    poll.start(5);
    Form1->Label3Click();
    ASSERT_TRUE(WaitUntil([] { return !AppHintForm1->isVisible(); }));
    // The extra wait gives a late hint the time to show, so a showing on the third click wouldn't
    // be missed.
    QTest::qWait(100);
  };
  click(false);
  EXPECT_EQ(shown, 1);
  click(true);
  EXPECT_EQ(shown, 2);
  click(false);
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(ReadBoolSetting("MyResourcePanelHintShow", true));
}

TEST_F(TreeCommandsTest, AResourceRemovedDuringItsRunDoesNotComeBack) {
  // The held page keeps RES9's run waiting at the server while the resource is removed.
  THeldForumServer http(qmtest::ForumPage(qmtest::PageTopics(1, 5)));
  ASSERT_TRUE(http.Start());
  const std::string folder = uitest::ResourceFolder("RES9");
  MakeForumResource("RES9", "Slow", http.Url("/held.php?f=1"));
  Start();
  Focus("RES9");
  Form1->SynchronizeSelectedResources1->trigger();
  EXPECT_TRUE(WaitUntil([&] { return http.Asked(); }));
  {
    MessageBoxAnswerer ok(QMessageBox::Ok);
    Form1->RemoveSelectedItem1->trigger();
  }
  // The folder is gone at once, while the run still waits.
  EXPECT_FALSE(std::filesystem::exists(folder));
  // Once the page comes, the run ends; its end must not bring the folder back.
  http.Release();
  EXPECT_TRUE(WaitUntil([] { return Form2->ListView1->topLevelItemCount() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The next start finds no folder to list again.
  const qm::TResourcesTree model(qm::ResourcesFolderPath());
  EXPECT_FALSE(model.GetNodeByID("RES9"));
}

// A resource removed while its run waits for its page, or with its page
// recognised while the store it goes to is held: the run is cut, the
// Synchronization Manager's lines name it and say that it was removed, none
// says that it finished or failed, and nothing of the run reaches the store
// that the removal put aside.
TEST_F(TreeCommandsTest, ARunCutByTheRemovalIsLoggedByNameAsRemovedAndStoresNothing) {
  // Two cases: RES8's run waits for the held page, and RES9's gets its page at once but waits for
  // the held store. Both are removed while waiting.
  THeldForumServer http(qmtest::ForumPage(qmtest::PageTopics(1, 5)));
  ASSERT_TRUE(http.Start());
  struct Case {
    const char* id;
    const char* name;
    const char* path;
    bool storeHeld;
  };
  const Case cases[] = {{"RES8", "Page held", "/held.php?f=1", false},
                        {"RES9", "Store held", "/list.php?f=1", true}};
  for (const Case& c : cases) {
    MakeForumResource(c.id, c.name, http.Url(c.path));
    // Saving an index makes each resource's store before the run.
    TTopicsInputOutput(uitest::ResourceFolder(c.id)).SaveIndex();
  }
  // What each removal put aside, looked at before the worker deletes it.
  std::mutex asideLock;
  std::vector<std::string> storedAside;
  // Declared after storedAside, this is destroyed before it, so the hook is cleared even when an
  // ASSERT ends the test early, and before the vector it writes to goes.
  const struct THookEnd {
    ~THookEnd() { qm::SetFolderRemovalHookForTesting(nullptr); }
  } hookEnd;
  qm::SetFolderRemovalHookForTesting([&](const std::string& folder) {
    std::error_code ec;
    size_t topics = 0;
    // With the error_code overload, a missing folder gives no entries instead of throwing, which
    // counts as 0 topic files.
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/LocalTopics3", ec))
      topics += entry.path().filename() != "index.xml";
    const std::lock_guard<std::mutex> held(asideLock);
    storedAside.push_back(std::to_string(topics) + " topic files");
  });
  Start();
  // Start-up work must end first so that later waits see only the run.
  ASSERT_TRUE(WaitUntil([] { return Form1->CountThreads().Running() == 0; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the log checks see only this case's lines.
    Form2->Memo1->clear();
    // The resource's page, which the focus opens, has read its store: the
    // run is then the only one to wait for the held store, which is let go
    // once the removal waits for it too.
    Focus(c.id);
    ASSERT_TRUE(WaitUntil([&] { return Form1->FindTopicsPage(c.id) && !Form1->TopicListFilling(); }));
    std::optional<THeldStore> store;
    // The store is held only for the case whose run must wait at it.
    if (c.storeHeld) store.emplace(c.id, 2);
    ASSERT_TRUE(WaitUntil([&] { return !store || store->Held(); }));
    Form1->SynchronizeSelectedResources1->trigger();
    // The run waits for its page, or with its page for the store.
    ASSERT_TRUE(WaitUntil(
        [&] { return c.storeHeld ? TTopicsInputOutput::OpenFolders.Waiting() > 0 : http.Asked(); }));
    {
      MessageBoxAnswerer ok(QMessageBox::Ok);
      Form1->RemoveSelectedItem1->trigger();
      // One box: the removal's question.
      EXPECT_EQ(ok.count, 1);
    }
    // Harmless when the hold already ended because the removal became the second waiter.
    if (store) store->LetGo();
    EXPECT_FALSE(std::filesystem::exists(uitest::ResourceFolder(c.id)));
    http.Release();
    // Every line the run could bring has come once its thread has ended.
    EXPECT_TRUE(WaitUntil([] {
      return Form2->ListView1->topLevelItemCount() == 0 && qm::RunningThreadCount() == 0 &&
             !qm::FolderRemovalsPending();
    }));
    EXPECT_FALSE(std::filesystem::exists(uitest::ResourceFolder(c.id)));
    EXPECT_FALSE(qm::TResourcesTree(qm::ResourcesFolderPath()).GetNodeByID(c.id));
    const QString name = QString::fromUtf8(c.name);
    int removedLines = 0;
    for (const QString& line : Form2->Memo1->toPlainText().split('\n')) {
      // Empty lines and the Edit49 line are skipped; every other line must name the resource, and
      // none may carry any of the five texts listed below.
      if (line.isEmpty() || line == LangForm->Edit49->text()) continue;
      EXPECT_TRUE(line.contains(": " + name + " - ")) << line.toStdString();
      for (const QLineEdit* said :
           {LangForm->Edit48, LangForm->Edit19, LangForm->Edit45, LangForm->Edit145, LangForm->Edit155})
        EXPECT_FALSE(line.contains(said->text())) << line.toStdString();
      // Exactly one line must end with the name followed by Edit213's text.
      removedLines += line.endsWith(name + LangForm->Edit213->text());
    }
    EXPECT_EQ(removedLines, 1) << Form2->Memo1->toPlainText().toStdString();
  }
  // Each of the two removals put a folder aside holding no topic file besides the index.
  EXPECT_EQ(storedAside, std::vector<std::string>({"0 topic files", "0 topic files"}));
}

// The login page holds one form; each post to "/post" is counted. RES3's authorization data
// replays that form, so each authorization adds one post, and the status panel shows Edit57's
// text.
TEST_F(TreeCommandsTest, AuthorizationReplaysTheLoginAgainAndLeavesAClosedPageAlone) {
  std::mutex lock;
  int posts = 0;
  qmtest::LocalHttpServer http;
  http.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><body><form name=\"login\" method=post action=\"/post\"><input name=user value=guest>"
        "<input type=submit value=Go></form></body></html>",
        "text/html");
  });
  http.server().Post("/post", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> held(lock);
      ++posts;
    }
    response.set_content("<html><body>welcome</body></html>", "text/html");
  });
  ASSERT_TRUE(http.Start());
  HookAuthorizeInternal::FormSubmitInfo info;
  info.PageURL = http.Url("/login");
  info.Form.FormName = "login";
  info.Form.Inputs = {{"user", "ann", 1}};
  ASSERT_TRUE(WriteAuthorizationData(uitest::ResourceFolder("RES3") + "authorization.data", info));
  const auto postCount = [&] {
    std::lock_guard<std::mutex> held(lock);
    return posts;
  };
  Start();
  Focus("RES1");
  ASSERT_TRUE(WaitUntil([] { return Form1->FindTopicsPage("RES1") != nullptr; }));
  Focus("RES3");
  ASSERT_TRUE(WaitUntil([] { return Form1->FindPageStatusPanel("RES3") != nullptr; }));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Form1->PerformResourceAuthorization1->trigger();
    // The count is checked right after trigger, so the post ends before the command returns.
    EXPECT_EQ(postCount(), round);
    EXPECT_EQ(Form1->FindPageStatusPanel("RES3")->text(), LangForm->Edit57->text());
  }
  // Its page closed, the resource is focused again without opening it.
  Form1->AdvOfficePager1ClosePage(Form1->AdvOfficePager1->indexOf(Form1->FindTopicsPage("RES3")));
  {
    // With the tree's signals blocked, RES3 becomes current without its page opening.
    const QSignalBlocker quiet(Tree());
    Tree()->setCurrentItem(Node("RES3"));
  }
  Form1->PerformResourceAuthorization1->trigger();
  // Authorization still posts with the page closed, and opens neither a page nor a browser tab.
  EXPECT_EQ(postCount(), 3);
  EXPECT_EQ(Form1->FindTopicsPage("RES3"), nullptr);
  EXPECT_EQ(Form1->FindBrowserTab("RES3"), nullptr);
}

}  // namespace
