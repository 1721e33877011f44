// The scheduler on the real main window, Scheduler window and Synchronization
// Manager: fixture resources whose pages a server on 127.0.0.1 holds until
// the test lets them go, and a clock the test moves.
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "sync_manager_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/scheduler/autorun_entry.h"
#include "ui/scheduler/scheduler_data.h"
#include "ui/scheduler/scheduler_unit.h"
#include "ui/tray_icon.h"

namespace qmtest {
namespace {

using IDs = std::vector<std::string>;

// The folder that holds the autorun entry; SetUp removes it whole, so an entry left by an earlier
// test can never make AutorunEntryExists true.
std::string AutostartFolder() { return std::filesystem::path(qm::AutorunEntryPath()).parent_path().string(); }

bool AutorunEntryExists() { return std::filesystem::exists(qm::AutorunEntryPath()); }

// The value names of a group as the settings file on disk holds them.
std::set<std::string> GroupNamesOnDisk(const std::string& group) {
  // The file is read straight from disk, not through the settings store. A "[group]" header line
  // turns collection on, and any other header turns it off. Each line with '=' inside the group
  // adds the text before its first '='. For example, "[Scheduler]\nR01=true\n[Other]\nX=1" gives
  // {"R01"}. Lines without '=' are skipped, and repeated names collapse in the set.
  std::istringstream file(ReadFileBytes(qm::ConfigFolderPath() + "Quillmere Veln.conf"));
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() == '[') {
      // Only an exact header matches, so "[Scheduler2]" or a header with trailing spaces ends
      // collection.
      inside = line == "[" + group + "]";
      continue;
    }
    if (inside && line.find('=') != std::string::npos) names.insert(line.substr(0, line.find('=')));
  }
  return names;
}

// Removes a resource as the tree commands do: its item and its folder.
void RemoveResource(const std::string& id) {
  // The tree is opened on the resources folder. ASSERT_TRUE in a void helper returns from this
  // helper only, so a failed delete still lets the caller go on.
  qm::TResourcesTree tree(qm::ResourcesFolderPath());
  ASSERT_TRUE(tree.DeleteNode(id));
  // The folder goes after the tree node, as the tree commands remove both.
  std::filesystem::remove_all(qm::ResourcesFolderPath() + id);
}

