// The queue of the Synchronization Manager over real synchronisation threads.
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>

#include "common/test_support.h"
#include "download_failures.h"
#include "platform/language.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/names.h"
#include "store/resource_properties.h"
#include "store/settings.h"
#include "store/text_helpers.h"
#include "sync_manager_fixture.h"

namespace qmtest {
namespace {

std::string Id(int i) { return Ids(i).back(); }

// The date as the English interface shows it on this machine.
const std::string kStamp =
    qm::InterfaceLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat).toStdString() + " 13:45:07: ";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SyncManagerTest, RunsAtMostFifteenAndStartsWaitingOnesInQueueOrder) {
  QueueHeldResources(Ids(20), {"a", "b"});
  ASSERT_TRUE(WaitUntil([this] { return Status(14) == "Downloading the resource data..."; }));
  QTest::qWait(300);
  EXPECT_EQ(server_.Arrived().size(), 15u);
  ASSERT_EQ(form_->ListView1->topLevelItemCount(), 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(RowID(i), Id(i + 1));
    EXPECT_EQ(Row(i)->text(0).toStdString(), "Forum " + Id(i + 1));
    EXPECT_EQ(Image(i), i < 15 ? TForm2::RunningImage : TForm2::WaitingImage) << i;
    EXPECT_EQ(Status(i).toStdString(), i < 15 ? "Downloading the resource data..." : "Waiting...") << i;
    EXPECT_EQ(form_->RowData(Row(i))->Thread->Suspended(), i >= 15) << i;
    EXPECT_EQ(form_->RowData(Row(i))->Thread->Priority(), tpLower) << i;
  }
  EXPECT_EQ(host_.status.toStdString(), "Performing synchronization... Tasks in queue: 20");
  EXPECT_TRUE(Contains(LogLines(), kStamp + "Forum R20 - synchronization started..."));
  EXPECT_EQ(Row(19)->isSelected(), true);

  // Minimising lowers every listed thread, the waiting ones too; restoring raises them again.
  form_->show();
  form_->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(WaitUntil([this] { return form_->isMinimized(); }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(form_->RowData(Row(i))->Thread->Priority(), tpLowest) << i;
  form_->setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(WaitUntil([this] { return !form_->isMinimized(); }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(form_->RowData(Row(i))->Thread->Priority(), tpLower) << i;

  // Each finish starts the first waiting row; it reads "..." until its own progress arrives.
  std::vector<std::string> nextStatus;
  host_.onNotify = [&](const TSynchronizationInfo&) {
    for (int i = 0; i < form_->ListView1->topLevelItemCount(); ++i) {
      if (Status(i) == "...") nextStatus.push_back(RowID(i) + " " + std::to_string(Image(i)));
    }
  };
  for (int finished = 1; finished <= 2; ++finished) {
    server_.Release("/" + Id(finished) + "/p1");
    ASSERT_TRUE(WaitUntil([&] { return server_.Arrived().size() == 15u + finished; }));
    EXPECT_EQ(server_.Arrived().back(), "/" + Id(15 + finished) + "/p1");
  }
  EXPECT_EQ(nextStatus, (std::vector<std::string>{"R16 12", "R17 12"}));
  host_.onNotify = nullptr;

  server_.ReleaseAll();
  ASSERT_TRUE(WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; }));
  EXPECT_EQ(server_.MaxInFlight(), 15);
  EXPECT_EQ(server_.Arrived().size(), 20u);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(host_.status.toStdString(), "All synchronization tasks are finished");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 1], "");
  EXPECT_EQ(lines[lines.size() - 2], "All queued resources has been synchronized");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find(" - finished synchronizing (new topics: 2)") != std::string::npos;
                          }),
            20);
  // One entry per resource, the last finished in front.
  ASSERT_EQ(host_.items.size(), 20u);
  const std::string last = host_.items.front().ResourceID;
  EXPECT_TRUE(Contains(lines, kStamp + "Forum " + last + " - finished synchronizing (new topics: 2)"));
  for (const TLatestSyncPanelItem& item : host_.items) {
    EXPECT_EQ(item.StatusText, "new topics: 2");
    EXPECT_EQ(item.NameColor, qm::clWindowText);
  }
}

