/*
 * Tests the main window, Form1, as the program runs it. The cases cover size defaults and fitting
 * to the screen, the four layout variants and the collapsible resources panel, values restored by
 * a second start, and the removal at start-up of what killed runs left. They also cover options
 * saved as they change, and closing while background counts run. MainWindowTest resets the profile
 * for each test; each test starts the forms itself through the shared fixture helpers after laying
 * out its files, and TearDown stops them. Tree counts, panel widths and some messages arrive later
 * on the event loop, so many checks wait with WaitUntil. Settle, ExpectToolbarSizedToItsButtons
 * and ExpectRightSideTiled check the laid-out window in each layout case, whose pictures are saved
 * beside the test program.
 */
#include "ui/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "common/settings_on_disk.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "store/settings.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/language_selection.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/screen_fit.h"

namespace {

using uitest::MakeResource;
using uitest::WaitUntil;

// Column text as std::string, for comparing with string literals.
std::string Text(QTreeWidgetItem* item, int column) { return item->text(column).toStdString(); }

// The forms the main window works with, made and ended as the program does.
class MainWindowTest : public ::testing::Test {
 protected:
  // Only the profile is reset; each test starts the window itself, after placing the files it
  // needs.
  void SetUp() override { uitest::ResetProfile(); }
  // Stop does nothing when Form1 is null. ReopenAfterShutdown runs again so that a shutdown begun
  // in a test, as Exit begins one, is undone before the next test.
  void TearDown() override {
    Stop();
    qm::ReopenAfterShutdown();
  }

  void Start() { uitest::StartMainWindow(); }
  void Stop() { uitest::StopMainWindow(); }