// The arguments of an Exec line as a desktop environment reads them: the
// string escapes first, then quoting, then "%%".
std::vector<std::string> ExecArguments(const std::string& entry) {
  // The key includes the leading newline, so it matches only a line that starts with "Exec=" and
  // is not the entry's first line.
  const std::string key = "\nExec=";
  const size_t start = entry.find(key) + key.size();
  // The value runs to the next newline; with no newline after it, substr takes the rest of the
  // text.
  const std::string raw = entry.substr(start, entry.find('\n', start) - start);
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    switch (const char next = raw[++i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        value += '\\';
        value += next;
    }
  }
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  // Second pass: unquoted spaces split the arguments. Inside double quotes a backslash takes the
  // next character literally. "any" lets a quoted "" give an empty argument, while runs of spaces
  // give none. For example, "/a b/q" followed by /Minimized yields {"/a b/q", "/Minimized"}.
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '\\' && i + 1 < value.size()) {
        current += value[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  // Last pass: each "%%" becomes "%", scanning left to right. "a%%b" gives "a%b", and "100%%%"
  // gives "100%%".
  for (std::string& argument : arguments) {
    std::string plain;
    for (size_t i = 0; i < argument.size(); ++i) {
      plain += argument[i];
      if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
    }
    argument = plain;
  }
  return arguments;
}

class SchedulerTest : public SyncManagerTest {
 protected:
  // Each test starts from a fresh profile and with no autostart folder, before the base fixture
  // sets itself up.
  void SetUp() override {
    uitest::ResetProfile();
    std::filesystem::remove_all(AutostartFolder());
    SyncManagerTest::SetUp();
  }

  void TearDown() override {
    // The program is stopped before the base TearDown, so held pages can still be released while
    // the server lives. Tray availability and the default locale are put back because single tests
    // change them.
    StopProgram();
    qm::TTrayIcon::SetAvailableForTests(std::nullopt);
    QLocale::setDefault(QLocale::c());
    SyncManagerTest::TearDown();
  }

  // Resources whose first pages the server answers with one topic.
  void MakeResources(const IDs& ids) {
    for (const std::string& id : ids) {
      MakeResource(id);
      // Only the first page gets an answer. While the server holds, the request stays open until
      // Release or ReleaseAll.
      server_.SetPage("/" + id + "/p1", TopicListPage({"x"}));
    }
  }

  // Settings are written before StartProgram so the scheduler reads them at creation. The interval
  // is in seconds, and the timer shows it in milliseconds (180 gives 180000). Schedule({})
  // switches the scheduler on with nothing ticked.
  static void Schedule(const IDs& ids, int interval = 180) {
    WriteBoolSetting("SchedulerEnabled", true);
    WriteIntSetting("SchedulerInterval", interval);
    for (const std::string& id : ids) WriteSubkeyBool("Scheduler", id, true);
  }

  // The forms the scheduler works with, made as the program makes them.
  void StartProgram() {
    // The forms go into the same globals the program uses. TForm2 is owned by form_, and Form2
    // only points at it.
    Form1 = new TForm1();
    AppHintForm1 = new TAppHintForm1();
    SchedulerForm = new TSchedulerForm();
    form_ = std::make_unique<TForm2>(Form1);
    Form2 = form_.get();
    // The clock is swapped before the window shows. From then on the scheduler reads now_, and
    // tests move time only by assigning it.
    Form1->SchedulerData->SetClock([this] { return now_; });
    Form1->show();
    // The test does not act until the main window reports that it has been shown.
    ASSERT_TRUE(WaitUntil([] { return Form1->Shown(); }));
  }

  // The real end, through the tray menu's "Exit" (with the scheduler on a
  // close only hides the window); the forms go afterwards.
  void StopProgram() {
    // This returns early when nothing runs, so TearDown may follow a test that already stopped the
    // program itself.
    if (!Form1) return;
    // Held pages are let go so running synchronizations can end before the exit.
    server_.ReleaseAll();
    // An open Scheduler window is closed through its own button, as the user would.
    if (SchedulerForm->isVisible()) SchedulerForm->Button1->click();
    Form1->Exit2->trigger();
    // The forms are deleted after the exit, and Form1 last, since form_ was made with it.
    delete SchedulerForm;
    delete AppHintForm1;
    form_.reset();
    delete Form1;
    // The globals are cleared so a second StopProgram returns early and no later step reads a
    // deleted form.
    SchedulerForm = nullptr;
    AppHintForm1 = nullptr;
    Form1 = nullptr;
    Form2 = nullptr;
    qm::ReopenAfterShutdown();
  }

  static TSchedulerData& Data() { return *Form1->SchedulerData; }
  static QTimer* Timer() { return Form1->SchedulerTimer; }

  // The scheduler's state, whether its timer runs and the timer's interval.
  static std::tuple<int, bool, int> Scheduler() {
    // The state, whether the timer runs, and its interval in milliseconds. The interval keeps its
    // value after the timer stops, for example (0, false, 180000).
    return {Data().GetState(), Timer()->isActive(), Timer()->interval()};
  }

  static void FireTimer() {
    // The timeout signal is emitted synchronously, so the run starts now and does not wait for the
    // interval to pass.
    ASSERT_TRUE(QMetaObject::invokeMethod(Timer(), "timeout", Qt::DirectConnection));
  }

  // Fires the timer while the server holds every answer, and waits until
  // the queued resources asked for their pages.
  void FireHeld(size_t running) {
    // Every answer is held before firing, so each queued run stays open. Arrivals are counted from
    // "before", so earlier requests don't count. FireHeld(2) after three arrivals waits for five.
    server_.Hold();
    const size_t before = server_.Arrived().size();
    FireTimer();
    ASSERT_TRUE(WaitUntil([&] { return server_.Arrived().size() == before + running; }));
  }

  // Two scheduled resources run; the one that ends last is unscheduled or
  // removed from the tree before it ends.
  void EndAfterLastResourceLeft(bool remove) {
    MakeResources({"R01", "R02"});
    Schedule({"R01", "R02"});
    StartProgram();
    // Both runs are open at once. R02 ends first, so the run is still on (state 2) while only R01
    // is left.
    FireHeld(2);
    Finish("R02");
    EXPECT_EQ(std::get<0>(Scheduler()), 2);
    if (remove) {
      RemoveResource("R01");
      EXPECT_EQ(Data().GetResourceIDs(), IDs{"R02"});
    } else {
      ShowScheduler();
      Toggle("R01");
      CloseScheduler();
      EXPECT_EQ(Data().GetResourceIDs(), IDs{"R02"});
    }
    EXPECT_EQ(std::get<0>(Scheduler()), 2);
    // The clock moves 5 s before the last end, so the check on LastStart shows the new wait began
    // at that end. It did not begin at the firing.
    now_ = now_.addSecs(5);
    Finish("R01");
    // A run ends and a new wait starts even though R01 is no longer scheduled by the time it ends.
    EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
    EXPECT_EQ(Data().LastStart(), now_);
  }

  // Lets one resource's page go and waits until its row has left the queue.
  void Finish(const std::string& id) {
    // Only the first page of this resource is released; other held pages stay open.
    server_.Release("/" + id + "/p1");
    ASSERT_TRUE(WaitUntil([&] { return !form_->IsResourceQueued(id); }));
  }

  std::vector<std::string> QueuedIDs() {
    // Held runs keep their rows while later slices list the rest.
    EXPECT_TRUE(WaitUntil([this] { return form_->PendingCount() == 0; }));
    // Rows are read top to bottom, so the list gives the queue order.
    std::vector<std::string> ids;
    for (int i = 0; i < form_->ListView1->topLevelItemCount(); ++i) ids.push_back(RowID(i));
    return ids;
  }

  static void ShowScheduler() {
    SchedulerForm->show();
    // show() may come before the window is visible, so the test waits for it.
    ASSERT_TRUE(WaitUntil([] { return SchedulerForm->isVisible(); }));
  }

  static void CloseScheduler() { SchedulerForm->Button1->click(); }

  static QTreeWidgetItem* Node(const std::string& id) {
    return FindTreeNodeByResourceID(SchedulerForm->VirtualStringTree1, id);
  }

  // A space on the focused node toggles its check mark, as for the user.
  static void Toggle(const std::string& id) {
    // The node must be current before the space is pressed; the key goes to the viewport, where
    // the tree handles it.
    QTreeWidget* tree = SchedulerForm->VirtualStringTree1;
    QTreeWidgetItem* node = Node(id);
    ASSERT_NE(node, nullptr) << id;
    tree->setCurrentItem(node);
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
  }

  static void TypeInterval(const QString& text) {
    // selectAll makes the typed text replace the old one. An empty text becomes one Backspace that
    // clears the selection. keyClicks types one character at a time, so "1e9" passes through "1"
    // and "1e" first.
    SchedulerForm->Edit1->selectAll();
    if (text.isEmpty())
      QTest::keyClick(SchedulerForm->Edit1, Qt::Key_Backspace);
    else
      QTest::keyClicks(SchedulerForm->Edit1, text);
  }

  static std::string Status() { return SchedulerForm->Label4->text().toStdString(); }

  static std::string Waiting(int seconds) {
    // The expected "waiting" line is built from the two language texts around the number. For 180,
    // that is Edit102's text, then "180", then Edit103's text.
    return (LangForm->Edit102->text() + QString::number(seconds) + LangForm->Edit103->text()).toStdString();
  }

  // A fixed start time; tests only move it with addSecs.
  QDateTime now_ = QDateTime(QDate(2026, 5, 6), QTime(10, 0, 0));
};

TEST_F(SchedulerTest, CreationWaitsOnlyWhenSwitchedOnWithResourcesAndKeepsTheIntervalInBounds) {
  struct CreationCase {
    bool enabled;
    IDs scheduled;
    int storedInterval;  // 0: none stored
    int state;
    bool timerActive;
    int timerInterval;
    int interval;
  };
  // A GONE id has no resource and is ignored: with R01 beside it the scheduler still waits, and
  // alone it stays idle. A stored interval of -5 is raised to 1 s (1000 ms). 2147483647 is lowered
  // to 2147483 s, whose 2147483000 ms still fits in an int.
  const CreationCase cases[] = {
      {false, {}, 0, 0, false, 0, 180},
      {false, {"R01"}, 0, 0, false, 0, 180},
      {true, {}, 0, 0, false, 0, 180},
      {true, {"R01"}, 0, 1, true, 180000, 180},
      {true, {"R01", "GONE"}, 90, 1, true, 90000, 90},
      {true, {"GONE"}, 90, 0, false, 0, 90},
      {true, {"R01"}, -5, 1, true, 1000, 1},
      {true, {"R01"}, 2147483647, 1, true, 2147483000, 2147483},
  };
  for (const CreationCase& c : cases) {
    uitest::ResetProfile();
    MakeResource("R01");
    WriteBoolSetting("SchedulerEnabled", c.enabled);
    if (c.storedInterval != 0) WriteIntSetting("SchedulerInterval", c.storedInterval);
    for (const std::string& id : c.scheduled) WriteSubkeyBool("Scheduler", id, true);
    // A standalone single-shot timer lets the test check what construction alone does with the
    // stored settings.
    QTimer timer;
    timer.setSingleShot(true);
    const TSchedulerData data(&timer, [this] { return now_; });
    const std::string row = std::to_string(c.enabled) + " " + std::to_string(c.scheduled.size()) + " " +
                            std::to_string(c.storedInterval);
    EXPECT_EQ(data.GetState(), c.state) << row;
    EXPECT_EQ(timer.isActive(), c.timerActive) << row;
    if (c.timerActive) {
      EXPECT_EQ(timer.interval(), c.timerInterval) << row;
    }
    EXPECT_EQ(data.GetInterval(), c.interval) << row;
    // LastStart is now_ only when creation starts a wait; otherwise it stays a null QDateTime.
    EXPECT_EQ(data.LastStart(), c.state == 1 ? now_ : QDateTime()) << row;
  }
}

TEST_F(SchedulerTest, EnablingWaitsOnceAResourceIsTickedAndSwitchingOffStopsTheTimer) {
  MakeResources({"R01", "R02"});
  StartProgram();
  EXPECT_TRUE(Form1->ToolButton14->isEnabled());
  EXPECT_TRUE(Form1->Scheduler1->isEnabled());
  ShowScheduler();
  EXPECT_EQ(Status(), LangForm->Edit101->text().toStdString());

  SchedulerForm->CheckBox1->click();
  // Switched on with nothing ticked, the scheduler stays idle and the status shows Edit109, but
  // the switch is still saved.
  EXPECT_EQ(Scheduler(), std::make_tuple(0, false, 0));
  EXPECT_EQ(Status(), LangForm->Edit109->text().toStdString());
  EXPECT_TRUE(ReadBoolSetting("SchedulerEnabled", false));

  Toggle("R02");
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
  EXPECT_EQ(Data().LastStart(), now_);
  EXPECT_EQ(Status(), Waiting(180));
  EXPECT_EQ(Data().GetResourceIDs(), IDs{"R02"});

  SchedulerForm->CheckBox1->click();
  EXPECT_EQ(std::get<0>(Scheduler()), 0);
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_EQ(Status(), LangForm->Edit101->text().toStdString());
  EXPECT_FALSE(ReadBoolSetting("SchedulerEnabled", true));

  // Switching on again 50 s later starts a fresh wait from the new now_; it does not resume the
  // old one.
  now_ = now_.addSecs(50);
  SchedulerForm->CheckBox1->click();
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
  EXPECT_EQ(Data().LastStart(), now_);
}

TEST_F(SchedulerTest, SecondsLeftAndTheStatusLineFollowTheStateAndTheClock) {
  MakeResources({"R01"});
  Schedule({"R01"});
  StartProgram();
  Data().SetState(TSchedulerData::Waiting);
  ShowScheduler();
  struct ClockCase {
    int advance;  // seconds after the wait began
    int secondsLeft;
    int shown;
  };
  // SecondsLeft is the interval minus the elapsed time: at 60 s it is 180 - 60 = 120. Past the end
  // it goes negative (-20 at 200 s), while the status shows 0.
  const ClockCase cases[] = {{0, 180, 180}, {60, 120, 120}, {179, 1, 1}, {180, 0, 0}, {200, -20, 0}};
  const QDateTime begun = now_;
  for (const ClockCase& c : cases) {
    now_ = begun.addSecs(c.advance);
    EXPECT_EQ(Data().SecondsLeft(), c.secondsLeft) << c.advance;
    // The status timer is made fast so the label refreshes at once for each clock value.
    SchedulerForm->StatusMessageUpdateTimer->setInterval(1);
    ASSERT_TRUE(WaitUntil([&] { return Status() == Waiting(c.shown); })) << c.advance << " " << Status();
  }
  // A clock set back counts the difference all the same.
  now_ = begun.addSecs(-30);
  // The clock is set back 30 s and 180 - 30 = 150, so the elapsed time counts as a distance,
  // whichever way the clock moved.
  EXPECT_EQ(Data().SecondsLeft(), 150);

  server_.Hold();
  FireTimer();
  // Once the timer has fired and the run is on, there is nothing left to count down.
  EXPECT_EQ(Data().SecondsLeft(), 0);
  ASSERT_TRUE(WaitUntil([] { return Status() == LangForm->Edit104->text().toStdString(); }));
  SchedulerForm->CheckBox1->click();
  EXPECT_EQ(Data().SecondsLeft(), 0);
  EXPECT_EQ(Status(), LangForm->Edit101->text().toStdString());
  // The status timer depends on the window and not on the switch: it keeps running while the
  // window is open and stops when it closes.
  EXPECT_TRUE(SchedulerForm->StatusMessageUpdateTimer->isActive());
  CloseScheduler();
  EXPECT_FALSE(SchedulerForm->StatusMessageUpdateTimer->isActive());
}

TEST_F(SchedulerTest, TheTimerQueuesTheScheduledResourcesInTheBackgroundAndTheLastEndStartsTheNextWait) {
  qm::TTrayIcon::SetAvailableForTests(true);
  MakeResources({"R01", "R02", "R03"});
  // The ids are written as R03 then R01, yet the queue below lists R01 first.
  Schedule({"R03", "R01"});
  StartProgram();
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));

  FireHeld(2);
  EXPECT_EQ(Scheduler(), std::make_tuple(2, false, 180000));
  EXPECT_EQ(QueuedIDs(), (IDs{"R01", "R03"}));
  EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit112->text());
  // Each scheduled row's thread runs at the lowest priority.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(form_->RowData(Row(i))->Thread->Priority(), tpLowest);

  Finish("R03");
  EXPECT_EQ(std::get<0>(Scheduler()), 2);
  EXPECT_FALSE(Timer()->isActive());
  // The second end comes 400 s later, and the new wait counts from that end.
  now_ = now_.addSecs(400);
  Finish("R01");
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
  EXPECT_EQ(Data().LastStart(), now_);

  // A new interval while waiting starts the wait again.
  ShowScheduler();
  // "1" is in minutes: 60 s, stored as 60 and set on the timer as 60000 ms. LastStart moves to the
  // moment of typing.
  now_ = now_.addSecs(100);
  TypeInterval("1");
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 60000));
  EXPECT_EQ(Data().LastStart(), now_);
  EXPECT_EQ(ReadIntSetting("SchedulerInterval", 0), 60);

  // A resource run by hand while waiting ends the wait when it is scheduled.
  const QDateTime before = now_;
  now_ = now_.addSecs(10);
  // R02 is not scheduled, so its hand-started run leaves LastStart alone. Scheduled R01 restarts
  // the wait at its end.
  form_->StartResourceSynchronization("R02", 2);
  Finish("R02");
  EXPECT_EQ(Data().LastStart(), before);
  form_->StartResourceSynchronization("R01", 2);
  Finish("R01");
  EXPECT_EQ(Data().LastStart(), now_);
}

