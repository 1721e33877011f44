#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser_fixture.h"
#include "ui/wizard_windows/unit7.h"

namespace {

class WebPageWindow : public qmtest::BrowserFixture {};

TEST_F(WebPageWindow, ShowsThePageItIsSentToAboveTheOtherWindowsAndCloses) {
  Page("/forum/index.html",
       "<html><head><title>Fixture Forum</title></head><body><a href='t1'>First topic</a></body></html>");
  ASSERT_TRUE(http_.Start());
  {
    TForm7 form;
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.resize(640, 480);
    form.show();
    QWebEngineView* browser = form.WebBrowser1();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser, form.findChild<QWebEngineView*>("WebBrowser1"));
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    browser->load(QUrl(QString::fromStdString(Url("/forum/index.html"))));
    ASSERT_TRUE(loaded.wait(8000));
    EXPECT_TRUE(loaded.takeFirst().value(0).toBool());
    EXPECT_EQ(browser->title(), "Fixture Forum");
    EXPECT_EQ(Requests("/forum/index.html"), 1u);
    // The browser fills the window below the bar.
    EXPECT_GT(browser->height(), form.height() / 2);
    EXPECT_GT(browser->y(), form.ToolButton1->y());
    QTest::mouseClick(form.ToolButton1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
  }
}

}  // namespace
