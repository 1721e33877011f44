// The Search window driven through its controls, over stores written for
// each test in UTF-8, Windows-1251 and KOI8-R.
#include "ui/search/search_window.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/settings_store.h"
#include "platform/thread.h"
#include "store/settings.h"
#include "store/text_codecs.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/search/search_matching.h"

namespace {

using uitest::ResourceFolder;

// Short names for the markers SearchResultNodeText puts around hits and resource names; the
// expected result rows are built from them.
const std::string M = kOpenMarker;
const std::string E = kCloseMarker;

// One topic to write: its key, its flag, the info field strings in order and its URL. The results
// show each topic once, by the first part that matches: k4 shows only "hello again".
struct TTopicSpec {
  std::string Key;
  uint8_t Flags;
  std::vector<std::string> Fields;
  std::string URL;
};

void MakeSearchResource(const std::string& id, const std::string& name, const std::string& charset,
                        const std::vector<TTopicSpec>& topics) {
  std::filesystem::create_directories(ResourceFolder(id));
  {
    qm::TResourceProperties properties(ResourceFolder(id) + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", name));
    ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", charset));
  }
  TTopicsInputOutput store(ResourceFolder(id));
  for (const TTopicSpec& spec : topics) {
    TResourceTopic t;
    t.Key = spec.Key;
    t.TopicFlags = spec.Flags;
    for (const std::string& field : spec.Fields) t.DocumentItem.InfoFieldStrings.push_back({field, "F"});
    t.FullTopicURL = spec.URL;
    store.AddTopic(-1, t);
  }
}

// Each test starts from a fresh profile, with three resources and a nodes.xml tree, the main
// window running and the Search window (Form14) shown. TearDown deletes Form14 before stopping the
// main window and resets the legacy code page.
class SearchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    ASSERT_TRUE(qm::SetLegacyCodePage(1251));
    // RES1 gives the counts the tests rely on. With the URL part off, "hello" hits k1, k2 and k4,
    // which is 3. With it on, k3 joins through its URL, which is 4. k5 has no fields. The flags
    // are new, new, read, changed and read, in that order.
    MakeSearchResource("RES1", "Alpha & Co", "1",
                       {{"k1", TopicFlagNew, {"Hello world", "x"}, "http://a/1"},
                        {"k2", TopicFlagNew, {"Nothing here", "say hello there"}, "http://a/2"},
                        {"k3", TopicFlagRead, {"Plain"}, "http://a/hello?x=1&y=2"},
                        {"k4", TopicFlagChanged, {"hello again", "hello too"}, "http://a/hello"},
                        {"k5", TopicFlagRead, {}, "http://a/5"}});
    // Five topics in RES1, one in RES2 and two in RES3 make 8, the progress maximum a search over
    // all three reaches.
    MakeSearchResource("RES2", "Beta", "0",
                       {{"b1", TopicFlagNew, {"\xCF\xF0\xE8\xE2\xE5\xF2 hello"}, "http://b/1"}});
    MakeSearchResource("RES3", "Gamma", "2",
                       {{"c1", TopicFlagRead, {"Nothing"}, "http://c/1"},
                        {"c2", TopicFlagNew, {"\xF0\xF2\xE9\xF7\xE5\xF4 \xCD\xC9\xD2"}, "http://c/2"}});
    // root > "Forums" (RES1, RES2), RES3
    qmtest::WriteFileBytes(
        qm::ResourcesFolderPath() + "nodes.xml",
        "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
        "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Forums\">"
        "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES2\" VirtualNodeDataKind=\"1\"/>"
        "</Item><Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/></Item>");
    uitest::StartMainWindow();
    Form14 = new TForm14();
    // Open() shows Form14 and waits until it is visible, so every test starts with the window on
    // screen.
    Open();
  }

  void TearDown() override {
    delete Form14;
    uitest::StopMainWindow();
    qm::SetLegacyCodePage(0);
  }

  // ASSERT inside a static void helper only returns from the helper; the calling test goes on
  // unless it checks for a failure.
  static void Open() {
    Form14->show();
    ASSERT_TRUE(uitest::WaitUntil([] { return Form14->isVisible(); }));
  }

  // Clicks the close button and expects the window hidden at once. This holds only when no search
  // is running (see CloseDuringTheSearchWaitsForItsEnd).
  static void Close() {
    QTest::mouseClick(Form14->ToolButton2, Qt::LeftButton);
    ASSERT_FALSE(Form14->isVisible());
  }

