// Where the Resource Properties window opens each time it is shown.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <optional>
#include <string>

#include "resource_properties_fixture.h"
#include "ui/screen_fit.h"

namespace proptest {
namespace {

std::string Place(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Shown again, the window opens where it opened the first time, centred on
// the main window, also once the frame a window manager draws is known (a
// window manager reports its own; the offscreen platform none, so the
// program is told one); moved by the user, it opens where the user left it.
// The main window stays put.
TEST_F(ResourcePropertiesTest, ShownAgainItOpensWhereItOpenedFirstOrWhereTheUserMovedIt) {
  const bool frameTold = QGuiApplication::platformName() == QLatin1String("offscreen");
  const struct TToldFrame {
    ~TToldFrame() { qm::ReportWindowFrameForTests(std::nullopt); }
  } untold;
  const QRect mainWindow = Form1->geometry();
  QRect first, moved;
  for (int showing = 0; showing < 5; ++showing) {
    SCOPED_TRACE(showing);
    Open();
    ASSERT_TRUE(
        uitest::WaitUntil([&] { return form_->windowHandle() && form_->windowHandle()->isExposed(); }));
    if (showing == 0 && frameTold) qm::ReportWindowFrameForTests(QMargins(1, 20, 1, 1));
    // A window manager frames the window after it shows, and may place it
    // meanwhile.
    if (!frameTold) {
      ASSERT_TRUE(uitest::WaitUntil([&] { return form_->frameGeometry() != form_->geometry(); }));
      QTest::qWait(300);
    }
    QCoreApplication::processEvents();
    if (showing == 0) {
      first = form_->geometry();
      const int frameHeight = form_->frameGeometry().height() - first.height() + 2;
      EXPECT_LE((first.center() - Form1->frameGeometry().center()).manhattanLength(), frameHeight);
    } else if (showing < 3) {
      EXPECT_EQ(Place(form_->geometry()), Place(first));
    } else {
      EXPECT_EQ(Place(form_->geometry()), Place(moved));
    }
    if (showing == 2) {
      // The user drags it away, as a window manager reports it, towards
      // the middle of the screen, so that it stays whole there.
      const QPoint middle = form_->screen()->availableGeometry().center() - form_->geometry().center();
      const QPoint to =
          form_->geometry().topLeft() + QPoint(middle.x() < 0 ? -40 : 40, middle.y() < 0 ? -30 : 30);
      form_->windowHandle()->setPosition(to);
      ASSERT_TRUE(uitest::WaitUntil([&] { return form_->geometry().topLeft() == to; }));
      moved = form_->geometry();
    }
    form_->done(QDialog::Rejected);
    QCoreApplication::processEvents();
    EXPECT_EQ(Place(Form1->geometry()), Place(mainWindow));
  }
}

}  // namespace
}  // namespace proptest
