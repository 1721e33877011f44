#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/message_box_answer.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "store/settings.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/unit1.h"
#include "ui/non_visual_unit.h"

namespace {

using uitest::MakeResource;
using uitest::WaitUntil;

std::string Text(QTreeWidgetItem* item, int column) { return item->text(column).toStdString(); }

// The forms the main window works with, made and ended as the program does.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::ResetProfile(); }
  void TearDown() override {
    Stop();
    qm::ReopenAfterShutdown();
  }

  void Start() { uitest::StartMainWindow(); }
  void Stop() { uitest::StopMainWindow(); }

  QTreeWidgetItem* Root() { return Form1->VirtualStringTree1->topLevelItem(0); }
};

TEST(MainWindowSize, DefaultsComeFromTheScreen) {
  struct Row {
    QSize screen, expected;
  };
  for (const Row& row :
       {Row{{1280, 1024}, {1000, 750}}, Row{{1024, 768}, {974, 738}}, Row{{1049, 800}, {999, 750}},
        Row{{1050, 800}, {1000, 750}}, Row{{1050, 799}, {1000, 769}}}) {
    SCOPED_TRACE(row.screen.width());
    EXPECT_EQ(DefaultMainWindowSize(row.screen), row.expected);
  }
}

TEST_F(MainWindowTest, FirstStartShowsTheDefaultsAndTheResourcesWithTheirCounts) {
  MakeResource({"RES1", "Forum One", 3, 1, 2});
  MakeResource({"RES2", "", 0, 0, 1});
  Start();

  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(Form1->size(), DefaultMainWindowSize(screen));
  EXPECT_TRUE(Form1->Variant21->isChecked());
  EXPECT_EQ(Form1->ComboBox1->currentText(), "Last 100 Topics");
  EXPECT_EQ(Form1->ComboBox1->count(), 4);
  EXPECT_EQ(Form1->ComboBox2->currentText(), "Hour");
  EXPECT_TRUE(Form1->ShowMyResourcesPanel1->isChecked());
  EXPECT_TRUE(Form1->Panel1->isVisible());
  EXPECT_TRUE(Form1->Splitter1Visible());
  EXPECT_EQ(Form1->UnderlyingPanel2Width(), 284);
  EXPECT_EQ(Form1->Panel2Height(), 159);
  EXPECT_FALSE(Form1->HintsPanel->isVisible());
  // The focused resource's page is open; the pager holds resource pages only.
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 1);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_EQ(Form1->StatusText(), LangForm->Edit73->text());
  EXPECT_EQ(Form1->MarkAsRedTimer->interval(), 2000);
  EXPECT_FALSE(Form1->MarkAsRedTimer->isActive());

  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Text(Root(), 0), "All Resources");
  ASSERT_EQ(Root()->childCount(), 2);
  QTreeWidgetItem* one = Form1->VirtualStringTree1->currentItem();
  ASSERT_EQ(one, Root()->child(0));
  QTreeWidgetItem* two = Root()->child(1);
  EXPECT_EQ(Text(one, 0), "Forum One");
  EXPECT_EQ(Text(two, 0), "");
  ASSERT_TRUE(WaitUntil([&] { return !Text(one, 1).empty() && !Text(two, 1).empty(); }));
  EXPECT_EQ(Text(one, 1), "3");  // "Last 100 Topics" counts every stored topic
  EXPECT_EQ(Text(one, 2), "1");
  EXPECT_EQ(Text(two, 1), "0");
  EXPECT_EQ(Text(two, 2), "0");
  EXPECT_TRUE(one->font(0).bold());
  EXPECT_FALSE(two->font(0).bold());
  EXPECT_EQ(one->foreground(2).color(), QColor(1, 0, 128));
  EXPECT_FALSE(Root()->icon(0).isNull());
  EXPECT_FALSE(two->icon(0).isNull());
  EXPECT_TRUE(two->icon(1).isNull());
}

