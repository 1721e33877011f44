// The wizards' windows stay the windows they were shown as when their first
// browser appears: no native window made anew (which a window manager
// places again, moving the window).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include "tests/wizards/addition_wizard_fixture.h"
#include "tests/wizards/similar_wizard_fixture.h"

namespace {

// Shows the window, then makes the browser and lets it draw a page; the
// native window must be the one it was shown with.
void ExpectSameWindowAfterTheFirstBrowser(QDialog* wizard, const std::function<QWebEngineView*()>& browser) {
  wizard->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
  const QWindow* shownAs = wizard->windowHandle();
  const WId id = wizard->winId();
  QWebEngineView* view = browser();
  ASSERT_NE(view, nullptr);
  QSignalSpy loaded(view, &QWebEngineView::loadFinished);
  view->setHtml("<html><body><p>A page</p></body></html>");
  ASSERT_TRUE(loaded.wait(60000));
  EXPECT_EQ(wizard->windowHandle(), shownAs);
  EXPECT_EQ(wizard->winId(), id);
}

using simtest::SimilarWizardTest;
using wiztest::AdditionWizardTest;

TEST_F(AdditionWizardTest, TheFirstBrowserKeepsTheShownWindow) {
  ExpectSameWindowAfterTheFirstBrowser(form_.get(), [this] { return form_->Browser(6); });
}

TEST_F(SimilarWizardTest, TheFirstBrowserKeepsTheShownWindow) {
  // Page 4 holds the first of its browsers.
  ExpectSameWindowAfterTheFirstBrowser(form_.get(), [this] { return form_->Browser(4); });
}

}  // namespace
