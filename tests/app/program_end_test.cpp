// Every way of ending the program ends it, whatever the program is doing at
// that moment. Each case runs the program's own start-up in a child process
// (this test program again, running only the child test), drives it to the
// moment, asks for the end the way the case names, and writes what it saw;
// the parent reads that back, with the settings and stores the end saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/archive_pack.h"
#include "store/resource_properties.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/resource_synchronization.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "tests/wizards/similar_wizard_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/processing/processing_window.h"
#include "ui/search/search_window.h"
#include "ui/start_up.h"
#include "ui/views/resources_tree_views.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/export_resources_unit.h"
#include "wizards/resource_addition_wizard.h"
#include "wizards/resource_properties_window.h"
#include "wizards/similar_resource_wizard.h"

namespace {

constexpr const char* kChildVariable = "QM_PROGRAM_END_CHILD";

enum class Moment {
  IdleWizard,
  TeachingDownloadHeld,
  Learning,
  SimilarDownloadHeld,
  PropertiesSampleHeld,
  SimilarWebViewShownAndClosed,
  SchedulerWithoutTray,
  StoringLargePages,
  // Inside a main-thread call that a worker waits on: once with the
  // application's signals in this Qt's order, once in the order of Qt 6.5
  // and later, which send aboutToQuit inside each exit().
  WorkerWaitsOnTheCall,
  WorkerWaitsOnTheCallNewerQtOrder,
  // A large topic store exported with its topics, and searched.
  ExportingLargeStore,
  SearchingLargeStore,
  // The same while the export's worker and the search wait to open the
  // large store, which another thread holds the whole time.
  ExportOpeningHeldStore,
  SearchOpeningHeldStore,
  // Not a row: the start after one, with a killed run's folder to sweep.
  NextStart,
};

const char* const kMomentNames[] = {"IdleWizard",
                                    "TeachingDownloadHeld",
                                    "Learning",
                                    "SimilarDownloadHeld",
                                    "PropertiesSampleHeld",
                                    "SimilarWebViewShownAndClosed",
                                    "SchedulerWithoutTray",
                                    "StoringLargePages",
                                    "WorkerWaitsOnTheCall",
                                    "WorkerWaitsOnTheCallNewerQtOrder",
                                    "ExportingLargeStore",
                                    "SearchingLargeStore",
                                    "ExportOpeningHeldStore",
                                    "SearchOpeningHeldStore",
                                    "NextStart"};

enum class Way { Close, TrayExit, Term, Int, Hup, SessionEnd };
const char* const kWayNames[] = {"close", "tray Exit", "SIGTERM", "SIGINT", "SIGHUP", "session end"};
constexpr Way kWays[] = {Way::Close, Way::TrayExit, Way::Term, Way::Int, Way::Hup, Way::SessionEnd};

constexpr int kLargeRuns = 5;
constexpr int kLargeRows = 20000;

// The large store's resource, its topics, and the archive entry at which
// the export is found under way.
const char* const kLargeStoreID = "LARGE";
constexpr int kLargeStoreTopics = 20000;
constexpr size_t kExportUnderWayAt = 50;
constexpr Way kLargeStoreWays[] = {Way::Close, Way::Term, Way::TrayExit};

// The parent's private folder holds the reports; the temporary folder holds
// that one.
std::string RunFolderOf(const std::string& report) {
  return report.substr(0, report.find('/', report.rfind("/quillmere.") + 1) + 1);
}
std::string TempFolderOf(const std::string& report) { return report.substr(0, report.rfind("/quillmere.")); }

bool IsHeldStoreMoment(Moment m) {
  return m == Moment::ExportOpeningHeldStore || m == Moment::SearchOpeningHeldStore;
}
bool IsLargeStoreMoment(Moment m) {
  return m == Moment::ExportingLargeStore || m == Moment::SearchingLargeStore || IsHeldStoreMoment(m);
}
// How long the other holder keeps the store: an opening that waits for it
// ends the program no sooner.
constexpr auto kHeldFor = std::chrono::seconds(60);
// The end's generous bound where nothing is left to wait for.
constexpr auto kEndBound = std::chrono::seconds(20);

// Set by the child's hooks in whichever thread runs them.
std::atomic<bool> g_exportUnderWay{false};
std::atomic<bool> g_windowShown{false};

// Another holder of the large store that is not the program's and does not
// look at its end (as a program's worker busy on the store stands), started
// once the windows' counts are done; an opening then waits behind it.
std::atomic<bool> g_storeHeld{false};
void HoldTheLargeStore() {
  std::thread([] {
    const TTopicStoreHold hold(uitest::ResourceFolder(kLargeStoreID));
    g_storeHeld = true;
    std::this_thread::sleep_for(kHeldFor);
  }).detach();
}

// No window counts topics (and so none holds a store) any more.
bool CountsDone(TTreeCountThreads& window) {
  return Form1->CountThreads().Running() == 0 && window.Running() == 0;
}

// Waits in a worker until the program's end has told it to stop (a minute at
// most), so the end meets the work under way however loaded the machine is.
void HoldUntilTerminated() {
  for (int i = 0; i < 60000 && !qm::CurrentThreadTerminated(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What of the program's work the temporary folder still holds: private
// folders of runs (but those still in use, `kept`), folders taken away to be
// deleted, export work folders and archives, whole or half written.
std::vector<std::string> ProgramLeftovers(const std::vector<std::string>& kept) {
  std::vector<std::string> left;
  const std::string root = QDir::tempPath().toStdString();
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string() + (it->is_directory() ? "/" : "");
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().filename().string();
    if (name.rfind("quillmere.", 0) == 0 || name.rfind("quillmere-stale.", 0) == 0 ||
        name.rfind("QLM", 0) == 0 || name.find(".qlm") != std::string::npos)
      left.push_back(path);
  }
  return left;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The tree's counting may save an empty index first; a share of the page is
// on the disk once the saved index names a topic file.
size_t TopicsOnDisk(const std::string& id) {
  return qmtest::TopicsNamedByStoredIndex(uitest::ResourceFolder(id));
}

std::string LargeID(int r) { return "BIG" + std::to_string(r + 1); }

// ---- the child ----

// What the child was told: the folders, where to report, the moment, the way
// and the test server's address.
struct TChildOrder {
  std::string Report;  // a folder of the parent's
  Moment At = Moment::IdleWizard;
  Way By = Way::Close;
  std::string Server;
};

// Logs every window that shows once the end was asked for; notes the windows
// still visible when the event loop has ended.
class TWindowWatch : public QObject {
 public:
  explicit TWindowWatch(std::string report) : Report_(std::move(report)) {}
  bool Requested = false;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (Requested && event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
      AppendLine(Report_ + "shown",
                 std::string(watched->metaObject()->className()) + " " + watched->objectName().toStdString());
    return false;
  }

 private:
  std::string Report_;
};

void AskForTheEnd(const TChildOrder& order, TWindowWatch& watch) {
  if (!watch.Requested) qmtest::WriteFileBytes(order.Report + "requested", std::to_string(MonotonicNs()));
  watch.Requested = true;
  switch (order.By) {
    case Way::Close:
      // With the scheduler on, a close of the shown window only hides it;
      // the close that ends the program comes from the minimised state.
      if (order.At == Moment::SchedulerWithoutTray) Form1->MinimizeToTray();
      Form1->close();
      break;
    case Way::TrayExit:
      Form1->Exit2->trigger();
      break;
    case Way::Term:
      kill(getpid(), SIGTERM);
      break;
    case Way::Int:
      kill(getpid(), SIGINT);
      break;
    case Way::Hup:
      kill(getpid(), SIGHUP);
      break;
    case Way::SessionEnd:
      Form1->SessionEnd();
      break;
  }
}

// Runs a command that may open a modal window, from the event loop, so the
// driver's timer goes on meanwhile.
void Later(const std::function<void()>& command) { QTimer::singleShot(0, qApp, command); }

QWidget* ModalNow() { return QApplication::activeModalWidget(); }

void ClickLater(QWidget* w) {
  Later([w] { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); });
}

// Types the address the wizard downloads (the held one or the list) and goes on.
void EnterAddress(QLineEdit* edit, QWidget* next, const std::string& server, bool held) {
  edit->setText(QString::fromStdString(server + (held ? "/held" : "/list")));
  ClickLater(next);
}

void SelectResource(const std::string& id) {
  QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, id);
  if (node) Form1->VirtualStringTree1->setCurrentItem(node);
}

// A run that shows its error in the main thread and waits there until the
// box is closed, as the synchronisation's "Error incrementing URL." does.
class TMessagingWorker : public TThread {
 public:
  TMessagingWorker() { SetFreeOnTerminate(true); }

 protected:
  void Execute() override {
    Synchronize([] { qm::ShowSynchronizationMessage("Error incrementing URL."); });
  }
};

// Steps the program to the moment, one look per tick; true once the end was
// asked for.
class TDriver {
 public:
  TDriver(TChildOrder order, TWindowWatch& watch) : Order_(std::move(order)), Watch_(watch) {}

  // The search's progress bar as last seen.
  int Progress = 0;
  int ProgressMaximum = 0;

  void Tick() {
    if (Done_ || !Form1 || !Form1->Shown()) return;
    switch (Order_.At) {
      case Moment::IdleWizard:
        if (Step_ == 0) Open([] { Form1->AddaNewResource1Click(); });
        if (Step_ == 1 && ModalNow() == Form3) End();
        break;
      case Moment::TeachingDownloadHeld:
      case Moment::Learning:
        if (Step_ == 0) Open([] { Form1->AddaNewResource1Click(); });
        if (Step_ == 1 && ModalNow() == Form3) {
          const bool held = Order_.At == Moment::TeachingDownloadHeld;
          EnterAddress(Form3->Edit1, Form3->Button1, Order_.Server, held);
          Step_ = held ? 10 : 2;
        }
        if (Step_ == 2 && Form3->PageControl1->currentIndex() == 6 && !Form3->Button1->isEnabled()) {
          const auto a = wiztest::OffsetsOf(wiztest::kListPage, "Alpha topic");
          const auto b = wiztest::OffsetsOf(wiztest::kListPage, "Beta topic");
          Form3->DeliverClick(6, a.first, a.second);
          // The second click learns; the end is asked for as the learning
          // shows its progress, deep inside its step.
          Form4->installEventFilter(new TOnShow(Form4, [this] { End(); }));
          Later([b] { Form3->DeliverClick(6, b.first, b.second); });
          Step_ = 3;
        }
        if (Step_ == 3 && !Done_ && Form3->PageControl1->currentIndex() == 7) {
          ADD_FAILURE() << "learnt without showing its progress";
          End();
        }
        if (Step_ == 10 && Exists(Order_.Report + "go")) End();
        break;
      case Moment::SimilarDownloadHeld:
      case Moment::SimilarWebViewShownAndClosed:
        if (Step_ == 0) Open([] { Form1->AddaSimilarResource1Click(); });
        if (Step_ == 1 && ModalNow() == Form13) {
          EnterAddress(Form13->Edit1, Form13->Button1, Order_.Server,
                       Order_.At == Moment::SimilarDownloadHeld);
          Step_ = 2;
        }
        if (Step_ == 2 && Form13->CurrentPage() == 1) {
          QTreeWidgetItem* node = FindTreeNodeByResourceID(Form13->VirtualStringTree1, "ITEM1");
          if (!node) break;
          Form13->VirtualStringTree1->setCurrentItem(node);
          ClickLater(Form13->Button1);
          Step_ = Order_.At == Moment::SimilarDownloadHeld ? 10 : 3;
        }
        if (Step_ == 3 && Form13->CurrentPage() == 2 && Form13->Button1->isEnabled()) {
          QTest::mouseClick(Form13->Label35, Qt::LeftButton, {}, QPoint(2, 2));
          Step_ = 4;
        }
        if (Step_ == 4 && Form7 && Form7->isVisible()) {
          Form13->reject();
          Step_ = 5;
        }
        if (Step_ == 5 && !Form13->isVisible() && !ModalNow()) End();
        if (Step_ == 10 && Exists(Order_.Report + "go")) End();
        break;
      case Moment::PropertiesSampleHeld:
        if (Step_ == 0) {
          SelectResource("RES1");
          Open([] { Form1->ResourceOptions1Click(); });
        }
        if (Step_ == 1 && ModalNow() == Form12) {
          Later([] { Form12->PageControl1->setCurrentWidget(Form12->TabSheet2); });
          Step_ = 10;
        }
        if (Step_ == 10 && Exists(Order_.Report + "go")) End();
        break;
      case Moment::SchedulerWithoutTray:
        End();
        break;
      case Moment::WorkerWaitsOnTheCall:
      case Moment::WorkerWaitsOnTheCallNewerQtOrder:
        if (Step_ == 0) {
          (new TMessagingWorker())->Resume();
          Step_ = 1;
        }
        // This tick runs inside the box's loop, in the call the worker waits on.
        if (Step_ == 1 && qobject_cast<QMessageBox*>(ModalNow())) End();
        break;
      case Moment::ExportingLargeStore:
        if (Step_ == 0) Open([] { Form1->ExporttheResourcestoaFile1Click(); });
        if (Step_ == 1 && ModalNow() == ExportResourcesForm) {
          ClickLater(ExportResourcesForm->Button1);
          Step_ = 2;
        }
        if (Step_ == 2 && ExportResourcesForm->PageControl1->currentIndex() == 1) {
          ExportResourcesForm->CheckBox1->setChecked(true);
          ClickLater(ExportResourcesForm->Button1);
          Step_ = 3;
        }
        if (Step_ == 3 && g_exportUnderWay) End();
        break;
      case Moment::ExportOpeningHeldStore:
        if (Step_ == 0) Open([] { Form1->ExporttheResourcestoaFile1Click(); });
        if (Step_ == 1 && ModalNow() == ExportResourcesForm) {
          ClickLater(ExportResourcesForm->Button1);
          Step_ = 2;
        }
        if (Step_ >= 2)
          OpenBehindTheHolder(2,
                              ExportResourcesForm->PageControl1->currentIndex() == 1 &&
                                  CountsDone(ExportResourcesForm->CountThreads()),
                              [] {
                                ExportResourcesForm->CheckBox1->setChecked(true);
                                ClickLater(ExportResourcesForm->Button1);
                              });
        break;
      case Moment::SearchOpeningHeldStore:
        if (Step_ == 0) Open([] { Form1->ToolButton9Click(); });
        if (Step_ >= 1)
          OpenBehindTheHolder(1, ModalNow() == Form14 && CountsDone(Form14->CountThreads()),
                              [] { ClickLater(Form14->ToolButton1); });
        break;
      case Moment::SearchingLargeStore:
        if (Step_ == 0) Open([] { Form1->ToolButton9Click(); });
        if (Step_ == 1 && ModalNow() == Form14) {
          QProgressBar* bar = Form14->ProgressBar1;
          QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int value) {
            Progress = value;
            ProgressMaximum = bar->maximum();
          });
          ClickLater(Form14->ToolButton1);
          Step_ = 2;
        }
        if (Step_ == 2 && Progress > 0) End();
        break;
      case Moment::NextStart:
        g_windowShown = true;
        // Once the killed run's folder is gone.
        if (ProgramLeftovers({RunFolderOf(Order_.Report), qm::PrivateTempFolderPath()}).empty()) End();
        break;
      case Moment::StoringLargePages:
        if (Step_ == 0) {
          std::vector<TDocumentItem> items(kLargeRows);
          for (int i = 0; i < kLargeRows; ++i) {
            items[i].URL = "viewtopic.php?t=" + std::to_string(i);
            items[i].InfoFieldStrings = {{"Topic " + std::to_string(i), "0A1B2C3D"}};
          }
          for (int r = 0; r < kLargeRuns; ++r)
            (new TResourceSynchronization(LargeID(r), qm::ResourcesFolderPath(), items, nullptr, nullptr,
                                          nullptr))
                ->Resume();
          Step_ = 1;
        }
        // Once every run has put a share of its page on the disk, or all of
        // it: one run may finish before another starts storing. What each
        // had is told to the parent.
        if (Step_ == 1) {
          std::string onDisk;
          bool all = true;
          for (int r = 0; r < kLargeRuns; ++r) {
            const size_t topics = TopicsOnDisk(LargeID(r));
            all = all && topics > 0;
            onDisk += std::to_string(topics) + "\n";
          }
          if (all) {
            qmtest::WriteFileBytes(Order_.Report + "on disk", onDisk);
            End();
          }
        }
        break;
    }
  }