  // Finds the node for a resource, folder or root ID in the resource tree of the Search window,
  // not the main window's tree.
  static QTreeWidgetItem* Node(const std::string& id) {
    return FindTreeNodeByResourceID(Form14->VirtualStringTree1, id);
  }

  // Clicks the node's check box.
  static void Tick(const std::string& id) {
    // Clicks exactly where the style draws the node's check box. It builds a view-item option from
    // the node's visual rectangle and asks the style for the check indicator's rectangle; the node
    // is scrolled into view first so that rectangle is on screen.
    QTreeWidget* tree = Form14->VirtualStringTree1;
    QTreeWidgetItem* node = Node(id);
    ASSERT_NE(node, nullptr) << id;
    tree->scrollToItem(node);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualItemRect(node);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    const Qt::CheckState before = node->checkState(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    // A click that missed the box would leave the state as it was, so this catches a wrong
    // rectangle instead of a silent no-op.
    ASSERT_NE(node->checkState(0), before) << id;
  }

  static void Type(const QString& text) {
    // The line edit is cleared first, so Type replaces any text a previous search or the stored
    // history left.
    Form14->ComboBox1->lineEdit()->clear();
    // QTest knows only ASCII keys; the typed text travels in the key events.
    for (const QChar c : text)
      QTest::sendKeyEvent(QTest::Click, Form14->ComboBox1->lineEdit(), Qt::Key_A, QString(c), Qt::NoModifier);
  }

  // Search runs to its end inside the click: every check after Search() sees the finished or
  // stopped state.
  static void Search(const QString& text) {
    Type(text);
    QTest::mouseClick(Form14->ToolButton1, Qt::LeftButton);
  }

  // Each resource node, then its topics indented.
  static std::vector<std::string> Results() {
    // The first column of the results tree, flattened: each top-level resource row, then its topic
    // rows prefixed by two spaces.
    std::vector<std::string> out;
    QTreeWidget* tree = Form14->TreeView1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* resource = tree->topLevelItem(i);
      out.push_back(resource->text(0).toStdString());
      for (int j = 0; j < resource->childCount(); ++j)
        out.push_back("  " + resource->child(j)->text(0).toStdString());
    }
    return out;
  }

  static std::string Status() { return Form14->StatusPanel0->text().toStdString(); }

  // "LARGE", last under the root: `count` topics written at once, every
  // `every`-th title holding "needle"; the window shows it from its next showing.
  static void AddLargeResource(int count, int every) {
    // The properties block ends before the store is opened, as in MakeSearchResource. No Charset
    // is written, so it reads as mode 0.
    std::filesystem::create_directories(ResourceFolder("LARGE"));
    {
      qm::TResourceProperties properties(ResourceFolder("LARGE") + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Large"));
    }
    {
      TTopicsInputOutput store(ResourceFolder("LARGE"));
      // Writes are deferred and the index saved once at the end, which keeps thousands of AddTopic
      // calls from each writing the store.
      store.DeferWrites();
      for (int i = 0; i < count; ++i) {
        TResourceTopic t;
        t.Key = "t" + std::to_string(i);
        t.TopicFlags = TopicFlagNew;
        t.DocumentItem.InfoFieldStrings = {
            {"Topic " + std::to_string(i) + (i % every == 0 ? " needle" : ""), "F"}};
        store.AddTopic(-1, t);
      }
      store.SaveIndex();
    }
    const std::string tree = qm::ResourcesFolderPath() + "nodes.xml";
    std::string nodes = qmtest::ReadFileBytes(tree);
    // The last "</Item>" in nodes.xml closes the root. Inserting before it makes LARGE the root's
    // last child, after RES3.
    nodes.insert(nodes.rfind("</Item>"), "<Item ID=\"LARGE\" VirtualNodeDataKind=\"1\"/>");
    qmtest::WriteFileBytes(tree, nodes);
    // Closing and reopening makes the window read the changed tree, so LARGE can be ticked.
    Close();
    Open();
  }
};

// With the URL part on and everything ticked, "hello" hits four RES1 topics and one RES2 topic,
// which is 5. The progress bar counts every topic read, 5 + 1 + 2 = 8, hits or not. Only resources
// with hits get a node, so Gamma is absent.
TEST_F(SearchWindow, FindsEachTopicOnceByPartOrderAcrossCharsets) {
  Form14->CheckBox4->setChecked(true);                     // URL
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);  // Mark All
  Search("hello");
  EXPECT_EQ(Results(), (std::vector<std::string>{
                           M + "Alpha && Co" + E,
                           "  " + M + "Hello" + E + " world",
                           "  say " + M + "hello" + E + " there",
                           "  http://a/" + M + "hello" + E + "?x=1&&y=2",
                           "  " + M + "hello" + E + " again",
                           M + "Beta" + E,
                           "  Привет " + M + "hello" + E,
                       }));
  // Each topic row keeps its topic key under Qt::UserRole; the third RES1 row is k3, the URL hit.
  EXPECT_EQ(Form14->TreeView1->topLevelItem(0)->child(2)->data(0, Qt::UserRole).toByteArray(), "k3");
  EXPECT_TRUE(Form14->TreeView1->topLevelItem(0)->isExpanded());
  EXPECT_EQ(Status(), "Search finished. Matches found: 5");
  EXPECT_EQ(Form14->PageControl1->currentWidget(), Form14->TabSheet2);
  // The maximum is the total topic count of the ticked resources, known before the walk starts.
  EXPECT_EQ(Form14->ProgressBar1->maximum(), 8);
  EXPECT_EQ(Form14->ProgressBar1->value(), 8);
  EXPECT_TRUE(Form14->ToolButton1->isEnabled());
  EXPECT_FALSE(Form14->ToolButton3->isEnabled());