TEST_F(SchedulerTest, SwitchingOffDuringARunIdlesAndTheRunsEndChangesNothing) {
  MakeResources({"R01"});
  Schedule({"R01"});
  StartProgram();
  FireHeld(1);
  ShowScheduler();
  SchedulerForm->CheckBox1->click();
  // Switched off mid-run, the state drops to idle at once. The interval stays 180000, but the
  // timer does not restart when the run ends.
  EXPECT_EQ(Scheduler(), std::make_tuple(0, false, 180000));
  Finish("R01");
  EXPECT_EQ(std::get<0>(Scheduler()), 0);
  EXPECT_FALSE(Timer()->isActive());
}

TEST_F(SchedulerTest, UncheckingTheLastScheduledResourceDuringARunIdles) {
  MakeResources({"R01"});
  Schedule({"R01"});
  StartProgram();
  FireHeld(1);
  ShowScheduler();
  Toggle("R01");
  // The space really unticks the node, and with no resource left the run idles before its end.
  EXPECT_EQ(Node("R01")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Scheduler(), std::make_tuple(0, false, 180000));
  EXPECT_EQ(Status(), LangForm->Edit109->text().toStdString());
  Finish("R01");
  EXPECT_EQ(std::get<0>(Scheduler()), 0);
}

TEST_F(SchedulerTest, TheRunEndsWhenItsLastResourceWasUnscheduledMeanwhile) {
  EndAfterLastResourceLeft(false);
}