 private:
  // Calls fn when the window shows.
  class TOnShow : public QObject {
   public:
    TOnShow(QObject* parent, std::function<void()> fn) : QObject(parent), Fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show && Fn_) std::exchange(Fn_, nullptr)();
      return false;
    }

   private:
    std::function<void()> Fn_;
  };

  void Open(const std::function<void()>& command) {
    Later(command);
    Step_ = 1;
  }
  // From step `first`: once `ready`, another thread takes the large store;
  // once it holds it, `start` starts the step that opens the store, and the
  // end is asked for as that opening waits.
  void OpenBehindTheHolder(int first, bool ready, const std::function<void()>& start) {
    if (Step_ == first && ready) {
      HoldTheLargeStore();
      Step_ = first + 1;
    }
    if (Step_ == first + 1 && g_storeHeld) {
      start();
      Step_ = first + 2;
    }
    if (Step_ == first + 2 && TTopicsInputOutput::OpenFolders.Waiting() > 0) End();
  }
  void End() {
    if (Done_) return;
    Done_ = true;
    AskForTheEnd(Order_, Watch_);
    // The same request again, inside whatever the first one started.
    AskForTheEnd(Order_, Watch_);
  }

  TChildOrder Order_;
  TWindowWatch& Watch_;
  int Step_ = 0;
  bool Done_ = false;
};

