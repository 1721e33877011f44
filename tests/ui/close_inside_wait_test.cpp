// The main window closed while the main thread waits for a resource's topic
// store that a reader holds, as a synchronisation's end refreshes the topic
// list: the program ends, and the topics of the run are stored. A hang would
// stop the test program itself, so a second process runs the close.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/topics_input_output.h"
#include "sync_manager_fixture.h"
#include "ui/main_window/main_window.h"

namespace {

constexpr const char kChild[] = "QM_CLOSE_INSIDE_WAIT";

class CloseInsideAWait : public qmtest::SyncManagerTest {
 protected:
  void TearDown() override {
    form_.reset();
    if (Form1) {
      Form1->CloseProgram();
      delete Form1;
      Form1 = nullptr;
    }
    SyncManagerTest::TearDown();
  }
};

TEST_F(CloseInsideAWait, AReaderHoldsTheStoreAsTheRunEndsAndTheWindowIsClosedDuringTheRefresh) {
  if (!qEnvironmentVariableIsSet(kChild)) GTEST_SKIP() << "run in a second process by the test below";
  MakeResource("R01");
  server_.SetPage("/R01/p1", qmtest::TopicListPage({"First", "Second", "Third"}));
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                         "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                         "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Forums\">"
                         "<Item ID=\"R01\" VirtualNodeDataKind=\"1\" DisplayName=\"R01\"/></Item></Item>");
  Form1 = new TForm1();
  Form1->show();
  ASSERT_TRUE(WaitUntil([] { return Form1->Shown(); }));
  Form1->OpenResourcePage("R01");
  ASSERT_TRUE(WaitUntil([] { return !Form1->TopicListFilling(); }));
  QTreeWidget* list = Form1->FindTopicList("R01");
  ASSERT_NE(list, nullptr);

  // The reader takes the store just before the refresh asks for it (as the
  // refreshed list takes its rows), and lets it go once the window has been
  // closed.
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  std::atomic<bool> closeAsked{false};
  std::thread reader;
  QObject::connect(list->model(), &QAbstractItemModel::rowsAboutToBeInserted, list, [&] {
    if (reader.joinable()) return;
    reader = std::thread([&] {
      const TTopicStoreHold hold(qm::ResourcesFolderPath() + "R01/");
      {
        std::lock_guard<std::mutex> guard(lock);
        held = true;
      }
      changed.notify_all();
      while (!closeAsked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return held; });
    // Delivered only inside the refresh's wait for the store.
    QTimer::singleShot(0, Form1, [&] {
      closeAsked = true;
      Form1->close();
    });
  });

  form_ = std::make_unique<TForm2>(Form1);
  form_->StartResourceSynchronization("R01", 2);
  EXPECT_TRUE(WaitUntil(
      [] { return qm::ShutdownBegun() && qm::RunningThreadCount() == 0 && !Form1->isVisible(); }, 60000));
  ASSERT_TRUE(reader.joinable());
  reader.join();
  EXPECT_EQ(TTopicsInputOutput(qm::ResourcesFolderPath() + "R01/").Count(), 3);
}

TEST(CloseInsideAWaitProcess, TheProgramEnds) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChild, "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CloseInsideAWait.*"});
  const bool ended = child.waitForFinished(120000);
  if (!ended) child.kill();
  child.waitForFinished();
  const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
  ASSERT_TRUE(ended) << "the program hung\n" << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