  // A pattern typed in Cyrillic finds the Windows-1251 and the KOI8-R titles;
  // the last topic matched, so the label shows the final count.
  Form14->CheckBox4->setChecked(false);
  // With the URL part off, only titles in RES2 and RES3 hold the word; the hit's case is shown as
  // stored.
  Search(QString::fromUtf8("привет"));
  EXPECT_EQ(Results(), (std::vector<std::string>{M + "Beta" + E, "  " + M + "Привет" + E + " hello",
                                                 M + "Gamma" + E, "  " + M + "ПРИВЕТ" + E + " мир"}));
  EXPECT_EQ(Form14->Label2->text().toStdString(), "Matches found: 2");
  EXPECT_EQ(Status(), "Search finished. Matches found: 2");

  // Only new and changed topics: the read ones still move the progress bar.
  Form14->CheckBox4->setChecked(true);
  // RadioButton2 limits the results to new and changed topics: k3 (read) drops out, leaving k1, k2
  // and k4 plus b1, which is 4. The bar still reaches 8 because read topics are counted as they
  // are passed.
  Form14->RadioButton2->setChecked(true);
  Search("hello");
  EXPECT_EQ(Results().size(), 6u);
  EXPECT_EQ(Form14->Label2->text().toStdString(), "Matches found: 4");
  EXPECT_EQ(Form14->ProgressBar1->value(), 8);
}

// The URL part is left off here, so Enter finds 4 hits, one fewer than the first test.
TEST_F(SearchWindow, EnterInTheTextSearchesAsTheButtonDoes) {
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);  // Mark All
  Type("hello");
  QTest::keyClick(Form14->ComboBox1->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(Status(), "Search finished. Matches found: 4");
  EXPECT_EQ(Form14->PageControl1->currentWidget(), Form14->TabSheet2);
}

// Ticking RES1 alone makes FOLDER1 and ROOT partly checked, yet the search covers RES1 only: its
// node plus k1, k2 and k4 gives 4 rows. Ticking the partly checked folder then checks all its
// children but leaves RES3 untouched.
TEST_F(SearchWindow, FoldersDoNotChooseOnlyFullyTickedResources) {
  Tick("RES1");
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(Node("ROOT")->checkState(0), Qt::PartiallyChecked);
  Search("hello");
  EXPECT_EQ(Results().size(), 4u);  // RES1 with three topics
  Tick("FOLDER1");
  EXPECT_EQ(Node("RES2")->checkState(0), Qt::Checked);
  EXPECT_EQ(Node("RES3")->checkState(0), Qt::Unchecked);
  // Unmark All clears the folders' states as well as the resources'.
  QTest::mouseClick(Form14->ToolButton6, Qt::LeftButton);  // Unmark All
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Node("RES1")->checkState(0), Qt::Unchecked);
}

// An empty text brings one message box and starts nothing: Search stays enabled and Stop disabled.
TEST_F(SearchWindow, BlankTextIsRefused) {
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
  Search("");
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text.toStdString(), "The search string cannot be blank.");
  EXPECT_TRUE(Form14->ToolButton1->isEnabled());
  EXPECT_FALSE(Form14->ToolButton3->isEnabled());
  // A text of blanks is searched.
  Search(" ");
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(Status(), "Search finished. Matches found: 5");
}

