// A synchronisation on 127.0.0.1 while the main window waits in the tray:
// the notice names the result, the tip sums it and the Latest Topics list
// takes the new topics.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "common/test_support.h"
#include "platform/paths.h"
#include "store/settings.h"
#include "sync/latest_topics_list.h"
#include "sync_manager_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/tray_icon.h"

namespace {

// The one time both clocks return for the whole test, so every time the run and the Latest Topics
// list record is the same.
constexpr TDateTime kNow = 46000.5;

class LatestTopicsEndToEnd : public qmtest::SyncManagerTest {
 protected:
  void SetUp() override {
    SyncManagerTest::SetUp();
    // The settings file is removed so that no setting stored by an earlier test reaches this
    // start.
    std::filesystem::remove(qm::ConfigFolderPath() + "Quillmere Veln.conf");
    qm::SetSynchronizationClock([] { return kNow; });
    qm::SetLatestTopicsClock([] { return kNow; });
    // The tray counts as available, so closing the main window with the scheduler on can hide it
    // there.
    qm::TTrayIcon::SetAvailableForTests(true);
  }
  void TearDown() override {
    // form_ is ended first, since it was made with Form1. Form1 then closes the program before it
    // is deleted, and the clocks and the tray's availability go back to their defaults.
    form_.reset();
    if (Form1) {
      Form1->CloseProgram();
      delete Form1;
      Form1 = nullptr;
    }
    qm::TTrayIcon::SetAvailableForTests(std::nullopt);
    qm::SetLatestTopicsClock({});
    qm::SetSynchronizationClock({});
    SyncManagerTest::TearDown();
  }
};

TEST_F(LatestTopicsEndToEnd, ARunWhileInTheTrayIsAnnouncedAndListed) {
  MakeResource("R01");
  server_.SetPage("/R01/p1", qmtest::TopicListPage({"First", "Second", "Third"}));
  // The tree places R01 inside a folder under the root.
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                         "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                         "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Forums\">"
                         "<Item ID=\"R01\" VirtualNodeDataKind=\"1\" DisplayName=\"R01\"/></Item></Item>");
  WriteBoolSetting("SchedulerEnabled", true);

  Form1 = new TForm1();
  Form1->show();
  ASSERT_TRUE(WaitUntil([] { return Form1->Shown(); }));
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  // Waits for the Latest Topics work to go idle once its page is shown; before any run the list is
  // empty.
  ASSERT_TRUE(WaitUntil([] { return LatestTopicsIdleEvent.IsSet(); }));
  EXPECT_TRUE(Form1->LatestTopicsEntries().empty());
  // The folder has the focus: no resource page (and no browser) was opened.
  ASSERT_EQ(Form1->GetCurrentResourceID(), "0");
  Form1->close();  // the scheduler is on: into the tray
  ASSERT_TRUE(Form1->isHidden());
  // Before any run, the tray tip is LangForm's Edit113 text.
  EXPECT_EQ(Form1->TrayIcon->Tip(), LangForm->Edit113->text());

  form_ = std::make_unique<TForm2>(Form1);
  form_->StartResourceSynchronization("R01", 2);
  // Done when the synchronisation list is empty again, the Latest Topics work is idle and all
  // three topics of the page are listed.
  ASSERT_TRUE(WaitUntil([this] {
    return form_->ListView1->topLevelItemCount() == 0 && LatestTopicsIdleEvent.IsSet() &&
           Form1->LatestTopicsEntries().size() == 3;
  }));
  EXPECT_EQ(Form1->TrayIcon->MessageText().toStdString(), "Forum R01: new topics: 3");
  EXPECT_EQ(Form1->TrayIcon->Tip().toStdString(), "Quillmere - new topics: 3 in 1 resource(s).");
  EXPECT_EQ(Form1->TrayIcon->Image(), 16);
  // Every listed topic carries R01 as its resource.
  for (const auto& entry : Form1->LatestTopicsEntries()) EXPECT_EQ(entry.second, "R01");
  ASSERT_EQ(Form1->LatestSyncItems().size(), 1u);
  EXPECT_EQ(Form1->LatestSyncItems()[0].StatusText, "new topics: 3");
  // The run adds one category button.
  EXPECT_EQ(Form1->CategoryButtons1->topLevelItemCount(), 1);
}

}  // namespace