TEST(ProgramEndChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the end tests";
  ASSERT_EQ(lines->size(), 4);
  TChildOrder order;
  order.Report = (*lines)[0].toStdString();
  order.At = static_cast<Moment>((*lines)[1].toInt());
  order.By = static_cast<Way>((*lines)[2].toInt());
  order.Server = (*lines)[3].toStdString();
  // These runs share the parent's temporary folder, as runs share the
  // system's: what one leaves is there for the parent and the next run.
  if (IsLargeStoreMoment(order.At) || order.At == Moment::NextStart)
    setenv("TMPDIR", TempFolderOf(order.Report).c_str(), 1);
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();

  if (order.At == Moment::WorkerWaitsOnTheCallNewerQtOrder)
    qm::SetBeforeExitEventLoopsForTests(
        [] { QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(qApp, Qt::DirectConnection); });

  // Where the work the end met ran, and how far it got.
  std::atomic<bool> onMainThread{false};
  std::atomic<size_t> archiveWritten{0};
  std::atomic<bool> heldUntilShown{false};
  if (order.At == Moment::ExportingLargeStore)
    SetArchiveEntryHookForTesting([&](bool writing, size_t done) {
      if (!writing) return;
      archiveWritten = done + 1;
      if (done != kExportUnderWayAt) return;
      onMainThread = qm::IsMainThread();
      g_exportUnderWay = true;
      if (!onMainThread) HoldUntilTerminated();
    });
  if (order.At == Moment::NextStart)
    qm::SetStaleFolderRemovalHookForTesting([&](const std::string&) {
      onMainThread = qm::IsMainThread();
      // Held until the window shows: a removal in the start's way would
      // hold the window instead.
      for (int i = 0; i < 60000 && !onMainThread && !g_windowShown; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      heldUntilShown = g_windowShown.load();
    });

  TWindowWatch watch(order.Report);
  qApp->installEventFilter(&watch);
  // The windows still shown as the loops are left (nothing of the program's
  // end hangs off this signal any more).
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
    std::string visible;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) visible += std::string(w->metaObject()->className()) + "\n";
    qmtest::WriteFileBytes(order.Report + "visible", visible);
  });
  TDriver driver(order, watch);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { driver.Tick(); });
  tick.start(10);
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  qApp->removeEventFilter(&watch);
  SetArchiveEntryHookForTesting(nullptr);
  qm::SetStaleFolderRemovalHookForTesting(nullptr);
  qmtest::WriteFileBytes(order.Report + "on-main", onMainThread ? "1" : "0");
  qmtest::WriteFileBytes(order.Report + "written", std::to_string(archiveWritten));
  qmtest::WriteFileBytes(order.Report + "progress",
                         std::to_string(driver.Progress) + " of " + std::to_string(driver.ProgressMaximum));
  qmtest::WriteFileBytes(order.Report + "held", heldUntilShown ? "1" : "0");
  qmtest::WriteFileBytes(order.Report + "ended", "");
  // The process ends as main ends it.
  EndProcess(HasFailure() ? 1 : 0);
}

