// The Latest Topics page, the latest-synchronisations panel, the results the
// user could not see and the tray, on the real main window.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "common/language_state.h"
#include "common/latest_topics_read_gate.h"
#include "pages_fixture.h"
#include "platform/language.h"
#include "store/resource_revisions.h"
#include "store/resources_tree.h"
#include "sync/latest_topics_list.h"
#include "tests/ui/column_widths_check.h"
#include "ui/main_window/latest_sync_panel.h"
#include "ui/tray_icon.h"
#include "ui/views/resources_tree_views.h"

namespace {

using pagestest::PagesTest;

constexpr TDateTime kNow = 46000.5;
constexpr double kMinute = 1.0 / (24 * 60);

struct TTimedTopic {
  std::string Key;
  double MinutesAgo;
  uint8_t Flags = TopicFlagNew;
};

// Holds the list lock in a thread of its own, as a list thread does, from
// its making until Release() or its end.
class TListHolder {
 public:
  TListHolder()
      : Thread_([this] {
          const std::lock_guard<std::recursive_mutex> lock(LatestTopicsListLock);
          std::unique_lock<std::mutex> l(Lock_);
          Held_ = true;
          Changed_.notify_all();
          Changed_.wait(l, [this] { return Released_; });
        }) {
    std::unique_lock<std::mutex> l(Lock_);
    Changed_.wait(l, [this] { return Held_; });
  }
  ~TListHolder() { Release(); }
  TListHolder(const TListHolder&) = delete;
  TListHolder& operator=(const TListHolder&) = delete;
  // Returns once the lock is free.
  void Release() {
    {
      const std::lock_guard<std::mutex> l(Lock_);
      Released_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
  }

 private:
  std::mutex Lock_;
  std::condition_variable Changed_;
  bool Held_ = false, Released_ = false;
  std::thread Thread_;
};

class LatestTopicsPage : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    qm::SetLatestTopicsClock([] { return kNow; });
    qm::TTrayIcon::SetAvailableForTests(true);
    http_.server().Get(R"(/t.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>topic</body></html>", "text/html");
    });
  }
  void TearDown() override {
    PagesTest::TearDown();
    qm::SetLatestTopicsClock({});
    qm::TTrayIcon::SetAvailableForTests(std::nullopt);
  }

  // Each topic has the title and `fields` - 1 further field strings.
  void MakeTimed(const std::string& id, const std::vector<TTimedTopic>& topics, int fields = 1) {
    std::filesystem::remove_all(uitest::ResourceFolder(id));
    std::filesystem::create_directories(uitest::ResourceFolder(id));
    {
      qm::TResourceProperties properties(uitest::ResourceFolder(id) + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + id));
    }
    TTopicsInputOutput store(uitest::ResourceFolder(id));
    for (const TTimedTopic& timed : topics) {
      TResourceTopic t = uitest::MakeTopic(timed.Key, timed.Flags);
      for (int f = 1; f < fields; ++f)
        t.DocumentItem.InfoFieldStrings.push_back({std::to_string(f), "F" + std::to_string(f)});
      t.FullTopicURL = Url("/t" + timed.Key);
      t.LatestActualization = kNow - timed.MinutesAgo * kMinute;
      store.AddTopic(-1, t);
    }
  }

  // `count` topics of the past hour for each resource, written at once:
  // keys "<id>k<i>", three fields, the newest across the resources first.
  void MakeMany(const std::vector<std::string>& ids, int count) {
    for (size_t r = 0; r < ids.size(); ++r) {
      const std::string& id = ids[r];
      std::filesystem::create_directories(uitest::ResourceFolder(id));
      {
        qm::TResourceProperties properties(uitest::ResourceFolder(id) + "Properties.xml");
        ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + id));
      }
      TTopicsInputOutput store(uitest::ResourceFolder(id));
      store.DeferWrites();
      for (int k = 0; k < count; ++k) {
        TResourceTopic t =
            uitest::MakeTopic(id + "k" + std::to_string(k), k % 3 == 0 ? TopicFlagRead : TopicFlagNew);
        t.DocumentItem.InfoFieldStrings.push_back({"user" + std::to_string(k % 17), "F1"});
        t.DocumentItem.InfoFieldStrings.push_back({std::to_string(k), "F2"});
        t.FullTopicURL = Url("/t" + t.Key);
        t.LatestActualization = kNow - (1.0 + 0.01 * static_cast<double>(k * ids.size() + r)) * kMinute;
        store.AddTopic(-1, t);
      }
      store.SaveIndex();
    }
  }

  // Every column's text, the name's tip and the image of each row, and the
  // captions, as the user sees them.
  static std::vector<std::string> ShownRows() {
    QTreeWidget* list = Form1->ListView1;
    std::vector<std::string> rows;
    std::string header;
    for (int c = 0; c < list->columnCount(); ++c) header += list->headerItem()->text(c).toStdString() + "|";
    rows.push_back(header);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      std::string row = item->toolTip(0).toStdString() + "|";
      for (int c = 0; c < list->columnCount(); ++c) row += item->text(c).toStdString() + "|";
      rows.push_back(row + std::to_string(static_cast<TTopicListItem*>(item)->ImageIndex()));
    }
    return rows;
  }

  static void WaitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([] { return LatestTopicsIdleEvent.IsSet(); }, 60000));
  }

  static void ShowLatestTopics() {
    Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
    WaitIdle();
  }

  static std::vector<std::string> Listed() {
    std::vector<std::string> keys;
    for (const auto& entry : Form1->LatestTopicsEntries())
      keys.push_back(entry.second + ":" + entry.first.Key);
    return keys;
  }

  static void Result(const std::string& id, int newTopics, int changedTopics) {
    Form1->NotifySyncResult(TSynchronizationInfo{id, 0, newTopics, changedTopics, 0, {}});
  }

  // The tree's command, without its confirmation.
  static void Remove(const std::string& id) {
    QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, id);
    ASSERT_NE(node, nullptr) << id;
    ASSERT_TRUE(Form1->RemoveResourcesTreeNode(node));
  }

  // The "Cancel" button as the page shows it.
  static QWidget* CancelButton() { return Form1->ToolBar3->widgetForAction(Form1->ToolButton15); }
};

