/*
 * Drives the window that searches a site for forums like a stored resource, against a local forum
 * server. SetUp stores resource RES1 with properties, addresses and a taught structure that point
 * at subforum 3. Each test serves more subforum pages and opens the main and search windows. It
 * then runs the search directly or modally through the main window, and waits until no search,
 * pending candidate or worker thread remains. The checks cover where candidates land on disk, in
 * the resources file and in the main tree, and how checking, unchecking, stopping and closing the
 * program undo or keep them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/delete_forms.h"
#include "forum_fixture.h"
#include "origin_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"
#include "store/url_helpers.h"
#include "sync/get_document_from_url.h"
#include "sync/login_replay.h"
#include "sync/look_for_other_subforums.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/opened_urls.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/progress_bar_unit.h"
#include "ui/site_search/other_resources_searching_unit.h"

namespace {

namespace fs = std::filesystem;
using qmtest::ForumPage;
using qmtest::PageTopics;
using uitest::WaitUntil;

bool Exists(const std::string& path) { return fs::exists(path); }

// Counts the topics saved in a resource folder by walking the store's keys from FirstKey until
// EndKey; an empty store gives 0.
int StoredTopicCount(const std::string& folder) {
  TTopicsInputOutput store(folder);
  int count = 0;
  for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key))
    ++count;
  return count;
}

class OtherResourcesSearchTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite; if the download layer fails to initialise, no test in the suite
  // can fetch pages.
  static void SetUpTestSuite() {
    qmtest::KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
  }

  // Every test starts from a reset profile and a running forum whose subforum 3 lists 5 topics.
  // RES1's Page2URL carries start=20, and the candidates' own Page2URL is expected in the same
  // form for their subforum.
  void SetUp() override {
    uitest::ResetProfile();
    ASSERT_TRUE(forum_.Start());
    taught_ = qmtest::TeachForumStructure();
    forum_.SetPage("/list.php?f=3", ForumPage(PageTopics(3, 5)));
    const std::string folder = uitest::ResourceFolder("RES1");
    fs::create_directories(folder);
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Original forum"));
    ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", "1"));
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", forum_.Url("/list.php?f=3")));
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page2URL", forum_.Url("/list.php?f=3&start=20")));
    ASSERT_TRUE(qm::WriteChangeableInfoFields(properties, {taught_.RepliesID}));
    ASSERT_TRUE(WriteResourceStructure(folder + "Resource.sstr2", taught_.Structure));
  }

  // The topic store hold and the login hook are released first, so nothing that waits on them
  // outlives the test. The program is closed before its forms are deleted. The pending-candidate
  // list is cleared, so the next test's SearchEnded starts from zero.
  void TearDown() override {
    hold_.reset();
    qm::SetLoginReplay(nullptr);
    if (Form1) Form1->CloseProgram();
    qmtest::DeleteForms(OtherResourcesSearchingForm, ProgressBarForm, AppHintForm1, LangForm, Form1,
                        NonVisual);
    qm::PendingCandidates().Clear();
    qm::ReopenAfterShutdown();
  }

  // The progress and search windows are created after the main window; TearDown deletes them
  // through the same global pointers.
  void Start() {
    uitest::StartMainWindow();
    ProgressBarForm = new TProgressBarForm();
    OtherResourcesSearchingForm = new TOtherResourcesSearchingForm();
  }

  static TOtherResourcesSearchingForm* Window() { return OtherResourcesSearchingForm; }
  static QTreeWidget* Tree() { return Form1->VirtualStringTree1; }
  // Returns the i-th candidate under the search tree's top node. It gives nullptr when there is no
  // top node or fewer than i+1 children, so callers can ASSERT_NE before using it.
  static TFoundResourceNode* Candidate(int i) {
    TFoundResourceNode* top = Window()->TopNode();
    return top && i < top->childCount() ? static_cast<TFoundResourceNode*>(top->child(i)) : nullptr;
  }

  // Starts the search without the modal loop and calls `made` for each
  // candidate node as the window makes it, before its synchronisation starts.
  void StartSearch(const std::function<void(TFoundResourceNode*)>& made = nullptr) {
    // The watcher is connected before the search starts, so the first candidate's row insertion is
    // not missed.
    WatchCandidates(made);
    Window()->SetSearchTarget("RES1");
    Window()->StartOtherResourcesSearch();
    Window()->show();
  }

  // Only rows with a valid parent are candidates; `first` is the new row's index under it. `made`
  // is captured by value so it outlives this call. Window() as the context object ends the
  // connection when the window is deleted.
  static void WatchCandidates(const std::function<void(TFoundResourceNode*)>& made) {
    if (made)
      QObject::connect(Window()->VirtualStringTree1->model(), &QAbstractItemModel::rowsInserted, Window(),
                       [made](const QModelIndex& parent, int first) {
                         if (parent.isValid()) made(Candidate(first));
                       });
  }

  // Runs the action that shows the window modally; once it is shown and the
  // test's condition holds, "Work In Background" sends the search there.
  enum class TLeave { WorkInBackground, Minimise, Escape };
  // A 5 ms timer polls inside the modal loop that action() enters. On the first tick where the
  // window is visible and ready() holds, it leaves the window once: by Button1, by minimising or
  // by Escape. Returns true only if that happened and the window is hidden once action() returns.
  static bool SendToBackground(const std::function<void()>& action, const std::function<bool()>& ready,
                               TLeave leave = TLeave::WorkInBackground) {
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (answered || !Window()->isVisible() || !ready()) return;
      answered = true;
      if (leave == TLeave::Minimise)
        Window()->setWindowState(Qt::WindowMinimized);
      else if (leave == TLeave::Escape)
        QTest::keyClick(Window(), Qt::Key_Escape);
      else
        QTest::mouseClick(Window()->Button1, Qt::LeftButton);
    });
    poll.start(5);
    action();
    return answered && !Window()->isVisible();
  }

  // The search counts as ended only when three things hold: the subforum search flag is off, no
  // candidate is pending, and no worker thread runs.
  static bool SearchEnded() {
    return !SubforumSearchRunning() && qm::PendingCandidates().Count() == 0 && qm::RunningThreadCount() == 0;
  }
  // Pumps events in slices of at most 10 ms until the search ends or 30 seconds pass. The final
  // processEvents delivers whatever was posted as the end state was reached.
  static bool WaitForSearchEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!SearchEnded()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
  }

  // Reads the resources file afresh from disk, so it reports what was saved rather than what the
  // main tree shows.
  static bool InNodesFile(const std::string& id) {
    const qm::TResourcesTree model(qm::ResourcesFolderPath());
    return static_cast<bool>(model.GetNodeByID(id));
  }

  qmtest::ForumServer forum_;
  qmtest::TTaughtStructure taught_;
  std::unique_ptr<TTopicStoreHold> hold_;
};

// Escape sends the modal search to the background once the watcher has taken the hold, so the
// candidate's synchronisation is blocked on its store. Toggling its check while it is blocked
// leaves it pending and not copied. After release the last state, unchecked, wins: the candidate
// is missing from disk, the resources file and the tree, and no site folder is made.
TEST_F(OtherResourcesSearchTest, ACandidateUncheckedDuringItsSynchronisationEndsRemoved) {
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 5)));
  Start();
  std::string candidate;
  // The candidate's topics cannot be stored while the test holds its store.
  WatchCandidates([&](TFoundResourceNode* node) {
    candidate = node->Data.CandidateID;
    // Holding the candidate's store in the run's temporary folder stops its topics from being
    // stored until hold_ is reset.
    hold_ = std::make_unique<TTopicStoreHold>(Window()->RunTempFolder() + candidate + "/");
  });
  // Offered after the resource was added; "Find" starts the search.
  Form1->FinishResourceAddition("RES1", false);
  // Page 0 of the hints panel offers the search; once the search is in the background, page 1
  // shows.
  ASSERT_EQ(Form1->ShownHintsPanelPage(), 0);
  ASSERT_TRUE(SendToBackground([] { QTest::mouseClick(Form1->Button1, Qt::LeftButton); },
                               [&] { return hold_ != nullptr; }, TLeave::Escape));
  EXPECT_EQ(Form1->ShownHintsPanelPage(), 1);
  ASSERT_NE(Candidate(0), nullptr);
  // Changes pile up while it runs; only the latest counts.
  for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::Unchecked})
    Candidate(0)->setCheckState(0, state);
  // Gives the check changes time to act while the store is still held, so the next two checks see
  // the blocked state.
  QTest::qWait(200);
  EXPECT_TRUE(qm::PendingCandidates().Contains(candidate));
  EXPECT_FALSE(Exists(uitest::ResourceFolder(candidate)));

  // Releasing the hold lets the synchronisation finish and the last uncheck take effect.
  hold_.reset();
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_FALSE(Exists(uitest::ResourceFolder(candidate)));
  EXPECT_FALSE(InNodesFile(candidate));
  EXPECT_EQ(FindTreeNodeByResourceID(Tree(), candidate), nullptr);
  EXPECT_TRUE(Window()->GroupFolderID().empty());
  EXPECT_FALSE(InNodesFile("FOLDER1"));
  EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 1);  // RES1 only
  // The candidate stays in the run's folder, with its topics, to be added again.
  EXPECT_TRUE(Exists(Window()->RunTempFolder() + candidate + "/LocalTopics3"));
}

TEST_F(OtherResourcesSearchTest, CandidatesGoUnderOneSiteFolderThatGoesWithTheLastOfThem) {
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 5)));
  forum_.SetPage("/list.php?f=2", ForumPage(PageTopics(2, 4)));
  Start();
  // The first candidate's name is taken by a user resource meanwhile, and so
  // are the first free names of either folder.
  std::string first, reservedTemp, reservedUser, expected;
  // Runs for the first candidate only. A user folder takes its id. Then SIMRES1, SIMRES2 and so on
  // are walked, skipping that id: the first free one is reserved in the temp folder and the next
  // in the user folder. `expected` becomes the first id free in both. For example, if first is
  // SIMRES1, temp gets SIMRES2, user gets SIMRES3 and expected is SIMRES4.
  StartSearch([&](TFoundResourceNode* node) {
    if (!first.empty()) return;
    first = node->Data.CandidateID;
    const std::string temp = Window()->RunTempFolder();
    const std::string user = qm::ResourcesFolderPath();
    fs::create_directories(user + first);
    qmtest::WriteFileBytes(user + first + "/mine.txt", "user's own");
    for (int k = 1; reservedUser.empty() || reservedTemp.empty(); ++k) {
      const std::string id = "SIMRES" + std::to_string(k);
      if (id == first) continue;
      if (reservedTemp.empty()) {
        reservedTemp = id;
        fs::create_directories(temp + id);
      } else {
        reservedUser = id;
        fs::create_directories(user + id);
      }
    }
    for (int k = 1; expected.empty(); ++k) {
      const std::string id = "SIMRES" + std::to_string(k);
      if (!Exists(temp + id) && !Exists(user + id)) expected = id;
    }
  });
  ASSERT_TRUE(WaitForSearchEnd());
  ASSERT_NE(Candidate(1), nullptr);
  // Once the search has ended, Button2 carries the close text and Button1 is hidden.
  EXPECT_EQ(Window()->Button2->text(), LangForm->Edit138->text());
  EXPECT_FALSE(Window()->Button1->isVisible());

  // The renamed candidate, in both folders; the user's resource untouched.
  EXPECT_EQ(Candidate(0)->Data.CandidateID, expected);
  // The candidate left its taken id in the run's folder. The user's folder with that id still
  // holds only the user's file, with no properties written into it.
  EXPECT_FALSE(Exists(Window()->RunTempFolder() + first));
  EXPECT_TRUE(Exists(Window()->RunTempFolder() + expected));
  EXPECT_TRUE(Exists(uitest::ResourceFolder(first) + "mine.txt"));
  EXPECT_FALSE(Exists(uitest::ResourceFolder(first) + "Properties.xml"));
  const std::string second = Candidate(1)->Data.CandidateID;

  // Its properties: its own name and addresses, the rest as the original's.
  {
    const qm::TResourceProperties properties(uitest::ResourceFolder(expected) + "Properties.xml");
    EXPECT_EQ(qm::GetGeneralValue(properties, "DisplayName", ""), "Forum");
    EXPECT_EQ(qm::GetGeneralValue(properties, "Charset", ""), "1");
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "BaseURL", ""), forum_.Url("/list.php?f=4"));
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page2URL", ""), forum_.Url("/list.php?f=4&start=20"));
    // Page3URL is present but empty, since the default "none" does not come back.
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page3URL", "none"), "");
    EXPECT_EQ(qm::ReadChangeableInfoFields(properties), std::vector<std::string>{taught_.RepliesID});
  }

  // One folder named after the site, in the file and in the tree.
  const std::string group = Window()->GroupFolderID();
  ASSERT_FALSE(group.empty());
  QTreeWidgetItem* groupNode = FindTreeNodeByResourceID(Tree(), group);
  ASSERT_NE(groupNode, nullptr);
  // The site folder is named after the host of the original resource's address.
  EXPECT_EQ(NodeData(groupNode)->Name, URLHostPart(forum_.Url("/list.php?f=3")));
  // The candidates' synchronisations end in either order.
  ASSERT_EQ(groupNode->childCount(), 2);
  QTreeWidgetItem* firstNode = FindTreeNodeByResourceID(Tree(), expected);
  QTreeWidgetItem* secondNode = FindTreeNodeByResourceID(Tree(), second);
  ASSERT_TRUE(firstNode && secondNode);
  EXPECT_EQ(firstNode->parent(), groupNode);
  EXPECT_EQ(secondNode->parent(), groupNode);
  // The first candidate found is subforum 4 with 5 topics; the second is subforum 2 with 4.
  EXPECT_EQ(NodeData(firstNode)->NewTopics, "5");
  EXPECT_EQ(NodeData(secondNode)->NewTopics, "4");
  {
    const qm::TResourcesTree model(qm::ResourcesFolderPath());
    const qm::XmlElement folder = model.GetNodeByID(group);
    ASSERT_TRUE(static_cast<bool>(folder));
    EXPECT_TRUE(static_cast<bool>(model.FindNodeByID(folder, expected)));
    EXPECT_TRUE(static_cast<bool>(model.FindNodeByID(folder, second)));
  }
  // The second candidate's topics were stored in its user folder, not only counted in the tree.
  EXPECT_EQ(StoredTopicCount(uitest::ResourceFolder(second)), 4);

  // "Close" shows the folder in the main window.
  QTest::mouseClick(Window()->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([] { return !Window()->isVisible(); }));
  // Closing the window selects the site folder in the main tree.
  EXPECT_EQ(Tree()->currentItem(), groupNode);

  // Unchecking one of the two removes it from disk and from the file. The folder stays, since it
  // still holds the other candidate.
  Candidate(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(Exists(uitest::ResourceFolder(expected)));
  EXPECT_FALSE(InNodesFile(expected));
  EXPECT_EQ(FindTreeNodeByResourceID(Tree(), group), groupNode);
  // "Uncheck All" removes the rest, and the folder with its last candidate.
  QTest::mouseClick(Window()->ToolButton2, Qt::LeftButton);
  EXPECT_EQ(Candidate(1)->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(Exists(uitest::ResourceFolder(second)));
  EXPECT_EQ(FindTreeNodeByResourceID(Tree(), group), nullptr);
  EXPECT_FALSE(InNodesFile(group));
  EXPECT_TRUE(Window()->GroupFolderID().empty());

  // "Check All": both back, under a new folder.
  QTest::mouseClick(Window()->ToolButton1, Qt::LeftButton);
  // Both candidates return with their properties and stored topics; the site folder gets a fresh
  // id.
  EXPECT_TRUE(Exists(uitest::ResourceFolder(second) + "Properties.xml"));
  EXPECT_TRUE(Exists(uitest::ResourceFolder(expected) + "LocalTopics3"));
  ASSERT_FALSE(Window()->GroupFolderID().empty());
  QTreeWidgetItem* again = FindTreeNodeByResourceID(Tree(), Window()->GroupFolderID());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->childCount(), 2);
  // After re-adding, Check All and the candidate list stay enabled.
  EXPECT_TRUE(Window()->ToolButton1->isEnabled());
  EXPECT_TRUE(Window()->VirtualStringTree1->isEnabled());
}

// With the details panel open, focusing a candidate shows its address and its 6 topics in three
// columns. Focusing the top node hides those details and shows the count 1 in Label7 and in the
// top node's title.
TEST_F(OtherResourcesSearchTest, ACandidateShowsItsTopicsAndLinkWhenFocused) {
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 6)));
  Start();
  StartSearch();
  ASSERT_TRUE(WaitForSearchEnd());
  ASSERT_NE(Candidate(0), nullptr);
  // Clicking only when the panel is hidden makes the test independent of the panel's starting
  // state.
  if (Window()->Panel3->isHidden()) QTest::mouseClick(Window()->Label19, Qt::LeftButton);
  EXPECT_EQ(Window()->Label19->text(), LangForm->Edit125->text());
  Window()->VirtualStringTree1->setCurrentItem(Candidate(0));
  EXPECT_TRUE(Window()->Panel4->isVisible());
  EXPECT_EQ(Window()->Edit1->text().toStdString(), forum_.Url("/list.php?f=4"));
  EXPECT_EQ(Window()->ListView1->topLevelItemCount(), 6);
  EXPECT_EQ(Window()->ListView1->columnCount(), 3);
  EXPECT_EQ(Window()->ListView1->topLevelItem(0)->text(0).toStdString(), "Topic 4.1");
  Window()->VirtualStringTree1->setCurrentItem(Window()->TopNode());
  EXPECT_FALSE(Window()->Panel4->isVisible());
  EXPECT_EQ(Window()->Label7->text(), "1");
  EXPECT_TRUE(Window()->Label7->isVisible());
  EXPECT_EQ(Window()->TopNode()->text(0), LangForm->Edit139->text() + " (1)");
}

// A directory placed where the original's properties file was makes the copy fail, so the
// candidate is dropped. The result text joins two language strings in bold, the run's folder is
// left empty and no site folder is made.
TEST_F(OtherResourcesSearchTest, ACandidateWhosePropertiesCannotBeCopiedIsDropped) {
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 5)));
  Start();
  StartSearch();
  // The search has read the original; its file is gone before the first hand-over.
  const std::string properties = uitest::ResourceFolder("RES1") + "Properties.xml";
  fs::rename(properties, properties + ".away");
  fs::create_directory(properties);
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(Window()->TopNode()->childCount(), 0);
  EXPECT_EQ(Window()->Label5->text(), LangForm->Edit136->text() + LangForm->Edit66->text());
  EXPECT_TRUE(Window()->Label5->font().bold());
  EXPECT_FALSE(Window()->Label7->isVisible());
  EXPECT_TRUE(fs::is_empty(Window()->RunTempFolder()));
  EXPECT_TRUE(Window()->GroupFolderID().empty());
  // The first request was subforum 4, so the search had already found the candidate before
  // dropping it.
  EXPECT_EQ(forum_.Requests().front(), "/list.php?f=4");
}

// With authorisation required, the hook runs once per request the server saw, each time with
// RES1's recorded file. The file is copied into both the run's folder and the user's folder for
// the candidate, without group or others permissions.
TEST_F(OtherResourcesSearchTest, TheLoginIsReplayedBeforeEachDownloadAndTravelsUserOnly) {
  const std::string folder = uitest::ResourceFolder("RES1");
  {
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "IsAuthorizationRequired", "1"));
  }
  qmtest::WriteFileBytes(folder + "authorization.data", "recorded login");
  // 0644 grants group and others read, so the later check shows that the copies are narrowed
  // rather than keeping the original's mode.
  fs::permissions(folder + "authorization.data", fs::perms(0644));
  std::vector<std::string> replayed;
  qm::SetLoginReplay([&replayed](const std::string& file) {
    // The search's own thread: through the main thread the replay would
    // wait inside whatever wait the main thread is in.
    EXPECT_FALSE(qm::IsMainThread());
    replayed.push_back(file);
    return true;
  });
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 5)));
  Start();
  StartSearch();
  ASSERT_TRUE(WaitForSearchEnd());
  // Unhooked before the checks, so no later call reaches the captured vector.
  qm::SetLoginReplay(nullptr);
  ASSERT_NE(Candidate(0), nullptr);
  EXPECT_EQ(replayed, std::vector<std::string>(forum_.Requests().size(), folder + "authorization.data"));
  const std::string id = Candidate(0)->Data.CandidateID;
  for (const std::string& copy : {Window()->RunTempFolder() + id + "/authorization.data",
                                  uitest::ResourceFolder(id) + "authorization.data"}) {
    EXPECT_EQ(qmtest::ReadFileBytes(copy), "recorded login") << copy;
    EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << copy;
  }
}

// The forum never answers f=4, so the download is held. Stop then shows a stopping text and
// disables itself, and the window closes only after the held download ends. No further page is
// requested, and the hints panel shows no page (-1).
TEST_F(OtherResourcesSearchTest, StopEndsTheSearchAfterTheHeldDownloadAndClosesTheWindow) {
  forum_.SetStalled("/list.php?f=4");
  Start();
  StartSearch();
  ASSERT_TRUE(WaitUntil([&] { return !forum_.Requests().empty(); }));
  EXPECT_EQ(Window()->Button2->text(), LangForm->Edit134->text());
  QTest::mouseClick(Window()->Button2, Qt::LeftButton);
  EXPECT_EQ(Window()->Label5->text(), LangForm->Edit141->text());
  EXPECT_FALSE(Window()->Button2->isEnabled());
  ASSERT_TRUE(WaitUntil([] { return !Window()->isVisible(); }));
  EXPECT_FALSE(SubforumSearchRunning());
  EXPECT_EQ(Window()->Label5->text(), LangForm->Edit137->text());
  EXPECT_EQ(forum_.Requests(), std::vector<std::string>{"/list.php?f=4"});
  EXPECT_EQ(Form1->ShownHintsPanelPage(), -1);
}

// Only the http address reaches the desktop. The javascript and file links are refused, including
// one with a leading space and mixed case. OpenedUrls records requests instead of opening them.
TEST_F(OtherResourcesSearchTest, TheLinkButtonOpensOnlyWebAddresses) {
  Start();
  uitest::OpenedUrls opened;
  for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", " JavaScript:alert(2)",
                           "http://127.0.0.1/list.php?f=4"}) {
    Window()->Edit1->setText(link);
    QTest::mouseClick(Window()->Button3, Qt::LeftButton);
  }
  EXPECT_EQ(opened.urls, std::vector<std::string>{"http://127.0.0.1/list.php?f=4"});
}

// The menu action sends the search to the background, Label7 shows the window again, and
// minimising sends it back. Closing the main window then stops the search: no thread runs, the
// finished event is set, and deleting the search window removes its run folder.
TEST_F(OtherResourcesSearchTest, ProgramEndDuringABackgroundSearchReturns) {
  forum_.SetStalled("/list.php?f=4");
  Start();
  // The menu action searches from the selected resource, so RES1 is made current first.
  Tree()->setCurrentItem(FindTreeNodeByResourceID(Tree(), "RES1"));
  ASSERT_TRUE(SendToBackground([] { Form1->SearchforOtherResourcesfromtheSiteWhere1->trigger(); },
                               [&] { return !forum_.Requests().empty(); }));
  EXPECT_EQ(Form1->ShownHintsPanelPage(), 1);
  EXPECT_EQ(Form1->Label9->text(), LangForm->Edit135->text());
  EXPECT_TRUE(SubforumSearchRunning());
  // "<< More Information" shows the window again; minimising it sends the
  // search back.
  ASSERT_TRUE(SendToBackground([] { QTest::mouseClick(Form1->Label7, Qt::LeftButton); }, [] { return true; },
                               TLeave::Minimise));
  EXPECT_EQ(Form1->ShownHintsPanelPage(), 1);
  EXPECT_TRUE(SubforumSearchRunning());
  const std::string run = Window()->RunTempFolder();
  ASSERT_FALSE(run.empty());

  Form1->close();
  // These checks run right after close() returns with no waiting, so the close itself has let the
  // search's threads end.
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_FALSE(SubforumSearchRunning());
  EXPECT_TRUE(qm::SubforumSearchFinishedEvent().IsSet());
  delete OtherResourcesSearchingForm;
  OtherResourcesSearchingForm = nullptr;
  EXPECT_FALSE(Exists(run));
}

}  // namespace