TEST_F(SchedulerTest, TheRunEndsWhenItsLastResourceWasRemovedMeanwhile) { EndAfterLastResourceLeft(true); }

TEST_F(SchedulerTest, AResourceQueuedByHandIsNotQueuedTwiceAndTheWaitStartsWhenBothEnded) {
  MakeResources({"R01", "R02"});
  Schedule({"R01", "R02"});
  StartProgram();
  server_.Hold();
  form_->StartResourceSynchronization("R02", 2);
  FireHeld(2);
  // Firing adds only R01: the row R02 already has is not queued again, so R02 stays first.
  EXPECT_EQ(QueuedIDs(), (IDs{"R02", "R01"}));
  Finish("R02");
  // The scheduler stays in its run until the last of both ends, including the run started by hand.
  EXPECT_EQ(std::get<0>(Scheduler()), 2);
  Finish("R01");
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
}

TEST_F(SchedulerTest, TheTimerFiringAfterEveryScheduledResourceVanishedIdles) {
  MakeResources({"R01"});
  Schedule({"R01"});
  StartProgram();
  RemoveResource("R01");
  FireTimer();
  // With its only resource gone from the tree, the firing queues nothing and idles, keeping the
  // interval.
  EXPECT_EQ(Scheduler(), std::make_tuple(0, false, 180000));
  EXPECT_TRUE(QueuedIDs().empty());
}

