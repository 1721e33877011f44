// The Synchronization Manager's window, texts and follow-ups.
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "common/message_box_answer.h"
#include "store/settings.h"
#include "sync_manager_fixture.h"
#include "ui/apply_language.h"

namespace qmtest {
namespace {

// The window's design height and the part of it the log takes; with the log hidden the window is
// 364 − 121 = 243 high.
constexpr int kDesignHeight = 364;
constexpr int kLogHeight = 121;

TEST_F(SyncManagerTest, WithoutSettingsTheWindowIsCentredOnTheMainWindowWithTheLogHidden) {
  MakeManager();
  EXPECT_EQ(form_->windowTitle().toStdString(), "Synchronization Manager");
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form_->Memo1->isHidden());
  EXPECT_EQ(form_->Label19->text().toStdString(), "Show Details >>");
  EXPECT_EQ(form_->size(), QSize(691, kDesignHeight - kLogHeight));
  const QPoint centre = host_.window.frameGeometry().center();
  // The expected position centres the full design size 691×364 on the main window's frame, so it
  // is offset by 182 upwards even though the window is shown only 243 high.
  EXPECT_EQ(form_->pos(), centre - QPoint(691 / 2, kDesignHeight / 2));
  // The first two columns of the list start at 300 and 350 pixels wide.
  EXPECT_EQ(form_->ListView1->header()->sectionSize(0), 300);
  EXPECT_EQ(form_->ListView1->header()->sectionSize(1), 350);
}

TEST_F(SyncManagerTest, ClickingTheDetailsLabelShowsTheLogAndTheListKeepsItsSize) {
  MakeManager();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  const int listHeight = form_->ListView1->height();
  const int height = form_->height();

  QTest::mouseClick(form_->Label19, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([this] { return form_->Memo1->isVisible(); }));
  QTest::qWait(50);
  // Showing the log grows the window by exactly kLogHeight while the list's own height stays, and
  // hiding it takes the same amount off again.
  EXPECT_EQ(form_->height(), height + kLogHeight);
  EXPECT_EQ(form_->ListView1->height(), listHeight);
  EXPECT_EQ(form_->Label19->text().toStdString(), "<< Hide Details");

  QTest::mouseClick(form_->Label19, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([this] { return form_->Memo1->isHidden(); }));
  QTest::qWait(50);
  EXPECT_EQ(form_->height(), height);
  EXPECT_EQ(form_->ListView1->height(), listHeight);
  EXPECT_EQ(form_->Label19->text().toStdString(), "Show Details >>");
}

TEST_F(SyncManagerTest, ClosingStoresTheGeometryWithTheHeightOfTheShownLog) {
  MakeManager();
  form_->move(30, 40);
  form_->resize(650, 250);
  form_->FormDestroy();
  EXPECT_EQ(ReadIntSetting("F2l", -1), 30);
  EXPECT_EQ(ReadIntSetting("F2t", -1), 40);
  EXPECT_EQ(ReadIntSetting("F2w", -1), 650);
  // The stored height counts the hidden log: 250 + 121 = 371. The details flag is stored as false.
  EXPECT_EQ(ReadIntSetting("F2h", -1), 250 + kLogHeight);
  EXPECT_FALSE(ReadBoolSetting("F2Details", true));

  // The next start takes them back.
  form_.reset();
  MakeManager();
  EXPECT_EQ(form_->pos(), QPoint(30, 40));
  // Because the log is hidden, the stored 371 comes back as 250.
  EXPECT_EQ(form_->size(), QSize(650, 250));
  EXPECT_TRUE(form_->Memo1->isHidden());
}

TEST_F(SyncManagerTest, StoredGeometryWithTheLogShownAndAPositionOnNoScreen) {
  WriteIntSetting("F2l", 20);
  WriteIntSetting("F2t", 25);
  WriteIntSetting("F2w", 700);
  // Stored with the log shown, the 420 comes back unchanged, because the log is visible again on
  // the next start.
  WriteIntSetting("F2h", 420);
  WriteBoolSetting("F2Details", true);
  MakeManager();
  EXPECT_EQ(form_->pos(), QPoint(20, 25));
  EXPECT_EQ(form_->size(), QSize(700, 420));
  EXPECT_FALSE(form_->Memo1->isHidden());
  EXPECT_EQ(form_->Label19->text().toStdString(), "<< Hide Details");
  form_.reset();

  // A monitor that was removed: the window comes onto the primary screen.
  WriteIntSetting("F2l", 20000);
  WriteIntSetting("F2t", 20000);
  MakeManager();
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(form_->geometry()));
}