TEST_F(LatestTopicsPage, WithoutResourcesTheCaptionShows) {
  WriteNodes({});
  ShowForm();
  ShowLatestTopics();
  EXPECT_FALSE(Form1->ListView1->isVisible());
  EXPECT_TRUE(Form1->Panel8Caption->isVisible());
  EXPECT_EQ(Form1->Panel8Caption->text().toStdString(),
            "(there are no topics available for the specified period)");
  EXPECT_FALSE(Form1->ProgressBar2->isVisible());
  EXPECT_TRUE(Form1->ComboBox2->isEnabled());
  EXPECT_FALSE(Form1->ToolButton15->isEnabled());
}

TEST_F(LatestTopicsPage, ListsNameAndFieldsNewestFirstForThePeriod) {
  MakeTimed("RES1", {{"1", 30}, {"2", 120}});
  MakeTimed("RES2", {{"3", 10}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  ShowLatestTopics();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"RES2:3", "RES1:1"}));
  ASSERT_TRUE(Form1->ListView1->isVisible());
  EXPECT_EQ(Form1->ListView1->headerItem()->text(0).toStdString(), "Resource");
  EXPECT_EQ(Form1->ListView1->topLevelItem(0)->text(0).toStdString(), "Forum RES2");
  EXPECT_EQ(Form1->ListView1->topLevelItem(0)->text(1).toStdString(), "Title 3");

  // "3 Hours" takes the older topic in.
  Form1->ComboBox2->setCurrentIndex(1);
  Form1->ComboBox2Select();
  WaitIdle();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"RES2:3", "RES1:1", "RES1:2"}));
}

TEST_F(LatestTopicsPage, ColumnsShareTheListsWidthFromTheFirstShowing) {
  MakeTimed("RES1", {{"1", 30}});
  WriteNodes({"RES1"});
  ShowForm();
  for (int showing = 0; showing < 2; ++showing) {
    SCOPED_TRACE(showing);
    ShowLatestTopics();
    QTreeWidget* list = Form1->ListView1;
    ASSERT_TRUE(list->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->columnCount() == 2; }, 60000));
    QApplication::processEvents();
    const QFontMetrics metrics(list->header()->font());
    const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    for (int i = 0; i < list->columnCount(); ++i)
      EXPECT_GE(list->columnWidth(i), metrics.horizontalAdvance(list->headerItem()->text(i)) + margin) << i;
    // The name what it needs, the title the rest, at least half: the list's
    // width between them.
    const int inner = list->viewport()->width();
    const int name = list->columnWidth(0);
    EXPECT_GE(2 * list->columnWidth(1), inner);
    EXPECT_EQ(name + list->columnWidth(1), inner);
    EXPECT_GE(name, metrics.horizontalAdvance("Forum RES1"));
    // Away and back: the widths stay.
    Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage1);
    QApplication::processEvents();
  }
}

TEST_F(LatestTopicsPage, AStoredPeriodOutsideTheBoxSelectsHour) {
  WriteNodes({});
  WriteIntSetting("LatestTopicsDisplayMode", 7);
  ShowForm();
  EXPECT_EQ(Form1->ComboBox2->currentIndex(), 0);
}

TEST_F(LatestTopicsPage, SelectingOpensThePageAndTopicShowingAllTopicsWhenHidden) {
  MakeTimed("RES1", {{"1", 5, TopicFlagNew}, {"2", 6, TopicFlagRead}});
  WriteNodes({"RES1"});
  ShowForm(0);
  ShowLatestTopics();
  QTreeWidgetItem* read = Form1->FindLatestTopicItem("RES1", "2");
  ASSERT_NE(read, nullptr);
  SelectListItem(read);
  ASSERT_TRUE(WaitFilled());
  ASSERT_NE(Form1->FindTopicList("RES1"), nullptr);
  EXPECT_EQ(Form1->ComboBox1->currentIndex(), 3);
  const TResourceTopic* shown = ItemTopic(Form1->FindTopicList("RES1")->currentItem());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Key, "2");
}

TEST_F(LatestTopicsPage, ASelectionWhileAThreadHoldsTheListIsIgnored) {
  MakeTimed("RES1", {{"1", 5}});
  WriteNodes({"RES1"});
  ShowForm();
  ShowLatestTopics();
  TListHolder holder;
  ASSERT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
  SelectListItem(Form1->FindLatestTopicItem("RES1", "1"));
  EXPECT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
}

// A removal waits while a list thread holds the list; a thread that rebuilt
// the list meanwhile may show the resource's rows again until the removal
// takes them. A click on such a row opens no page for the resource.
TEST_F(LatestTopicsPage, ARowWhoseRemovalWaitsForTheListOpensNothing) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 6}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  ShowLatestTopics();
  ASSERT_EQ(Form1->FindTopicsPage("RES2"), nullptr);
  TListHolder holder;
  // Inside the removal's wait: the holder lets the list go, and the user
  // clicks the row before the removal looks again.
  bool clicked = false;
  QTimer::singleShot(0, Form1, [&] {
    holder.Release();
    SelectListItem(Form1->FindLatestTopicItem("RES2", "2"));
    clicked = true;
  });
  RemoveResourceFromLatestTopicsList("RES2");
  ASSERT_TRUE(clicked);
  EXPECT_EQ(Form1->FindTopicsPage("RES2"), nullptr);
  EXPECT_EQ(Listed(), std::vector<std::string>{"RES1:1"});
}

TEST_F(LatestTopicsPage, WhenTheSelectedEntryGoesItsNeighbourOpensItsPage) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 6}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  ShowLatestTopics();
  SelectListItem(Form1->FindLatestTopicItem("RES1", "1"));
  ASSERT_EQ(Form1->GetCurrentResourceID(), "RES1");
  ASSERT_EQ(Form1->ListView1->selectedItems().size(), 1);
  // The page's read of the store ends before the test makes the store anew.
  ASSERT_TRUE(WaitFilled());

  MakeTimed("RES1", {{"1", 500}});
  StartUpdateLatestTopicsList("RES1");
  WaitIdle();
  EXPECT_EQ(Listed(), std::vector<std::string>{"RES2:2"});
  EXPECT_TRUE(Form1->ListView1->topLevelItem(0)->isSelected());
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
}

// A read begun inside a removal's wait notes the resource's new revision
// while its folder still stands: neither a fill nor an update shows what it
// reads of it.
TEST_F(LatestTopicsPage, AReadBegunWhileItsResourceIsBeingRemovedShowsNoneOfItsRows) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 6}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  ShowLatestTopics();
  ASSERT_EQ(Listed().size(), 2u);
  const qm::TResourceRemoval removal({"RES1"});
  qm::NewResourceRevision("RES1");
  Form1->ComboBox2Select();
  WaitIdle();
  EXPECT_EQ(Listed(), std::vector<std::string>{"RES2:2"});
  StartUpdateLatestTopicsList("RES1");
  WaitIdle();
  EXPECT_EQ(Listed(), std::vector<std::string>{"RES2:2"});
}

