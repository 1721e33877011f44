/*
 * Tests how a page browser reads and restores where a page was scrolled. Pages served by the
 * fixture's local server load into a shown browser; Apply sets a position through
 * ApplyScrollPosition and ReadScrollPosition reads it back. Show and Apply each serve events until
 * what they wait for arrives or ten seconds pass. A table test then checks ScrollPositionFromTops,
 * which picks the document element when it is scrolled and otherwise the body.
 */
#include "browser/browser_document_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "browser/browser_job.h"
#include "browser/page_browser.h"
#include "browser_fixture.h"
#include "platform/main_thread.h"

namespace {

// A shown page browser, 400 by 300 pixels, on the program's profile.
class PageScrolling : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    ASSERT_NE(qm::BrowserProfile(), nullptr);
    browser_ = std::make_unique<TPageBrowser>();
    browser_->resize(400, 300);
    browser_->show();
  }
  void TearDown() override {
    browser_.reset();
    BrowserFixture::TearDown();
  }

  // Waits for the document to complete and to report its position.
  bool Show(const std::string& path) {
    bool complete = false;
    // The callback holds a reference to the local flag, so it is cleared before Show returns.
    browser_->OnDocumentComplete = [&] { complete = true; };
    if (!browser_->Navigate(Url(path))) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qm::WaitServingEvents([&] {
      // A completed document may not yet report a position; both are awaited, but only completion
      // decides the result.
      return (complete && browser_->ReadScrollPosition().IsPosition()) ||
             std::chrono::steady_clock::now() > until;
    });
    browser_->OnDocumentComplete = nullptr;
    return complete;
  }

  // The page's answer, and once it scrolled, the position the page reported.
  std::optional<bool> Apply(int pixels, TScrollPosition::TSetter setter) {
    std::optional<bool> answer;
    const TScrollPosition before = browser_->ReadScrollPosition();
    // The callback's argument tells whether the page took the position.
    browser_->ApplyScrollPosition(TScrollPosition(pixels, setter), [&](bool done) { answer = done; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qm::WaitServingEvents([&] {
      // A refusal ends the wait at once; an acceptance waits until the read position moves away
      // from the one before, for example from 0 to 350.
      return (answer && (!*answer || !(browser_->ReadScrollPosition() == before))) ||
             std::chrono::steady_clock::now() > until;
    });
    return answer;
  }

  std::unique_ptr<TPageBrowser> browser_;
};

constexpr const char* kTallPage =
    "<!DOCTYPE html><html><body style='margin:0'><div style='height:4000px'>tall</div>"
    "<p id=second>x</p></body></html>";
constexpr const char* kTallQuirksPage =
    "<html><body style='margin:0'><div style='height:4000px'>tall</div></body></html>";

TEST_F(PageScrolling, ReadsAndRestoresWhereThePageWasScrolled) {
  Page("/tall", kTallPage);
  Page("/quirks", kTallQuirksPage);
  ASSERT_TRUE(http_.Start());
  ASSERT_TRUE(Show("/tall"));
  // An unscrolled page reads as the body at zero, as in the table's fourth case.
  EXPECT_EQ(ScrollPositionToText(browser_->ReadScrollPosition()), "SetOverBody:0");
  EXPECT_EQ(Apply(350, TScrollPosition::SetOverDocElement), std::optional<bool>(true));
  EXPECT_EQ(browser_->ReadScrollPosition(), TScrollPosition(350, TScrollPosition::SetOverDocElement));

  // Heights are the element's scroll height, 4000 here.
  EXPECT_EQ(Apply(5000, TScrollPosition::SetOverDocElement), std::optional<bool>(false));
  // The refused 5000 left the earlier 350 in place.
  EXPECT_EQ(browser_->ReadScrollPosition().Pixels(), 350);
  EXPECT_EQ(Apply(4000, TScrollPosition::SetOverDocElement), std::optional<bool>(true));
  EXPECT_EQ(Apply(100, TScrollPosition::none), std::optional<bool>(false));

  // A body that does not scroll itself moves the document.
  EXPECT_EQ(Apply(120, TScrollPosition::SetOverBody), std::optional<bool>(true));
  // This page has a doctype, so its body does not scroll: 120 set over the body reads back over
  // the document element.
  EXPECT_EQ(browser_->ReadScrollPosition(), TScrollPosition(120, TScrollPosition::SetOverDocElement));

  // Without a doctype the body carries the scroll, so a position set over it reads back over it.
  ASSERT_TRUE(Show("/quirks"));
  EXPECT_EQ(Apply(350, TScrollPosition::SetOverBody), std::optional<bool>(true));
  EXPECT_EQ(browser_->ReadScrollPosition(), TScrollPosition(350, TScrollPosition::SetOverBody));
}

TEST(ScrollPositionFromTops, PrefersAScrolledDocumentElementThenTheBody) {
  const struct {
    bool hasDocument;
    int docTop, bodyTop;
    bool hasBody;
    TScrollPosition expected;
  } cases[] = {
      {false, 30, 40, true, {}},
      {true, 30, 40, true, {30, TScrollPosition::SetOverDocElement}},
      {true, 0, 40, true, {40, TScrollPosition::SetOverBody}},
      {true, 0, 0, true, {0, TScrollPosition::SetOverBody}},
      {true, 0, 0, false, {}},
  };
  // The first case shows that a missing document gives the empty position whatever the tops are.
  for (const auto& c : cases)
    EXPECT_EQ(ScrollPositionFromTops(c.hasDocument, c.docTop, c.bodyTop, c.hasBody), c.expected)
        << c.hasDocument << " " << c.docTop << " " << c.bodyTop << " " << c.hasBody;
}

}  // namespace
