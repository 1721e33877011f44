// The restart after a language change starts the new program once this one
// has closed the browser engine's storage and let the data folder go, so the
// new one neither finds the folder claimed nor the engine's files open. The
// program runs as main runs it in a child process of this test program; its
// starter notes what it finds at the moment of the start and starts this
// test program again as the new run, which tries the data folder at its start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "sync/get_document_from_url.h"
#include "tests/app/engine_cookie.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

namespace {

constexpr const char* kChildVariable = "QM_RESTART_CHILD";
constexpr const char* kNewRunVariable = "QM_RESTART_NEW_RUN";

// Whether a run could claim the data folder now (this process's own claim
// counts: a lock taken through another open of the folder conflicts).
bool DataFolderFree() {
  const int fd = ::open(qm::DataFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// How many files of the engine's storage this process holds open.
int OpenStorageFiles() {
  std::error_code ec;
  const std::string storage =
      std::filesystem::weakly_canonical(qm::DataFolderPath() + "Browser", ec).string() + "/";
  int open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().rfind(storage, 0) == 0) ++open;
  }
  return open;
}

// The new run: tries the data folder at once and says what it found.
TEST(RestartNewRun, TriesTheDataFolderAtItsStart) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kNewRunVariable);
  if (!lines) GTEST_SKIP() << "the run started by the restart test's program";
  ASSERT_EQ(lines->size(), 1);
  qmtest::WriteFileBytes((*lines)[0].toStdString(), DataFolderFree() ? "free" : "claimed");
}

// The program with the engine's storage open (a cookie set) asks for the
// restart, as the language selection does.
TEST(RestartChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the restart test";
  ASSERT_EQ(lines->size(), 1);
  const std::string report = (*lines)[0].toStdString();
  ASSERT_TRUE(StartAsTheDataFoldersProgram());
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  SetProgramStarter([report] {
    qmtest::WriteFileBytes(report + "at-start", std::string(DataFolderFree() ? "free" : "claimed") + " " +
                                                    std::to_string(OpenStorageFiles()));
    QProcess next;
    qmtest::StartProgramChild(next, kNewRunVariable, "RestartNewRun.TriesTheDataFolderAtItsStart",
                              {report + "new-run"}, true);
  });
  const qmtest::TEngineCookie cookie("qm_restart", "1", [&](const std::string& what) {
    qmtest::WriteFileBytes(report + "cookie", what);
    RequestRestart();
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  EndProcess(HasFailure() ? 1 : 0);
}

TEST(Restart, TheNewRunStartsOnceTheEngineIsClosedAndTheDataFolderFree) {
  uitest::ResetProfile();
  const std::string report = qmtest::MakeTempDir("restart") + "/";
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  qmtest::StartProgramChild(child, kChildVariable, "RestartChild.RunsTheProgramAsMainDoes", {report});
  ASSERT_TRUE(child.waitForStarted());
  const bool ended = qmtest::AwaitProgramChildEnd(child);
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  ASSERT_EQ(qmtest::ReadFileBytes(report + "cookie"), "set");
  ASSERT_TRUE(std::filesystem::exists(report + "at-start")) << "no new run was started";
  EXPECT_EQ(qmtest::ReadFileBytes(report + "at-start"), "free 0");
  // The new run outlives the program; generous, for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!std::filesystem::exists(report + "new-run") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(report + "new-run")) << "the new run did not start";
  EXPECT_EQ(qmtest::ReadFileBytes(report + "new-run"), "free");
}

}  // namespace