TEST_F(LatestTopicsPage, UpdatesInterleavedWithAFillEndEqualToAFreshFill) {
  std::vector<std::string> ids;
  for (int r = 0; r < 5; ++r) {
    const std::string id = "RES" + std::to_string(r);
    std::vector<TTimedTopic> topics;
    for (int k = 0; k < 150; ++k) topics.push_back({id + "k" + std::to_string(k), 1.0 + k % 50 + r});
    MakeTimed(id, topics);
    ids.push_back(id);
  }
  WriteNodes(ids);
  ShowForm();
  ShowLatestTopics();
  // Updates keep coming while the list is filled and rebuilt again.
  size_t next = 0;
  QTimer updates;
  QObject::connect(&updates, &QTimer::timeout, [&] {
    StartUpdateLatestTopicsList(ids[next++ % ids.size()]);
    if (next == 40) updates.stop();
  });
  updates.start(2);
  Form1->ComboBox2Select();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next >= 40 && LatestTopicsIdleEvent.IsSet(); }, 60000));
  std::vector<std::string> listed = Listed();
  Form1->ComboBox2Select();
  WaitIdle();
  std::vector<std::string> fresh = Listed();
  std::sort(listed.begin(), listed.end());
  std::sort(fresh.begin(), fresh.end());
  EXPECT_EQ(fresh.size(), 750u);
  EXPECT_EQ(listed, fresh);
}

TEST_F(LatestTopicsPage, ClearEmptiesTheListAndResetsTheStore) {
  MakeTimed("RES1", {{"1", 5}, {"2", 6}});
  WriteNodes({"RES1"});
  ShowForm();
  ShowLatestTopics();
  Form1->ToolButton18->trigger();
  EXPECT_FALSE(Form1->ToolButton18->isEnabled());
  WaitIdle();
  EXPECT_TRUE(Form1->ToolButton18->isEnabled());
  EXPECT_FALSE(Form1->ListView1->isVisible());
  EXPECT_TRUE(Form1->Panel8Caption->isVisible());
  EXPECT_EQ(Stored("RES1", "1").LatestActualization, 0);
  EXPECT_EQ(Stored("RES1", "2").LatestActualization, 0);
}

TEST_F(LatestTopicsPage, ClosingDuringAClearLeavesEveryListedTopicCleared) {
  std::vector<TTimedTopic> topics;
  for (int k = 0; k < 40; ++k) topics.push_back({std::to_string(k), 5});
  MakeTimed("RES1", topics);
  WriteNodes({"RES1"});
  ShowForm();
  ShowLatestTopics();
  Form1->ToolButton18->trigger();
  Form1->CloseProgram();
  for (const TTimedTopic& t : topics) EXPECT_EQ(Stored("RES1", t.Key).LatestActualization, 0) << t.Key;
}

// With many fields the resource column still shows the resource's name
// (a share of the list would cut it to its first letters); the whole name
// shows on hover.
TEST_F(LatestTopicsPage, TheResourceColumnFitsTheNameAndItsTipHoldsIt) {
  const qmtest::TLanguageStateReset language;
  MakeTimed("RES1", {{"1", 30}}, 8);
  const std::string name = "Site B";
  {
    qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", name));
  }
  WriteNodes({"RES1"});
  ShowForm();
  ShowLatestTopics();
  QTreeWidget* list = Form1->ListView1;
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->columnCount(), 9);
  QApplication::processEvents();
  QTreeWidgetItem* row = list->topLevelItem(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0).toStdString(), name);
  EXPECT_EQ(list->model()->index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), name);
  const int inner = list->viewport()->width();
  const int nameWidth = QFontMetrics(row->font(0)).horizontalAdvance(QString::fromStdString(name));
  ASSERT_LT(nameWidth + 30, inner / 3) << "the list is too narrow for this test";
  ASSERT_GT(nameWidth, list->header()->minimumSectionSize()) << "the name fits any column: nothing to show";
  EXPECT_GE(list->columnWidth(0), nameWidth + row->icon(0).actualSize(list->iconSize()).width());
  EXPECT_LE(list->columnWidth(0), inner / 2);
  // The title keeps half and is the widest, the numbers whole, a cut caption whole on hover.
  uitest::WaitUntil([list] { return uitest::ColumnFaults(list, 1).empty(); });
  EXPECT_EQ(uitest::ColumnFaults(list, 1), std::vector<std::string>{});

  // The caption speaks the loaded language.
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  Form1->ShowTextsOfLanguage();
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Ressource");
}

// A result cut to the button's width is whole in the button's tip, which
// follows the entry as the list moves.
TEST_F(LatestTopicsPage, AButtonsTipHoldsTheWholeNameAndResult) {
  WriteNodes({});
  ShowForm();
  const std::string cause =
      "error accessing the resource: the server answered with the HTTP status 503 Service Unavailable";
  auto& items = Form1->LatestSyncItems();
  items = {{"Forum RES2", cause, qm::clRed, qm::clWindowText, "RES2"}};
  Form1->RebuildLatestSyncPanel();
  QAbstractItemModel* model = Form1->CategoryButtons1->model();
  EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), "Forum RES2\n" + cause);
  QFont font;
  font.setPointSize(9);
  EXPECT_TRUE(LatestSyncButtonLook(items[0], QRect(0, 0, 180, 60), font, QPalette()).Status.endsWith("..."));

  qm::PutLatestSyncItemInFront(items,
                               {"Forum RES1", "new topics: 1", qm::clWindowText, qm::clWindowText, "RES1"});
  Form1->RebuildLatestSyncPanel();
  EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), "Forum RES1\nnew topics: 1");
  EXPECT_EQ(model->index(1, 0).data(Qt::ToolTipRole).toString().toStdString(), "Forum RES2\n" + cause);
}

