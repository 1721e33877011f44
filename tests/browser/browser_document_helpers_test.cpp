#include "browser/browser_document_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWebEngineView>
#include <memory>

#include "browser/browser_job.h"
#include "browser/browser_page.h"
#include "browser_fixture.h"
#include "platform/main_thread.h"

namespace {

// A shown browser, 400 by 300 pixels, on the program's profile.
class PageHelpers : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    ASSERT_NE(qm::BrowserProfile(), nullptr);
    view_ = std::make_unique<QWebEngineView>();
    view_->setPage(new qm::TBrowserPage(view_.get()));
    view_->resize(400, 300);
    view_->show();
  }
  void TearDown() override {
    view_.reset();
    BrowserFixture::TearDown();
  }

  bool Show(const std::string& path) {
    bool loaded = false, ended = false;
    QObject::connect(view_->page(), &QWebEnginePage::loadFinished, view_.get(), [&](bool ok) {
      loaded = ok;
      ended = true;
    });
    view_->load(QUrl(QString::fromStdString(Url(path))));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    qm::WaitServingEvents([&] { return ended || std::chrono::steady_clock::now() > until; });
    view_->page()->disconnect(view_.get());
    return loaded;
  }

  std::unique_ptr<QWebEngineView> view_;
};

constexpr const char* kTallPage =
    "<!DOCTYPE html><html><body style='margin:0'><div style='height:4000px'>tall</div>"
    "<p id=second>x</p></body></html>";
constexpr const char* kTallQuirksPage =
    "<html><body style='margin:0'><div style='height:4000px'>tall</div></body></html>";

TEST_F(PageHelpers, ReadsAndRestoresWhereThePageWasScrolled) {
  Page("/tall", kTallPage);
  Page("/quirks", kTallQuirksPage);
  ASSERT_TRUE(http_.Start());
  ASSERT_TRUE(Show("/tall"));
  EXPECT_EQ(ReadScrollPosition(view_.get()), TScrollPosition(0, TScrollPosition::SetOverBody));
  EXPECT_EQ(ScrollPositionToText(ReadScrollPosition(view_.get())), "SetOverBody:0");
  ASSERT_TRUE(ApplyScrollPosition(view_.get(), 350, TScrollPosition::SetOverDocElement));
  EXPECT_EQ(ReadScrollPosition(view_.get()), TScrollPosition(350, TScrollPosition::SetOverDocElement));

  // Heights are the element's scroll height, 4000 here.
  EXPECT_FALSE(ApplyScrollPosition(view_.get(), 5000, TScrollPosition::SetOverDocElement));
  EXPECT_EQ(ReadScrollPosition(view_.get()).Pixels(), 350);
  EXPECT_TRUE(ApplyScrollPosition(view_.get(), 4000, TScrollPosition::SetOverDocElement));
  EXPECT_FALSE(ApplyScrollPosition(view_.get(), 100, TScrollPosition::none));

  // A body that does not scroll itself moves the document.
  ASSERT_TRUE(SetOverBody(view_.get(), 120));
  EXPECT_EQ(ReadScrollPosition(view_.get()), TScrollPosition(120, TScrollPosition::SetOverDocElement));

  ASSERT_TRUE(Show("/quirks"));
  ASSERT_TRUE(SetOverBody(view_.get(), 350));
  EXPECT_EQ(ReadScrollPosition(view_.get()), TScrollPosition(350, TScrollPosition::SetOverBody));
}

int g_scrollCalls = 0;
bool g_scrollAnswer = true;
bool CountScroll(QWebEngineView*) {
  ++g_scrollCalls;
  return g_scrollAnswer;
}

TEST_F(PageHelpers, ScrollCallbacksStopAfterAFalseAnswer) {
  Page("/tall", kTallPage);
  ASSERT_TRUE(http_.Start());
  ASSERT_TRUE(Show("/tall"));
  auto scrollAndWait = [&](int pixels) {
    const int before = g_scrollCalls;
    ASSERT_TRUE(SetOverDocElement(view_.get(), pixels));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    qm::WaitServingEvents(
        [&] { return g_scrollCalls != before || std::chrono::steady_clock::now() > until; });
  };
  g_scrollCalls = 0;
  g_scrollAnswer = false;
  AttachScrollEvents(view_.get(), &CountScroll);
  scrollAndWait(200);
  EXPECT_EQ(g_scrollCalls, 1);
  scrollAndWait(400);
  EXPECT_EQ(g_scrollCalls, 1);

  g_scrollAnswer = true;
  AttachScrollEvents(view_.get(), &CountScroll);
  scrollAndWait(600);
  EXPECT_EQ(g_scrollCalls, 2);
  DetachScrollEvents(view_.get());
  scrollAndWait(800);
  EXPECT_EQ(g_scrollCalls, 2);
}

int g_enters = 0;
void CountEnter(QWebEngineView*) { ++g_enters; }

TEST_F(PageHelpers, ThePointerComingInFromOutsideIsNoticed) {
  Page("/tall", kTallPage);
  http_.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("just text", "text/plain");
  });
  ASSERT_TRUE(http_.Start());
  EXPECT_FALSE(SetOnMouseEnter(view_.get(), &CountEnter)) << "nothing shown";
  ASSERT_TRUE(Show("/plain"));
  EXPECT_FALSE(SetOnMouseEnter(view_.get(), &CountEnter)) << "no HTML document";

  ASSERT_TRUE(Show("/tall"));
  g_enters = 0;
  ASSERT_TRUE(SetOnMouseEnter(view_.get(), &CountEnter));
  ASSERT_TRUE(SetOnMouseEnter(view_.get(), &CountEnter)) << "replaces, does not add";
  QWidget* content = view_->focusProxy() ? view_->focusProxy() : view_.get();
  for (const QPoint at : {QPoint(10, 10), QPoint(10, 200), QPoint(300, 250)}) {
    QMouseEvent move(QEvent::MouseMove, at, content->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(content, &move);
  }
  EXPECT_EQ(g_enters, 0);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), view_->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(view_.get(), &enter);
  EXPECT_EQ(g_enters, 1);
}

}  // namespace