// A killed import's folders and a killed run's temporary folder are gone
// before the tree would list them; a folder the user put there is listed.
TEST_F(MainWindowTest, AStartRemovesWhatKilledRunsLeftBeforeTheTreeListsIt) {
  MakeResource({"RES1", "Forum One", 0, 0, 1});
  const std::string resources = qm::ResourcesFolderPath();
  std::filesystem::create_directories(resources + "RES7/.import-unfinished");
  qmtest::WriteFileBytes(resources + "RES7/Properties.xml", "<ResourceProperties/>");
  std::filesystem::create_directories(resources + ".import-staging/RES8");
  const std::string staleTemp = QDir::tempPath().toStdString() + "/quillmere.Stale1";
  std::filesystem::create_directories(staleTemp);
  qmtest::WriteFileBytes(staleTemp + "/.owner-lock", "");
  qmtest::WriteFileBytes(staleTemp + "/authorization.data", "secret");
  Start();

  ASSERT_NE(Root(), nullptr);
  ASSERT_EQ(Root()->childCount(), 1);
  EXPECT_EQ(Text(Root()->child(0), 0), "Forum One");
  EXPECT_FALSE(std::filesystem::exists(resources + "RES7"));
  EXPECT_FALSE(std::filesystem::exists(resources + ".import-staging"));
  EXPECT_FALSE(std::filesystem::exists(staleTemp));
  EXPECT_TRUE(std::filesystem::exists(qm::PrivateTempFolderPath()));
}

TEST_F(MainWindowTest, ASecondStartBringsBackWhatTheFirstLeft) {
  MakeResource({"RES1", "Forum One", 0, 0, 1});
  {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    ASSERT_FALSE(model.AddFolder("", "Folder").empty());
  }
  Start();
  Form1->Splitter1->setSizes({300, Form1->Splitter1->sizes().value(1) - 16});
  ASSERT_EQ(Form1->UnderlyingPanel2Width(), 300);
  Form1->Variant41->trigger();
  Form1->Splitter2->setSizes({Form1->Splitter2->sizes().value(0) + Form1->AdvOfficePager2Size() - 200, 200});
  ASSERT_EQ(Form1->AdvOfficePager2Size(), 200);
  Form1->Splitter3->setSizes({Form1->Splitter3->sizes().value(0) + Form1->Panel2Height() - 140, 140});
  ASSERT_EQ(Form1->Panel2Height(), 140);
  Form1->Hidetoolbarbuttonstext1->trigger();
  Form1->VirtualStringTree1->setColumnWidth(0, 222);
  QTreeWidgetItem* folder = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "FOLDER1");
  ASSERT_NE(folder, nullptr);
  folder->setExpanded(false);
  Form1->ShowMyResourcesPanel1->trigger();
  ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
  EXPECT_FALSE(Form1->ShowMyResourcesPanel1->isChecked());
  EXPECT_FALSE(Form1->Panel1->isVisible());
  EXPECT_FALSE(Form1->Splitter1Visible());
  WriteIntSetting("F1h", 555);
  WriteIntSetting("F1w", 666);
  Form1->showMaximized();
  Stop();

  EXPECT_EQ(ReadIntSetting("UP1w", 0), 300);
  EXPECT_FALSE(ReadBoolSetting("MyResourcesPanelVisible", true));
  EXPECT_TRUE(ReadBoolSetting("F1isMaksimized", false));
  EXPECT_EQ(ReadIntSetting("F1h", 0), 555);
  EXPECT_EQ(ReadIntSetting("F1w", 0), 666);
  EXPECT_EQ(ReadIntSetting("Layout", -1), 3);

  Start();
  EXPECT_TRUE(Form1->isMaximized());
  EXPECT_TRUE(Form1->Variant41->isChecked());
  EXPECT_EQ(Form1->Splitter2->orientation(), Qt::Vertical);
  EXPECT_EQ(Form1->Splitter2->indexOf(Form1->AdvOfficePager2), 1);
  EXPECT_EQ(Form1->AdvOfficePager2Size(), 200);
  EXPECT_EQ(Form1->Panel2Height(), 140);
  EXPECT_EQ(Form1->ToolBar1->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_TRUE(Form1->Hidetoolbarbuttonstext1->isChecked());
  EXPECT_EQ(Form1->VirtualStringTree1->columnWidth(0), 222);
  folder = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "FOLDER1");
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->isExpanded());
  EXPECT_EQ(Form1->UnderlyingPanel2Width(), 20);
  EXPECT_EQ(Form1->UnderlyingPanel2Tag(), 300);
  EXPECT_FALSE(Form1->Panel1->isVisible());
  QTest::mouseClick(Form1->UnderlyingPanel2, Qt::LeftButton, {}, QPoint(5, 100));
  ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 300; }));
  EXPECT_EQ(Form1->UnderlyingPanel2Tag(), 0);
  EXPECT_TRUE(Form1->Panel1->isVisible());
  EXPECT_TRUE(Form1->Splitter1Visible());
  EXPECT_TRUE(Form1->ShowMyResourcesPanel1->isChecked());
  EXPECT_EQ(Form1->UnderlyingPanel2->minimumWidth(), 220);
}