// "Cancel" shows beside the progress bar while a fill runs, at the
// window's first size and in either language, never in the toolbar's
// overflow menu; and it ends a fill that waits for its resource's store.
TEST_F(LatestTopicsPage, CancelShowsBesideTheBarInBothLanguagesAndEndsAWaitingFill) {
  const qmtest::TLanguageStateReset language;
  MakeTimed("RES1", {{"1", 5}});
  WriteNodes({"RES1"});
  ShowForm();
  ShowLatestTopics();
  ASSERT_EQ(Form1->size(), DefaultMainWindowSize(QGuiApplication::primaryScreen()->geometry().size()));
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    if (german) {
      ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
      Form1->ShowTextsOfLanguage();
    }
    // The fill waits for the store the test holds.
    TTopicsInputOutput held(uitest::ResourceFolder("RES1"));
    Form1->ComboBox2->setCurrentIndex(1);
    Form1->ComboBox2Select();
    ASSERT_TRUE(Form1->ProgressBar2->isVisible());
    QWidget* cancel = CancelButton();
    ASSERT_NE(cancel, nullptr);
    // The bar's showing lays the line out again over a few posted events,
    // which a loaded machine may not have delivered in one pass.
    const auto overflowShown = [] {
      for (QWidget* overflow : Form1->ToolBar3->findChildren<QWidget*>("qt_toolbar_ext_button"))
        if (overflow->isVisibleTo(Form1)) return true;
      return false;
    };
    (void)QTest::qWaitFor([&] { return cancel->isVisibleTo(Form1) && !overflowShown(); }, 2000);
    // A widget hidden again while shown may keep isVisible(): what is
    // hidden up to the window is not drawn.
    EXPECT_TRUE(cancel->isVisibleTo(Form1));
    EXPECT_FALSE(overflowShown());
    const QRect button(cancel->mapTo(Form1, QPoint(0, 0)), cancel->size());
    const QRect bar(Form1->ProgressBar2->mapTo(Form1, QPoint(0, 0)), Form1->ProgressBar2->size());
    EXPECT_TRUE(Form1->rect().contains(button));
    EXPECT_TRUE(Form1->rect().contains(bar));
    // Beside it: on its line, just before it.
    EXPECT_LT(button.right(), bar.left());
    EXPECT_LE(bar.left() - button.right(), 20);
    EXPECT_TRUE(button.top() <= bar.center().y() && bar.center().y() <= button.bottom());
    EXPECT_GE(bar.width(), 50);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return LatestTopicsIdleEvent.IsSet(); }, 20000))
        << "the fill waited for the store";
    EXPECT_EQ(Form1->ComboBox2->currentIndex(), 0);
  }
}

// Removing a resource whose rows fill much of the list takes them in one
// pass: the window serves its events, and the other resource's rows, the
// selected row and the rows in view stay as they were.
TEST_F(LatestTopicsPage, RemovingAResourceKeepsTheOtherRowsTheSelectionAndTheView) {
  MakeMany({"RES1", "RES2"}, 2500);
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  ShowLatestTopics();
  QTreeWidget* list = Form1->ListView1;
  ASSERT_EQ(list->topLevelItemCount(), 5000);
  std::vector<std::string> others = Listed();
  others.erase(std::remove_if(others.begin(), others.end(),
                              [](const std::string& key) { return key.rfind("RES1:", 0) == 0; }),
               others.end());
  QTreeWidgetItem* chosen = Form1->FindLatestTopicItem("RES2", "RES2k1500");
  SelectListItem(chosen);
  ASSERT_TRUE(WaitFilled());
  ASSERT_EQ(Form1->GetCurrentResourceID(), "RES2");
  // The user scrolled away from the selected row.
  QTreeWidgetItem* top = Form1->FindLatestTopicItem("RES2", "RES2k1000");
  list->scrollToItem(top, QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  ASSERT_EQ(list->itemAt(0, 0), top);

  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  beat.start(1);
  Remove("RES1");
  QTest::qWait(20);
  beat.stop();
  longest = std::max(longest, clock.elapsed() - last);
  EXPECT_LT(longest, 2000) << "the removal held the window";

  EXPECT_EQ(Listed(), others);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems().first(), chosen);
  EXPECT_EQ(list->currentItem(), chosen);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  EXPECT_EQ(list->itemAt(0, 0), top);
}

struct PanelColourCase {
  qm::TColor Colour;
  QColor Expected;  // invalid: the palette's window text
};

TEST(LatestSyncButton, ColoursEllipsisAndPlaces) {
  QFont font;
  font.setPointSize(10);
  QPalette palette;
  const QRect rect(0, 100, 120, 40);
  for (const PanelColourCase& c :
       {PanelColourCase{qm::clRed, QColor(255, 0, 0)}, PanelColourCase{qm::clGray, QColor(128, 128, 128)},
        PanelColourCase{qm::clWindowText, QColor()}}) {
    TLatestSyncPanelItem item{"Forum", "no new or changed topics", c.Colour, qm::clWindowText, "RES1"};
    const TLatestSyncButtonLook look = LatestSyncButtonLook(item, rect, font, palette);
    EXPECT_EQ(look.NameColor, c.Expected.isValid() ? c.Expected : palette.color(QPalette::WindowText));
    EXPECT_EQ(look.StatusColor, palette.color(QPalette::WindowText));
  }
  TLatestSyncPanelItem item{std::string(60, 'W'), "new topics: 3", qm::clWindowText, qm::clWindowText,
                            "RES1"};
  const TLatestSyncButtonLook look = LatestSyncButtonLook(item, rect, font, palette);
  QFont bold = font;
  bold.setBold(true);
  EXPECT_TRUE(look.Name.endsWith("..."));
  EXPECT_LE(QFontMetrics(bold).horizontalAdvance(look.Name), rect.width() - 15);
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance(look.Name.left(look.Name.size() - 3) + "W..."),
            rect.width() - 15);
  EXPECT_EQ(look.Status.toStdString(), "new topics: 3");
  EXPECT_EQ(look.NameAt, QPoint(10, 105));
  EXPECT_EQ(look.StatusAt, QPoint(10, 105 + QFontMetrics(bold).height()));
}

