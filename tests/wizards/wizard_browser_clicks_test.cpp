// The wizard's browsers with the real engine: mouse clicks on the converted
// teaching page, and links followed on live pages served on 127.0.0.1.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWebEngineView>
#include <string>

#include "addition_wizard_fixture.h"
#include "common/web_view_input.h"

namespace wiztest {
namespace {

class WizardBrowserClicksTest : public AdditionWizardTest {
 protected:
  QWebEngineView* View(int page) { return form_->Browser(page); }
  qm::TWizardBrowserPage* PageOf(int page) { return form_->BrowserPage(page); }
  // The teaching page's browser showing the converted file it was sent to.
  bool ShowsConvertedFile(int page) {
    return qmtest::WaitFor([&] {
      qm::TWizardBrowserPage* p = PageOf(page);
      return p && !p->Loading() && p->ShownDocumentMark() &&
             *p->ShownDocumentMark() == FileCRC32Text(form_->State().ConvertedTeachingFile);
    });
  }
  // A mouse click on the converted run that reads the text, until done().
  bool ClickRunUntil(int page, const std::string& text, const std::function<bool()>& done) {
    const auto run = OffsetsOf(page_, text);
    return qmtest::ClickElementUntil(
        View(page), QStringLiteral("a[href=\"%1,%2\"]").arg(run.first).arg(run.second), done);
  }
  int ScrollY(int page) { return qmtest::RunScript(View(page)->page(), "window.scrollY").toInt(); }
  int CompletedLoads(int page) { return completed_[page]; }
  void CountLoads(int page) {
    QObject::connect(View(page), &QWebEngineView::loadFinished, [this, page](bool ok) {
      if (ok) ++completed_[page];
    });
  }
  std::map<int, int> completed_;
};

// A list long enough to scroll.
std::string TallList(const std::string& extra = "") {
  std::string page = "<html><head><title>Tall Forum</title></head><body><table>\n";
  for (int i = 1; i <= 60; ++i)
    page += "<tr><td><a href=\"t" + std::to_string(i) + "\">Topic number " + std::to_string(i) +
            "</a></td><td>" + std::to_string(i * 3) + "</td></tr>\n";
  return page + extra + "</table></body></html>\n";
}

TEST_F(WizardBrowserClicksTest, ClicksKeepThePageStepTheLabelAndTheSecondMovesOn) {
  Open();
  TypeAddress(ListURL());
  Next();
  ASSERT_EQ(Page(), 6);
  ASSERT_TRUE(ShowsConvertedFile(6));
  const QUrl shown = View(6)->url();
  const std::optional<std::string> mark = PageOf(6)->ShownDocumentMark();
  EXPECT_EQ(form_->Label12->text(), "Click the first of the two topics...");

  ASSERT_TRUE(ClickRunUntil(6, "Alpha topic",
                            [&] { return form_->Label12->text() == "Now click the second topic..."; }));
  EXPECT_EQ(Page(), 6);
  EXPECT_EQ(form_->State().ClickState, 1);
  const auto alpha = OffsetsOf(page_, "Alpha topic");
  EXPECT_EQ(form_->State().FirstClick.Start, alpha.first);
  EXPECT_EQ(form_->State().FirstClick.End, alpha.second);

  ASSERT_TRUE(ClickRunUntil(6, "Beta topic", [&] { return Page() == 7; }));
  EXPECT_EQ(form_->Label12->text(), "Thank you. ");
  EXPECT_EQ(form_->State().WizardStepHistory.back().Structure.StandardFields[0].ExamplePaths.size(), 1u);
  EXPECT_EQ(form_->ListView2->topLevelItemCount(), 3);
  // The refused clicks left the browser and its mark where they were.
  qmtest::ServeEvents(300);
  EXPECT_EQ(View(6)->url(), shown);
  EXPECT_EQ(PageOf(6)->ShownDocumentMark(), mark);
}

TEST_F(WizardBrowserClicksTest, ScriptsAndHiddenPagesMakeNoClicks) {
  Open();
  TypeAddress(ListURL());
  Next();
  ASSERT_TRUE(ShowsConvertedFile(6));
  const auto alpha = OffsetsOf(page_, "Alpha topic");
  const QString run = QStringLiteral("%1,%2").arg(alpha.first).arg(alpha.second);
  qmtest::RunScript(View(6)->page(), QStringLiteral("location.href='%1'").arg(run));
  qmtest::ServeEvents(500);
  EXPECT_EQ(form_->State().ClickState, 0);
  EXPECT_EQ(form_->Label12->text(), "Click the first of the two topics...");

  ClickPair(6, "Alpha topic", "Beta topic");
  ASSERT_EQ(Page(), 7);
  // Page 6's browser, no longer shown, still holds its page: a click there
  // now is nothing.
  qmtest::RunScript(View(6)->page(),
                    QStringLiteral("document.querySelector(\"a[href='%1']\").click()").arg(run));
  qmtest::ServeEvents(500);
  EXPECT_EQ(form_->State().ClickState, 0);
  EXPECT_EQ(Page(), 7);
}

TEST_F(WizardBrowserClicksTest, TheSameContentShownAgainKeepsItsScrollAndNewContentReloads) {
  page_ = TallList();
  Open();
  TypeAddress(ListURL());
  Next();
  ASSERT_TRUE(ShowsConvertedFile(6));
  CountLoads(6);
  qmtest::RunScript(View(6)->page(), "window.scrollTo(0, 400)");
  ASSERT_TRUE(qmtest::WaitFor([&] { return ScrollY(6) == 400; }));
  ClickPair(6, "Topic number 1", "Topic number 2");
  ASSERT_EQ(Page(), 7);

  // Back on page 6 the page is downloaded into a new file of the same content.
  Previous();
  ASSERT_EQ(Page(), 6);
  ASSERT_TRUE(form_->State().ConvertedTeachingFile.size() > 0);
  EXPECT_EQ(ConvertedFileName(), "convfile2.htm");
  qmtest::ServeEvents(700);
  EXPECT_EQ(CompletedLoads(6), 0);
  EXPECT_EQ(ScrollY(6), 400);
  EXPECT_FALSE(PageOf(6)->PassNextNavigationFlag());

  // New content is loaded, from the top.
  page_ = TallList("<tr><td><a href=\"t99\">A new topic</a></td><td>1</td></tr>\n");
  ClickPair(6, "Topic number 1", "Topic number 2");
  ASSERT_EQ(Page(), 7);
  Previous();
  ASSERT_EQ(Page(), 6);
  EXPECT_EQ(ConvertedFileName(), "convfile3.htm");
  ASSERT_TRUE(qmtest::WaitFor([&] { return CompletedLoads(6) == 1; }));
  ASSERT_TRUE(ShowsConvertedFile(6));
  EXPECT_EQ(ScrollY(6), 0);
}

}  // namespace
}  // namespace wiztest