TEST_F(MainWindowTest, LayoutVariantsPlaceThePagerAndGiveItHalfTheFreeSpace) {
  Start();
  struct Row {
    QAction* item;
    Qt::Orientation orientation;
    int pagerIndex;
    QTabWidget::TabPosition tabs;
  };
  const Row rows[] = {{Form1->Variant11, Qt::Vertical, 0, QTabWidget::East},
                      {Form1->Variant21, Qt::Horizontal, 0, QTabWidget::South},
                      {Form1->Variant31, Qt::Horizontal, 1, QTabWidget::South},
                      {Form1->Variant41, Qt::Vertical, 1, QTabWidget::East}};
  for (const bool collapsed : {false, true}) {
    if (collapsed) {
      // The hint that follows is shown elsewhere; here only the panel counts.
      WriteBoolSetting("MyResourcePanelHintShow", false);
      Form1->Label3Click();
      ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(row.item->text().toStdString() + (collapsed ? " collapsed" : ""));
      row.item->trigger();
      EXPECT_TRUE(row.item->isChecked());
      EXPECT_EQ(Form1->Splitter2->orientation(), row.orientation);
      EXPECT_EQ(Form1->Splitter2->indexOf(Form1->AdvOfficePager2), row.pagerIndex);
      EXPECT_EQ(Form1->AdvOfficePager2->tabPosition(), row.tabs);
      const QRect client = Form1->UnderlyngPanel->contentsRect();
      const int half = row.orientation == Qt::Vertical ? client.height() / 2
                                                       : (client.width() - Form1->UnderlyingPanel2Tag()) / 2;
      EXPECT_EQ(Form1->AdvOfficePager2Size(), half);
    }
  }
}

TEST_F(MainWindowTest, StoredValuesOutsideTheirRangeAreReadSafely) {
  WriteIntSetting("MarkRedAfter", 0);
  WriteIntSetting("Layout", 7);
  WriteIntSetting("DisplayMode", 9);
  WriteIntSetting("LatestTopicsDisplayMode", -1);
  WriteIntSetting("F1w", 700);
  WriteIntSetting("F1h", 500);
  Start();
  EXPECT_EQ(Form1->MarkAsRedTimer->interval(), 1);
  EXPECT_TRUE(Form1->Variant21->isChecked());
  EXPECT_EQ(Form1->size(), QSize(700, 500));
  EXPECT_EQ(Form1->ComboBox1->currentIndex(), 2);
  EXPECT_EQ(Form1->ComboBox2->currentIndex(), 0);
}

TEST_F(MainWindowTest, ADamagedTreeFileIsReportedAndKept) {
  std::filesystem::create_directories(qm::ResourcesFolderPath());
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml", "<Item ID=\"ROOT\"");
  qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return answerer.count == 1; }));
  EXPECT_TRUE(answerer.text.startsWith(LangForm->Edit96->text() + "\n")) << answerer.text.toStdString();
  ASSERT_EQ(Form1->VirtualStringTree1->topLevelItemCount(), 1);
  EXPECT_EQ(Root()->childCount(), 0);
  Stop();
  EXPECT_EQ(qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml"), "<Item ID=\"ROOT\"");
}

TEST_F(MainWindowTest, ExitEndsTheProgramAndSaves) {
  Start();
  Form1->Variant31->trigger();
  Form1->Exit1->trigger();
  EXPECT_FALSE(Form1->isVisible());
  EXPECT_EQ(ReadIntSetting("Layout", -1), 2);
  EXPECT_TRUE(qm::ShutdownBegun());
}

// An index file's bytes, to see that a close left it whole.
std::string IndexBytes(const std::string& id) {
  return qmtest::ReadFileBytes(uitest::ResourceFolder(id) + "LocalTopics3/index.xml");
}

TEST_F(MainWindowTest, ClosingWhileCountingOnALargeStoreEndsAndKeepsTheIndex) {
  MakeResource({"RES1", "Large", 1500, 500, 2000});
  MakeResource({"RES2", "Small", 1, 0, 0});
  const std::string before = IndexBytes("RES1");
  Start();
  const auto started = std::chrono::steady_clock::now();
  Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(IndexBytes("RES1"), before);
  TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
  EXPECT_EQ(store.Count(), 4000);
}

TEST_F(MainWindowTest, ClosingWhileACountWaitsForABusyStoreEnds) {
  MakeResource({"RES1", "Busy", 2, 0, 0});
  const std::string before = IndexBytes("RES1");
  // Another worker holds the store for a while.
  std::atomic<bool> holding{false};
  std::thread other([&] {
    TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  while (!holding) std::this_thread::yield();
  Start();
  Stop();
  other.join();
  EXPECT_EQ(IndexBytes("RES1"), before);
}

}  // namespace
