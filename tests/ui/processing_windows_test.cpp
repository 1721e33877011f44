/*
 * Checks the sizes, texts and placement of the processing, progress and wait windows. The wait
 * window's width is two 14-pixel margins, a fixed 60, the text's advance in the label font, and 28
 * more; its height is two 9-pixel margins plus 57 and 5. It is centred on the owner's frame, or on
 * the primary screen without one. A text too wide for the screen is cut and ends in dots. The last
 * test reruns itself in a child process whose offscreen platform is set up with two screens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include "ui/processing/my_splash_form.h"
#include "ui/processing/processing_window.h"
#include "ui/processing/progress_bar_unit.h"

namespace {

// The processing window is 53 high with only its text and 103 with the progress panel. Form4
// points at the local form only while the test runs, and is reset afterwards so no pointer to the
// destroyed form stays behind.
TEST(ProcessingWindowTest, HeightFollowsTheProgressBar) {
  TForm4 form;
  Form4 = &form;
  QWidget owner;
  owner.show();
  for (const bool textOnly : {true, false}) {
    ShowProcessingWindow(textOnly, "Parsing the page...", &owner);
    EXPECT_EQ(form.height(), textOnly ? 53 : 103);
    EXPECT_EQ(form.Panel1->isVisible(), !textOnly);
    EXPECT_EQ(form.Label1->text(), "Parsing the page...");
    EXPECT_TRUE(form.isVisible());
    form.hide();
  }
  Form4 = nullptr;
}

TEST(ProgressWindowTest, HasItsTextAndBar) {
  TProgressBarForm form;
  EXPECT_EQ(form.Label1->text(), "Please wait...");
  EXPECT_EQ(form.size(), QSize(428, 96));
}

// Measures with the label's own font, which the width formula below assumes.
int TextWidth(TMySplashWnd& window, const QString& text) {
  return QFontMetrics(window.Label1->font()).horizontalAdvance(text);
}

TEST(WaitWindowTest, ATextThatFitsSizesAndCentresTheWindowOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 600, 400);
  owner.show();
  auto window = ShowWaitWindow(QIcon(), &owner, "Importing the resource(s) from the specified file...");
  const QString text = window->Label1->text();
  EXPECT_EQ(text, "Importing the resource(s) from the specified file...");
  // For example, a text 300 pixels wide gives 28 + 60 + 300 + 28 = 416.
  const int width = 2 * 14 + 60 + TextWidth(*window, text) + 28;
  EXPECT_EQ(window->width(), width);
  EXPECT_EQ(window->height(), 2 * 9 + 57 + 5);
  const QRect owned = owner.frameGeometry();
  // These are integer halves. For a frame 600 wide at x 100 and a window 416 wide, x = 100 + 300 −
  // 208 = 192.
  EXPECT_EQ(window->x(), owned.x() + owned.width() / 2 - width / 2);
  EXPECT_EQ(window->y(), owned.y() + owned.height() / 2 - window->height() / 2);
  EXPECT_TRUE(window->isVisible());
}

TEST(WaitWindowTest, WithoutOwnerItIsCentredOnTheScreen) {
  auto window = ShowWaitWindow(QIcon(), nullptr, "Wait");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window->x(), screen.x() + screen.width() / 2 - window->width() / 2);
  EXPECT_EQ(window->y(), screen.y() + screen.height() / 2 - window->height() / 2);
}

// The text repeats past 2000 UTF-16 units, which makes it wider than the screen. The shown part
// must be a start of the text and must not end on a lone high surrogate before the dots. Its
// window must stay within the screen.
TEST(WaitWindowTest, ATooWideTextEndsInDotsAndFits) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QString text;
  while (text.size() < 2000) text += QString::fromUtf8("W\xF0\x9F\x98\x80 ");  // with a surrogate pair
  auto window = ShowWaitWindow(QIcon(), nullptr, text);
  const QString shown = window->Label1->text();
  ASSERT_TRUE(shown.endsWith("..."));
  EXPECT_GT(shown.size(), 3);
  EXPECT_TRUE(text.startsWith(shown.left(shown.size() - 3)));
  EXPECT_FALSE(shown.at(shown.size() - 4).isHighSurrogate());
  EXPECT_GE(window->x(), screen.x());
  EXPECT_LE(window->x() + window->width(), screen.x() + screen.width());
  // One character more would not have fitted.
  EXPECT_GT(2 * 14 + 60 + 28 + TextWidth(*window, text.left(shown.size() - 3 + 1) + "..."), screen.width());
}

// FitWaitWindow takes the owner's and the screen's rectangles directly, so two screens can be
// tested without a real desktop. It returns whether any text fits.
TEST(WaitWindowTest, AnOwnerOnASecondScreenIsMeasuredAgainstThatScreen) {
  TMySplashWnd window;
  const QRect second(1920, 0, 1280, 1024);
  const QRect owner(2000, 100, 900, 700);
  const QString text = "Importing the resource(s) from the specified file...";
  EXPECT_TRUE(FitWaitWindow(&window, text, owner, second));
  EXPECT_EQ(window.Label1->text(), text);
  // Measured against the first screen the same owner leaves nothing to show.
  EXPECT_FALSE(FitWaitWindow(&window, text, owner, QRect(0, 0, 1920, 1080)));
  EXPECT_EQ(window.Label1->text(), "...");
}

// On a desktop of two screens, run in a process of its own whose offscreen
// platform has them: an owner on the second screen is measured against it.
TEST(WaitWindowTest, AnOwnerOnTheRealSecondScreenKeepsTheWholeText) {
  const QString text = "Importing the resource(s) from the specified file...";
  // In the child, the variable is set and the platform has both screens. The owner at x 2000 is on
  // the second screen, so the window must keep the whole text and stay within x 1920 to 3200.
  if (qEnvironmentVariableIsSet("QM_TWO_SCREENS")) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QWidget owner;
    owner.setGeometry(2000, 100, 900, 700);
    owner.show();
    auto window = ShowWaitWindow(QIcon(), &owner, text);
    EXPECT_EQ(window->Label1->text(), text);
    EXPECT_GE(window->x(), 1920);
    EXPECT_LE(window->x() + window->width(), 1920 + 1280);
    return;
  }
  // The parent writes the two-screen layout as the offscreen platform's config file and reruns
  // only this test from the same binary. The child's merged output is printed on failure. The
  // pass-line check catches a child that ran no test.
  const QString config = QDir::tempPath() + "/two_screens.json";
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"screens": [
    {"name": "first", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "second", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})");
  file.close();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
  environment.insert("QM_TWO_SCREENS", "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=WaitWindowTest.AnOwnerOnTheRealSecondScreenKeepsTheWholeText"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
