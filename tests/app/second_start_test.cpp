// A second start on the data folder while the first program runs: an idle
// program brings its window forward and the second start ends; an ending
// one does not, and the second start waits for the folder and runs with its
// own window once the first has gone, however long the first's end is held
// and whether it serves events meanwhile or not. Both programs run as main
// runs them, in child processes of this test program, each with a temporary
// folder of its own; the parent holds the first's end at a known point
// until the second start waits for it, and reads back what each one wrote.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

namespace {

constexpr const char* kChildVariable = "QM_SECOND_START_CHILD";
constexpr const char* kChildTest = "SecondStartChild.RunsTheProgramAsMainDoes";

// Where the first program's end waits for the parent's word.
enum class Hold {
  None,               // not ending: the first program is idle
  AsTheLoopsAreLeft,  // the end decided, the main thread stopped
  BeforeTheSaving,    // the program's loop returned, the saving not begun
  WaitingForAWorker,  // the end waits for a worker, serving events
  DuringItsStart,     // not ending: the start holds before the main window is made
};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Until the parent writes "release", without serving events.
void WaitForRelease(const std::string& report) {
  qmtest::WriteFileBytes(report + "held", "");
  while (!Exists(report + "release")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A worker that the end asks to stop and that stops only once released.
class THeldWorker : public TThread {
 public:
  explicit THeldWorker(std::string report) : Report_(std::move(report)) { SetFreeOnTerminate(true); }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WaitForRelease(Report_);
  }

 private:
  std::string Report_;
};

// Writes the text of every message box shown, and closes it.
class TMessageWatch : public QObject {
 public:
  explicit TMessageWatch(std::string path) : Path_(std::move(path)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show) {
      std::ofstream(Path_, std::ios::app) << box->text().toStdString() << "\n";
      QTimer::singleShot(0, box, [box] { box->reject(); });
    }
    return false;
  }

 private:
  std::string Path_;
};

// Files in the report folder: "<role>-claim" ("taken" or not), "<role>-ready"
// (its window is up), "<role>-message" (the message boxes it showed),
// "first-front" (the first's window came back from the tray), "held" (the
// first's end or start waits), "asked", "waiting" and "starting" (the second
// start's steps).
TEST(SecondStartChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the second start tests";
  ASSERT_EQ(lines->size(), 3);
  const std::string report = (*lines)[0].toStdString();
  const std::string role = (*lines)[1].toStdString();
  const Hold hold = static_cast<Hold>((*lines)[2].toInt());

  TMessageWatch messages(report + role + "-message");
  qApp->installEventFilter(&messages);
  SetLaterStartStepHookForTests([&](TLaterStartStep step) {
    qmtest::WriteFileBytes(report + (step == TLaterStartStep::Asked     ? "asked"
                                     : step == TLaterStartStep::Waiting ? "waiting"
                                                                        : "starting"),
                           "");
  });
  const bool started = StartAsTheDataFoldersProgram();
  qmtest::WriteFileBytes(report + role + "-claim", started ? "taken" : "not taken");
  if (!started) return;
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();

  // The end leaves the loops once in its request and once more before its
  // saving.
  int exits = 0;
  if (hold == Hold::AsTheLoopsAreLeft || hold == Hold::BeforeTheSaving)
    qm::SetBeforeExitEventLoopsForTests([&] {
      if (++exits == (hold == Hold::AsTheLoopsAreLeft ? 1 : 2)) WaitForRelease(report);
    });
  bool inTray = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->Shown()) return;
    if (role == "first" && !inTray) {
      // In the tray, where a later start's hand-over brings it back from.
      Form1->MinimizeToTray();
      inTray = true;
      if (hold == Hold::WaitingForAWorker) (new THeldWorker(report))->Resume();
      qmtest::WriteFileBytes(report + role + "-ready", "");
    } else if (role == "first") {
      if (Form1->isVisible() && !Form1->isMinimized() && !Exists(report + "first-front"))
        qmtest::WriteFileBytes(report + "first-front", "");
    } else if (!Exists(report + role + "-ready")) {
      qmtest::WriteFileBytes(report + role + "-ready", "");
    }
  });
  poll.start(10);
  // As a conversion of large stores holds it before the main window comes.
  std::vector<StartUpForm> forms = StartUpForms();
  if (hold == Hold::DuringItsStart) {
    forms[0].create = [create = forms[0].create, report] {
      WaitForRelease(report);
      return create();
    };
  }
  EXPECT_EQ(RunProgram(forms), 0);
  qApp->removeEventFilter(&messages);
  SetLaterStartStepHookForTests(nullptr);
  // The process ends as main ends it.
  EndProcess(HasFailure() ? 1 : 0);
}