// The log's dates read as the interface speaks, and a line longer than the
// log is wide goes on below instead of past its right edge.
TEST_F(SyncManagerTest, TheLogSpeaksTheLoadedLanguageAndWrapsItsLines) {
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  QueueHeldResources({"R01"}, {"x"});
  const std::string line = form_->Memo1->toPlainText().toStdString();
  EXPECT_EQ(line, "04.03.26 13:45:07: Forum R01 - Synchronisation gestartet...");

  form_->show();
  form_->Label19Click();
  form_->resize(200, form_->height());
  const QFontMetrics metrics(form_->Memo1->font());
  ASSERT_TRUE(WaitUntil([&] {
    return form_->Memo1->isVisible() &&
           form_->Memo1->viewport()->width() < metrics.horizontalAdvance(QString::fromStdString(line));
  })) << "the log is wider than its line";
  const QTextBlock block = form_->Memo1->document()->firstBlock();
  ASSERT_TRUE(WaitUntil([&] { return block.layout() && block.layout()->lineCount() > 0; }));
  EXPECT_GT(block.layout()->lineCount(), 1);
  form_->hide();
}

TEST_F(SyncManagerTest, QueuingAQueuedResourceChangesNothing) {
  MakeResource("R01");
  server_.SetPage("/R01/p1", TopicListPage({"x"}));
  MakeManager();
  server_.Hold();
  form_->StartResourceSynchronization("R01", 1);
  ASSERT_TRUE(WaitUntil([this] { return server_.Arrived().size() == 1; }));
  EXPECT_EQ(form_->RowData(Row(0))->Thread->Priority(), tpLowest);
  const std::string log = form_->Memo1->toPlainText().toStdString();
  EXPECT_EQ(log, kStamp + "Forum R01 - synchronization started...");
  EXPECT_EQ(host_.items.front().StatusText, "synchronizing...");
  const size_t calls = host_.calls.size();

  form_->StartResourceSynchronization("R01", 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(form_->Memo1->toPlainText().toStdString(), log);
  EXPECT_EQ(host_.calls.size(), calls);
  EXPECT_TRUE(form_->IsResourceQueued("R01"));
  EXPECT_FALSE(form_->IsResourceQueued("r01"));
}

TEST_F(SyncManagerTest, PartialAndFinalResultsLogCountsAndCallTheMainWindowInOrder) {
  MakeResource("R01", true);
  MakeResource("R02");
  server_.SetPage("/R01/p1", TopicListPage({"1", "2", "3"}));
  server_.SetPage("/R01/p2", TopicListPage({"4", "5"}));
  // R02's page is missing: the server answers 404.
  MakeManager();
  form_->StartResourceSynchronization("R01", 2);
  ASSERT_TRUE(WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; }));

  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(lines, (std::vector<std::string>{kStamp + "Forum R01 - synchronization started...",
                                             kStamp + "Forum R01 - partially synchronized (new topics: 3)",
                                             kStamp + "Forum R01 - finished synchronizing (new topics: 5)",
                                             "All queued resources has been synchronized", ""}));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{
                             "Status Performing synchronization... Tasks in queue: 1", "Rebuild",
                             // after page 1
                             "Counts R01", "Refresh R01", "Rebuild", "Latest R01", "Notify R01 1 3 0",
                             // at the end
                             "Counts R01", "Refresh R01", "Status All synchronization tasks are finished",
                             "Rebuild", "Latest R01", "Notify R01 1 5 0"}));
  ASSERT_EQ(host_.items.size(), 1u);
  EXPECT_EQ(host_.items[0].StatusText, "new topics: 5");
  EXPECT_EQ(host_.items[0].NameColor, qm::clWindowText);

  // The same pages again: nothing new, a grey entry; then a failing resource, red, in front.
  form_->StartResourceSynchronization("R01", 2);
  ASSERT_TRUE(WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; }));
  form_->StartResourceSynchronization("R02", 2);
  ASSERT_EQ(host_.items.size(), 2u);
  EXPECT_EQ(host_.items[0].StatusText, "synchronizing...");
  EXPECT_EQ(host_.items[0].NameColor, qm::clWindowText);
  ASSERT_TRUE(WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; }));

  ASSERT_EQ(host_.items.size(), 2u);
  EXPECT_EQ(host_.items[0].ResourceID, "R02");
  EXPECT_EQ(host_.items[0].Name, "Forum R02");
  // R02's page is not served: the server's answer says why.
  const std::string failed =
      "error accessing the resource: the server answered with the HTTP status 404 Not Found";
  EXPECT_EQ(host_.items[0].StatusText, failed);
  EXPECT_EQ(host_.items[0].NameColor, qm::clRed);
  EXPECT_EQ(host_.items[0].StatusColor, qm::clWindowText);
  EXPECT_EQ(host_.items[1].ResourceID, "R01");
  EXPECT_EQ(host_.items[1].StatusText, "no new or changed topics");
  EXPECT_EQ(host_.items[1].NameColor, qm::clGray);
  const std::vector<std::string> after = LogLines();
  EXPECT_TRUE(Contains(after, kStamp + "Forum R01 - finished synchronizing (no new or changed topics)"));
  EXPECT_TRUE(Contains(after, kStamp + "Forum R02 - " + failed));
}