TEST_F(LatestTopicsPage, PanelButtonsGrowOnlyAndClicksRemoveOrOpen) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 5}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  auto& items = Form1->LatestSyncItems();
  items = {{"Forum RES2", "new topics: 2", qm::clWindowText, qm::clWindowText, "RES2"},
           {"Forum RES1", LangForm->Edit43->text().toStdString(), qm::clGray, qm::clWindowText, "RES1"}};
  Form1->RebuildLatestSyncPanel();
  ASSERT_EQ(Form1->CategoryButtons1->topLevelItemCount(), 2);

  auto* delegate = qobject_cast<TLatestSyncButtonDelegate*>(Form1->CategoryButtons1->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  QImage image(200, 200, QImage::Format_ARGB32);
  auto draw = [&](int pointSize) {
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 180, 60);
    option.font.setPointSize(pointSize);
    option.palette = Form1->CategoryButtons1->palette();
    delegate->paint(&painter, option, Form1->CategoryButtons1->model()->index(0, 0));
    return delegate->ButtonHeight();
  };
  const int normal = draw(9);
  const int large = draw(20);
  EXPECT_GT(large, normal);
  EXPECT_EQ(draw(6), large);

  // A grey result of a resource not queued leaves; the other opens its page.
  Form1->CategoryButtons1ButtonClicked(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Form1->CategoryButtons1->topLevelItemCount(), 1);
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  Form1->CategoryButtons1ButtonClicked(0);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  EXPECT_EQ(Form1->AdvOfficePager2->currentWidget(), Form1->AdvOfficePage1);
  Form1->CategoryButtons1ButtonClicked(5);  // no such button
}

struct NotifyCase {
  const char* What;
  bool Minimised;
  int Active;  // 0 the result's resource page, 1 another's, 2 no page, 3 Latest Topics
  int New, Changed;
  bool Recorded;
};

TEST_F(LatestTopicsPage, ResultsAreRecordedWhenTheUserCannotSeeThem) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 5}});
  WriteNodes({"RES1", "RES2"});
  ShowForm();
  const NotifyCase cases[] = {
      {"its page", false, 0, 1, 0, false},
      {"another page", false, 1, 0, 2, true},
      {"no page", false, 2, 3, 0, true},
      {"latest topics", false, 3, 1, 1, false},
      {"minimised, its page", true, 0, 1, 0, true},
      {"minimised, latest", true, 3, 2, 0, true},
      {"nothing found", true, 1, 0, 0, false},
  };
  for (const NotifyCase& c : cases) {
    Form1->ClearUnseenSyncResults();
    Form1->AdvOfficePager2->setCurrentWidget(c.Active == 3 ? Form1->AdvOfficePage2 : Form1->AdvOfficePage1);
    if (c.Active == 0) Form1->OpenResourcePage("RES1");
    if (c.Active == 1) Form1->OpenResourcePage("RES2");
    if (c.Active == 2)
      while (Form1->AdvOfficePager1->count() > 0) Form1->AdvOfficePager1ClosePage(0);
    Form1->WindowMinimised = c.Minimised;
    Form1->ClearUnseenSyncResults();
    Result("RES1", c.New, c.Changed);
    EXPECT_EQ(Form1->UnseenSyncResults.size(), c.Recorded ? 1u : 0u) << c.What;
  }
  // A later result of the same resource replaces the earlier one at the end.
  Form1->WindowMinimised = true;
  Form1->ClearUnseenSyncResults();
  Result("RES1", 1, 0);
  Result("RES2", 2, 0);
  Result("RES1", 4, 0);
  ASSERT_EQ(Form1->UnseenSyncResults.size(), 2u);
  EXPECT_EQ(Form1->UnseenSyncResults[1].ResourceID, "RES1");
  EXPECT_EQ(Form1->UnseenSyncResults[1].NewTopics, 4);
  // Without the scheduler no notice shows, but results are kept.
  EXPECT_EQ(Form1->TrayIcon->MessageCount(), 0);
}

TEST_F(LatestTopicsPage, TheTipSumsTheUnseenResultsAndFollowsTheScheduler) {
  WriteNodes({});
  WriteBoolSetting("SchedulerEnabled", true);
  ShowForm();
  ASSERT_TRUE(Form1->TrayIcon->Visible());
  EXPECT_EQ(Form1->TrayIcon->Image(), 17);
  EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit113->text());

  Form1->WindowMinimised = true;
  Result("RES1", 3, 1);
  Result("RES2", 2, 0);
  EXPECT_EQ(Form1->TrayIcon->Image(), 16);
  EXPECT_EQ(Form1->TrayIcon->Tip().toStdString(),
            "Quillmere - new topics: 5, changed topics: 1 in 2 resource(s).");

  Form1->ClearUnseenSyncResults();
  Form1->SetSchedulerState(2);
  EXPECT_EQ(Form1->TrayIcon->Image(), 18);
  EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit112->text());
  Form1->SetSchedulerState(0);

  // A long tip is cut to 127 characters, never inside one.
  LangForm->Edit111->setText(QString(" resource(s)") + QString(130, QChar(0x00E9)) + QString::fromUtf8("😀"));
  Result("RES1", 1, 0);
  EXPECT_EQ(Form1->TrayIcon->Tip().size(), 127);
  EXPECT_EQ(qm::CutToCharacters(QString::fromUtf8("ab😀c"), 3), QString::fromUtf8("ab😀"));
}

TEST_F(LatestTopicsPage, LeftClickRestoresAndShowsWhatWaits) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 5}});
  WriteNodes({"RES1", "RES2"});
  WriteBoolSetting("SchedulerEnabled", true);
  ShowForm();
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage1);
  for (int unseen = 0; unseen <= 2; ++unseen) {
    Form1->MinimizeToTray();
    EXPECT_TRUE(Form1->isHidden());
    Form1->ClearUnseenSyncResults();
    if (unseen >= 1) Result("RES2", 1, 0);
    if (unseen >= 2) Result("RES1", 1, 0);
    Form1->TrayIconClicked();
    EXPECT_TRUE(Form1->isVisible()) << unseen;
    EXPECT_FALSE(Form1->WindowMinimised);
    EXPECT_TRUE(Form1->UnseenSyncResults.empty()) << unseen;
    if (unseen == 1) {
      EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
    }
    if (unseen == 2) {
      EXPECT_EQ(Form1->AdvOfficePager2->currentWidget(), Form1->AdvOfficePage2);
    }
  }
}

