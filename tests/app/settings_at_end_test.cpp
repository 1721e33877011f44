// What the windows keep at the program's end reaches the settings file in
// one write. The program runs in a child process (this test program again,
// running only the child test), which counts the store's writes from its end
// request on; the parent reads the file back from disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/sync_manager/sync_manager_form.h"

namespace {

// Set in the child: the parent's folders, the file for the count of writes
// and the way the end is asked for, one a line.
constexpr const char* kChildVariable = "QM_SETTINGS_AT_END_CHILD";
constexpr const char* kLockHolderVariable = "QM_SETTINGS_LOCK_HOLDER";

// What the child sets in the windows before it asks for the end.
constexpr int kWidth = 731;
constexpr int kHeight = 517;
constexpr int kColumn = 123;
constexpr int kDisplayMode = 1;
constexpr int kManagerWidth = 643;

TEST(SettingsAtEndChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the settings-at-end test";
  ASSERT_GE(lines->size(), 2);
  const std::string report = (*lines)[0].toStdString();
  const bool bySignal = (*lines)[1] == "SIGTERM";
  // The end's write is refused: the settings' folder has become a file.
  const bool refused = lines->size() > 2 && (*lines)[2] == "refused";
  // Another process holds the file's lock: a View option changed meanwhile
  // is refused, its message's text goes to the file named next, and the end
  // comes once the file named last is there.
  bool locked = lines->size() > 4 && (*lines)[2] == "locked";
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  if (locked) qm::SetSettingsLockWaitForTests(300);
  qmtest::MessageBoxAnswerer boxes(QMessageBox::Ok);
  bool refusalTold = false;
  int step = 0;
  int writesBefore = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->Shown()) return;
    if (step == 0) {
      Form1->resize(kWidth, kHeight);
      Form1->VirtualStringTree1->setColumnWidth(1, kColumn);
      Form1->ComboBox1->setCurrentIndex(kDisplayMode);
      Form2->resize(kManagerWidth, Form2->height());
      if (locked) {
        Form1->Hidetoolbarbuttonstext1->trigger();
        // Posted after the refusal's message: when it runs, that message is
        // open or was never asked for.
        const auto tell = [&refusalTold] { refusalTold = true; };
        QMetaObject::invokeMethod(qApp, tell, Qt::QueuedConnection);
      }
      step = 1;
    }
    if (locked && step == 1) {
      if (!refusalTold || (boxes.count == 0 && QApplication::activeModalWidget())) return;
      qmtest::WriteFileBytes((*lines)[3].toStdString(), boxes.count > 0 ? boxes.text.toStdString() : "");
      step = 3;
    }
    if (step == 3) {
      if (!std::filesystem::exists((*lines)[4].toStdString())) return;
      step = 1;
      locked = false;
    }
    // The window system reports the new size later.
    if (step == 1 && Form1->width() == kWidth && Form1->height() == kHeight) {
      tick.stop();
      step = 2;
      writesBefore = qm::SettingsFileWritesForTests();
      if (refused) {
        std::string folder = qm::ConfigFolderPath();
        folder.pop_back();
        std::filesystem::rename(folder, folder + ".aside");
        qmtest::WriteFileBytes(folder, "");
      }
      if (bySignal)
        kill(getpid(), SIGTERM);
      else
        Form1->close();
    }
  });
  tick.start(10);
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  EXPECT_EQ(step, 2);
  qmtest::WriteFileBytes(report, std::to_string(qm::SettingsFileWritesForTests() - writesBefore));
}

TEST(SettingsAtEnd, AnIdleEndWritesEverythingTheWindowsKeepInOneWrite) {
  const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
  for (const char* way : {"close", "SIGTERM"}) {
    SCOPED_TRACE(way);
    uitest::ResetProfile();
    const std::string report = qm::PrivateTempFolderPath() + "writes-" + way;
    std::filesystem::remove(report);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable, "SettingsAtEndChild.RunsTheProgramAsMainDoes",
                              {report, way});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = qmtest::AwaitProgramChildEnd(child);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    ASSERT_TRUE(std::filesystem::exists(report)) << "the program did not return";
    EXPECT_EQ(qmtest::ReadFileBytes(report), "1");

    // Read back from a copy: a store object of this process could answer
    // from what it read before.
    const std::string copy = qm::PrivateTempFolderPath() + "at-end-" + way + ".conf";
    qmtest::WriteFileBytes(copy, qmtest::ReadFileBytes(settingsFile));
    QSettings saved(QString::fromStdString(copy), QSettings::IniFormat);
    saved.beginGroup("Settings");
    for (const char* name :
         {"F1isMaksimized", "F1h", "F1w", "TreeColumn0", "TreeColumn1", "TreeColumn2", "UP1w",
          "MyResourcesPanelVisible", "P2h", "Aop2hw", "DisplayMode", "LatestTopicsDisplayMode", "Layout",
          "HideToolBarText", "F2w", "F2l", "F2t", "F2Details", "F2h"})
      EXPECT_TRUE(saved.contains(name)) << name;
    EXPECT_EQ(saved.value("F1w").toInt(), kWidth);
    EXPECT_EQ(saved.value("F1h").toInt(), kHeight);
    EXPECT_EQ(saved.value("TreeColumn1").toInt(), kColumn);
    EXPECT_EQ(saved.value("DisplayMode").toInt(), kDisplayMode);
    EXPECT_EQ(saved.value("F2w").toInt(), kManagerWidth);
  }
}