// A run that could not write to the disk is not blamed on the resource, in
// the log and in the latest-synchronisations panel alike; both failures are red.
TEST_F(SyncManagerTest, AFailedRunSaysWhatFailed) {
  MakeResource("R01");
  MakeManager();
  struct Row {
    uint8_t status;
    int32_t writeError;
    std::string text;
  };
  // Only a full disk, or a cause not known, asks whether the disk is full.
  for (const Row& row :
       {Row{SyncStatusFailed, 0, "error accessing the resource"},
        Row{SyncStatusNotWritten, 0, "error writing to the disk (is it full?)"},
        Row{SyncStatusNotWritten, ENOSPC, "error writing to the disk (is it full?)"},
        Row{SyncStatusNotWritten, EFBIG, "error writing to the disk: File too large"},
        Row{SyncStatusNotWritten, EPERM, "error writing to the disk: Operation not permitted"},
        Row{SyncStatusNotWritten, EACCES, "error writing to the disk: Permission denied"}}) {
    SCOPED_TRACE(row.text);
    TSynchronizationInfo result;
    result.ResourceID = "R01";
    result.Status = row.status;
    result.WriteError = row.writeError;
    form_->OnSyncFinished(result);
    ASSERT_FALSE(host_.items.empty());
    EXPECT_EQ(host_.items[0].StatusText, row.text);
    EXPECT_EQ(host_.items[0].NameColor, qm::clRed);
    EXPECT_EQ(LogLines().at(LogLines().size() - 3), kStamp + "Forum R01 - " + row.text);
  }
}

// A run whose page did not come says why, in the log and in the panel.
TEST_F(SyncManagerTest, AFailedDownloadNamesItsCause) {
  DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  const std::vector<TDownloadFailureRow> rows = failures.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    MakeResource(Id(static_cast<int>(i) + 1));
    qm::TResourceProperties properties(qm::ResourcesFolderPath() + Id(static_cast<int>(i) + 1) +
                                       "/Properties.xml");
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", rows[i].url));
  }
  MakeManager();
  for (size_t i = 0; i < rows.size(); ++i)
    form_->StartResourceSynchronization(Id(static_cast<int>(i) + 1), 2);
  ASSERT_TRUE(WaitUntil([&] {
    return form_->PendingCount() == 0 && form_->ListView1->topLevelItemCount() == 0 &&
           host_.items.size() == rows.size();
  }));
  const std::vector<std::string> log = LogLines();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string id = Id(static_cast<int>(i) + 1);
    const std::string text = "error accessing the resource: " + rows[i].cause;
    EXPECT_TRUE(Contains(log, kStamp + "Forum " + id + " - " + text));
    const auto item = std::find_if(host_.items.begin(), host_.items.end(),
                                   [&](const TLatestSyncPanelItem& it) { return it.ResourceID == id; });
    ASSERT_NE(item, host_.items.end());
    EXPECT_EQ(item->StatusText, text);
    EXPECT_EQ(item->NameColor, qm::clRed);
  }
}