  // The tree's single top item, "All Resources" in English, or null when the tree has none.
  QTreeWidgetItem* Root() { return Form1->VirtualStringTree1->topLevelItem(0); }
};

TEST(MainWindowSize, DefaultsComeFromTheScreen) {
  struct Row {
    QSize screen, expected;
  };
  // A 1024×768 screen gives 974×738, which is 50 and 30 less than the screen. The width stays 1000
  // from a 1050-wide screen up and is 999 at 1049. The height stays 750 from 800 high up and is
  // 769 at 799.
  for (const Row& row :
       {Row{{1280, 1024}, {1000, 750}}, Row{{1024, 768}, {974, 738}}, Row{{1049, 800}, {999, 750}},
        Row{{1050, 800}, {1000, 750}}, Row{{1050, 799}, {1000, 769}}}) {
    SCOPED_TRACE(row.screen.width());
    EXPECT_EQ(DefaultMainWindowSize(row.screen), row.expected);
  }
}

TEST(MainWindowSize, AFrameThatReachesOutOfTheAreaIsFittedAndCentred) {
  struct Row {
    const char* name;
    QRect geometry;
    QMargins frame;
    QRect area, expected;
  };
  const QRect screen(0, 0, 1024, 768);
  const QRect defaults(25, 15, 974, 738);  // the default size, centred without its frame
  for (const Row& row : {
           // geometry is the client area and frame the border around it. In the first row the
           // frame's top of 27 above y 15 would start at -12, so the client moves to y 27 and
           // loses one pixel of height, its frame then ending at 27 + 737 + 4 = 768. A panel at
           // the top moves it down to 32 + 27. A client as wide as the screen is narrowed by the
           // side frames to 1016, at x 4.
           Row{"title bar below the screen", defaults, {4, 27, 4, 4}, screen, {25, 27, 974, 737}},
           Row{"no frame", defaults, {}, screen, defaults},
           Row{"a panel above", defaults, {4, 27, 4, 4}, {0, 32, 1024, 736}, {25, 59, 974, 705}},
           Row{"fits", {100, 100, 600, 400}, {4, 27, 4, 4}, screen, {100, 100, 600, 400}},
           Row{"wider than the screen", {0, 100, 1024, 400}, {4, 27, 4, 4}, screen, {4, 100, 1016, 400}},
       }) {
    SCOPED_TRACE(row.name);
    const QRect fitted = qm::FitFrameInArea(row.geometry, row.frame, row.area);
    EXPECT_EQ(fitted, row.expected);
    // In every row, the client and its frame together lie within the area.
    EXPECT_TRUE(row.area.contains(fitted.marginsAdded(row.frame)));
  }
}

TEST_F(MainWindowTest, ALanguageChosenWhileRunningReachesTheDisplayModesBeforeTheRestart) {
  // Puts the language state back when the test ends, whatever the outcome.
  const qmtest::TLanguageStateReset languageReset;
  Start();
  // A display mode other than the first is chosen beforehand, so the test can see that the change
  // keeps it.
  Form1->ComboBox1->setCurrentIndex(1);
  struct TForm10Owner {
    // Deletes Form10 and sets the global to null even when an assertion ends the test early.
    ~TForm10Owner() { delete std::exchange(Form10, nullptr); }
  } form10Owner;
  Form10 = new TForm10();
  Form10->show();
  const auto items = Form10->ListBox1->findItems("German", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  Form10->ListBox1->setCurrentItem(items.front());
  {
    // Answers No to the restart question; its scope ends before the checks.
    qmtest::MessageBoxAnswerer no(QMessageBox::No);
    QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  }
  // The combo boxes are retranslated in place while the program keeps running, with the chosen
  // index kept, and both show LangForm's texts.
  EXPECT_EQ(Form1->ComboBox1->itemText(0).toStdString(), "Nur neue und geänderte Themen");
  EXPECT_EQ(Form1->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(Form1->ComboBox1->currentText(), LangForm->Edit2->text());
  EXPECT_EQ(Form1->ComboBox2->currentText(), LangForm->Edit105->text());
}

TEST_F(MainWindowTest, FirstStartShowsTheDefaultsAndTheResourcesWithTheirCounts) {
  MakeResource({"RES1", "Forum One", 3, 1, 2});
  // RES2 has an empty name, shown as an empty first column.
  MakeResource({"RES2", "", 0, 0, 1});
  Start();

  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // With no stored size, the window takes the default worked out from the primary screen.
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
  // The timer's interval is set, but the timer is not running after the start.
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
  // The counts are filled after the start, so the test waits until both rows show one.
  ASSERT_TRUE(WaitUntil([&] { return !Text(one, 1).empty() && !Text(two, 1).empty(); }));
  EXPECT_EQ(Text(one, 1), "3");  // "Last 100 Topics" counts every stored topic
  EXPECT_EQ(Text(one, 2), "1");
  EXPECT_EQ(Text(two, 1), "0");
  EXPECT_EQ(Text(two, 2), "0");
  // Here only the row with a nonzero second count is bold and has the colour checked next; RES2
  // has a node icon, but none in column 1.
  EXPECT_TRUE(one->font(0).bold());
  EXPECT_FALSE(two->font(0).bold());
  EXPECT_EQ(one->foreground(2).color(), QColor(1, 0, 128));
  EXPECT_FALSE(Root()->icon(0).isNull());
  EXPECT_FALSE(two->icon(0).isNull());
  EXPECT_TRUE(two->icon(1).isNull());
}

// What a killed import, a killed wizard commit and a killed run left is
// gone or back in place before the tree would list it; a folder the user
// put there is listed.
TEST_F(MainWindowTest, AStartRemovesWhatKilledRunsLeftBeforeTheTreeListsIt) {
  MakeResource({"RES1", "Forum One", 0, 0, 1});
  const std::string resources = qm::ResourcesFolderPath();
  // Left by killed runs: an import marked unfinished in RES7, an import staging folder, a stale
  // temporary folder with an owner lock and a login, and a staging folder from a relearn with RES1
  // moved out as RES1.old.
  std::filesystem::create_directories(resources + "RES7/.import-unfinished");
  qmtest::WriteFileBytes(resources + "RES7/Properties.xml", "<ResourceProperties/>");
  std::filesystem::create_directories(resources + ".import-staging/RES8");
  const std::string staleTemp = QDir::tempPath().toStdString() + "/quillmere.Stale1";
  std::filesystem::create_directories(staleTemp);
  qmtest::WriteFileBytes(staleTemp + "/.owner-lock", "");
  qmtest::WriteFileBytes(staleTemp + "/authorization.data", "secret");
  // A relearn of RES1 killed between its renames, with the new resource staged.
  const std::string staging = qm::DataFolderPath() + "Staging/";
  std::filesystem::create_directories(staging + "RES9.new");
  qmtest::WriteFileBytes(staging + "RES9.new/authorization.data", "secret");
  // RES1 is no longer in the resources folder, so the tree can list it only if the start first
  // moves it back.
  std::filesystem::rename(resources + "RES1", staging + "RES1.old");
  Start();

  ASSERT_NE(Root(), nullptr);
  ASSERT_EQ(Root()->childCount(), 1);
  EXPECT_EQ(Text(Root()->child(0), 0), "Forum One");
  EXPECT_FALSE(std::filesystem::exists(resources + "RES7"));
  EXPECT_FALSE(std::filesystem::exists(resources + ".import-staging"));
  // The stale temporary folder is gone while the program's own private one exists; RES9.new went
  // with the staging folder, and RES1 is back with its properties.
  EXPECT_FALSE(std::filesystem::exists(staleTemp));
  EXPECT_TRUE(std::filesystem::exists(qm::PrivateTempFolderPath()));
  EXPECT_TRUE(std::filesystem::exists(resources + "RES1/Properties.xml"));
  EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(MainWindowTest, ASecondStartBringsBackWhatTheFirstLeft) {
  MakeResource({"RES1", "Forum One", 0, 0, 1});
  {
    // The model ends before the start, so the folder it added, found below as FOLDER1, is in the
    // tree file the window reads.
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    ASSERT_FALSE(model.AddFolder("", "Folder").empty());
  }
  Start();
  Form1->Splitter1->setSizes({300, Form1->Splitter1->sizes().value(1) - 16});
  ASSERT_EQ(Form1->UnderlyingPanel2Width(), 300);
  Form1->Variant41->trigger();
  // The splitter's other pane takes the difference, so the total stays and only the measured part
  // changes: 200 for the pager here, and 140 for the bottom panel next.
  Form1->Splitter2->setSizes({Form1->Splitter2->sizes().value(0) + Form1->AdvOfficePager2Size() - 200, 200});
  ASSERT_EQ(Form1->AdvOfficePager2Size(), 200);
  Form1->Splitter3->setSizes({Form1->Splitter3->sizes().value(0) + Form1->Panel2Height() - 140, 140});
  ASSERT_EQ(Form1->Panel2Height(), 140);
  Form1->Hidetoolbarbuttonstext1->trigger();
  Form1->VirtualStringTree1->setColumnWidth(0, 222);
  QTreeWidgetItem* folder = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "FOLDER1");
  ASSERT_NE(folder, nullptr);
  folder->setExpanded(false);
  // Hiding the panel collapses it to a 20-pixel strip once its resize has finished.
  Form1->ShowMyResourcesPanel1->trigger();
  ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
  EXPECT_FALSE(Form1->ShowMyResourcesPanel1->isChecked());
  EXPECT_FALSE(Form1->Panel1->isVisible());
  EXPECT_FALSE(Form1->Splitter1Visible());
  // The normal size is written straight into the settings and the window then maximized; the stop
  // keeps these values and stores that the window was maximized.
  WriteIntSetting("F1h", 555);
  WriteIntSetting("F1w", 666);
  Form1->showMaximized();
  Stop();

  EXPECT_EQ(ReadIntSetting("UP1w", 0), 300);
  EXPECT_FALSE(ReadBoolSetting("MyResourcesPanelVisible", true));
  EXPECT_TRUE(ReadBoolSetting("F1isMaksimized", false));
  EXPECT_EQ(ReadIntSetting("F1h", 0), 555);
  EXPECT_EQ(ReadIntSetting("F1w", 0), 666);
  // Layout 3 is Variant41.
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
  // Collapsed, the panel is 20 wide, and its Tag holds the 300 to return to.
  EXPECT_EQ(Form1->UnderlyingPanel2Tag(), 300);
  EXPECT_FALSE(Form1->Panel1->isVisible());
  // A click on the strip opens the panel again at the stored 300, clears the Tag and shows the
  // panel, whose minimum width is 220.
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
  // Variants 1 and 4 stack the pager and the browsers vertically with the tabs to the east; 2 and
  // 3 put them side by side with the tabs south. Variants 1 and 2 put the pager first, 3 and 4
  // second.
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
      // Vertical layouts give the pager half the client height. Horizontal ones give it half of
      // the client width less UnderlyingPanel2Tag, which is 0 while the panel is open, so a
      // 700-wide client then gives 350.
      const int half = row.orientation == Qt::Vertical ? client.height() / 2
                                                       : (client.width() - Form1->UnderlyingPanel2Tag()) / 2;
      EXPECT_EQ(Form1->AdvOfficePager2Size(), half);
    }
  }
}

// Where a reviewer finds the pictures of the layout cases: beside the test
// program, since the test's own root is removed when it ends.
QString LayoutPicturesFolder() {
  // Made if missing; a failed save is reported by the test that writes there.
  const QString folder = QCoreApplication::applicationDirPath() + "/test-output/main-window-layout/";
  QDir().mkpath(folder);
  return folder;
}

// Lays the window out as the event loop would before it paints.
void Settle() {
  // A layout can post further layout requests, so posted layout events and the event loop are run
  // three times.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

// The toolbar band is as tall as its tallest button and the style's margins.
void ExpectToolbarSizedToItsButtons() {
  int buttons = 0;
  // The height of the tallest widget that stands for an action other than a separator.
  for (QAction* action : Form1->ToolBar1->actions())
    if (QWidget* button = Form1->ToolBar1->widgetForAction(action); button && !action->isSeparator())
      buttons = std::max(buttons, button->height());
  const QStyle* style = Form1->ToolBar1->style();
  const QMargins bar = Form1->ToolBar1->contentsMargins();
  // Around the buttons: the cool bar's frame on both sides, the toolbar's top and bottom margins,
  // and the style's toolbar frame width and item margin, each on both sides.
  const int margins = 2 * Form1->CoolBar1->frameWidth() + bar.top() + bar.bottom() +
                      2 * style->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, Form1->ToolBar1) +
                      2 * style->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, Form1->ToolBar1);
  EXPECT_GT(buttons, 0);
  // At most that sum, so the band is no taller than its buttons need.
  EXPECT_LE(Form1->CoolBar1->height(), buttons + margins) << "buttons " << buttons;
}

