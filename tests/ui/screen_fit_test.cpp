// Windows on small screens: each case runs in a child process whose
// offscreen platform has the case's screen.
#include "ui/screen_fit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "store/settings.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/wizard_windows/web_page_view.h"

namespace {

constexpr char kTest[] = "ScreenFit.EveryWindowFitsTheFreeAreaWithItsFrame";
constexpr char kCaseVariable[] = "QM_SCREEN_FIT_CASE";

struct FitCase {
  const char* name;
  QSize screen;
  bool platformFrame;  // the offscreen platform's own frame, known at once
  // A frame the window manager reports only after the first showing.
  std::optional<QMargins> lateFrame;
  std::function<void()> storeSettings;
  // Shows the window as the program does; returns it.
  std::function<QWidget*()> show;
  QSize expected;
};

// What a run that ended with the window as large as the screen leaves.
void StoreOversizedSize() {
  WriteIntSetting("F1w", 1100);
  WriteIntSetting("F1h", 900);
}

QWidget* ShowMainWindow() {
  uitest::StartMainWindow();
  return Form1;
}

std::unique_ptr<QDialog> g_wizard;

// Over the wizard that opens it.
QWidget* ShowWebPageView() {
  g_wizard = std::make_unique<QDialog>();
  g_wizard->show();
  Form7 = new TForm7();
  Form7->ShowFor(g_wizard.get());
  return Form7;
}

QWidget* ShowSyncManager() {
  uitest::StartMainWindow();
  Form2 = new TForm2();
  Form2->show();
  return Form2;
}

const std::vector<FitCase>& Cases() {
  static const std::vector<FitCase> cases = {
      {"main window, first start at 1024x768",
       {1024, 768},
       false,
       QMargins(4, 27, 4, 4),
       [] {},
       ShowMainWindow,
       {974, 737}},
      {"main window, stored size larger than the screen",
       {1024, 768},
       true,
       std::nullopt,
       StoreOversizedSize,
       ShowMainWindow,
       {1020, 764}},
      {"main window, stored size larger than the screen, framed where it stands",
       {1280, 800},
       false,
       QMargins(4, 27, 4, 4),
       [] {
         WriteIntSetting("F1w", 1300);
         WriteIntSetting("F1h", 900);
       },
       ShowMainWindow,
       {1272, 769}},
      {"web-page view, first show at 800x600",
       {800, 600},
       true,
       std::nullopt,
       [] {},
       ShowWebPageView,
       {796, 596}},
      {"Synchronization Manager, stored place partly off the screen",
       {1024, 768},
       true,
       std::nullopt,
       [] {
         WriteIntSetting("F2l", 900);
         WriteIntSetting("F2t", 600);
       },
       ShowSyncManager,
       {691, 243}},
  };
  return cases;
}

std::string Numbers(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += std::to_string(value) + " ";
  return text;
}

// The child: shows the window as the program does and reports where it ends
// up, its frame and the screen's free area.
void RunCase(const FitCase& c) {
  uitest::ResetProfile();
  c.storeSettings();
  QWidget* window = c.show();
  if (c.lateFrame) qm::ReportWindowFrameForTests(c.lateFrame);
  const auto frame = [&] { return c.lateFrame ? *c.lateFrame : window->windowHandle()->frameMargins(); };
  const QRect area = window->screen()->availableGeometry();
  uitest::WaitUntil([&] { return area.contains(window->geometry().marginsAdded(frame())); });
  const QRect g = window->geometry();
  const QMargins f = frame();
  std::printf("FITTED %s\n", Numbers({g.x(), g.y(), g.width(), g.height(), f.left(), f.top(), f.right(),
                                      f.bottom(), area.x(), area.y(), area.width(), area.height()})
                                 .c_str());
  std::fflush(stdout);
  qmtest::DeleteForms(Form2, Form7);
  g_wizard.reset();
  uitest::StopMainWindow();
}

TEST(ScreenFit, EveryWindowFitsTheFreeAreaWithItsFrame) {
  if (const char* name = std::getenv(kCaseVariable)) {
    for (const FitCase& c : Cases())
      if (c.name == std::string(name)) RunCase(c);
    return;
  }
  const std::string folder = qmtest::MakeTempDir("screens");
  for (const FitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string config = folder + "/" + std::to_string(&c - Cases().data()) + ".json";
    qmtest::WriteFileBytes(
        config, "{\"windowFrameMargins\": " + std::string(c.platformFrame ? "true" : "false") +
                    ", \"screens\": [{\"name\": \"only\", \"x\": 0, \"y\": 0, \"width\": " +
                    std::to_string(c.screen.width()) + ", \"height\": " + std::to_string(c.screen.height()) +
                    "}]}");
    qmtest::TTestChild child(
        kTest, {"QT_QPA_PLATFORM=offscreen:configfile=" + config, std::string(kCaseVariable) + "=" + c.name});
    ASSERT_TRUE(child.Started());
    std::istringstream reported(child.ReadLine("FITTED "));
    int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0, ax = 0, ay = 0, aw = 0, ah = 0;
    ASSERT_TRUE(reported >> x >> y >> w >> h >> left >> top >> right >> bottom >> ax >> ay >> aw >> ah);
    const QRect geometry(x, y, w, h), area(ax, ay, aw, ah);
    EXPECT_EQ(area, QRect(QPoint(0, 0), c.screen));
    EXPECT_TRUE(area.contains(geometry.marginsAdded(QMargins(left, top, right, bottom))))
        << x << "," << y << " " << w << "x" << h;
    // Shrunk no more than the frame needs.
    EXPECT_EQ(w, c.expected.width());
    EXPECT_EQ(h, c.expected.height());
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// A dialog shown again opens centred on its owner as it opened the first
// time, wherever the owner went and whatever size it took meanwhile, also
// when its frame was reported late: it is not placed anew by a frame it did
// not know at its first showing. Both a dialog of its owner and one opened
// from the active window, as the wizards are.
TEST(ScreenFit, ADialogShownAgainOpensCentredOnItsOwner) {
  uitest::ResetProfile();
  const QMargins frame(1, 20, 1, 1);
  for (const bool child : {true, false}) {
    SCOPED_TRACE(child ? "child of its owner" : "opened from the active window");
    QWidget opener;
    opener.setGeometry(100, 100, 500, 400);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(uitest::WaitUntil([&] { return QApplication::activeWindow() == &opener; }));
    QDialog dialog(child ? &opener : nullptr);
    dialog.resize(300, 200);
    // Where a window manager's screen leaves a new window: inside, so that Qt
    // centres it on its opener as it shows.
    dialog.move(40, 40);
    dialog.setAttribute(Qt::WA_Moved, false);
    QPoint first;
    for (int showing = 0; showing < 4; ++showing) {
      SCOPED_TRACE(showing);
      dialog.show();
      ASSERT_TRUE(
          uitest::WaitUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
      if (showing == 0) qm::ReportWindowFrameForTests(frame);
      QCoreApplication::processEvents();
      const QPoint offset = dialog.geometry().center() - opener.geometry().center();
      if (showing == 0) {
        first = offset;
        // Qt centred it on its opener (one without a parent on the screen).
        if (child) {
          EXPECT_LE(std::abs(first.x()), 60);
          EXPECT_LE(std::abs(first.y()), 60);
        }
      } else {
        EXPECT_LE(std::abs(offset.x() - first.x()), frame.left() + frame.right()) << offset.x();
        EXPECT_LE(std::abs(offset.y() - first.y()), frame.top() + frame.bottom()) << offset.y();
      }
      dialog.hide();
      QCoreApplication::processEvents();
      // Moved, and from the second time on resized too.
      const QRect moved(opener.pos() + QPoint(70 - 50 * showing, 45),
                        opener.size() + QSize(40, 30) * showing);
      opener.setGeometry(moved);
      ASSERT_TRUE(uitest::WaitUntil([&] { return opener.geometry() == moved; }));
      opener.activateWindow();
      ASSERT_TRUE(uitest::WaitUntil([&] { return QApplication::activeWindow() == &opener; }));
    }
    qm::ReportWindowFrameForTests(std::nullopt);
  }
}

// A dialog the user moved opens where the user left it, wherever its owner
// went; one the program placed itself keeps that place.
TEST(ScreenFit, ADialogMovedByTheUserOrTheProgramKeepsItsPlace) {
  uitest::ResetProfile();
  QWidget opener;
  opener.setGeometry(100, 100, 500, 400);
  opener.show();
  ASSERT_TRUE(uitest::WaitUntil([&] { return opener.windowHandle() && opener.windowHandle()->isExposed(); }));
  QDialog moved(&opener), placed(&opener);
  for (QDialog* dialog : {&moved, &placed}) dialog->resize(300, 200);
  placed.move(20, 30);
  QRect left, given;
  for (int showing = 0; showing < 3; ++showing) {
    SCOPED_TRACE(showing);
    for (QDialog* dialog : {&moved, &placed}) {
      dialog->show();
      ASSERT_TRUE(
          uitest::WaitUntil([&] { return dialog->windowHandle() && dialog->windowHandle()->isExposed(); }));
      QCoreApplication::processEvents();
    }
    if (showing == 0) {
      given = placed.geometry();
      // The user drags it away, as a window manager reports it.
      const QPoint to = moved.geometry().topLeft() + QPoint(150, -60);
      moved.windowHandle()->setPosition(to);
      ASSERT_TRUE(uitest::WaitUntil([&] { return moved.geometry().topLeft() == to; }));
      left = moved.geometry();
    } else {
      EXPECT_EQ(moved.geometry(), left);
    }
    EXPECT_EQ(placed.geometry(), given);
    for (QDialog* dialog : {&moved, &placed}) dialog->hide();
    QCoreApplication::processEvents();
    const QPoint to = opener.pos() + QPoint(60, 40);
    opener.move(to);
    ASSERT_TRUE(uitest::WaitUntil([&] { return opener.pos() == to; }));
  }
}

}  // namespace