// A damaged profile's name of 10 MB reaches the log and the panel cut to the
// one limit.
TEST_F(SyncManagerTest, AHugeNameFromTheProfileIsCut) {
  MakeResource("R01");
  MakeManager();
  const std::string bounded = "Forum " + std::string(qm::kNameCapacity - 6, 'n');
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "R01/Properties.xml",
                         "<ResourceProperties><General><ResourceURLs/><DisplayName>Forum " +
                             std::string(10u << 20, 'n') + "</DisplayName></General></ResourceProperties>");
  TSynchronizationInfo result;
  result.ResourceID = "R01";
  form_->OnSyncFinished(result);
  ASSERT_FALSE(host_.items.empty());
  EXPECT_EQ(host_.items[0].Name, bounded);
  EXPECT_EQ(LogLines().at(LogLines().size() - 3),
            kStamp + bounded + " - finished synchronizing (no new or changed topics)");
}

TEST_F(SyncManagerTest, DeletingTheSelectedRowSelectsTheOneInItsPlace) {
  QueueHeldResources(Ids(4), {"x"});
  const auto finish = [this](const std::string& id, int rowsLeft) {
    server_.Release("/" + id + "/p1");
    return WaitUntil([this, rowsLeft] { return form_->ListView1->topLevelItemCount() == rowsLeft; });
  };
  const auto selected = [this] {
    const QList<QTreeWidgetItem*> items = form_->ListView1->selectedItems();
    return items.size() == 1 ? form_->RowData(items[0])->ID : std::string("none");
  };

  form_->ListView1->setCurrentItem(Row(1));
  ASSERT_TRUE(finish("R02", 3));
  EXPECT_EQ(selected(), "R03");
  ASSERT_TRUE(finish("R01", 2));  // not selected: the selection stays
  EXPECT_EQ(selected(), "R03");
  form_->ListView1->setCurrentItem(Row(1));
  ASSERT_TRUE(finish("R04", 1));  // the last row: the new last row
  EXPECT_EQ(selected(), "R03");
  // Rows stay shaded by their position after a deletion, as they are drawn.
  form_->ListView1->grab();
  EXPECT_NE(Row(0)->background(0).color(), form_->ListView1->palette().color(QPalette::Base));
}