// "Stop" clicked once the walk has read a given topic ends the search there,
// inside that resource too, also in the last one: the hits found up to that
// topic stay, in order, and the page stays on the conditions.
TEST_F(SearchWindow, StopEndsTheSearchAtTheTopicItReachedKeepingTheHitsFoundSoFar) {
  // `topic` is the 1-based number the walk hook reports within `resource`, where Stop is clicked.
  // `examined` is the progress value expected afterwards, and `results` the rows both at the click
  // and at the end.
  const struct {
    std::vector<std::string> ticked;
    QString text;
    std::string resource;
    int topic;
    int examined;
    std::vector<std::string> results;
  } cases[] = {
      {{"RES1", "RES2", "RES3"},
       "hello",
       "RES1",
       1,
       1,
       {M + "Alpha && Co" + E, "  " + M + "Hello" + E + " world"}},
      {{"RES1", "RES2", "RES3"},
       "hello",
       "RES1",
       4,
       4,
       {M + "Alpha && Co" + E, "  " + M + "Hello" + E + " world", "  say " + M + "hello" + E + " there",
        "  " + M + "hello" + E + " again"}},
      {{"RES3"}, QString::fromUtf8("мир"), "RES3", 1, 1, {}},
  };
  // In the second row, Stop at RES1 topic 4 keeps k1, k2 and k4 (k3 has no title hit with the URL
  // part off). In the third row RES3 alone is searched, and topic 1 holds no hit, so the tree
  // stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource + " " + std::to_string(c.topic));
    QTest::mouseClick(Form14->ToolButton6, Qt::LeftButton);  // Unmark All
    for (const std::string& id : c.ticked) Tick(id);
    std::vector<std::string> shownAtStop;
    // The hook runs as the walk reads each topic. Clicking Stop inside it tests a stop that
    // arrives mid-resource, and the rows shown then must equal the final ones.
    Form14->TopicWalkHookForTests = [&](const std::string& id, int topic) {
      if (id != c.resource || topic != c.topic) return;
      EXPECT_TRUE(Form14->ToolButton3->isEnabled());
      shownAtStop = Results();
      QTest::mouseClick(Form14->ToolButton3, Qt::LeftButton);
    };
    Search(c.text);
    Form14->TopicWalkHookForTests = nullptr;
    EXPECT_EQ(shownAtStop, c.results);
    EXPECT_EQ(Results(), c.results);
    EXPECT_EQ(Status(), "Search terminated");
    EXPECT_EQ(Form14->ProgressBar1->value(), c.examined);
    // The label counts topic hits only, so the one resource row is left out of the row count.
    EXPECT_EQ(Form14->Label2->text().toStdString(),
              "Matches found: " + std::to_string(c.results.empty() ? 0 : c.results.size() - 1));
    EXPECT_EQ(Form14->PageControl1->currentWidget(), Form14->TabSheet1);
    EXPECT_TRUE(Form14->ToolButton1->isEnabled());
    EXPECT_FALSE(Form14->ToolButton3->isEnabled());
  }
}

// Stop inside one large resource: the search ends within a bound only a
// walk to the resource's end could pass, with the hits of the topics read.
// It used to go on to the resource's end and then say it had finished.
TEST_F(SearchWindow, StopInsideALargeResourceEndsThereWithTheHitsSoFar) {
  // Every one of the 5000 titles holds "needle", so any topic read after Stop would add a row and
  // push the progress past 2.
  constexpr int kTopics = 5000;
  AddLargeResource(kTopics, 1);
  QTest::mouseClick(Form14->ToolButton6, Qt::LeftButton);
  Tick("LARGE");
  QElapsedTimer sinceStop;
  Form14->TopicWalkHookForTests = [&](const std::string&, int topic) {
    if (topic != 2) return;
    QTest::mouseClick(Form14->ToolButton3, Qt::LeftButton);
    sinceStop.start();
  };
  Search("needle");
  Form14->TopicWalkHookForTests = nullptr;
  ASSERT_TRUE(sinceStop.isValid());
  // The 10-second bound from the click to Search's return is what a walk on to the resource's end
  // could exceed.
  EXPECT_LT(sinceStop.elapsed(), 10000);
  EXPECT_EQ(Status(), "Search terminated");
  EXPECT_EQ(Results(), (std::vector<std::string>{M + "Large" + E, "  Topic 0 " + M + "needle" + E,
                                                 "  Topic 1 " + M + "needle" + E}));
  EXPECT_EQ(Form14->ProgressBar1->value(), 2);
  EXPECT_EQ(Form14->ProgressBar1->maximum(), kTopics);
}

