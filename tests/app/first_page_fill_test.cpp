// The first window's first resource holds a large store: the window serves
// its events while that resource's page fills, the page ends with every
// topic in store order with its marks, and an end asked during the fill ends
// the program at once. The program runs as main runs it, in a child process
// of this test program; the parent reads back what the child wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <QApplication>
#include <QFont>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "tests/app/program_child.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/start_up.h"

namespace {

constexpr const char* kChildVariable = "QM_FIRST_PAGE_FILL_CHILD";
constexpr const char* kChildTest = "FirstPageFillChild.RunsTheProgramAsMainDoes";
const char* const kLargeID = "BIG";
// Enough that reading the store takes clearly longer than serving an event.
constexpr int kLargeTopics = 50000;

enum class Then { ShowAll, End };

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

uint8_t FlagsOf(int i) {
  const uint8_t flags[] = {TopicFlagNew, TopicFlagRead, TopicFlagChanged};
  return flags[i % 3];
}

// A row as the report has it: key, flags, bold or not.
std::string RowLine(const std::string& key, int flags, bool bold) {
  return key + " " + std::to_string(flags) + (bold ? " bold" : "") + "\n";
}

// Files in the report folder: "served" (the window served an event at its top
// level with the page not filled yet), "filled first" (the page was filled
// before any such event), "rows" (the page's rows once filled), "requested"
// (when the end was asked for), "ended".
TEST(FirstPageFillChild, RunsTheProgramAsMainDoes) {
  const std::optional<QStringList> lines = qmtest::ProgramChildLines(kChildVariable);
  if (!lines) GTEST_SKIP() << "the program run by the first page's fill tests";
  ASSERT_EQ(lines->size(), 2);
  const std::string report = (*lines)[0].toStdString();
  const Then then = static_cast<Then>((*lines)[1].toInt());
  ASSERT_TRUE(InitDocumentDownloads());
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();

  bool served = false;
  bool done = false;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // An event served inside a wait of the main thread is no event of the
    // window's own loop.
    if (done || !Form1 || !Form1->Shown() || qm::InsideMainThreadWait()) return;
    QTreeWidget* list = Form1->FindTopicList(kLargeID);
    if (!list) return;
    if (Form1->TopicListFilling(kLargeID)) {
      if (!served) qmtest::WriteFileBytes(report + "served", std::to_string(list->topLevelItemCount()));
      served = true;
      if (then == Then::End) {
        done = true;
        qmtest::WriteFileBytes(report + "requested", std::to_string(MonotonicNs()));
        kill(getpid(), SIGTERM);
      }
      return;
    }
    done = true;
    if (!served) qmtest::WriteFileBytes(report + "filled first", "");
    std::string rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      auto* row = static_cast<TTopicListItem*>(list->topLevelItem(i));
      rows += RowLine(row->Topic().Key, row->Topic().TopicFlags,
                      row->data(0, Qt::FontRole).value<QFont>().bold());
    }
    qmtest::WriteFileBytes(report + "rows", rows);
    Form1->close();
  });
  tick.start(2);
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  qmtest::WriteFileBytes(report + "ended", "");
  EndProcess(HasFailure() ? 1 : 0);
}

class FirstPageFill : public ::testing::Test {
 protected:
  // The large resource first in the tree, a small one after it. The store is
  // written once per test program, through the store's deferred writes.
  void PrepareData() {
    uitest::ResetProfile();
    if (largeStore_.empty()) {
      largeStore_ = qmtest::MakeTempDir("first_page_store") + "/";
      TTopicsInputOutput store(largeStore_);
      store.DeferWrites();
      for (int i = 0; i < kLargeTopics; ++i)
        store.AddTopic(-1, uitest::MakeTopic("t" + std::to_string(i), FlagsOf(i)));
      store.SaveIndex();
    }
    uitest::MakeResource({kLargeID, "Large forum", 0, 0, 0});
    uitest::MakeResource({"SMALL", "Small forum", 1, 0, 0});
    std::filesystem::remove_all(uitest::ResourceFolder(kLargeID) + "LocalTopics3");
    std::filesystem::copy(largeStore_ + "LocalTopics3", uitest::ResourceFolder(kLargeID) + "LocalTopics3",
                          std::filesystem::copy_options::recursive);
    qmtest::WriteFileBytes(
        qm::ResourcesFolderPath() + "nodes.xml",
        std::string("<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">") + "<Item ID=\"" +
            kLargeID + "\" VirtualNodeDataKind=\"1\"/>" +
            "<Item ID=\"SMALL\" VirtualNodeDataKind=\"1\"/></Item>");
    WriteIntSetting("DisplayMode", 3);
  }

  // Runs the program to the end the case asks for; the report's folder.
  std::string Run(Then then, int64_t* endedAt) {
    const std::string report =
        qm::PrivateTempFolderPath() + "first-page-" + std::to_string(static_cast<int>(then)) + "/";
    std::filesystem::remove_all(report);
    std::filesystem::create_directories(report);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    qmtest::StartProgramChild(child, kChildVariable, kChildTest,
                              {report, std::to_string(static_cast<int>(then))});
    EXPECT_TRUE(child.waitForStarted());
    EXPECT_TRUE(qmtest::AwaitProgramChildEnd(child)) << "the program did not end";
    *endedAt = MonotonicNs();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(Exists(report + "ended"));
    return report;
  }

  std::string largeStore_;
};

TEST_F(FirstPageFill, TheWindowServesEventsWhileTheFirstPageFillsAndTheEndComesAtOnce) {
  PrepareData();
  int64_t endedAt = 0;
  std::string report = Run(Then::ShowAll, &endedAt);
  EXPECT_TRUE(Exists(report + "served")) << "the page was filled before the window served an event";
  EXPECT_FALSE(Exists(report + "filled first"));
  ASSERT_TRUE(Exists(report + "rows"));
  std::string expected;
  for (int i = 0; i < kLargeTopics; ++i)
    expected += RowLine("t" + std::to_string(i), FlagsOf(i), FlagsOf(i) != TopicFlagRead);
  EXPECT_TRUE(qmtest::ReadFileBytes(report + "rows") == expected) << "the rows differ from the store";

  PrepareData();
  report = Run(Then::End, &endedAt);
  ASSERT_TRUE(Exists(report + "requested")) << "the window never served an event during the fill";
  const int64_t took = endedAt - std::stoll(qmtest::ReadFileBytes(report + "requested"));
  std::cout << "ended " << took / 1000000 << " ms after the request during the fill\n";
  // Generous for a loaded machine; the end waited for the whole fill before.
  EXPECT_LT(took, int64_t{10} * 1000000000);
}

}  // namespace