// ---- the parent ----

class ProgramEnd : public ::testing::TestWithParam<Moment> {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    server_.server().Get("/list", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(wiztest::kListPage, "text/html");
    });
    // Answers only once the case is over; tells the child it is waiting.
    server_.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      const int generation = generation_;
      qmtest::WriteFileBytes(report_ + "go", "");
      changed_.wait_for(lock, std::chrono::seconds(120), [&] { return generation_ != generation; });
      res.set_content(wiztest::kListPage, "text/html");
    });
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override { NextGeneration(); }

  void NextGeneration() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    changed_.notify_all();
  }

  // The data a moment starts from, in a fresh profile.
  void PrepareData(Moment m) {
    uitest::ResetProfile();
    std::string nodes = "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">";
    auto addResource = [&](const std::string& id, const std::string& base) {
      uitest::MakeResource({id, "Forum " + id, 0, 0, 0});
      qm::TResourceProperties properties(uitest::ResourceFolder(id) + "Properties.xml");
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", base));
      ASSERT_TRUE(
          WriteResourceStructure(uitest::ResourceFolder(id) + "Resource.sstr2", simtest::TitleStructure()));
      nodes += "<Item ID=\"" + id + "\" VirtualNodeDataKind=\"1\" DisplayName=\"Forum " + id + "\"/>";
    };
    addResource("RES1", server_.Url(m == Moment::PropertiesSampleHeld ? "/held" : "/list"));
    addResource("ITEM1", server_.Url("/list?f=3"));
    if (m == Moment::StoringLargePages)
      for (int r = 0; r < kLargeRuns; ++r) {
        addResource(LargeID(r), server_.Url("/list"));
        // The first saved index tells that a share of the page is stored.
        std::filesystem::remove_all(uitest::ResourceFolder(LargeID(r)) + "LocalTopics3");
      }
    if (IsLargeStoreMoment(m)) {
      const std::string store = LargeStore();
      uitest::MakeResource({kLargeStoreID, "Large forum", 0, 0, 0});
      std::filesystem::remove_all(uitest::ResourceFolder(kLargeStoreID) + "LocalTopics3");
      std::filesystem::rename(store + "LocalTopics3", uitest::ResourceFolder(kLargeStoreID) + "LocalTopics3");
      nodes += std::string("<Item ID=\"") + kLargeStoreID + "\" VirtualNodeDataKind=\"1\"/>";
      WriteSubkeyBool("SearchCheckedResources", kLargeStoreID, true);
      WriteStringSetting("Search_Text", "found nowhere");
    }
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml", nodes + "</Item>");
    if (m == Moment::SchedulerWithoutTray) WriteBoolSetting("SchedulerEnabled", true);
  }

  // Tens of thousands of topics, written once per test through the store's
  // deferred writes (one flush) and moved into each case's fresh profile.
  std::string LargeStore() {
    if (largeStore_.empty()) {
      largeStore_ = qmtest::MakeTempDir("large_store") + "/";
      TTopicsInputOutput store(largeStore_);
      store.DeferWrites();
      for (int i = 0; i < kLargeStoreTopics; ++i)
        store.AddTopic(-1, uitest::MakeTopic("t" + std::to_string(i), TopicFlagNew));
      store.SaveIndex();
    }
    return largeStore_;
  }
  void PutLargeStoreBack() {
    std::filesystem::rename(uitest::ResourceFolder(kLargeStoreID) + "LocalTopics3",
                            largeStore_ + "LocalTopics3");
  }

  // The start after a case, with the folder of a killed run (an export's
  // work folder of many files) for its sweep; true when it ended of itself.
  bool StartAgain(const std::string& report) {
    const std::string killed = QDir::tempPath().toStdString() + "/quillmere.Kil123/";
    const std::string work = killed + "QLM1/" + kLargeStoreID + "/LocalTopics3/";
    std::filesystem::create_directories(work);
    qmtest::WriteFileBytes(killed + ".owner-lock", "");
    for (int i = 0; i < 500; ++i) qmtest::WriteFileBytes(work + std::to_string(i) + ".xml", "<Topic/>");
    std::filesystem::create_directories(report);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable, "ProgramEndChild.RunsTheProgramAsMainDoes",
                              {report, std::to_string(static_cast<int>(Moment::NextStart)),
                               std::to_string(static_cast<int>(Way::Close)), server_.Url("")});
    if (child.waitForStarted() && child.waitForFinished(180000))
      return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    child.kill();
    child.waitForFinished();
    return false;
  }

  std::string largeStore_;
  qmtest::LocalHttpServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int generation_ = 0;
  std::string report_;
};