TEST_F(SyncManagerTest, ClosingWithHeldResponsesEndsWithinSecondsWithoutCallingTheMainWindow) {
  QueueHeldResources(Ids(17), {"x"});
  const size_t calls = host_.calls.size();

  const auto start = std::chrono::steady_clock::now();
  form_->FormDestroy();
  qm::ShutdownThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  QTest::qWait(100);
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_EQ(host_.calls.size(), calls);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(server_.Arrived().size(), 15u);  // the waiting two never started
  for (const char* name : {"F2w", "F2l", "F2t", "F2h"})
    EXPECT_NE(ReadIntSetting(name, -12345), -12345) << name;
  EXPECT_FALSE(ReadBoolSetting("F2Details", true));

  // Nothing is queued once the manager has closed.
  form_->StartResourceSynchronization("R01", 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
}

// Calls beyond a slice's time wait for later slices to list them; with no
// time per slice, each slice lists one resource.
TEST_F(SyncManagerTest, ResourcesWaitingForASliceCountAsQueuedAndACloseDropsThem) {
  MakeSlicedManager(9);
  const auto queue = [this](const std::vector<std::string>& ids) {
    for (const std::string& id : ids) form_->StartResourceSynchronization(id, 2);
  };
  const auto listed = [this] {
    std::vector<std::string> ids;
    for (int i = 0; i < form_->ListView1->topLevelItemCount(); ++i) ids.push_back(RowID(i));
    return ids;
  };
  const auto started = [this] {
    std::vector<std::string> ids;
    const std::string suffix = " - synchronization started...";
    for (const std::string& line : LogLines()) {
      if (line.size() > suffix.size() &&
          line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        ids.push_back(line.substr(kStamp.size() + 6, line.size() - suffix.size() - kStamp.size() - 6));
    }
    return ids;
  };

  queue(Ids(4));
  EXPECT_EQ(listed(), Ids(1));
  EXPECT_EQ(form_->PendingCount(), 3);
  for (const std::string& id : Ids(4)) EXPECT_TRUE(form_->IsResourceQueued(id)) << id;
  // The same command again, and another one with one more resource, before
  // any slice ran: nothing is queued twice, the new one comes last.
  queue(Ids(4));
  queue({"R03", "R05"});
  EXPECT_EQ(form_->PendingCount(), 4);
  ASSERT_TRUE(WaitUntil([this] { return form_->PendingCount() == 0; }));
  EXPECT_EQ(listed(), Ids(5));
  EXPECT_EQ(started(), Ids(5));
  EXPECT_EQ(host_.status.toStdString(), "Performing synchronization... Tasks in queue: 5");
  ASSERT_EQ(host_.items.size(), 5u);
  EXPECT_EQ(host_.items.front().ResourceID, "R05");
  ASSERT_TRUE(WaitUntil([this] { return server_.Arrived().size() == 5; }));

  // Every listed run ends while three resources still wait for a slice: the
  // queue is not finished and the window stays.
  queue({"R06", "R07", "R08", "R09"});
  EXPECT_EQ(form_->PendingCount(), 3);
  for (const std::string& id : listed()) {
    TSynchronizationInfo result;
    result.ResourceID = id;
    form_->OnSyncFinished(result);
  }
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_FALSE(Contains(LogLines(), "All queued resources has been synchronized"));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(host_.status.toStdString(), "Performing synchronization... Tasks in queue: 3");

  // A close does not wait for the slices: what waits for one is dropped.
  form_->FormDestroy();
  qm::ShutdownThreads();
  EXPECT_EQ(form_->PendingCount(), 0);
  EXPECT_FALSE(form_->IsResourceQueued("R09"));
  // A zero timer started now fires after the slice that was due.
  bool sliceWasDue = false;
  QTimer::singleShot(0, [&] { sliceWasDue = true; });
  ASSERT_TRUE(WaitUntil([&] { return sliceWasDue; }));
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(started(), Ids(6));
  for (const std::string& path : server_.Arrived()) EXPECT_LT(path, "/R07") << path;
}

// "Synchronize" on a folder queues its resources one after the other in one
// go; the manager lists them in slices that return to the event loop, and
// each run's events cost a row the same with ten thousand rows as with a
// thousand. The longest time the main thread serves no event is the same
// for both counts.
TEST_F(SyncManagerTest, QueueingManyResourcesKeepsServingEvents) {
  // One resource made the usual way, copied under other IDs; without pages
  // on the server each run ends after one quick download.
  MakeResource("ZZZZZZ");
  const std::string folder = qm::ResourcesFolderPath();
  const std::string properties = qmtest::ReadFileBytes(folder + "ZZZZZZ/Properties.xml");
  const std::string structure = qmtest::ReadFileBytes(folder + "ZZZZZZ/Resource.sstr2");
  const auto makeResources = [&](const std::string& prefix, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      const std::string id = prefix + std::to_string(100000 + i).substr(1);
      std::filesystem::create_directory(folder + id);
      qmtest::WriteFileBytes(folder + id + "/Properties.xml", ReplaceAllText(properties, "ZZZZZZ", id));
      qmtest::WriteFileBytes(folder + id + "/Resource.sstr2", structure);
      ids.push_back(id);
    }
    return ids;
  };
  MakeManager();
  form_->show();
  using Clock = std::chrono::steady_clock;
  const auto longestUnserved = [&](const std::vector<std::string>& ids) {
    Clock::duration longest{};
    Clock::time_point last = Clock::now();
    QTimer served;
    QObject::connect(&served, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
    served.start(0);
    const size_t asked = server_.Arrived().size();
    bool queued = false;
    QTimer::singleShot(0, [&] {
      for (const std::string& id : ids) form_->StartResourceSynchronization(id, 2);
      queued = true;
    });
    // The program's own way of waiting: the events of the runs' threads are
    // served as they come, with no pause between passes of the loop.
    EXPECT_TRUE(qm::WaitServingEvents(
        [&] { return queued && form_->PendingCount() == 0 && form_->ListView1->topLevelItemCount() == 0; },
        Clock::now() + std::chrono::minutes(10)));
    EXPECT_GE(server_.Arrived().size() - asked, ids.size());
    return std::chrono::duration<double, std::milli>(longest).count();
  };
  const double thousand = longestUnserved(makeResources("A", 1000));
  const double tenThousand = longestUnserved(makeResources("B", 10000));
  std::cout << "longest unserved time: 1,000 rows " << thousand << " ms, 10,000 rows " << tenThousand << " ms"
            << std::endl;
  // Growing with the rows would make this 10.
  EXPECT_LT(tenThousand, 4 * thousand);
}

// A resource still waiting for a slice runs as low as the listed ones when
// the window is minimised, and at lower, as they do, once it is restored;
// one queued after the restore runs at its call's priority.
TEST_F(SyncManagerTest, ResourcesWaitingForASliceTakeTheMinimisedWindowsPriority) {
  MakeSlicedManager(8);
  const auto priorities = [this] {
    std::map<std::string, TThreadPriority> seen;
    for (int i = 0; i < form_->ListView1->topLevelItemCount(); ++i)
      seen[RowID(i)] = form_->RowData(Row(i))->Thread->Priority();
    return seen;
  };
  // No event is served between the calls and the state changes: each first
  // call lists its resource at once, the others wait for later slices.
  form_->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(form_->isMinimized());
  form_->StartResourceSynchronization("R01", 2);
  form_->StartResourceSynchronization("R02", 2);
  form_->StartResourceSynchronization("R03", 1);
  EXPECT_EQ(form_->PendingCount(), 2);
  ASSERT_TRUE(WaitUntil([this] { return form_->PendingCount() == 0; }));
  EXPECT_EQ(priorities(), (std::map<std::string, TThreadPriority>{
                              {"R01", tpLowest}, {"R02", tpLowest}, {"R03", tpLowest}}));

  form_->StartResourceSynchronization("R04", 2);
  form_->StartResourceSynchronization("R05", 2);
  form_->StartResourceSynchronization("R06", 1);
  EXPECT_EQ(form_->PendingCount(), 2);
  form_->setWindowState(Qt::WindowNoState);
  ASSERT_FALSE(form_->isMinimized());
  ASSERT_TRUE(WaitUntil([this] { return form_->PendingCount() == 0; }));
  EXPECT_EQ(priorities(), (std::map<std::string, TThreadPriority>{{"R01", tpLower},
                                                                  {"R02", tpLower},
                                                                  {"R03", tpLower},
                                                                  {"R04", tpLower},
                                                                  {"R05", tpLower},
                                                                  {"R06", tpLower}}));

  form_->StartResourceSynchronization("R07", 2);
  form_->StartResourceSynchronization("R08", 1);
  EXPECT_EQ(form_->PendingCount(), 1);
  ASSERT_TRUE(WaitUntil([this] { return form_->PendingCount() == 0; }));
  EXPECT_EQ(priorities()["R08"], tpLowest);
}

TEST_F(SyncManagerTest, ClosingAfterTheThreadsEndedBehindAClosedGateTouchesNoThread) {
  QueueHeldResources(Ids(16), {"x"});
  const size_t calls = host_.calls.size();

  // The application's end closed the gate first: the started threads end
  // without their finished events and free themselves; their rows remain.
  qm::BeginShutdown();
  server_.ReleaseAll();
  ASSERT_TRUE(WaitUntil([] { return qm::RunningThreadCount() == 0; }));
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 16);
  form_->show();
  form_->setWindowState(Qt::WindowMinimized);
  QTest::qWait(20);
  form_->StartResourceSynchronization("R17", 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 16);
  form_->FormDestroy();
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(host_.calls.size(), calls);
  EXPECT_EQ(server_.Arrived().size(), 15u);
}

}  // namespace
}  // namespace qmtest