// A result kept for the tray goes with its resource's removal: the tip
// counts it no more, and neither the tray's click nor the balloon's opens a
// page of it.
TEST_F(LatestTopicsPage, ARemovedResourcesResultLeavesTheTrayAndOpensNoPage) {
  MakeTimed("RES1", {{"1", 5}});
  MakeTimed("RES2", {{"2", 5}});
  WriteNodes({"RES1", "RES2"});
  WriteBoolSetting("SchedulerEnabled", true);
  ShowForm();
  const struct {
    const char* id;
    bool balloon;
  } cases[] = {{"RES2", false}, {"RES1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Form1->MinimizeToTray();
    Result(c.id, 1, 0);
    ASSERT_EQ(Form1->UnseenSyncResults.size(), 1u);
    Remove(c.id);
    EXPECT_TRUE(Form1->UnseenSyncResults.empty());
    EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit113->text());
    if (c.balloon)
      Form1->TrayMessageClicked();
    else
      Form1->TrayIconClicked();
    EXPECT_EQ(Form1->FindTopicsPage(c.id), nullptr);
    EXPECT_EQ(Form1->FindBrowserTab(c.id), nullptr);
  }
}

TEST_F(LatestTopicsPage, ABalloonNamesTheResultAndItsClickOpensThePage) {
  MakeTimed("RES1", {{"1", 5}});
  WriteNodes({"RES1"});
  WriteBoolSetting("SchedulerEnabled", true);
  ShowForm();
  Form1->MinimizeToTray();
  Result("RES1", 3, 0);
  EXPECT_EQ(Form1->TrayIcon->MessageTitle().toStdString(), "Quillmere");
  EXPECT_EQ(Form1->TrayIcon->MessageText().toStdString(), "Forum RES1: new topics: 3");
  EXPECT_EQ(Form1->TrayIcon->MessageImage(), 16);
  EXPECT_EQ(Form1->LastBalloonResourceID, "RES1");
  Form1->TrayMessageClicked();
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_TRUE(Form1->UnseenSyncResults.empty());
}

struct CloseCase {
  bool Scheduler, Minimised, Tray;
  bool CanClose, Hidden;
};

TEST_F(LatestTopicsPage, CloseQueryHidesMinimisesOrEnds) {
  WriteNodes({});
  ShowForm();
  for (const CloseCase& c :
       {CloseCase{false, false, true, true, false}, CloseCase{true, false, true, false, true},
        CloseCase{true, false, false, false, false}, CloseCase{true, true, true, true, false}}) {
    WriteBoolSetting("SchedulerEnabled", c.Scheduler);
    qm::TTrayIcon::SetAvailableForTests(c.Tray);
    Form1->showNormal();
    Form1->WindowMinimised = c.Minimised;
    bool canClose = !c.CanClose;
    Form1->FormCloseQuery(canClose);
    EXPECT_EQ(canClose, c.CanClose);
    EXPECT_EQ(Form1->isHidden(), c.Hidden);
    if (!c.CanClose) {
      EXPECT_TRUE(Form1->WindowMinimised);
    }
  }
}

TEST_F(LatestTopicsPage, ExitOfTheTrayMenuSavesTheSettings) {
  WriteNodes({});
  WriteBoolSetting("SchedulerEnabled", true);
  ShowForm();
  Form1->ComboBox2->setCurrentIndex(2);
  Form1->MinimizeToTray();
  Form1->Exit2->trigger();
  EXPECT_EQ(ReadIntSetting("LatestTopicsDisplayMode", 0), 2);
  EXPECT_FALSE(Form1->TrayIcon->Visible());
}

}  // namespace

namespace {

TEST_F(LatestTopicsPage, ChoosingAPageTopicFollowsInTheListAndItsFavouriteToo) {
  MakeTimed("RES1", {{"1", 5}, {"2", 6}});
  WriteNodes({"RES1"});
  WriteIntSetting("MarkRedAfter", 0);
  ShowForm();
  ShowLatestTopics();
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  Select("RES1", 1);
  QTreeWidgetItem* latest = Form1->FindLatestTopicItem("RES1", "2");
  ASSERT_NE(latest, nullptr);
  EXPECT_TRUE(latest->isSelected());
  EXPECT_FALSE(Form1->SelectingLatestTopic);
  // Marked read after the delay, in the Latest Topics list as well.
  EXPECT_TRUE(uitest::WaitUntil([] {
    const TResourceTopic* topic = ItemTopic(Form1->FindLatestTopicItem("RES1", "2"));
    return topic && topic->TopicFlags == TopicFlagRead;
  }));

  Form1->ToolButton4Click(Form1->FindPageToolButton("RES1", 4));
  EXPECT_TRUE(ItemTopic(Form1->FindLatestTopicItem("RES1", "2"))->FavoriteTopic);
  EXPECT_TRUE(Stored("RES1", "2").FavoriteTopic);
}

TEST_F(LatestTopicsPage, MinimisingIsNotedAndAnAutostartGoesToTheTray) {
  WriteNodes({});
  WriteBoolSetting("SchedulerEnabled", true);
  Form1 = new TForm1();
  Form1->StartMinimized = true;
  Form1->show();
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->Shown(); }));
  EXPECT_TRUE(Form1->isHidden());
  EXPECT_TRUE(Form1->WindowMinimised);
  EXPECT_TRUE(Form1->TrayIcon->Visible());

  Form1->RestoreFromTray();
  EXPECT_FALSE(Form1->WindowMinimised);
  Form1->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(Form1->WindowMinimised);
  Form1->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(Form1->WindowMinimised);
}

}  // namespace

namespace {

// A fill of some thousand rows in the window that holds the browser
// engine's view.
class LatestTopicsLargeFill : public LatestTopicsPage {
 protected:
  void SetUp() override {
    LatestTopicsPage::SetUp();
    MakeMany(ids_, 1000);
    WriteNodes(ids_);
    WriteIntSetting("MarkRedAfter", 3600);
    ShowForm();
    Form1->OpenResourcePage(ids_[0]);
    ASSERT_TRUE(WaitFilled());
    ASSERT_NE(Form1->FindBrowserTab(ids_[0]), nullptr);
  }

  // Runs `step` once, as a posted event, at the first progress value at or
  // above `from`.
  void AtProgress(int from, std::function<void()> step) {
    posted_ = false;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(Form1->ProgressBar2, &QProgressBar::valueChanged, Form1,
                                   [this, from, step, connection](int value) {
                                     if (value < from) return;
                                     QObject::disconnect(*connection);
                                     posted_ = true;
                                     QTimer::singleShot(0, Form1, step);
                                   });
  }

  const std::vector<std::string> ids_ = {"RES1", "RES2", "RES3", "RES4"};
  bool posted_ = false;
};

// Counts the paintings of a widget.
class TPaintCount : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(watched, event);
  }
  int Paints = 0;
};