// A search that is not stopped lists a node per hit in store order, shown a
// batch at a time while the walk goes on; alike whether the window shows
// them as its timer comes or also at given topics.
TEST_F(SearchWindow, ALargeSearchListsEveryHitInStoreOrderAcrossBatches) {
  // Every third title holds "needle": 400 hits, Topic 0, 3 … 1197. The RES resources hold none, so
  // LARGE is the only result row.
  constexpr int kTopics = 1200;
  AddLargeResource(kTopics, 3);
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);  // Mark All: RES1 to RES3 hold no needle
  std::vector<std::string> expected = {M + "Large" + E};
  for (int i = 0; i < kTopics; i += 3)
    expected.push_back("  Topic " + std::to_string(i) + " " + M + "needle" + E);
  // The run without the hook relies on the window's own timer to show batches. The hooked run also
  // samples the tree mid-walk.
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "shown at given topics too" : "shown as the timer comes");
    std::vector<int> shownAt;
    if (hooked) {
      Form14->TopicWalkHookForTests = [&](const std::string& id, int topic) {
        QTreeWidget* results = Form14->TreeView1;
        // Sampled at topics 200, 600 and 1000 (topic n is index n-1). The counts cover every hit
        // up to and including that topic: indices 0 to 198 give 67, 0 to 597 give 200, and 0 to
        // 999 give 334, since 999 is itself a hit.
        if (id == "LARGE" && topic % 400 == 200)
          shownAt.push_back(results->topLevelItemCount() == 0 ? 0 : results->topLevelItem(0)->childCount());
      };
    }
    // Upper-case pattern: case is ignored by default, so lower-case "needle" still matches.
    Search("NEEDLE");
    Form14->TopicWalkHookForTests = nullptr;
    if (hooked) {
      EXPECT_EQ(shownAt, (std::vector<int>{67, 200, 334}));
    }
    EXPECT_EQ(Results(), expected);
    QTreeWidgetItem* large = Form14->TreeView1->topLevelItem(0);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->isExpanded());
    // The rows follow store order exactly: row i must carry key t(3i), with no batch reordered or
    // repeated.
    for (int i = 0; i < large->childCount(); ++i)
      ASSERT_EQ(large->child(i)->data(0, Qt::UserRole).toByteArray().toStdString(),
                "t" + std::to_string(i * 3));
    EXPECT_EQ(Status(), "Search finished. Matches found: 400");
    EXPECT_EQ(Form14->Label2->text().toStdString(), "Matches found: 400");
    // 1200 LARGE topics plus the 8 of RES1 to RES3, since Mark All ticked all four.
    EXPECT_EQ(Form14->ProgressBar1->value(), kTopics + 8);
    EXPECT_EQ(Form14->ProgressBar1->maximum(), kTopics + 8);
    EXPECT_EQ(Form14->PageControl1->currentWidget(), Form14->TabSheet2);
  }
}

// Reads the flag under the mutex the holder thread writes it under, so the GUI-side poll does not
// race it.
bool HoldingNow(std::mutex& mutex, const bool& holding) {
  const std::lock_guard<std::mutex> lock(mutex);
  return holding;
}