// The pager, its splitter's handle and the browsers' area cover the right
// side's client rectangle edge to edge, each across its whole breadth. (The
// handle's widget reaches a pixel into its neighbours to be easier to grab,
// so the space between the two panes is measured instead.)
void ExpectRightSideTiled() {
  QWidget* panel = Form1->UnderlyngPanel;
  const bool vertical = Form1->Splitter2->orientation() == Qt::Vertical;
  std::vector<QRect> panes;
  for (QWidget* part :
       {static_cast<QWidget*>(Form1->AdvOfficePager2), static_cast<QWidget*>(Form1->PageControl1)}) {
    ASSERT_TRUE(part->isVisible()) << part->objectName().toStdString();
    // Each pane's rectangle, in the panel's coordinates.
    panes.emplace_back(part->mapTo(panel, QPoint(0, 0)), part->size());
  }
  // Ordered by position, with the pager second when it is the splitter's second widget.
  if (Form1->Splitter2->indexOf(Form1->AdvOfficePager2) == 1) std::swap(panes[0], panes[1]);
  const QRect client = panel->contentsRect();
  const auto start = [vertical](const QRect& r) { return vertical ? r.top() : r.left(); };
  // A QRect's right and bottom are its last pixel inside, so one past them is the exclusive end
  // used to measure the gap.
  const auto end = [vertical](const QRect& r) { return vertical ? r.bottom() + 1 : r.right() + 1; };
  EXPECT_TRUE(Form1->Splitter2->handle(1)->isVisible());
  EXPECT_EQ(start(panes[0]), start(client));
  // The space between the panes equals the handle's width; across the splitter, each pane covers
  // the client's full breadth.
  EXPECT_EQ(start(panes[1]) - end(panes[0]), Form1->Splitter2->handleWidth());
  EXPECT_EQ(end(panes[1]), end(client));
  for (const QRect& pane : panes) {
    EXPECT_GT(vertical ? pane.height() : pane.width(), 0);
    EXPECT_EQ(vertical ? pane.left() : pane.top(), vertical ? client.left() : client.top());
    EXPECT_EQ(vertical ? pane.width() : pane.height(), vertical ? client.width() : client.height());
  }
}

