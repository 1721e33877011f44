// Pages 4 and 5 with the real engine on a forum served on 127.0.0.1: the
// forum's own "next" link gives the address of the page of earlier topics;
// nothing else the live page does counts.
#include <gtest/gtest.h>

#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "addition_wizard_fixture.h"
#include "common/web_view_input.h"

namespace wiztest {
namespace {

std::string ListPage(int p) {
  const std::string next = "/list?p=" + std::to_string(p + 1);
  return "<html><body style='margin:0'>"
         "<p><a id='next' href='" +
         next +
         "' style='font-size:30px'>Next</a></p>"
         "<p><a id='nextblank' href='/list?p=3' target='_blank' style='font-size:30px'>Page 3</a></p>"
         "<form id='go' action='/list'><input name='p' value='5'><input id='gobutton' type='submit' "
         "value='Go'></form>"
         "<iframe id='fr' src='/frame' style='width:400px;height:160px'></iframe>"
         "</body></html>";
}

class WizardCaptureTest : public AdditionWizardTest {
 protected:
  void SetUp() override {
    AdditionWizardTest::SetUp();
    httplib::Server& s = forum_.server();
    s.set_keep_alive_max_count(1);
    s.Get("/start", [this](const httplib::Request&, httplib::Response& res) {
      Saw("start");
      res.set_redirect("/list?p=1");
    });
    s.Get("/list", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string p = req.get_param_value("p");
      Saw("p=" + p);
      res.set_content(ListPage(std::stoi(p.empty() ? "1" : p)), "text/html");
    });
    s.Get("/frame", [this](const httplib::Request&, httplib::Response& res) {
      Saw("frame");
      res.set_content(
          "<html><body style='margin:0'><a href='/list?p=9' target='_self' "
          "style='display:block;height:150px;font-size:40px'>frame next</a></body></html>",
          "text/html");
    });
    // A live page that moves on by itself.
    for (const auto& [path, delay] :
         std::map<std::string, std::string>{{"/refresh", "1"}, {"/quick", "0.2"}}) {
      const std::string name = path;
      const std::string wait = delay;
      s.Get(path, [this, name, wait](const httplib::Request&, httplib::Response& res) {
        Saw(name);
        res.set_content("<html><head><meta http-equiv='refresh' content='" + wait +
                            ";url=/list?p=7'></head><body>Moving on</body></html>",
                        "text/html");
      });
    }
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      Saw("stall");
      for (int i = 0; i < 1000 && !release_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.set_content("late", "text/html");
    });
    ASSERT_TRUE(forum_.Start());
  }
  void TearDown() override {
    release_ = true;
    AdditionWizardTest::TearDown();
  }

  void Saw(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++hits_[what];
  }
  int Hits(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_[what];
  }

  // Runs the action and waits until the page's browser completes a load of
  // the path.
  bool Loads(int page, const std::string& path, const std::function<void()>& action) {
    QWebEngineView* view = View(page);
    bool done = false;
    const auto watch = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) {
      if (ok && view->url().toString().toStdString() == forum_.Url(path)) done = true;
    });
    action();
    const bool loaded = qmtest::WaitFor([&] { return done; });
    QObject::disconnect(watch);
    return loaded;
  }
  // The wizard on page 4 with the start address typed on page 0.
  bool ShowPageFour(const std::string& path, const std::string& shown) {
    if (!form_->isVisible()) Open();
    return Loads(4, shown, [&] {
      form_->Edit1->setText(QString::fromStdString(forum_.Url(path)));
      TWizardStep step;
      step.Page = 4;
      form_->State().WizardStepHistory = {step};
      form_->ShowWizardPage();
    });
  }
  QWebEngineView* View(int page) { return form_->Browser(page); }
  // The page's browser has left its page (a user takes longer than that
  // before going back).
  bool Blank(int page) {
    return qmtest::WaitFor([&] {
      return !form_->BrowserPage(page)->Loading() &&
             qmtest::RunScript(View(page)->page(), "location.href").toString() == "about:blank";
    });
  }
  const TWizardStep& Last() { return form_->State().WizardStepHistory.back(); }

  qmtest::LocalHttpServer forum_;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::atomic<bool> release_{false};
};