// "Stop" clicked while a resource's store waits for another holder ends the
// search there, the last resource's wait too: the search then never says it
// finished. It used to give up the last one's wait and still say "finished"
// without that resource.
TEST_F(SearchWindow, StopWhileAStoreIsHeldNeverFinishesWithoutIt) {
  // `held` is the resource whose store another thread holds. `walked` lists the resources whose
  // first topic the walk reached before it stopped. In both rows Stop must end the search as
  // terminated, not finished.
  const struct {
    const char* held;
    std::vector<std::string> walked;
    std::string status;
    size_t results;
  } cases[] = {
      {"RES2", {"RES1"}, "Search terminated", 0},
      {"RES3", {"RES1", "RES2"}, "Search terminated", 2},
  };
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  // "привет" hits nothing in RES1, so stopping at RES2 leaves no rows; stopping at RES3 leaves
  // Beta and its one hit, 2 rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    // The trees' counts hold stores too: a wait for one of theirs is not
    // the walk's.
    ASSERT_TRUE(uitest::WaitUntil([] { return qm::RunningThreadCount() == 0; }));
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::thread holder;
    std::vector<std::string> walked;
    // The holder takes the store once the walk has begun, after the count.
    Form14->TopicWalkHookForTests = [&](const std::string& id, int topic) {
      if (topic != 1) return;
      walked.push_back(id);
      if (holder.joinable()) return;
      holder = std::thread([&] {
        TTopicsInputOutput store(ResourceFolder(c.held));
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      });
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return holding; });
    };
    // "Stop" once the search waits for the held store; the store is free
    // from the next turn of events on.
    bool stopped = false;
    QTimer poll;
    // Every 5 ms the timer checks: once the store is held and someone waits for an open folder, it
    // clicks Stop. On the tick after that it releases the holder, so the search must have acted on
    // Stop while the store was still held.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stopped) {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
      } else if (HoldingNow(mutex, holding) && TTopicsInputOutput::OpenFolders.Waiting() > 0) {
        QTest::mouseClick(Form14->ToolButton3, Qt::LeftButton);
        stopped = true;
      }
    });
    poll.start(5);
    Search(QString::fromUtf8("привет"));
    poll.stop();
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      changed.notify_all();
    }
    if (holder.joinable()) holder.join();
    Form14->TopicWalkHookForTests = nullptr;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(walked, c.walked);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(Results().size(), c.results);
    EXPECT_FALSE(Form14->ToolButton3->isEnabled());
  }
}

// The program's end decided during the search stops it at the topic it
// reached.
TEST_F(SearchWindow, TheProgramsEndStopsTheSearchAtTheTopicItReached) {
  // Only RES1, with its 5 topics, is ticked. The end is decided at topic 2, and the progress must
  // stop there.
  Tick("RES1");
  Form14->TopicWalkHookForTests = [](const std::string&, int topic) {
    if (topic == 2) qm::DecideProgramEnd();
  };
  Search("hello");
  Form14->TopicWalkHookForTests = nullptr;
  // The flag is read before ReopenAfterShutdown clears the end, so the later checks and TearDown
  // run in a program that is not ending.
  const bool ended = qm::ProgramEndDecided();
  qm::ReopenAfterShutdown();
  EXPECT_TRUE(ended);
  EXPECT_EQ(Form14->ProgressBar1->value(), 2);
  EXPECT_EQ(Form14->ProgressBar1->maximum(), 5);
  EXPECT_EQ(Status(), "Search terminated");
  EXPECT_TRUE(Form14->ToolButton1->isEnabled());
  EXPECT_FALSE(Form14->ToolButton3->isEnabled());
}