TEST_F(SyncManagerTest, StageTextsAndProgressOfAQueuedRow) {
  struct StageCase {
    int stage;
    int value;
    const char* text;
  };
  // A value of −1 means the stage has no percentage, so its row shows the stage text alone. Stage
  // 7 gives an empty text, and the unknown stage 255 with 3 shows just "3%".
  const StageCase cases[] = {
      {0, -1, "Downloading the resource data..."},
      {1, -1, "Authorization..."},
      {2, 45, "HTML recognition...45%"},
      {3, 100, "Extracting topics...100%"},
      {4, 0, "Sorting topics...0%"},
      {5, -1, "Started..."},
      {6, -1, "Finished"},
      {7, -1, ""},
      {255, 3, "3%"},
  };
  MakeResource("R01");
  server_.SetPage("/R01/p1", TopicListPage({"x"}));
  MakeManager();
  // Holding keeps R01 on its first page, so its row stays listed while the progress is fed by
  // hand.
  server_.Hold();
  form_->StartResourceSynchronization("R01", 2);
  ASSERT_TRUE(WaitUntil([this] { return server_.Arrived().size() == 1; }));
  ASSERT_TRUE(WaitUntil([this] { return Status(0) == "Downloading the resource data..."; }));
  for (const StageCase& c : cases) {
    // Only stages without a percentage are compared with SyncStageText directly, since a value
    // appends "<value>%" to it.
    if (c.value == -1) {
      EXPECT_EQ(TForm2::SyncStageText(c.stage).toStdString(), c.text) << c.stage;
    }
    form_->OnSyncProgress(TAdvSynchronizationProgress{"R01", static_cast<uint8_t>(c.stage), c.value});
    EXPECT_EQ(Status(0).toStdString(), c.text) << c.stage;
    // The image stays RunningImage for every stage, "Finished" included.
    EXPECT_EQ(Image(0), TForm2::RunningImage);
  }
  // Another resource's progress, also one differing only in case, leaves the row alone.
  form_->OnSyncProgress(TAdvSynchronizationProgress{"r01", 0, -1});
  EXPECT_EQ(Status(0).toStdString(), "3%");
}

TEST_F(SyncManagerTest, TheSchedulerWaitsAgainOnlyWhenNoScheduledResourceIsLeftInTheQueue) {
  struct SchedulerCase {
    bool enabled;
    std::vector<std::string> scheduled;
    uint8_t state;
    bool setsState;
  };
  // R01 and R02 stay queued; R09 is the resource that finished. While a
  // scheduled run is on, any end counts: R09 may have been unscheduled.
  const SchedulerCase cases[] = {
      {false, {"R09"}, 1, false},      {true, {"R09"}, 1, true},         {true, {}, 1, false},
      {true, {"R01"}, 1, false},       {true, {"R09", "R02"}, 1, false}, {true, {"r09"}, 1, false},
      {true, {"R09", "r01"}, 1, true}, {true, {"R05"}, 2, true},         {true, {"R05", "R02"}, 2, false},
      {false, {"R05"}, 2, false},      {true, {"R05"}, 0, false},
  };
  // Both resources stay held in the queue through every case, so each case checks only the
  // scheduled list and the state.
  for (const char* id : {"R01", "R02"}) {
    MakeResource(id);
    server_.SetPage(std::string("/") + id + "/p1", TopicListPage({"x"}));
  }
  MakeManager();
  server_.Hold();
  form_->StartResourceSynchronization("R01", 1);
  form_->StartResourceSynchronization("R02", 1);
  for (const SchedulerCase& c : cases) {
    WriteBoolSetting("SchedulerEnabled", c.enabled);
    host_.scheduled = c.scheduled;
    host_.schedulerState = c.state;
    host_.calls.clear();
    // R09 was never queued. The call is made only to drive the scheduler check.
    form_->CheckScheduledSyncFinished("R09");
    EXPECT_EQ(host_.calls, c.setsState ? std::vector<std::string>{"State 1"} : std::vector<std::string>{})
        << c.enabled << " " << c.scheduled.size() << " " << int(c.state);
  }
}