TEST_F(MainWindowTest, TheToolbarFitsItsButtonsAndThePanesTileTheRightSideInEveryLayout) {
  WriteBoolSetting("MyResourcePanelHintShow", false);
  Start();
  // Wider than the test's screen, to which a stored size is fitted: the
  // size the user gives the shown window stays.
  Form1->resize(1000, 750);
  struct Case {
    const char* name;
    std::function<void()> apply;
  };
  // The cases build on each other in order. The sixth hides the toolbar text on variant 4, and the
  // next switches to variant 2 with the text still hidden. Then the text is shown again and the
  // panel collapsed, and the last two layouts keep the panel collapsed.
  const Case cases[] = {
      {"default", [] {}},
      {"variant-1", [] { Form1->Variant11->trigger(); }},
      {"variant-2", [] { Form1->Variant21->trigger(); }},
      {"variant-3", [] { Form1->Variant31->trigger(); }},
      {"variant-4", [] { Form1->Variant41->trigger(); }},
      {"variant-4-toolbar-text-hidden", [] { Form1->Hidetoolbarbuttonstext1->trigger(); }},
      {"variant-2-toolbar-text-hidden", [] { Form1->Variant21->trigger(); }},
      {"variant-2-panel-collapsed",
       [] {
         Form1->Hidetoolbarbuttonstext1->trigger();
         Form1->Label3Click();
         ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
       }},
      {"variant-3-panel-collapsed", [] { Form1->Variant31->trigger(); }},
      {"variant-1-panel-collapsed", [] { Form1->Variant11->trigger(); }},
  };
  const QString folder = LayoutPicturesFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply();
    Settle();
    const QImage picture = Form1->grab().toImage();
    // Each layout's picture is saved for viewing and also checked in memory.
    EXPECT_TRUE(picture.save(folder + c.name + ".png"));
    // The size the test gave stays through every layout change.
    EXPECT_EQ(Form1->size(), QSize(1000, 750));
    ExpectToolbarSizedToItsButtons();
    ExpectRightSideTiled();
    // The browsers' area shows its own background, not the window's.
    const QPoint middle = Form1->PageControl1->mapTo(Form1, Form1->PageControl1->rect().center());
    // The grab is in device pixels, so the point in widget coordinates is scaled by the picture's
    // ratio.
    EXPECT_EQ(picture.pixelColor(middle * picture.devicePixelRatio()),
              Form1->PageControl1->palette().color(QPalette::Base));
  }
}