// A resource removed, or relearned, while the search reads it: what was read
// of it before and shows after is dropped, its walk ends, the other
// resources are searched; a result of it shown before opens no page but
// says why.
TEST_F(SearchWindow, AResourceRemovedOrRelearnedDuringTheSearchShowsNoMoreHitsAndOpensNoPage) {
  // Each case changes RES1 through the main window, either closing its views ("relearned") or
  // removing its tree node.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"relearned", [] { Form1->CloseResourceViews("RES1"); }},
      {"removed",
       [] { Form1->RemoveResourcesTreeNode(FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);  // Mark All
    int shownAtChange = -1;
    std::vector<std::string> walked;
    // The change is queued to the main window rather than run inside the hook, so the walk may
    // read RES1's topic 2 before it arrives. The hit already shown (k1, so 1) must stay, and
    // anything after it must not appear.
    Form14->TopicWalkHookForTests = [&](const std::string& id, int topic) {
      walked.push_back(id + " " + std::to_string(topic));
      if (id != "RES1" || topic != 1) return;
      // After the hook, as the user's command would come: the walk reads
      // its next topic meanwhile.
      QMetaObject::invokeMethod(
          Form1,
          [&] {
            shownAtChange = Form14->TreeView1->topLevelItem(0)->childCount();
            c.change();
          },
          Qt::QueuedConnection);
    };
    Search("hello");
    Form14->TopicWalkHookForTests = nullptr;
    EXPECT_EQ(shownAtChange, 1);
    // RES1's walk ended at the topic it read as the change came, or at
    // the next one; the others were walked whole.
    if (walked.size() > 1 && walked[1] == "RES1 2") walked.erase(walked.begin() + 1);
    EXPECT_EQ(walked, (std::vector<std::string>{"RES1 1", "RES2 1", "RES3 1", "RES3 2"}));
    EXPECT_EQ(Results(), (std::vector<std::string>{M + "Alpha && Co" + E, "  " + M + "Hello" + E + " world",
                                                   M + "Beta" + E, "  Привет " + M + "hello" + E}));
    EXPECT_EQ(Status(), "Search finished. Matches found: 2");
    EXPECT_EQ(Form14->ProgressBar1->value(), Form14->ProgressBar1->maximum());

    QTreeWidget* results = Form14->TreeView1;
    // Both the kept RES1 hit and the RES1 row refuse to open, with the same message. The window
    // stays up and RES1 gets no topics page or browser tab.
    for (QTreeWidgetItem* node : {results->topLevelItem(0)->child(0), results->topLevelItem(0)}) {
      qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
      results->setCurrentItem(node);
      QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
      EXPECT_EQ(answer.count, 1);
      EXPECT_EQ(answer.text.toStdString(),
                "The resource of this result was removed or relearned after the search. Search again to find "
                "its topics.");
      EXPECT_TRUE(Form14->isVisible());
      EXPECT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
      EXPECT_EQ(Form1->FindBrowserTab("RES1"), nullptr);
    }
    // The other resource's result still leads to its page.
    results->setCurrentItem(results->topLevelItem(1)->child(0));
    QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
    EXPECT_FALSE(Form14->isVisible());
    EXPECT_NE(Form1->FindTopicsPage("RES2"), nullptr);
    Open();
  }
  // Only the "removed" case deletes the folder, and it runs last, so this holds after both.
  EXPECT_FALSE(std::filesystem::exists(ResourceFolder("RES1")));
}

TEST_F(SearchWindow, CloseDuringTheSearchWaitsForItsEnd) {
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  bool visibleAfterClose = false;
  // The zero timer fires while the search serves events. The close click then must neither hide
  // the window nor end the search; the window hides only once the search is done, and the text is
  // stored then.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(Form14->ToolButton2, Qt::LeftButton);
    visibleAfterClose = Form14->isVisible();
  });
  Search("hello");
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(Form14->isVisible());
  EXPECT_EQ(Status(), "Search finished. Matches found: 4");
  EXPECT_EQ(ReadStringSetting("Search_Text", ""), "hello");
}