// Every run's end asks whether its resource is scheduled; the answer follows
// the list and the tree as GetResourceIDs does, though the tree is read only
// after it changed.
TEST_F(SchedulerTest, IsScheduledAnswersAsTheListOfScheduledResources) {
  MakeResources({"R01", "R02", "R03"});
  Schedule({"R01", "R02"});
  StartProgram();
  // Each call compares IsScheduled with membership in GetResourceIDs for all three ids, and
  // returns the marks ('x' scheduled, '-' not).
  const auto answers = [] {
    std::string marks;
    for (const char* id : {"R01", "R02", "R03"}) marks += Data().IsScheduled(id) ? 'x' : '-';
    const IDs listed = Data().GetResourceIDs();
    std::string listedMarks;
    for (const char* id : {"R01", "R02", "R03"})
      listedMarks += std::find(listed.begin(), listed.end(), id) != listed.end() ? 'x' : '-';
    EXPECT_EQ(marks, listedMarks);
    return marks;
  };
  EXPECT_EQ(answers(), "xx-");
  RemoveResource("R02");
  // R02 left the tree, so it drops out of both answers without being unticked.
  EXPECT_EQ(answers(), "x--");
  Data().AddResource("R03");
  EXPECT_EQ(answers(), "x-x");
  Data().RemoveResource("R01");
  EXPECT_EQ(answers(), "--x");
  // Gone from the tree, it cannot be scheduled again.
  Data().AddResource("R02");
  // AddResource for an id not in the tree has no effect; only after the resource exists again does
  // it count.
  EXPECT_EQ(answers(), "--x");
  MakeResources({"R02"});
  Data().AddResource("R02");
  EXPECT_EQ(answers(), "-xx");
}