TEST_F(LatestTopicsLargeFill, ServesEventsPaintsTheBarPerValueAndEndsAsAFillInOneGo) {
  // An event posted once the rows are being made is served before they show.
  bool served = false;
  int rowsWhenServed = -1;
  AtProgress(71, [&] {
    served = true;
    rowsWhenServed = Form1->ListView1->topLevelItemCount();
  });
  std::set<int> values;
  QObject::connect(Form1->ProgressBar2, &QProgressBar::valueChanged, Form1, [&](int v) { values.insert(v); });
  TPaintCount count;
  Form1->ProgressBar2->installEventFilter(&count);
  ShowLatestTopics();
  Form1->ProgressBar2->removeEventFilter(&count);
  EXPECT_TRUE(served);
  EXPECT_EQ(rowsWhenServed, 0) << "the event waited for the rows";
  ASSERT_EQ(Form1->ListView1->topLevelItemCount(), 4000);
  // Painted with the window's frames, at most once per value shown (and as
  // it shows and hides).
  EXPECT_LE(count.Paints, static_cast<int>(values.size()) + 4) << values.size() << " values";

  // The same rows as the list rebuilt at once from the stores.
  const std::vector<std::string> shown = ShownRows();
  TLatestTopicEntries entries;
  for (const std::string& id : ids_) ReadLatestTopicsOfResource(id, 0, entries);
  SortLatestTopics(entries);
  Form1->RebuildLatestTopicsList(entries);
  EXPECT_EQ(shown, ShownRows());
}

TEST_F(LatestTopicsLargeFill, AReadMarkAndAFavouriteMadeWhileTheListFillsShowWhenTheRowsLand) {
  ShowLatestTopics();
  // RES1's first topic is selected on its page; its third is unread.
  Select(ids_[0], 0);
  const std::string favourite = ItemTopic(Row(ids_[0], 0))->Key;
  const std::string unread = ItemTopic(Row(ids_[0], 2))->Key;
  ASSERT_FALSE(ItemTopic(Form1->FindLatestTopicItem(ids_[0], favourite))->FavoriteTopic);
  ASSERT_NE(ItemTopic(Form1->FindLatestTopicItem(ids_[0], unread))->TopicFlags, TopicFlagRead);

  // Once every resource was read, before the rows show.
  bool changed = false;
  AtProgress(70, [&] {
    Form1->ToolButton4Click(Form1->FindPageToolButton(ids_[0], 4));
    Form1->PendingMarkAsReadTopic = {ids_[0], unread};
    Form1->MarkAsRedTimerTimer();
    changed = true;
  });
  Form1->ComboBox2Select();
  WaitIdle();
  ASSERT_TRUE(changed);
  ASSERT_TRUE(Stored(ids_[0], favourite).FavoriteTopic);
  ASSERT_EQ(Stored(ids_[0], unread).TopicFlags, TopicFlagRead);
  const auto* fav = static_cast<TTopicListItem*>(Form1->FindLatestTopicItem(ids_[0], favourite));
  const auto* read = static_cast<TTopicListItem*>(Form1->FindLatestTopicItem(ids_[0], unread));
  ASSERT_NE(fav, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(fav->Topic().FavoriteTopic);
  EXPECT_EQ(fav->ImageIndex(), 6);
  EXPECT_EQ(read->Topic().TopicFlags, TopicFlagRead);
  EXPECT_EQ(read->ImageIndex(), 5);
}

// A resource's update reads the store off the main thread: a favourite and
// a read mark made after that read are made again on what it read, and an
// update that has ended takes none.
TEST_F(LatestTopicsLargeFill, ChangesMadeAfterAnUpdatesReadAreKeptByItsMerge) {
  ShowLatestTopics();
  Select(ids_[0], 0);
  const std::string favourite = ItemTopic(Row(ids_[0], 0))->Key;
  const std::string unread = ItemTopic(Row(ids_[0], 2))->Key;
  ASSERT_FALSE(Stored(ids_[0], favourite).FavoriteTopic);
  ASSERT_NE(Stored(ids_[0], unread).TopicFlags, TopicFlagRead);

  // In the worker's order: the start, the read, then the user's changes.
  const int update = Form1->LatestTopicsUpdateStarted();
  const int ended = Form1->LatestTopicsUpdateStarted();
  Form1->LatestTopicsUpdateEnded(ended);
  TLatestTopicEntries read;
  ReadLatestTopicsOfResource(ids_[0], 0, read);
  Form1->ToolButton4Click(Form1->FindPageToolButton(ids_[0], 4));
  Form1->PendingMarkAsReadTopic = {ids_[0], unread};
  Form1->MarkAsRedTimerTimer();
  ASSERT_TRUE(Stored(ids_[0], favourite).FavoriteTopic);
  ASSERT_EQ(Stored(ids_[0], unread).TopicFlags, TopicFlagRead);
  TLatestTopicEntries notAfterItsEnd = read;
  Form1->ReapplyLatestTopicsChanges(update, read);
  Form1->ReapplyLatestTopicsChanges(ended, notAfterItsEnd);
  Form1->LatestTopicsUpdateEnded(update);

  const auto topic = [](const TLatestTopicEntries& entries, const std::string& key) {
    const auto found =
        std::find_if(entries.begin(), entries.end(),
                     [&](const TResourceTopicAndItsResourceID& e) { return e.first.Key == key; });
    return found == entries.end() ? TResourceTopic{} : found->first;
  };
  EXPECT_TRUE(topic(read, favourite).FavoriteTopic);
  EXPECT_EQ(topic(read, unread).TopicFlags, TopicFlagRead);
  EXPECT_FALSE(topic(notAfterItsEnd, favourite).FavoriteTopic);
  EXPECT_NE(topic(notAfterItsEnd, unread).TopicFlags, TopicFlagRead);
  EXPECT_EQ(topic(read, unread).Key, unread);
}

TEST_F(LatestTopicsLargeFill, ANewFillReplacesOneUnderWayAndCancelKeepsTheList) {
  // A topic of 90 minutes ago, which "3 Hours" lists and "Hour" does not.
  {
    TTopicsInputOutput store(uitest::ResourceFolder("RES2"));
    TResourceTopic old = uitest::MakeTopic("RES2old", TopicFlagNew);
    old.FullTopicURL = Url("/t" + old.Key);
    old.LatestActualization = kNow - 90 * kMinute;
    store.AddTopic(-1, old);
  }
  ShowLatestTopics();
  std::vector<std::string> before = Listed();
  ASSERT_EQ(std::count(before.begin(), before.end(), "RES2:RES2old"), 0);
  // "3 Hours" asked while the rows of "Hour" are made: only its rows show.
  AtProgress(71, [] {
    Form1->ComboBox2->setCurrentIndex(1);
    StartFillLatestTopicsList();
  });
  Form1->ComboBox2Select();
  WaitIdle();
  EXPECT_TRUE(posted_);
  EXPECT_EQ(Form1->ComboBox2->currentIndex(), 1);
  before.push_back("RES2:RES2old");
  EXPECT_EQ(Listed(), before);
  EXPECT_FALSE(Form1->ProgressBar2->isVisible());
  EXPECT_TRUE(Form1->ComboBox2->isEnabled());

  // "Cancel" while the rows are made: the list keeps what it showed.
  const std::string first = Listed().front();
  ASSERT_TRUE(Form1->FindLatestTopicItem("RES1", "RES1k0") != nullptr);
  Form1->RemoveLatestTopicsOfResource("RES1");
  AtProgress(71, [] { Form1->ToolButton15->trigger(); });
  Form1->ComboBox2Select();
  WaitIdle();
  EXPECT_TRUE(posted_);
  EXPECT_EQ(Form1->FindLatestTopicItem("RES1", "RES1k0"), nullptr);
  EXPECT_EQ(Form1->ListView1->topLevelItemCount(), 3001);
  EXPECT_FALSE(Form1->ProgressBar2->isVisible());
  EXPECT_TRUE(Form1->ComboBox2->isEnabled());
}

struct ComeBackCase {
  const char* What;
  const char* ID;
  bool Relearned;   // else removed
  bool DuringRead;  // else while the rows are made
};

// A resource removed or relearned while the list fills shows none of the
// rows the fill read of it: neither when that comes during the read of its
// store nor while the rows are made.
TEST_F(LatestTopicsLargeFill, ARemovedOrRelearnedResourcesOldRowsNeverComeBack) {
  ShowLatestTopics();
  // Each case takes another resource. A read is held at the 500th topic it
  // reads, the middle of the first resource still listed.
  const ComeBackCase cases[] = {
      {"removed during the read", "RES1", false, true},
      {"relearned during the read", "RES2", true, true},
      {"removed while the rows are made", "RES3", false, false},
      {"relearned while the rows are made", "RES4", true, false},
  };
  std::set<std::string> removed, relearned;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const ComeBackCase& c = cases[k];
    SCOPED_TRACE(c.What);
    const std::string id = c.ID;
    const std::string folder = uitest::ResourceFolder(id);
    const std::string staged = qm::ResourcesFolderPath() + "../staged-" + id;
    if (c.Relearned) {
      // The new store a relearning leaves: three topics of its own.
      std::filesystem::create_directories(staged);
      TTopicsInputOutput store(staged + "/");
      for (int i = 0; i < 3; ++i) {
        TResourceTopic t = uitest::MakeTopic(id + "new" + std::to_string(i), TopicFlagNew);
        t.LatestActualization = kNow - 2 * kMinute;
        store.AddTopic(-1, t);
      }
    }
    const auto change = [&] {
      if (!c.Relearned) {
        Remove(id);
        return;
      }
      // As the wizard's commit does: the folder replaced, then the views closed.
      const std::string whole = folder.substr(0, folder.size() - 1);
      std::filesystem::rename(whole, qm::ResourcesFolderPath() + "../old-" + id);
      std::filesystem::rename(staged, whole);
      Form1->CloseResourceViews(id);
    };
    const std::uint64_t before = qm::ResourceRevision(id);
    std::optional<qmtest::TLatestTopicsReadGate> gate;
    if (c.DuringRead)
      gate.emplace(500, kNow, [&] { return qm::ResourceRevision(id) != before; });
    else
      AtProgress(71, change);
    Form1->ComboBox2Select();
    if (c.DuringRead) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Reached(); }, 60000));
      change();
    }
    WaitIdle();
    gate.reset();
    if (!c.DuringRead) {
      EXPECT_TRUE(posted_);
    }
    (c.Relearned ? relearned : removed).insert(id);

    std::map<std::string, int> rows;
    std::vector<std::string> stale;
    for (const auto& [topic, resource] : Form1->LatestTopicsEntries()) {
      if (removed.count(resource) ||
          (relearned.count(resource) && topic.Key.find("new") == std::string::npos))
        stale.push_back(resource + ":" + topic.Key);
      ++rows[resource];
    }
    EXPECT_TRUE(stale.empty()) << stale.size() << " old rows, the first " << stale.front();
    for (size_t later = k + 1; later < std::size(cases); ++later) EXPECT_EQ(rows[cases[later].ID], 1000);
  }
}