TEST_F(SearchWindow, WaitsForAStoreAWorkerHoldsAndServesEventsMeanwhile) {
  Tick("RES1");
  std::atomic<bool> holding{false};
  // The worker holds RES1's store for 300 ms before the search starts, so the walk must wait for
  // it. The ticker counting at least once shows events were served during that wait.
  std::thread worker([&] {
    TTopicsInputOutput store(ResourceFolder("RES1"));
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  while (!holding) std::this_thread::yield();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  Search("hello");
  worker.join();
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(Status(), "Search finished. Matches found: 3");
}

// The mark-as-read timer for k1 is started at 0 ms, so it fires during the search of the same
// resource. Afterwards it has stopped, k1 is stored as read, and the search still counts its 3
// hits.
TEST_F(SearchWindow, MarkAsReadTimerDuringTheSearchOfItsResource) {
  Tick("RES1");
  Form1->PendingMarkAsReadTopic = {"RES1", "k1"};
  Form1->MarkAsRedTimer->setInterval(0);
  Form1->MarkAsRedTimer->start();
  Search("hello");
  EXPECT_FALSE(Form1->MarkAsRedTimer->isActive());
  EXPECT_EQ(Status(), "Search finished. Matches found: 3");
  TTopicsInputOutput store(ResourceFolder("RES1"));
  TResourceTopic topic;
  ASSERT_TRUE(store.ReadTopic("k1", topic));
  EXPECT_EQ(topic.TopicFlags, TopicFlagRead);
}

TEST_F(SearchWindow, TickedResourcesAndOptionsAreKept) {
  // A stored tick for a resource the tree does not hold. After close only RES2 remains, so unknown
  // IDs are dropped when the ticks are saved.
  WriteSubkeyBool("SearchCheckedResources", "GONE", true);
  Close();
  Open();
  Tick("RES2");
  // The settings checked below give the mapping: CheckBox1 case-sensitive, CheckBox2 whole words,
  // CheckBox3 name, CheckBox5 secondary fields, CheckBox4 URL, RadioButton2 new or changed only.
  Form14->CheckBox1->setChecked(true);
  Form14->CheckBox2->setChecked(true);
  Form14->CheckBox3->setChecked(false);
  Form14->CheckBox5->setChecked(false);
  Form14->CheckBox4->setChecked(true);
  Form14->RadioButton2->setChecked(true);
  Type("needle");
  Close();
  EXPECT_EQ(qm::SettingValueNames("SearchCheckedResources"), (std::vector<std::string>{"RES2"}));
  EXPECT_TRUE(ReadBoolSetting("Search_CaseSensitive", false));
  EXPECT_TRUE(ReadBoolSetting("Search_WholeWords", false));
  EXPECT_FALSE(ReadBoolSetting("Search_TopicParts_Name", true));
  EXPECT_FALSE(ReadBoolSetting("Search_TopicParts_SecFields", true));
  EXPECT_TRUE(ReadBoolSetting("Search_TopicParts_URL", false));
  EXPECT_TRUE(ReadBoolSetting("Search_NewChangedTopicsOnly", false));
  EXPECT_EQ(ReadStringSetting("Search_Text", ""), "needle");

  // A new Form14 must restore ticks, options and text from the settings alone. The text comes back
  // selected, and FOLDER1 is partly checked from its children.
  delete Form14;
  Form14 = new TForm14();
  Open();
  EXPECT_EQ(Node("RES2")->checkState(0), Qt::Checked);
  EXPECT_EQ(Node("RES1")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(Form14->CheckBox1->isChecked());
  EXPECT_TRUE(Form14->CheckBox2->isChecked());
  EXPECT_FALSE(Form14->CheckBox3->isChecked());
  EXPECT_FALSE(Form14->CheckBox5->isChecked());
  EXPECT_TRUE(Form14->CheckBox4->isChecked());
  EXPECT_TRUE(Form14->RadioButton2->isChecked());
  EXPECT_EQ(Form14->ComboBox1->currentText(), "needle");
  EXPECT_EQ(Form14->ComboBox1->lineEdit()->selectedText(), "needle");

  // With RES1 ticked too, both of FOLDER1's children are checked, so the folder reloads as
  // checked.
  Tick("RES1");
  Close();
  Open();
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::Checked);
  EXPECT_EQ(Node("RES3")->checkState(0), Qt::Unchecked);
}

TEST_F(SearchWindow, HistoryKeepsFifteenAndNeverMovesOne) {
  // 16 different texts, then "t10" again. Newest first, t16 leads and t1 falls off at 15. The
  // repeat does not move t10 from index 6 (t16 … t11 come before it). It survives close and reopen
  // in the same order.
  for (int i = 1; i <= 16; ++i) Search("t" + QString::number(i));
  Search("t10");
  std::vector<std::string> items;
  for (int i = 0; i < Form14->ComboBox1->count(); ++i)
    items.push_back(Form14->ComboBox1->itemText(i).toStdString());
  ASSERT_EQ(items.size(), 15u);
  EXPECT_EQ(items.front(), "t16");
  EXPECT_EQ(items[6], "t10");
  EXPECT_EQ(items.back(), "t2");
  Close();
  Open();
  std::vector<std::string> loaded;
  for (int i = 0; i < Form14->ComboBox1->count(); ++i)
    loaded.push_back(Form14->ComboBox1->itemText(i).toStdString());
  EXPECT_EQ(loaded, items);
}

TEST_F(SearchWindow, ResultHintShowsTheWholeTextOnlyWhenCut) {
  MakeSearchResource(
      "RES4", "Delta", "1",
      {{"d1", TopicFlagNew, {std::string(120, 'w') + " A&B"}, ""}, {"d2", TopicFlagNew, {"short w"}, ""}});
  // RES4 is written after the window opened, so it shows only after Close and Open; Mark All is
  // clicked again to tick it.
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  Close();
  Open();
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  Search("w");
  QTreeWidget* tree = Form14->TreeView1;
  QTreeWidgetItem* delta = tree->topLevelItem(tree->topLevelItemCount() - 1);
  ASSERT_EQ(delta->childCount(), 2);
  // At 200 pixels the 124-character title no longer fits its row, but "short w" does. Only the
  // first gets a tooltip, and that tooltip is the raw text, with one ampersand and no markers.
  tree->resize(200, tree->height());
  const auto hover = [&](QTreeWidgetItem* node) {
    QToolTip::hideText();
    const QPoint at = tree->visualItemRect(node).center();
    QHelpEvent event(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  EXPECT_EQ(hover(delta->child(1)), "");
  EXPECT_EQ(hover(delta->child(0)), std::string(120, 'w') + " A&B");
}

}  // namespace