TEST_F(SchedulerTest, ShowingTheWindowSetsItsControlsFromTheScheduler) {
  MakeResources({"R01", "R02", "R03"});
  StartProgram();
  ShowScheduler();
  EXPECT_FALSE(SchedulerForm->CheckBox1->isChecked());
  for (QWidget* control :
       std::vector<QWidget*>{SchedulerForm->VirtualStringTree1, SchedulerForm->Edit1, SchedulerForm->UpDown1,
                             SchedulerForm->Label2, SchedulerForm->Label3, SchedulerForm->CheckBox2})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_FALSE(SchedulerForm->CheckBox2->isChecked());
  // The 180 s default is shown in minutes, as "3".
  EXPECT_EQ(SchedulerForm->Edit1->text(), "3");
  EXPECT_EQ(Status(), LangForm->Edit101->text().toStdString());
  // The tree is off: a key does not tick anything.
  Toggle("R01");
  // The tree is disabled, so the space ticks nothing.
  EXPECT_EQ(Node("R01")->checkState(0), Qt::Unchecked);
  CloseScheduler();

  // A folder ticks everything below it; unticking one leaves it mixed.
  {
    qm::TResourcesTree tree(qm::ResourcesFolderPath());
    const std::string folder = tree.AddFolder("", "Forums");
    // The folder's id is asserted because Toggle and Node look it up by that id.
    ASSERT_EQ(folder, "FOLDER1");
    ASSERT_TRUE(tree.MoveNodeToParent("R01", folder));
    ASSERT_TRUE(tree.MoveNodeToParent("R02", folder));
  }
  // The switch goes straight into the settings while the window is closed; the next showing reads
  // it.
  WriteBoolSetting("SchedulerEnabled", true);
  ShowScheduler();
  EXPECT_TRUE(SchedulerForm->VirtualStringTree1->isEnabled());
  EXPECT_TRUE(SchedulerForm->CheckBox2->isEnabled());
  EXPECT_EQ(Status(), LangForm->Edit109->text().toStdString());
  EXPECT_EQ(SchedulerForm->VirtualStringTree1->currentItem(),
            SchedulerForm->VirtualStringTree1->topLevelItem(0));
  // Ticking the folder schedules both resources below it and starts a wait. ROOT turns mixed
  // because R03 stays unticked.
  Toggle("FOLDER1");
  EXPECT_EQ(Data().GetResourceIDs(), (IDs{"R01", "R02"}));
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
  EXPECT_EQ(Node("ROOT")->checkState(0), Qt::PartiallyChecked);
  Toggle("R01");
  EXPECT_EQ(Data().GetResourceIDs(), IDs{"R02"});
  // Unticking one child leaves the folder mixed, and the wait goes on with R02.
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(std::get<0>(Scheduler()), 1);
  CloseScheduler();

  // The next showing ticks what is scheduled.
  Data().AddResource("R03");
  // Resources added through the data while the window was closed are ticked when it shows again.
  ShowScheduler();
  EXPECT_EQ(Node("R01")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Node("R02")->checkState(0), Qt::Checked);
  EXPECT_EQ(Node("R03")->checkState(0), Qt::Checked);
  EXPECT_EQ(Node("FOLDER1")->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(Data().GetResourceIDs(), (IDs{"R02", "R03"}));
  // Counts arriving in the tree change no check mark and schedule nothing.
  ASSERT_TRUE(WaitUntil([] { return Node("R02")->text(1) == "0"; }));
  // When count texts are written into the tree's second column, the scheduled list does not
  // change.
  EXPECT_EQ(Data().GetResourceIDs(), (IDs{"R02", "R03"}));
}

TEST_F(SchedulerTest, TheIntervalShowsAndTakesMinutesInTheLocalesForm) {
  MakeResources({"R01"});
  Schedule({"R01"});
  StartProgram();
  struct ShownCase {
    int seconds;
    const char* locale;
    QString text;
  };
  // Seconds become minutes by dividing by 60. 150 gives 2.5 (written with a comma in de_DE), and
  // 100 gives 1.666… rounded to 15 significant digits. 2147483 gives 35791.38333…, with no group
  // separator in en_US.
  const ShownCase shown[] = {{180, "C", "3"},
                             {150, "C", "2.5"},
                             {100, "C", "1.66666666666667"},
                             {150, "de_DE", "2,5"},
                             {2147483, "en_US", "35791.3833333333"}};
  for (const ShownCase& c : shown) {
    QLocale::setDefault(QLocale(c.locale));
    Data().SetInterval(c.seconds);
    ShowScheduler();
    EXPECT_EQ(SchedulerForm->Edit1->text(), c.text) << c.seconds << " " << c.locale;
    CloseScheduler();
  }

  struct TypedCase {
    const char* locale;
    QString typed;
    int seconds;
  };
  // Each starts from 180 seconds; a text that is no number keeps it.
  const TypedCase typed[] = {{"C", "2.5", 150},     {"C", "0", 1},         {"C", "0.01", 1},
                             {"C", "-3", 1},        {"C", "abc", 180},     {"C", "", 180},
                             {"de_DE", "2,5", 150}, {"C", "1e9", 2147483}, {"C", "1.66666666666667", 100}};
  // The typed minutes are multiplied by 60, kept within 1..2147483 and rounded. For example,
  // "0.01" gives 0.6 s and so 1; "1e9" is capped; "1.66666666666667" gives 100. Text that is not a
  // number leaves the 180 in place.
  for (const TypedCase& c : typed) {
    QLocale::setDefault(QLocale(c.locale));
    Data().SetInterval(180);
    ShowScheduler();
    TypeInterval(c.typed);
    EXPECT_EQ(Data().GetInterval(), c.seconds) << c.typed.toStdString();
    EXPECT_EQ(ReadIntSetting("SchedulerInterval", 0), c.seconds) << c.typed.toStdString();
    EXPECT_EQ(SchedulerForm->Edit1->text(), c.typed);  // as typed until the next showing
    CloseScheduler();
  }
  QLocale::setDefault(QLocale::c());

  struct ArrowCase {
    QString before;
    bool up;
    QString after;
    int seconds;
  };
  // The arrows step by one minute but never below one minute, so 1.5 down gives 1 and not 0.5.
  // Text that is not a number stays as it is, with the interval unchanged.
  const ArrowCase arrows[] = {{"2.5", true, "3.5", 210}, {"2.5", false, "1.5", 90}, {"1.5", false, "1", 60},
                              {"1", false, "1", 60},     {"0.01", false, "1", 60},  {"0", true, "1", 60},
                              {"abc", true, "abc", 180}, {"abc", false, "abc", 180}};
  for (const ArrowCase& c : arrows) {
    Data().SetInterval(180);
    ShowScheduler();
    SchedulerForm->Edit1->setText(c.before);
    // The interval is set to 180 again after setText, because setText itself may already have
    // changed it.
    Data().SetInterval(180);
    QTest::mouseClick(c.up ? SchedulerForm->UpDown1Up : SchedulerForm->UpDown1Down, Qt::LeftButton);
    EXPECT_EQ(SchedulerForm->Edit1->text(), c.after) << c.before.toStdString() << c.up;
    EXPECT_EQ(Data().GetInterval(), c.seconds) << c.before.toStdString() << c.up;
    // After an arrow, the cursor sits at the end of the new text.
    EXPECT_EQ(SchedulerForm->Edit1->cursorPosition(), c.after.size());
    CloseScheduler();
  }
}

TEST_F(SchedulerTest, TheAutostartEntryExistsExactlyWhileBothSwitchesAreOn) {
  MakeResources({"R01"});
  StartProgram();
  ShowScheduler();
  EXPECT_FALSE(AutorunEntryExists());

  SchedulerForm->CheckBox1->click();
  // The first switch-on ticks autorun as well and writes the entry at once.
  EXPECT_TRUE(SchedulerForm->CheckBox2->isChecked());
  ASSERT_TRUE(AutorunEntryExists());
  const std::string entry = ReadFileBytes(qm::AutorunEntryPath());
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\nName=Quillmere\nExec=", 0), 0u) << entry;
  // The entry must start the running program file with "/Minimized" as its only other argument.
  EXPECT_EQ(ExecArguments(entry), (IDs{QCoreApplication::applicationFilePath().toStdString(), "/Minimized"}));

  SchedulerForm->CheckBox2->click();
  EXPECT_FALSE(AutorunEntryExists());
  EXPECT_FALSE(ReadBoolSetting("AutorunScheduler", true));
  SchedulerForm->CheckBox2->click();
  EXPECT_TRUE(AutorunEntryExists());
  EXPECT_TRUE(ReadBoolSetting("AutorunScheduler", false));

  SchedulerForm->CheckBox1->click();
  EXPECT_FALSE(AutorunEntryExists());
  // Switching the scheduler off removes the entry, then greys out and unticks autorun. The stored
  // autorun choice stays true, so switching back on restores the entry.
  EXPECT_FALSE(SchedulerForm->CheckBox2->isEnabled());
  EXPECT_FALSE(SchedulerForm->CheckBox2->isChecked());
  EXPECT_TRUE(ReadBoolSetting("AutorunScheduler", false));
  SchedulerForm->CheckBox1->click();
  EXPECT_TRUE(AutorunEntryExists());

  // Autorun switched off stays off when the scheduler comes back on.
  SchedulerForm->CheckBox2->click();
  // Autorun is switched off first; the off/on cycle then shows that a deliberate "off" is kept.
  SchedulerForm->CheckBox1->click();
  SchedulerForm->CheckBox1->click();
  EXPECT_FALSE(SchedulerForm->CheckBox2->isChecked());
  EXPECT_FALSE(AutorunEntryExists());
  CloseScheduler();

  // Showing the window brings the entry in line with the switches.
  WriteBoolSetting("AutorunScheduler", true);
  // The window brings the entry in line with the stored switches.
  ShowScheduler();
  EXPECT_TRUE(AutorunEntryExists());
}

TEST_F(SchedulerTest, TheEntryRunsAnyProgramPathAsItIs) {
  for (const std::string path : {"/opt/quill mere/bin/quillmere", "/home/a%b/100% \"sure\"/q",
                                 "/x/$HOME/`id`/back\\slash/q", "/plain/q"}) {
    // Spaces, '%', quotes, '$', backticks and backslashes must survive ExecArguments. Exactly four
    // newlines means no path adds a line to the entry.
    const std::string entry = qm::AutorunEntryText(path);
    EXPECT_EQ(ExecArguments(entry), (IDs{path, "/Minimized"})) << entry;
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 4) << entry;
  }
}