TEST_F(SyncManagerTest, TheLastScheduledResourceToFinishSetsTheSchedulerWaitingInOrder) {
  MakeResource("R01");
  server_.SetPage("/R01/p1", TopicListPage({"x"}));
  WriteBoolSetting("SchedulerEnabled", true);
  host_.scheduled = {"R01"};
  MakeManager();
  form_->StartResourceSynchronization("R01", 1);
  ASSERT_TRUE(WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; }));
  // The last seven calls the main window receives. "Notify R01 1 1 0" reads as status 1, one new
  // topic and no changed ones, and it comes after the scheduler is set to waiting.
  const std::vector<std::string> tail(host_.calls.end() - 7, host_.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Counts R01", "Refresh R01",
                                            "Status All synchronization tasks are finished", "Rebuild",
                                            "Latest R01", "State 1", "Notify R01 1 1 0"}));
}

// Each end of a scheduled run asks whether a scheduled resource is still
// queued; the scheduled IDs are looked through a few times in all, not at
// every end.
TEST_F(SyncManagerTest, AScheduledRunOfManyResourcesLooksThroughTheScheduledOnesAFewTimes) {
  const std::vector<std::string> ids = Ids(300);
  for (const std::string& id : ids) {
    MakeResource(id);
    server_.SetPage("/" + id + "/p1", TopicListPage({"x"}));
  }
  WriteBoolSetting("SchedulerEnabled", true);
  host_.scheduled = ids;
  // State 2, so every end during this run may ask for the scheduled list.
  host_.schedulerState = 2;
  MakeManager();
  for (const std::string& id : ids) form_->StartResourceSynchronization(id, 1);
  ASSERT_TRUE(WaitUntil(
      [this] { return form_->ListView1->topLevelItemCount() == 0 && form_->PendingCount() == 0; }, 120000));
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "State 1"), 1);
  ASSERT_GE(host_.calls.size(), 2u);
  // "State 1" comes second to last, just before the final Notify, as in the one-resource case
  // above.
  EXPECT_EQ(host_.calls[host_.calls.size() - 2], "State 1");
  // The number of listings is bounded by the number of concurrent tasks, not by the 300 ends.
  EXPECT_LE(host_.scheduledListings, 2 * TForm2::MaxRunningTasks);
}

TEST_F(SyncManagerTest, ANextPageThatCannotBeComputedIsShownAsAWarning) {
  MakeManager();
  // The answerer replies OK to the next message box and records its text, its buttons and how
  // often it was shown.
  MessageBoxAnswerer answer(QMessageBox::Ok);
  qm::ShowSynchronizationMessage("Error incrementing URL.");
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text.toStdString(), "Error incrementing URL.");
  EXPECT_EQ(answer.buttons, QStringList{"OK"});
}

TEST_F(SyncManagerTest, TheWindowSpeaksTheLoadedLanguage) {
  // The language is applied before the manager is made, so the texts set at construction are
  // already translated.
  ApplyLanguage("German");
  MakeManager();
  EXPECT_EQ(form_->windowTitle().toStdString(), "Synchronisationsmanager");
  EXPECT_EQ(form_->InfoPanel->text().toStdString(), " Ressourcen in Bearbeitung");
  EXPECT_EQ(form_->ListView1->headerItem()->text(0).toStdString(), "Ressource");
  EXPECT_EQ(form_->Label19->text().toStdString(), "Details anzeigen >>");
  // Clicking the label switches it to its translated "hide" text as well.
  form_->Label19Click();
  EXPECT_EQ(form_->Label19->text().toStdString(), "<< Details ausblenden");
}

}  // namespace
}  // namespace qmtest