TEST_F(MainWindowTest, TheProgramsPictureIsTheIconOfItsWindowsAndWaitWindows) {
  Start();
  const auto image = [](const QPixmap& pixmap) {
    // Both sides are converted to one format, so only the pixel values are compared.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage expected = image(NonVisual->ImageList1.Pixmap(TNonVisual::kProgramImage));
  ASSERT_FALSE(expected.isNull());
  EXPECT_EQ(image(Form1->windowIcon().pixmap(16, 16)), expected);
  // The wait window is given the application's icon and shows the same picture.
  const auto wait = ShowWaitWindow(QApplication::windowIcon(), Form1, "Wait text");
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(image(wait->Image1->pixmap()), expected);
}

TEST_F(MainWindowTest, StoredValuesOutsideTheirRangeAreReadSafely) {
  // Out-of-range values: MarkRedAfter 0 gives a 1 ms timer, Layout 7 falls back to Variant21,
  // DisplayMode 9 gives index 2 and LatestTopicsDisplayMode -1 gives index 0; the stored 700×500
  // size is used.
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
  // A tree file whose first tag is never closed.
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml", "<Item ID=\"ROOT\"");
  qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
  Start();
  // The report comes during the start, so the test waits for it.
  ASSERT_TRUE(WaitUntil([&] { return answerer.count == 1; }));
  EXPECT_TRUE(answerer.text.startsWith(LangForm->Edit96->text() + "\n")) << answerer.text.toStdString();
  ASSERT_EQ(Form1->VirtualStringTree1->topLevelItemCount(), 1);
  // The root is shown with no children.
  EXPECT_EQ(Root()->childCount(), 0);
  Stop();
  // Ending the program does not overwrite the damaged file.
  EXPECT_EQ(qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml"), "<Item ID=\"ROOT\"");
}

// What the settings file on the disk holds under "Settings" (read from a
// copy, which no reader of this process has read before), or nothing.
QVariant SavedSetting(const std::string& name) {
  // Invalid when the file has no such key.
  return qmtest::SettingInFile(qm::ConfigFolderPath() + "Quillmere Veln.conf", "Settings/" + name);
}