TEST_F(SchedulerTest, AnAutostartFolderThatCannotBeWrittenChangesNothingElse) {
  MakeResources({"R01"});
  Schedule({"R01"});
  WriteBoolSetting("SchedulerEnabled", false);
  std::filesystem::create_directories(std::filesystem::path(AutostartFolder()).parent_path());
  // A plain file takes the autostart folder's path, so the entry cannot be created there.
  WriteFileBytes(AutostartFolder(), "not a folder");
  StartProgram();
  ShowScheduler();
  SchedulerForm->CheckBox1->click();
  EXPECT_TRUE(SchedulerForm->CheckBox2->isChecked());
  EXPECT_TRUE(ReadBoolSetting("SchedulerEnabled", false));
  // The failed write does not block the switch-on: the setting is saved, the wait starts, and the
  // file is left untouched.
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 180000));
  SchedulerForm->CheckBox2->click();
  EXPECT_FALSE(ReadBoolSetting("AutorunScheduler", true));
  EXPECT_EQ(ReadFileBytes(AutostartFolder()), "not a folder");
}

TEST_F(SchedulerTest, TheEnableBalloonShowsOnTheFirstSixClicksAndTheTrayIconFollowsTheSwitch) {
  qm::TTrayIcon::SetAvailableForTests(true);
  MakeResources({"R01"});
  StartProgram();
  const qm::TTrayIcon* tray = Form1->TrayIcon;
  EXPECT_FALSE(tray->Visible());
  ShowScheduler();
  // Clicks alternate, so odd clicks switch the scheduler on. The counter in SchedulerHint1 stops
  // at 6, and from then on no balloon shows.
  for (int click = 1; click <= 8; ++click) {
    Form1->LastBalloonResourceID = "R01";
    const int before = tray->MessageCount();
    SchedulerForm->CheckBox1->click();
    const bool on = SchedulerForm->CheckBox1->isChecked();
    EXPECT_EQ(ReadIntSetting("SchedulerHint1", -1), std::min(click, 6)) << click;
    EXPECT_EQ(tray->MessageCount() - before, click <= 6 ? 1 : 0) << click;
    // A shown balloon clears LastBalloonResourceID; without a balloon it keeps "R01".
    EXPECT_EQ(Form1->LastBalloonResourceID, click <= 6 ? "" : "R01") << click;
    EXPECT_EQ(tray->Visible(), on) << click;
    if (on) {
      EXPECT_EQ(tray->Image(), 17) << click;
      EXPECT_EQ(tray->Tip(), LangForm->Edit113->text()) << click;
    }
  }
  EXPECT_EQ(tray->MessageImage(), 17);
  EXPECT_EQ(tray->MessageTitle(), "Quillmere");
  EXPECT_EQ(tray->MessageText(), LangForm->Edit114->text());
}