// "Cancel" pressed while the fill reads a resource ends that read within a
// look or two, and the period box shows the period of the rows the list
// keeps: an update meanwhile read for that period too.
TEST_F(LatestTopicsLargeFill, CancelInsideAResourceEndsItsReadAndTheBoxShowsTheListedPeriod) {
  ShowLatestTopics();
  const std::vector<std::string> before = Listed();
  {
    // Listed for "3 Hours" only.
    TTopicsInputOutput store(uitest::ResourceFolder("RES3"));
    TResourceTopic t = uitest::MakeTopic("RES3old", TopicFlagNew);
    t.LatestActualization = kNow - 120 * kMinute;
    store.AddTopic(-1, t);
  }
  // The middle of the second resource.
  qmtest::TLatestTopicsReadGate gate(1500, kNow);
  Form1->ComboBox2->setCurrentIndex(1);
  Form1->ComboBox2Select();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, 60000));
  StartUpdateLatestTopicsList("RES3");
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        std::lock_guard<std::mutex> lock(LatestTopicsCountLock);
        return LatestTopicsThreadCount == 1;
      },
      60000))
      << "the update never ended";
  QTest::mouseClick(CancelButton(), Qt::LeftButton);
  gate.Release();
  WaitIdle();
  // 500 topics were left: each takes a millisecond once let go, and the
  // read looks at "Cancel" every few tens of them.
  EXPECT_LT(gate.ReadAfter(), 250) << "the read went on after Cancel";
  EXPECT_EQ(Listed(), before);
  EXPECT_EQ(Form1->ComboBox2->currentIndex(), 0);
  EXPECT_TRUE(Form1->ComboBox2->isEnabled());
  EXPECT_FALSE(Form1->ToolButton15->isEnabled());
}

}  // namespace
