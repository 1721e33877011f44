// What the browser engine keeps (its cookies: a forum's login holds through
// them) is on the disk once the program has ended as main ends it, with the
// quick exit that skips the engine's own shutdown. The program runs in a
// child process (this test program again).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <string>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "sync/get_document_from_url.h"
#include "tests/app/engine_cookie.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/start_up.h"

namespace {

constexpr const char* kChildVariable = "QM_ENGINE_STORAGE_CHILD";
constexpr const char* kCookieName = "qm_login_4f7c";
constexpr const char* kCookieValue = "kept_91d2";

// Sets a persistent cookie in the engine's store, then ends the program with
// SIGTERM, as a desktop's logout does.
TEST(EngineStorageChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the engine storage test";
  ASSERT_EQ(lines->size(), 1);
  const std::string report = (*lines)[0].toStdString();
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  const qmtest::TEngineCookie cookie(kCookieName, kCookieValue, [&](const std::string& what) {
    qmtest::WriteFileBytes(report, what);
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  EndProcess(HasFailure() ? 1 : 0);
}

TEST(EngineStorage, ACookieTheEngineTookIsOnTheDiskAfterTheEnd) {
  uitest::ResetProfile();
  const std::string report = qmtest::MakeTempDir("engine-storage") + "/report";
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  qmtest::StartProgramChild(child, kChildVariable, "EngineStorageChild.RunsTheProgramAsMainDoes", {report});
  ASSERT_TRUE(child.waitForStarted());
  const bool ended = qmtest::AwaitProgramChildEnd(child);
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  ASSERT_EQ(qmtest::ReadFileBytes(report), "set");
  // The engine's cookie database keeps names and values as plain text.
  const std::string cookies = qmtest::ReadFileBytes(qm::DataFolderPath() + "Browser/Cookies");
  EXPECT_NE(cookies.find(kCookieName), std::string::npos);
  EXPECT_NE(cookies.find(kCookieValue), std::string::npos);
}

}  // namespace