// A View option reaches the settings file as it changes, so that a refusal
// is told while the program runs: once for the same failure, the options
// still applied and kept for the next save, which the end makes.
TEST_F(MainWindowTest, AViewOptionIsSavedWhenItChangesAndARefusalIsToldAtOnce) {
  Start();
  struct Option {
    const char* name;
    std::function<void()> change;
    int saved;
  };
  const Option options[] = {
      {"HideToolBarText", [] { Form1->Hidetoolbarbuttonstext1->trigger(); }, 1},
      {"Layout", [] { Form1->Variant41->trigger(); }, 3},
      {"MyResourcesPanelVisible", [] { Form1->ShowMyResourcesPanel1->trigger(); }, 0},
  };
  for (const Option& option : options) {
    SCOPED_TRACE(option.name);
    // Each option is in the file right after its change: 1 for hidden text, 3 for Variant41 and 0
    // for a hidden panel.
    option.change();
    const QVariant saved = SavedSetting(option.name);
    EXPECT_TRUE(saved.isValid());
    EXPECT_EQ(saved.toInt(), option.saved);
  }
  // The collapse is left to finish before saves start to fail.
  ASSERT_TRUE(WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));

  const std::string lock = qm::ConfigFolderPath() + "Quillmere Veln.conf.lock";
  // A folder where the settings' lock file would go makes every save fail.
  std::filesystem::create_directory(lock);
  qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
  Form1->Hidetoolbarbuttonstext1->trigger();
  ASSERT_TRUE(WaitUntil([&] { return seen.count > 0; }));
  // The message is Edit163's text, a blank line and the lock path.
  EXPECT_EQ(seen.text.toStdString(), LangForm->Edit163->text().toStdString() + "\n\n" + lock);
  // A second refused save, for the same failure, which must not be told again.
  Form1->Variant21->trigger();
  // Posted after the second refusal: once it has run, that one was told too.
  bool drained = false;
  const auto drain = [&drained] { drained = true; };
  // Queued after whatever the refused save posted, so once it has run, a second message would
  // already have been shown.
  QMetaObject::invokeMethod(qApp, drain, Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return drained; }));
  EXPECT_EQ(seen.count, 1);
  // The refused options still apply: the toolbar text is shown again and Variant21 is checked,
  // while the file keeps the last saved 1.
  EXPECT_EQ(Form1->ToolBar1->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_TRUE(Form1->Variant21->isChecked());
  EXPECT_EQ(SavedSetting("HideToolBarText").toInt(), 1);

  std::filesystem::remove(lock);
  // With the lock gone, the save at the end writes the options as they stand: 0 for the text and 1
  // for the layout.
  Stop();
  EXPECT_EQ(SavedSetting("HideToolBarText").toInt(), 0);
  EXPECT_EQ(SavedSetting("Layout").toInt(), 1);
}

TEST_F(MainWindowTest, ExitEndsTheProgramAndSaves) {
  Start();
  Form1->Variant31->trigger();
  // Exit hides the window, stores the layout, 2 for Variant31, and begins the shutdown that
  // TearDown undoes.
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
  // The index file's bytes before the start, to compare with after the stop.
  const std::string before = IndexBytes("RES1");
  Start();
  const auto started = std::chrono::steady_clock::now();
  // Stop runs while the large store is still being counted, and must end within 10 seconds.
  Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The index is unchanged, and the store still opens with all of its 4000 topics.
  EXPECT_EQ(IndexBytes("RES1"), before);
  TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
  EXPECT_EQ(store.Count(), 4000);
}

TEST_F(MainWindowTest, ClosingWhileACountWaitsForABusyStoreEnds) {
  MakeResource({"RES1", "Busy", 2, 0, 0});
  const std::string before = IndexBytes("RES1");
  // Another worker holds the store for a while.
  std::atomic<bool> holding{false};
  // Another thread opens the store and holds it for half a second.
  std::thread other([&] {
    TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  while (!holding) std::this_thread::yield();
  Start();
  // Stop is called while that thread may still hold the store; the thread is joined only
  // afterwards.
  Stop();
  other.join();
  // The index is left as it was.
  EXPECT_EQ(IndexBytes("RES1"), before);
}

}  // namespace