TEST_P(ProgramEnd, EveryWayEndsTheProgramSavedWithNoWindowOrHintLeft) {
  const Moment moment = GetParam();
  for (const Way way : kWays) {
    if (IsLargeStoreMoment(moment) &&
        std::find(std::begin(kLargeStoreWays), std::end(kLargeStoreWays), way) == std::end(kLargeStoreWays))
      continue;
    SCOPED_TRACE(kWayNames[static_cast<int>(way)]);
    PrepareData(moment);
    if (HasFatalFailure()) return;
    const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      report_ = qm::PrivateTempFolderPath() + "report" + std::to_string(static_cast<int>(way)) + "/";
      std::filesystem::remove_all(report_);
      std::filesystem::create_directories(report_);
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable, "ProgramEndChild.RunsTheProgramAsMainDoes",
                              {report_, std::to_string(static_cast<int>(moment)),
                               std::to_string(static_cast<int>(way)), server_.Url("")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = qmtest::AwaitProgramChildEnd(child);
    const int64_t endedAt = MonotonicNs();
    NextGeneration();
    ASSERT_TRUE(Exists(report_ + "requested")) << "the program never reached the moment";
    ASSERT_TRUE(ended) << "the program did not end";
    const int64_t requestedAt = std::stoll(qmtest::ReadFileBytes(report_ + "requested"));
    std::cout << kMomentNames[static_cast<int>(moment)] << ", " << kWayNames[static_cast<int>(way)]
              << ": ended " << (endedAt - requestedAt) / 1000000 << " ms after the request\n";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(Exists(report_ + "ended"));
    EXPECT_EQ(qmtest::ReadFileBytes(report_ + "visible"), "") << "windows left on screen";
    const std::string shown = Exists(report_ + "shown") ? qmtest::ReadFileBytes(report_ + "shown") : "";
    EXPECT_EQ(shown.find("TAppHintForm1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("QMessageBox"), std::string::npos) << shown;
    const std::string settings = qmtest::ReadFileBytes(settingsFile);
    EXPECT_NE(settings.find("F1w"), std::string::npos) << settings;
    EXPECT_NE(settings.find("TreeColumn0"), std::string::npos) << settings;

    if (moment == Moment::StoringLargePages) {
      // What each run had on the disk at the request stays, and every entry
      // reads back; a run caught with no more than half its page stored
      // ends with part of it, and the slowest run is such a run.
      std::vector<int> onDisk;
      for (const QString& line :
           QString::fromStdString(qmtest::ReadFileBytes(report_ + "on disk")).split('\n'))
        if (!line.isEmpty()) onDisk.push_back(line.toInt());
      ASSERT_EQ(onDisk.size(), static_cast<size_t>(kLargeRuns));
      EXPECT_LE(*std::min_element(onDisk.begin(), onDisk.end()), kLargeRows / 2);
      for (int r = 0; r < kLargeRuns; ++r) {
        SCOPED_TRACE(LargeID(r) + " had " + std::to_string(onDisk[r]) + " topics on the disk at the request");
        TTopicsInputOutput store(uitest::ResourceFolder(LargeID(r)));
        EXPECT_GE(store.Count(), onDisk[r]);
        EXPECT_LE(store.Count(), kLargeRows);
        if (onDisk[r] <= kLargeRows / 2) {
          EXPECT_LT(store.Count(), kLargeRows);
        }
        int read = 0;
        for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey;
             key = store.NextKey(key)) {
          TResourceTopic topic;
          ASSERT_TRUE(store.ReadTopic(key, topic)) << key;
          ++read;
        }
        EXPECT_EQ(read, store.Count());
      }
    }

    if (IsHeldStoreMoment(moment)) {
      // The opening gave up: the end waited neither for the other holder
      // nor for the store, which is whole.
      EXPECT_LT(endedAt - requestedAt, std::chrono::nanoseconds(kEndBound).count());
      TTopicsInputOutput store(uitest::ResourceFolder(kLargeStoreID));
      EXPECT_EQ(store.Count(), kLargeStoreTopics);
      EXPECT_EQ(ProgramLeftovers({qm::PrivateTempFolderPath()}), std::vector<std::string>());
    }
    if (IsHeldStoreMoment(moment)) {
      PutLargeStoreBack();
    } else if (IsLargeStoreMoment(moment)) {
      const auto said = [](const std::string& report, const char* name) {
        return Exists(report + name) ? qmtest::ReadFileBytes(report + name) : std::string("nothing");
      };
      if (moment == Moment::ExportingLargeStore) {
        EXPECT_EQ(said(report_, "on-main"), "0") << "the archive was written on the main thread";
        // Cut where it stood, far from its last entry.
        EXPECT_LT(std::stoi(said(report_, "written")), kLargeStoreTopics);
      } else {
        const std::string progress = said(report_, "progress");
        const int searched = std::stoi(progress);
        EXPECT_GT(searched, 0) << progress;
        EXPECT_LT(searched, kLargeStoreTopics) << progress;
      }
      const std::vector<std::string> kept = {qm::PrivateTempFolderPath()};
      EXPECT_EQ(ProgramLeftovers(kept), std::vector<std::string>());

      const std::string next = report_ + "next/";
      EXPECT_TRUE(StartAgain(next)) << "the next start did not end";
      EXPECT_TRUE(Exists(next + "requested"))
          << "the next start showed no window or kept the killed run's folder";
      EXPECT_EQ(said(next, "on-main"), "0") << "the killed run's folder was deleted on the main thread";
      EXPECT_EQ(said(next, "held"), "1") << "the window waited for the killed run's folder";
      EXPECT_EQ(ProgramLeftovers(kept), std::vector<std::string>());
      PutLargeStoreBack();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, ProgramEnd,
                         ::testing::Values(Moment::IdleWizard, Moment::TeachingDownloadHeld, Moment::Learning,
                                           Moment::SimilarDownloadHeld, Moment::PropertiesSampleHeld,
                                           Moment::SimilarWebViewShownAndClosed, Moment::SchedulerWithoutTray,
                                           Moment::StoringLargePages, Moment::WorkerWaitsOnTheCall,
                                           Moment::WorkerWaitsOnTheCallNewerQtOrder,
                                           Moment::ExportingLargeStore, Moment::SearchingLargeStore,
                                           Moment::ExportOpeningHeldStore, Moment::SearchOpeningHeldStore),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                           return std::string(kMomentNames[static_cast<int>(info.param)]);
                         });

}  // namespace