// The windows are gone when the end's write fails: the program says so on
// stderr, with the file and the cause, still ends as it should, and the old
// file stays whole.
TEST(SettingsAtEnd, ARefusedWriteAtTheEndIsReportedOnStderr) {
  uitest::ResetProfile();
  const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
  std::string folder = qm::ConfigFolderPath();
  folder.pop_back();
  const std::string old = qmtest::ReadFileBytes(settingsFile);
  const std::string report = qm::PrivateTempFolderPath() + "writes-refused";
  std::filesystem::remove(report);

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  qmtest::StartProgramChild(child, kChildVariable, "SettingsAtEndChild.RunsTheProgramAsMainDoes",
                            {report, "close", "refused"});
  ASSERT_TRUE(child.waitForStarted());
  const bool ended = qmtest::AwaitProgramChildEnd(child);
  const std::string errors = child.readAllStandardError().toStdString();
  // The folder comes back before anything can fail.
  std::filesystem::remove(folder);
  std::filesystem::rename(folder + ".aside", folder);
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  ASSERT_TRUE(std::filesystem::exists(report)) << "the program did not return";
  EXPECT_EQ(qmtest::ReadFileBytes(report), "0");
  EXPECT_NE(errors.find("The settings could not be saved:\n\n" + settingsFile +
                        "\nCause: a part of the path is not a folder (Not a directory)"),
            std::string::npos)
      << errors;
  EXPECT_EQ(qmtest::ReadFileBytes(settingsFile), old);
}

// A writer of the settings file that holds the file's lock in its write
// until it is killed; the file named in its line is made once it holds it.
TEST(SettingsAtEndChild, HoldsTheLockInAWriteUntilKilled) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kLockHolderVariable);
  if (!lines) GTEST_SKIP() << "the lock holder of the settings-at-end test";
  ASSERT_EQ(lines->size(), 1);
  const std::string holding = (*lines)[0].toStdString();
  qm::SetSettingsLockTakenHookForTests([holding] {
    qmtest::WriteFileBytes(holding, "");
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  qm::WriteSettingText("Settings", "Holder", "h");
}

// Two programs share the settings folder: one is killed while it writes and
// leaves the lock; the other, running meanwhile, is refused a View option's
// write and says so at once, keeps it, and its end takes the lock over and
// writes it with everything else.
TEST(SettingsAtEnd, ALockLeftByAKilledWriterIsTakenOverAtTheEnd) {
  uitest::ResetProfile();
  const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
  const std::string run = qm::PrivateTempFolderPath();
  const std::string holding = run + "holding";
  const std::string told = run + "told";
  const std::string go = run + "go";
  const std::string report = run + "writes-locked";
  for (const std::string& file : {holding, told, go, report}) std::filesystem::remove(file);

  QProcess holder;
  holder.setProcessChannelMode(QProcess::ForwardedChannels);
  qmtest::StartProgramChild(holder, kLockHolderVariable, "SettingsAtEndChild.HoldsTheLockInAWriteUntilKilled",
                            {holding});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(uitest::WaitUntil([&] { return std::filesystem::exists(holding); }));

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  qmtest::StartProgramChild(program, kChildVariable, "SettingsAtEndChild.RunsTheProgramAsMainDoes",
                            {report, "close", "locked", told, go});
  ASSERT_TRUE(program.waitForStarted());
  const bool refusedInTime = uitest::WaitUntil([&] { return std::filesystem::exists(told); });
  holder.kill();
  holder.waitForFinished();
  qmtest::WriteFileBytes(go, "");
  const bool ended = qmtest::AwaitProgramChildEnd(program);
  ASSERT_TRUE(refusedInTime) << "no message during the run";
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(qmtest::ReadFileBytes(told),
            "The lock of the settings file is not a regular file or stays held by another program. "
            "Quillmere keeps the changed settings and saves them with its next save once the lock is gone:"
            "\n\n" +
                settingsFile + ".lock");
  ASSERT_TRUE(std::filesystem::exists(report)) << "the program did not return";
  EXPECT_EQ(qmtest::ReadFileBytes(report), "1");

  const std::string copy = run + "at-end-locked.conf";
  qmtest::WriteFileBytes(copy, qmtest::ReadFileBytes(settingsFile));
  QSettings saved(QString::fromStdString(copy), QSettings::IniFormat);
  saved.beginGroup("Settings");
  EXPECT_TRUE(saved.value("HideToolBarText").toBool());
  EXPECT_EQ(saved.value("F1w").toInt(), kWidth);
  EXPECT_EQ(saved.value("DisplayMode").toInt(), kDisplayMode);
  EXPECT_FALSE(saved.contains("Holder"));
  EXPECT_FALSE(std::filesystem::exists(settingsFile + ".lock"));
}

}  // namespace
