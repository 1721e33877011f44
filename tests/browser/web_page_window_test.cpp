/*
 * Drives the TForm7 window against a local forum server. The first test loads a page through the
 * window's Navigate and checks the page's title and that it was requested once. It then checks
 * that the window stays on top and that its browser sits below ToolButton1 and fills more than
 * half the height. Clicking that button hides the window. The second test tries a link, a
 * target=_blank link, a form submit and a script's location change, then checks that the browser
 * stayed on its start page and that no target was requested.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser_fixture.h"
#include "common/web_view_input.h"
#include "ui/wizard_windows/web_page_view.h"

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
    // The accessor and a search for the child named WebBrowser1 reach the same view.
    EXPECT_EQ(browser, form.findChild<QWebEngineView*>("WebBrowser1"));
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    form.Navigate(QUrl(QString::fromStdString(Url("/forum/index.html"))));
    // Waits up to 8 seconds; the first recorded signal carries the load's ok flag.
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

// A click there once opened a file that did not exist: the window's browser
// goes only where the window sends it.
TEST_F(WebPageWindow, RefusesEveryNavigationButItsOwnLoad) {
  Page("/forum/index.html",
       "<html><body><a id='link' href='t1' style='font-size:40px'>First topic</a>"
       "<a id='blank' href='t2' target='_blank' style='font-size:40px'>Second</a>"
       "<form id='f' action='t3'></form></body></html>");
  Page("/forum/t1", "topic");
  Page("/forum/t2", "topic");
  Page("/forum/t3", "topic");
  Page("/forum/t4", "topic");
  ASSERT_TRUE(http_.Start());
  TForm7 form;
  form.resize(640, 480);
  form.show();
  QWebEngineView* browser = form.WebBrowser1();
  ASSERT_NE(browser, nullptr);
  QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
  const QUrl start(QString::fromStdString(Url("/forum/index.html")));
  form.Navigate(start);
  ASSERT_TRUE(loaded.wait(8000));
  // Each try, including the script below, would request its own page if it were let through.
  ASSERT_TRUE(qmtest::ClickElement(browser, "#link"));
  ASSERT_TRUE(qmtest::ClickElement(browser, "#blank"));
  qmtest::RunScript(browser->page(), "document.getElementById('f').submit(); location.href='t4';");
  // A second of event serving gives any of those navigations time to start before the URL and the
  // request counts are read.
  qmtest::ServeEvents(1000);
  EXPECT_EQ(browser->url().toString(), start.toString());
  for (const char* path : {"/forum/t1", "/forum/t2", "/forum/t3", "/forum/t4"})
    EXPECT_EQ(Requests(path), 0u) << path;
  // Cleared so that the wait below sees only the about:blank load, which shows the window's own
  // Navigate still works.
  loaded.clear();
  form.Navigate(QUrl("about:blank"));
  ASSERT_TRUE(loaded.wait(8000));
  EXPECT_EQ(browser->url().toString(), "about:blank");
}

}  // namespace
