// What the browser engine keeps (its cookies: a forum's login holds through
// them) is on the disk once the program has ended as main ends it, with the
// quick exit that skips the engine's own shutdown. The program runs in a
// child process (this test program again).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDateTime>
#include <QNetworkCookie>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <filesystem>
#include <string>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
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
  bool asked = false;
  // The engine opens its storage with its first page.
  QWebEnginePage* page = nullptr;
  const auto end = [&](const std::string& what) {
    if (asked) return;
    asked = true;
    delete page;
    qmtest::WriteFileBytes(report, what);
    kill(getpid(), SIGTERM);
  };
  QTimer poll;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] { end("not taken"); });
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->Shown()) return;
    poll.stop();
    QWebEngineProfile* profile = qm::BrowserProfile();
    if (!profile) return end("no engine");
    page = new QWebEnginePage(profile);
    page->load(QUrl(QStringLiteral("about:blank")));
    QObject::connect(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     [&](const QNetworkCookie& cookie) {
                       if (cookie.name() == kCookieName) end("set");
                     });
    QNetworkCookie cookie(kCookieName, kCookieValue);
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    profile->cookieStore()->setCookie(cookie, QUrl(QStringLiteral("http://127.0.0.1/")));
    giveUp.start(30000);
  });
  poll.start(10);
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
