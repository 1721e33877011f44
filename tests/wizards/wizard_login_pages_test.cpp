#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRadioButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "store/resource_properties.h"
#include "sync/authorization_data.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"

namespace wiztest {
namespace {

using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::InputInfo;

// A forum whose login page has a search form before the login form; the
// login's POST sets a cookie and leads to the topic list.
class LoginPagesTest : public AdditionWizardTest {
 protected:
  void SetUp() override {
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><form name=search action=/search><input name=q></form>"
          "<form name=login method=post action=/login.php><input name=user>"
          "<input type=password name=pass><input type=hidden name=token value=t0k>"
          "<input type=submit value='Log in'></form></body></html>",
          "text/html");
    });
    // A login page whose own handler refuses every submission, and a page
    // that logs in by its link alone.
    server_.server().Get("/refusing", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><form name=login method=post action=/login.php onsubmit='return false'>"
          "<input name=user><input type=submit></form></body></html>",
          "text/html");
    });
    server_.server().Get("/welcome", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=1; Path=/");
      res.set_content("<html><body>welcome</body></html>", "text/html");
    });
    // The same login page that never finishes loading: its script answers
    // only when the test ends, whatever time that takes.
    server_.server().Get("/slowlogin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><form name=login method=post action=/login.php><input name=user>"
          "<input type=submit></form><script src=/stall></script></body></html>",
          "text/html");
    });
    server_.server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++stalls_;
      released_cv_.wait(lock, [this] { return released_; });
      res.set_content("", "text/javascript");
    });
    server_.server().Post("/login.php", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.push_back(req.body);
      }
      res.set_header("Set-Cookie", "sid=1; Path=/");
      res.set_redirect("/list", 302);
    });
    // The topics only for the logged-in user; this route comes before the
    // fixture's own.
    server_.server().Get("/list", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Cookie").find("sid=1") == std::string::npos) {
        res.status = 403;
        return;
      }
      ++fetched_;
      res.set_content(page_, "text/html");
    });
    // The engine keeps connections open; the server must not wait for them.
    server_.server().set_keep_alive_max_count(1);
    AdditionWizardTest::SetUp();
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    AdditionWizardTest::TearDown();
  }

  static bool WaitFor(const std::function<bool()>& condition, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  std::vector<std::string> Posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }

  QWebEngineView* LoginBrowser() { return form_->findChild<QWebEngineView*>("WebBrowser7"); }

  // Page 0 with a login required, page 16 with the login address typed.
  void ToLoginPage(const std::string& loginPath) {
    Open();
    ASSERT_TRUE(form_->RadioGroup5Item1->isEnabled());
    Click(form_->RadioGroup5Item1);
    TypeAddress(ListURL());
    Next();
    ASSERT_EQ(Page(), 16);
    EXPECT_EQ(form_->Edit3->text().toStdString(), ListURL());
    form_->Edit3->clear();
    QTest::keyClicks(form_->Edit3, QString::fromStdString(server_.Url(loginPath)));
    Next();
    ASSERT_EQ(Page(), 17);
    EXPECT_FALSE(form_->Button1->isEnabled());
    ASSERT_NE(LoginBrowser(), nullptr);
  }

  // Runs a script as the login page's own scripts run and waits for it.
  QVariant RunPageScript(const QString& script) {
    bool answered = false;
    QVariant result;
    LoginBrowser()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& r) {
      result = r;
      answered = true;
    });
    EXPECT_TRUE(WaitFor([&] { return answered; })) << script.toStdString();
    return result;
  }

  // Waits for the login form, hooked, and types into the focused field.
  void TypeInto(const QString& field, const QString& text) {
    RunPageScript(QStringLiteral("document.querySelector('form[name=login] [name=%1]').focus()").arg(field));
    QWidget* target = LoginBrowser()->focusProxy() ? LoginBrowser()->focusProxy() : LoginBrowser();
    QTest::keyClicks(target, text);
    // The keys reach the page on their own time.
    EXPECT_TRUE(WaitFor([&] {
      return RunPageScript(QStringLiteral("document.forms.login.%1.value").arg(field)).toString() == text;
    }));
  }
  void PressEnter() {
    QWidget* target = LoginBrowser()->focusProxy() ? LoginBrowser()->focusProxy() : LoginBrowser();
    QTest::keyClick(target, Qt::Key_Return);
  }
  // The document itself: the engine tells a new address before it has come.
  bool LoginPageShown(const std::string& path) {
    return RunPageScript("location.href").toString().toStdString() == server_.Url(path) &&
           RunPageScript("!!document.forms.login").toBool();
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  int stalls_ = 0;
  std::vector<std::string> posts_;
};

