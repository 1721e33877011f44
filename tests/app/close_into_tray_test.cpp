// With the scheduler on, closing the shown main window as the window manager
// closes it, or by File > Exit, puts the window away, into the tray or,
// without a tray, onto the taskbar, and the program runs on until the tray's
// "Exit" or a close of the window put away ends it. Without a tray, File >
// Exit ends the program at once: there is nothing to hide into. The program
// runs in a child process (this test program again, running only the child
// test); the parent reads back what the child saw and what the end saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/settings.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/tray_icon.h"

namespace {

// Set in the child: the parent's folders, the folder to report to, "tray"
// or "no tray", how the end is asked for ("exit" or "close"), and how the
// shown window is closed first ("close" or "file exit").
constexpr const char* kChildVariable = "QM_CLOSE_INTO_TRAY_CHILD";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The close a window manager sends when the user closes the window.
void CloseAsTheWindowManagerDoes() { Form1->windowHandle()->close(); }

TEST(CloseIntoTrayChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the close tests";
  ASSERT_EQ(lines->size(), 4);
  const std::string report = (*lines)[0].toStdString();
  qm::TTrayIcon::SetAvailableForTests((*lines)[1] == "tray");
  const bool byExit = (*lines)[2] == "exit";
  const bool firstByFileExit = (*lines)[3] == "file exit";
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();

  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
    std::string visible;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) visible += std::string(w->metaObject()->className()) + "\n";
    qmtest::WriteFileBytes(report + "visible", visible);
  });
  int step = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->Shown()) return;
    if (step == 0) {
      if (firstByFileExit)
        Form1->Exit1->trigger();
      else
        CloseAsTheWindowManagerDoes();
      std::string state;
      if (Form1->isVisible()) state += "visible ";
      if (Form1->isMinimized()) state += "minimised ";
      if (Form1->WindowMinimised) state += "WindowMinimised ";
      if (Form1->TrayIcon->Visible()) state += "tray icon ";
      if (qm::ProgramEndDecided()) state += "end decided ";
      qmtest::WriteFileBytes(report + "closed", state);
      step = 1;
    }
    // The parent's word, which comes after the close: the program still
    // runs unless its end was decided (the end's own waits serve events).
    if (step == 1 && Exists(report + "go")) {
      qmtest::WriteFileBytes(report + "went", qm::ProgramEndDecided() ? "ended" : "running");
      step = 2;
      if (byExit)
        Form1->Exit2->trigger();
      else
        CloseAsTheWindowManagerDoes();
    }
  });
  tick.start(10);
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  qmtest::WriteFileBytes(report + "ended", "");
}

class CloseIntoTray : public ::testing::Test {
 protected:
  void SetUp() override { uitest::ResetProfile(); }
};

TEST_F(CloseIntoTray, AClosedWindowGoesAwayAndTheProgramRunsOnUntilItsEnd) {
  struct Case {
    const char* name;
    bool tray;
    const char* first;   // "close" (the window manager's) or "file exit"
    const char* end;     // what ends a program that runs on
    const char* closed;  // the window's state after the first close
    bool runsOn;         // the first close left the program running
  };
  for (const Case& c : {
           Case{"tray, then Exit", true, "close", "exit", "WindowMinimised tray icon ", true},
           Case{"tray, then a close of the hidden window", true, "close", "close",
                "WindowMinimised tray icon ", true},
           Case{"no tray, then a close of the minimised window", false, "close", "close",
                "visible minimised WindowMinimised ", true},
           Case{"tray, File > Exit, then Exit", true, "file exit", "exit", "WindowMinimised tray icon ",
                true},
           Case{"no tray, File > Exit", false, "file exit", "exit", "end decided ", false},
       }) {
    SCOPED_TRACE(c.name);
    uitest::ResetProfile();
    WriteBoolSetting("SchedulerEnabled", true);
    const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
    const std::string report = qmtest::MakeTempDir("close") + "/";

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable, "CloseIntoTrayChild.RunsTheProgramAsMainDoes",
                              {report, c.tray ? "tray" : "no tray", c.end, c.first});
    ASSERT_TRUE(child.waitForStarted());
    // Generous, for a loaded machine: a program that never shows is the fault.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Exists(report + "closed") && child.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    qmtest::WriteFileBytes(report + "go", "");
    const bool ended = child.waitForFinished(120000);
    if (!ended) {
      child.kill();
      child.waitForFinished();
    }
    ASSERT_TRUE(Exists(report + "closed")) << "the main window never showed";
    EXPECT_EQ(qmtest::ReadFileBytes(report + "closed"), c.closed);
    if (c.runsOn) {
      ASSERT_TRUE(Exists(report + "went")) << "the close ended the program";
      EXPECT_EQ(qmtest::ReadFileBytes(report + "went"), "running") << "the close ended the program";
    } else if (Exists(report + "went")) {
      // A tick the end's own waits served.
      EXPECT_EQ(qmtest::ReadFileBytes(report + "went"), "ended");
    }
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(Exists(report + "ended"));
    EXPECT_EQ(qmtest::ReadFileBytes(report + "visible"), "") << "windows left on screen";
    // The end's saving, read back from disk.
    const std::string settings = qmtest::ReadFileBytes(settingsFile);
    EXPECT_NE(settings.find("F1w"), std::string::npos) << settings;
  }
}

}  // namespace
