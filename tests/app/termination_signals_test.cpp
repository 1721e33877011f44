// SIGTERM, SIGINT and SIGHUP end the program through its normal close. The
// program runs in a child process (this test program again, running only the
// child test); the parent signals it and reads back from disk what it left.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "platform/paths.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/start_up.h"
#include "ui/sync_manager/sync_manager_form.h"

namespace {

// Set in the child: the parent's configuration and data folders, the file
// that tells the parent the main window is up, and "sync" when the child
// synchronises the resource first, one a line.
constexpr const char* kChildVariable = "QM_TERMINATION_CHILD";

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

TEST(TerminationChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the termination tests";
  ASSERT_EQ(lines->size(), 2);
  const std::string ready = (*lines)[0].toStdString();
  const bool synchronize = (*lines)[1] == "sync";
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->Shown()) return;
    poll.stop();
    if (synchronize) StartResourceSynchronization("RES1", TForm1::kBackgroundPriority);
    qmtest::WriteFileBytes(ready, "shown");
  });
  poll.start(10);
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  // The process ends as main ends it.
  EndProcess(HasFailure() ? 1 : 0);
}

class TerminationSignals : public ::testing::Test {
 protected:
  void SetUp() override { uitest::ResetProfile(); }
};

TEST_F(TerminationSignals, EachSignalEndsTheProgramThroughItsSavingClose) {
  struct Case {
    const char* name;
    int signal;
    bool synchronizing;
  };
  const Case cases[] = {{"SIGTERM idle", SIGTERM, false},
                        {"SIGINT idle", SIGINT, false},
                        {"SIGHUP idle", SIGHUP, false},
                        {"SIGTERM during a synchronisation", SIGTERM, true}};
  // The forum's page answers only when the test ends, so a synchronisation
  // is under way when the signal comes.
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  bool released = false;
  qmtest::LocalHttpServer forum;
  forum.server().Get("/forum", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(mutex);
    requested = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
    response.set_content("<html><body>late</body></html>", "text/html");
  });
  ASSERT_TRUE(forum.Start());
  struct Release {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& released;
    ~Release() {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      changed.notify_all();
    }
  } release{mutex, changed, released};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::ResetProfile();
    uitest::MakeResource({"RES1", "Forum One", 2, 1, 3});
    {
      qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", forum.Url("/forum")));
    }
    // A learned structure, without which a synchronisation downloads nothing.
    ASSERT_TRUE(
        WriteResourceStructure(uitest::ResourceFolder("RES1") + "Resource.sstr2", TInformationExtraction()));
    {
      std::lock_guard<std::mutex> lock(mutex);
      requested = false;
    }
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                           "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                           "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\" DisplayName=\"Forum One\"/></Item>");
    const std::string settingsFile = qm::ConfigFolderPath() + "Quillmere Veln.conf";
    ASSERT_EQ(qmtest::ReadFileBytes(settingsFile).find("F1w"), std::string::npos);
    const std::string ready = qm::PrivateTempFolderPath() + "ready";
    std::filesystem::remove(ready);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qmtest::StartProgramChild(child, kChildVariable, "TerminationChild.RunsTheProgramAsMainDoes",
                              {ready, c.synchronizing ? "sync" : "idle"});
    ASSERT_TRUE(child.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!FileExists(ready) && child.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(FileExists(ready)) << "the program did not come up";
    if (c.synchronizing) {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return requested; }))
          << "the synchronisation did not ask for the page";
    }

    ASSERT_EQ(kill(static_cast<pid_t>(child.processId()), c.signal), 0);
    // Generous: the close saves and waits for the workers, on a loaded machine.
    ASSERT_TRUE(child.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    // What the close writes, read back from disk.
    const std::string settings = qmtest::ReadFileBytes(settingsFile);
    EXPECT_NE(settings.find("F1w"), std::string::npos) << settings;
    EXPECT_NE(settings.find("TreeColumn0"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Layout"), std::string::npos) << settings;
    TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
    EXPECT_EQ(store.Count(), 6);
  }
}

}  // namespace