TEST_F(SchedulerTest, TheScheduledResourcesAreKeptWhenTheWindowClosesAndWhenTheProgramEnds) {
  MakeResources({"R01", "R02", "R03"});
  WriteBoolSetting("SchedulerEnabled", true);
  StartProgram();
  ShowScheduler();
  Toggle("R03");
  Toggle("R01");
  // The list is rewritten whole in one write of the file.
  const int writes = qm::SettingsFileWritesForTests();
  CloseScheduler();
  EXPECT_EQ(qm::SettingsFileWritesForTests(), writes + 1);
  EXPECT_EQ(GroupNamesOnDisk("Scheduler"), (std::set<std::string>{"R01", "R03"}));

  // R03 goes from the tree while the program runs. The end of the program saves the list without
  // it.
  RemoveResource("R03");
  StopProgram();
  EXPECT_EQ(GroupNamesOnDisk("Scheduler"), std::set<std::string>{"R01"});

  // The next start waits at once.
  WriteIntSetting("SchedulerInterval", 240);
  // The stored 240 s is set on the timer as 240000 ms.
  StartProgram();
  EXPECT_EQ(Scheduler(), std::make_tuple(1, true, 240000));
  EXPECT_EQ(Data().GetResourceIDs(), IDs{"R01"});
}

TEST_F(SchedulerTest, TheToolButtonAddsTheTrayHintWhileTheSchedulerIsOn) {
  MakeResources({"R01"});
  StartProgram();
  int hints = 0;
  QString hintText;
  bool checkBoxShown = false;
  bool tickHint = false;
  QTimer driver;
  // ToolButton14 opens modal windows and blocks until they close. This timer closes them from
  // inside their event loops: the Scheduler window through Button1, and the hint after recording
  // its text and its check box, and ticking it if asked.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == SchedulerForm && SchedulerForm->isVisible()) {
      SchedulerForm->Button1->click();
    } else if (modal == AppHintForm1 && AppHintForm1->isVisible()) {
      ++hints;
      hintText = AppHintForm1->Memo1->toPlainText();
      checkBoxShown = AppHintForm1->CheckBox1->isVisible();
      if (tickHint) AppHintForm1->CheckBox1->click();
      AppHintForm1->ToolButton1->click();
    }
  });
  driver.start(10);

  struct HintCase {
    bool enabled;
    bool tray;
    bool tick;
    int hints;
  };
  // After the tick the hint stays away.
  const HintCase cases[] = {{false, true, false, 0},
                            {true, false, false, 0},
                            {true, true, false, 1},
                            {true, true, true, 1},
                            {true, true, false, 0}};
  // The hint shows only with the scheduler on and a tray available. The fourth case ticks "don't
  // show", so SchedulerHint2Show turns false and the fifth case shows no hint.
  for (const HintCase& c : cases) {
    WriteBoolSetting("SchedulerEnabled", c.enabled);
    qm::TTrayIcon::SetAvailableForTests(c.tray);
    tickHint = c.tick;
    hints = 0;
    Form1->ToolButton14->trigger();
    EXPECT_EQ(hints, c.hints) << c.enabled << c.tray << c.tick;
    if (c.hints > 0) {
      EXPECT_EQ(hintText, LangForm->Edit115->text());
      EXPECT_TRUE(checkBoxShown);
      EXPECT_EQ(ReadBoolSetting("SchedulerHint2Show", !c.tick), !c.tick);
    }
  }
  // The menu item only opens the window.
  hints = 0;
  // The setting is switched back on before the menu item, so a hint would be allowed; that none
  // comes shows the menu item itself does not offer one.
  WriteBoolSetting("SchedulerHint2Show", true);
  Form1->Scheduler1->trigger();
  EXPECT_EQ(hints, 0);
}

// The scheduler on before a tray exists (a panel that starts after the
// program): once a tray has come, closing the window puts the icon up before
// the window is hidden into it, the only way back to the window.
TEST_F(SchedulerTest, ClosingIntoATrayThatCameLaterPutsTheIconUpBeforeHiding) {
  // No tray exists at start, so the icon stays hidden although the scheduler is on.
  qm::TTrayIcon::SetAvailableForTests(false);
  Schedule({});
  StartProgram();
  EXPECT_FALSE(Form1->TrayIcon->Visible());
  qm::TTrayIcon::SetAvailableForTests(true);

  // The filter records, at the first Hide event only, whether the icon was already up and which
  // image it had.
  struct TAtHide : QObject {
    bool hidden = false, icon = false;
    int image = -1;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide && !hidden) {
        hidden = true;
        icon = Form1->TrayIcon->Visible();
        image = Form1->TrayIcon->Image();
      }
      return false;
    }
  } atHide;
  Form1->installEventFilter(&atHide);
  // With the scheduler on, close() only hides the window; it does not end the program.
  Form1->close();
  Form1->removeEventFilter(&atHide);
  EXPECT_FALSE(Form1->isVisible());
  ASSERT_TRUE(atHide.hidden);
  EXPECT_TRUE(atHide.icon);
  EXPECT_EQ(atHide.image, TNonVisual::kProgramImage);
  EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit113->text());
}

}  // namespace
}  // namespace qmtest