TEST_F(WizardCaptureTest, TheNextLinkIsCapturedNotTheStartRedirectNorAFrameLink) {
  ASSERT_TRUE(ShowPageFour("/start", "/list?p=1"));
  EXPECT_EQ(Hits("start"), 1);
  EXPECT_EQ(Page(), 4);
  ASSERT_TRUE(qmtest::WaitFor([&] { return Hits("frame") == 1; }));
  // The frame's own link stays in the frame's page: refused, not captured.
  ASSERT_TRUE(qmtest::ClickElement(View(4), "#fr"));
  qmtest::ServeEvents(800);
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(Hits("p=9"), 0);

  ASSERT_TRUE(Loads(5, "/list?p=2", [&] {
    ASSERT_TRUE(qmtest::ClickElementUntil(View(4), "#next", [&] { return Page() == 5; }));
  }));
  EXPECT_EQ(Last().CapturedPage2URL, forum_.Url("/list?p=2"));
  // Page 4's browser left the live page; page 5's shows the captured one.
  EXPECT_TRUE(Blank(4));
  EXPECT_EQ(Hits("p=2"), 1);
}

TEST_F(WizardCaptureTest, NewWindowLinksAndGoToPageFormsAreCapturedAgainAfterGoingBack) {
  ASSERT_TRUE(ShowPageFour("/list?p=1", "/list?p=1"));
  ASSERT_TRUE(Loads(5, "/list?p=2", [&] {
    ASSERT_TRUE(qmtest::ClickElementUntil(View(4), "#next", [&] { return Page() == 5; }));
  }));

  ASSERT_TRUE(qmtest::ClickElementUntil(View(5), "#gobutton", [&] { return Page() == 13; }));
  EXPECT_EQ(Last().CapturedPage3URL, forum_.Url("/list?p=5"));
  EXPECT_TRUE(Blank(5));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Loads(5, "/list?p=2", [&] { Previous(); }));
    ASSERT_EQ(Page(), 5);
    EXPECT_EQ(Last().CapturedPage3URL, "");
    ASSERT_TRUE(qmtest::ClickElementUntil(View(5), "#nextblank", [&] { return Page() == 13; }));
    EXPECT_EQ(Last().CapturedPage3URL, forum_.Url("/list?p=3"));
    EXPECT_TRUE(Blank(5));
  }
  qmtest::ServeEvents(300);
  // Captured pages are not fetched by the browsers that captured them.
  EXPECT_EQ(Hits("p=3"), 0);
  EXPECT_EQ(Hits("p=5"), 0);
  EXPECT_FALSE(form_->IsWizardFinished());
}

TEST_F(WizardCaptureTest, ARefreshingPageCapturesNothingOnPageFourNorAfterLeavingIt) {
  ASSERT_TRUE(ShowPageFour("/quick", "/quick"));
  qmtest::ServeEvents(1200);
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(Hits("p=7"), 0);

  ASSERT_TRUE(ShowPageFour("/refresh", "/refresh"));
  Click(form_->CheckBox1);
  Next();
  ASSERT_EQ(Page(), 13);
  const size_t steps = form_->State().WizardStepHistory.size();
  qmtest::ServeEvents(1800);
  EXPECT_EQ(Page(), 13);
  EXPECT_EQ(form_->State().WizardStepHistory.size(), steps);
  EXPECT_FALSE(form_->IsWizardFinished());
  EXPECT_EQ(Hits("p=7"), 0);
  EXPECT_EQ(View(4)->url().toString(), "about:blank");
}

TEST_F(WizardCaptureTest, DeclaringNoEarlierPageStopsTheLoadingPage) {
  Open();
  form_->Edit1->setText(QString::fromStdString(forum_.Url("/stall")));
  TWizardStep step;
  step.Page = 4;
  form_->State().WizardStepHistory = {step};
  form_->ShowWizardPage();
  ASSERT_TRUE(qmtest::WaitFor([&] { return Hits("stall") == 1 && form_->BrowserPage(4)->Loading(); }));
  EXPECT_FALSE(form_->Button1->isEnabled());
  ShowProcessingWindow(true, "loading", form_.get());
  Click(form_->CheckBox1);
  EXPECT_TRUE(form_->Button1->isEnabled());
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_TRUE(qmtest::WaitFor([&] { return !form_->BrowserPage(4)->Loading(); }, 3000));
  Click(form_->CheckBox1);
  EXPECT_FALSE(form_->Button1->isEnabled());
}

}  // namespace
}  // namespace wiztest