// Waits for the file while the process runs; true once it is there.
bool WaitForFile(QProcess& process, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!Exists(path)) {
    if (process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
      return Exists(path);
    process.waitForFinished(20);
  }
  return true;
}

void StartChild(QProcess& child, const std::string& report, const char* role, Hold hold) {
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  qmtest::StartProgramChild(child, kChildVariable, kChildTest,
                            {report, role, std::to_string(static_cast<int>(hold))});
  ASSERT_TRUE(child.waitForStarted());
}

// Generous, for a loaded machine: an end that never comes is the fault.
void EndsNormally(QProcess& child, bool signal) {
  if (signal) {
    ASSERT_EQ(kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
  }
  ASSERT_TRUE(child.waitForFinished(180000)) << "the program did not end";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
}

std::string FileText(const std::string& path) { return Exists(path) ? qmtest::ReadFileBytes(path) : ""; }

TEST(SecondStart, MadeDuringTheEndItRunsOnceTheFirstHasGoneAndAnIdleFirstComesForward) {
  struct Case {
    const char* name;
    Hold hold;
  };
  const Case cases[] = {
      {"the first idle", Hold::None},
      {"the end held as the loops are left", Hold::AsTheLoopsAreLeft},
      {"the end held before its saving", Hold::BeforeTheSaving},
      {"the end waiting for a worker", Hold::WaitingForAWorker},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::ResetProfile();
    const std::string report = qm::PrivateTempFolderPath() + "second-start-" + std::to_string(++round) + "/";
    std::filesystem::remove_all(report);
    std::filesystem::create_directories(report);

    QProcess first;
    StartChild(first, report, "first", c.hold);
    ASSERT_TRUE(WaitForFile(first, report + "first-ready")) << "the first program did not come up";
    QProcess second;
    if (c.hold == Hold::None) {
      StartChild(second, report, "second", c.hold);
      EndsNormally(second, false);
      EXPECT_EQ(FileText(report + "second-claim"), "not taken");
      EXPECT_TRUE(WaitForFile(first, report + "first-front")) << "the first program's window stayed away";
      EndsNormally(first, true);
    } else {
      ASSERT_EQ(kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
      ASSERT_TRUE(WaitForFile(first, report + "held")) << "the first program's end was not held";
      StartChild(second, report, "second", c.hold);
      // The first's end goes on once the second start waits for it.
      EXPECT_TRUE(WaitForFile(second, report + "waiting")) << "the second start ended at once";
      qmtest::WriteFileBytes(report + "release", "");
      EndsNormally(first, false);
      EXPECT_TRUE(WaitForFile(second, report + "second-ready")) << "the second start shows no window";
      EXPECT_EQ(FileText(report + "second-claim"), "taken");
      EXPECT_FALSE(Exists(report + "first-front")) << "the ending program's window came back";
      if (second.state() != QProcess::NotRunning) EndsNormally(second, true);
    }
    EXPECT_EQ(FileText(report + "second-message"), "");
    EXPECT_EQ(FileText(report + "first-message"), "");
  }
}

// A second start made while the first is still making its windows (held
// there until the second start is told so, as a conversion of large stores
// holds it for many seconds) waits for the first's window and is handed
// over, never told the first does not answer.
TEST(SecondStart, MadeBeforeTheFirstsWindowItIsHandedOver) {
  uitest::ResetProfile();
  const std::string report = qm::PrivateTempFolderPath() + "second-start-early/";
  std::filesystem::remove_all(report);
  std::filesystem::create_directories(report);
  QProcess first;
  StartChild(first, report, "first", Hold::DuringItsStart);
  ASSERT_TRUE(WaitForFile(first, report + "held")) << "the first program's start was not held";
  QProcess second;
  StartChild(second, report, "second", Hold::DuringItsStart);
  EXPECT_TRUE(WaitForFile(second, report + "starting")) << "the second start was not told the first starts";
  qmtest::WriteFileBytes(report + "release", "");
  EndsNormally(second, false);
  EXPECT_EQ(FileText(report + "second-claim"), "not taken");
  EXPECT_EQ(FileText(report + "second-message"), "");
  EXPECT_TRUE(WaitForFile(first, report + "first-ready")) << "the first program did not come up";
  EndsNormally(first, true);
  EXPECT_EQ(FileText(report + "first-message"), "");
}

}  // namespace