TEST_F(LoginPagesTest, ALoginTypedOnPage17IsRecordedAndTheWizardGoesOnToTheTopics) {
  ToLoginPage("/login");
  ASSERT_TRUE(WaitFor([this] { return !form_->LoginRecorder().Waiting() && LoginPageShown("/login"); }));
  LoginBrowser()->setFocus();
  TypeInto("user", "ann");
  TypeInto("pass", "s3cret");
  // A failed download of page 6 would show its error.
  int modals = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++modals;
      modal->close();
    }
  });
  poll.start(10);
  PressEnter();
  ASSERT_TRUE(WaitFor([this] { return Page() == 6 && !form_->Label12->text().isEmpty(); }));
  EXPECT_EQ(form_->Label12->text(), LangForm->Edit30->text());
  EXPECT_EQ(modals, 0);
  EXPECT_EQ(Posts(), std::vector<std::string>{"user=ann&pass=s3cret&token=t0k"});

  FormSubmitInfo info;
  ASSERT_TRUE(ReadAuthorizationData(WorkFolder() + "authorization.data", info));
  EXPECT_EQ(info.PageURL, server_.Url("/login"));
  EXPECT_EQ(info.FormIndex, 1);
  EXPECT_EQ(info.Form.FormName, "login");
  EXPECT_EQ(info.Form.Inputs,
            (std::vector<InputInfo>{
                {"user", "ann", 1}, {"pass", "s3cret", 1}, {"token", "t0k", 0}, {"", "Log in", 0}}));
  qm::TResourceProperties properties(WorkFolder() + "Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(properties, "IsAuthorizationRequired", "-"), "1");
  // Page 6 fetched the topics as the logged-in user (the login's redirect
  // was the first); the login browser is no longer watched.
  EXPECT_EQ(fetched_, 2);
  EXPECT_EQ(form_->LoginRecorder().Browser(), nullptr);
}

TEST_F(LoginPagesTest, AFailedWriteLeavesTheLoginPageBlankWithTheHint) {
  ToLoginPage("/login");
  ASSERT_TRUE(WaitFor([this] { return !form_->LoginRecorder().Waiting() && LoginPageShown("/login"); }));
  // A folder in the file's place cannot be replaced by it.
  std::filesystem::create_directories(WorkFolder() + "authorization.data");
  QString hint;
  bool boxShown = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != AppHintForm1 || !AppHintForm1->isVisible()) return;
    hint = AppHintForm1->Memo1->toPlainText();
    boxShown = AppHintForm1->CheckBox1->isVisible();
    AppHintForm1->close();
  });
  poll.start(10);
  RunPageScript("document.forms.login.user.value = 'ann'; document.forms.login.requestSubmit()");
  ASSERT_TRUE(WaitFor([&] { return !hint.isEmpty(); }));
  EXPECT_EQ(hint, LangForm->Edit128->text());
  EXPECT_EQ(hint.toStdString(),
            "Authorization failed due to an internal Quillmere error. Please contact support.");
  EXPECT_FALSE(boxShown);
  ASSERT_TRUE(WaitFor([this] { return LoginBrowser()->url().toString() == "about:blank"; }));
  EXPECT_EQ(Page(), 17);
  EXPECT_FALSE(form_->Button1->isEnabled());
}

TEST_F(LoginPagesTest, ARefusedSubmissionIsRecordedAndTheNextCompletedDocumentMovesOn) {
  ToLoginPage("/refusing");
  ASSERT_TRUE(WaitFor([this] { return !form_->LoginRecorder().Waiting() && LoginPageShown("/refusing"); }));
  RunPageScript("document.forms.login.user.value = 'ann'; document.forms.login.requestSubmit()");
  FormSubmitInfo info;
  ASSERT_TRUE(WaitFor([&] { return ReadAuthorizationData(WorkFolder() + "authorization.data", info); }));
  EXPECT_EQ(info.Form.Inputs[0], (InputInfo{"user", "ann", 1}));
  // The page's handler kept the form where it was: no document came.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(Page(), 17);
  EXPECT_TRUE(Posts().empty());
  RunPageScript("location.href = '/welcome'");
  ASSERT_TRUE(WaitFor([this] { return Page() == 6 && !form_->Label12->text().isEmpty(); }));
  EXPECT_EQ(form_->Label12->text(), LangForm->Edit30->text());
}

TEST_F(LoginPagesTest, ALoginPageThatNeverCompletesIsHookedAfterTheLimitAndLeavingItEndsTheWait) {
  // The test passes the limit itself; the program's own must not pass first
  // on a loaded machine.
  form_->LoginRecorder().StartLimit = std::chrono::hours(1);
  ToLoginPage("/slowlogin");
  // Once the parser waits on the stalled script, the login form is all the
  // page will show; the limit passing then hooks it.
  ASSERT_TRUE(WaitFor(
      [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stalls_ == 1;
      },
      60000));
  EXPECT_TRUE(form_->LoginRecorder().Waiting());
  form_->LoginRecorder().PassStartLimit();
  EXPECT_FALSE(form_->LoginRecorder().Waiting());
  EXPECT_EQ(RunPageScript("document.readyState").toString(), "loading");
  RunPageScript("document.forms.login.user.value = 'ann'; document.forms.login.requestSubmit()");
  ASSERT_TRUE(WaitFor([this] { return Page() == 6; }));
  FormSubmitInfo info;
  ASSERT_TRUE(ReadAuthorizationData(WorkFolder() + "authorization.data", info));
  EXPECT_EQ(info.Form.Inputs[0], (InputInfo{"user", "ann", 1}));

  // "< Previous" from the loading page ends the wait.
  form_->done(QDialog::Rejected);
  ToLoginPage("/slowlogin");
  ASSERT_TRUE(WaitFor([this] { return LoginPageShown("/slowlogin"); }));
  EXPECT_TRUE(form_->LoginRecorder().Waiting());
  Previous();
  EXPECT_EQ(Page(), 16);
  EXPECT_FALSE(form_->LoginRecorder().Waiting());
  EXPECT_EQ(form_->LoginRecorder().Browser(), nullptr);
}

}  // namespace
}  // namespace wiztest
