#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser_layer.h"
#include "browser/login_replay.h"
#include "common/test_support.h"
#include "forum_fixture.h"
#include "local_http_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "sync/authorization_data.h"
#include "sync/login_replay.h"
#include "sync/resource_synchronization.h"

namespace {

using HookAuthorizeInternal::FormSubmitInfo;
using qmtest::ForumPage;
using qmtest::PageTopics;
using qmtest::TForumTopic;

// A forum whose login form sets the session cookie "sid" and whose topic
// list shows its members' topics only to a request carrying it.
class LoginSynchronization : public qmtest::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    InstallBrowserLayer();
    // The engine keeps connections open; the server must not wait for them
    // when it stops.
    site_.server().set_keep_alive_max_count(1);
    site_.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><form name=login method=post action=\"/post\"><input name=user>"
          "<input type=password name=pass><input type=submit value=Go></form></body></html>",
          "text/html");
    });
    site_.server().Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
      ++posts_;
      if (req.get_param_value("user") == "ann" && req.get_param_value("pass") == "s3cret")
        res.set_header("Set-Cookie", "sid=member; Path=/; HttpOnly");
      res.set_redirect("/welcome", 303);
    });
    site_.server().Get("/welcome", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>welcome</body></html>", "text/html");
    });
    site_.server().Get("/list.php", [this](const httplib::Request& req, httplib::Response& res) {
      const bool member = req.get_header_value("Cookie").find("sid=member") != std::string::npos;
      res.set_content(ForumPage(member ? members_ : guests_), "text/html");
    });
    ASSERT_TRUE(site_.Start());
  }
  void TearDown() override {
    SyncFixture::TearDown();
    // The fixture removes the replay; the other browser tests need it.
    InstallBrowserLayer();
  }

  static std::vector<std::string> Titles(const std::vector<TResourceTopic>& topics) {
    std::vector<std::string> titles;
    for (const auto& t : topics) titles.push_back(t.DocumentItem.InfoFieldStrings.at(0).Text);
    return titles;
  }

  std::atomic<int> posts_{0};
  const std::vector<TForumTopic> members_ = PageTopics(1, 3);
  const std::vector<TForumTopic> guests_ = PageTopics(9, 2);
  qmtest::LocalHttpServer site_;
};

TEST_F(LoginSynchronization, StoresTheTopicsOnlyTheLoggedInListShows) {
  const std::string id = MakeResource(site_.Url("/list.php?f=1"), "", "", true);
  FormSubmitInfo login;
  login.PageURL = site_.Url("/login");
  login.Form.FormName = "login";
  login.Form.Inputs = {{"user", "ann", 1}, {"pass", "s3cret", 1}};
  ASSERT_TRUE(WriteAuthorizationData(ResourceFolder(id) + "authorization.data", login));

  qmtest::TRunLog log;
  RunToEnd(NewRun(id, log));
  ASSERT_TRUE(log.Ended);
  EXPECT_EQ(int{log.Final.Status}, int{SyncStatusDone});
  EXPECT_EQ(Titles(StoredTopics(id)), (std::vector<std::string>{"Topic 1.1", "Topic 1.2", "Topic 1.3"}));
}

// A login file that is no regular file, or one far larger than any recorded
// login, fails the replay as a damaged one would; the run goes on as a guest
// and the main thread keeps serving meanwhile.
TEST_F(LoginSynchronization, ALoginFileThatIsNoPlainSmallFileFailsTheReplayOnly) {
  FormSubmitInfo login;
  login.PageURL = site_.Url("/login");
  login.Form.FormName = "login";
  login.Form.Inputs = {{"user", "ann", 1}, {"pass", "s3cret", 1}};
  struct Row {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Row rows[] = {
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"an oversized file",
       [&](const std::string& path) {
         ASSERT_TRUE(WriteAuthorizationData(path, login));
         // The record reads whole; the bytes behind it are what makes it too large.
         qmtest::WriteFileBytes(path,
                                qmtest::ReadFileBytes(path) + std::string(kMaxAuthorizationDataBytes, 'x'));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string id = MakeResource(site_.Url("/list.php?f=1"), "", "", true);
    const std::string path = ResourceFolder(id) + "authorization.data";
    row.make(path);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    qmtest::TFifoRescue rescue(path, 30);
    qmtest::TRunLog log;
    RunToEnd(NewRun(id, log));
    EXPECT_FALSE(rescue.Stop()) << "the main thread waited in open()";
    ASSERT_TRUE(log.Ended);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(int{log.Final.Status}, int{SyncStatusDone});
    EXPECT_FALSE(IsAuthorizedLoginFile(path));
    EXPECT_EQ(posts_, 0);
    EXPECT_FALSE(StoredTopics(id).empty());
  }
}

// The first caller's replay runs in the main thread while the server holds
// the login page; a second caller for the same file arrives inside that
// wait. Both return and the form is posted once.
TEST_F(LoginSynchronization, ASecondCallerInsideTheFirstOnesWaitSharesItsReplay) {
  std::mutex lock;
  std::condition_variable changed;
  bool secondIn = false;
  std::atomic<int> posts{0};
  std::function<void()> second;
  site_.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    const auto post = [&] { second(); };
    QMetaObject::invokeMethod(QCoreApplication::instance(), post, Qt::QueuedConnection);
    {
      std::unique_lock<std::mutex> held(lock);
      changed.wait_for(held, std::chrono::seconds(20), [&] { return secondIn; });
    }
    res.set_content(
        "<html><body><form name=login method=post action=\"/heldpost\"><input name=user>"
        "<input type=password name=pass><input type=submit value=Go></form></body></html>",
        "text/html");
  });
  site_.server().Post("/heldpost", [&](const httplib::Request&, httplib::Response& res) {
    ++posts;
    res.set_header("Set-Cookie", "sid=member; Path=/; HttpOnly");
    res.set_redirect("/welcome", 303);
  });
  auto enter = [&] {
    std::lock_guard<std::mutex> held(lock);
    secondIn = true;
    changed.notify_all();
  };

  struct TRow {
    const char* name;
    // Starts the second caller; true once it has returned.
    std::function<std::function<bool()>(const std::string& file, const std::string& id, qmtest::TRunLog& log)>
        start;
  };
  const TRow rows[] = {
      {"topic selection",
       [&](const std::string& file, const std::string&, qmtest::TRunLog&) {
         enter();
         qm::ReplayLoginFile(file);
         return [] { return true; };
       }},
      {"authorization command",
       [&](const std::string& file, const std::string&, qmtest::TRunLog&) {
         enter();
         RemoveAuthorizedLoginFile(file);
         AuthorizeResource(file);
         return [] { return true; };
       }},
      {"worker synchronisation",
       [&](const std::string&, const std::string& id, qmtest::TRunLog& log) {
         NewRun(id, log)->Resume();
         enter();
         return [&log] { return log.Ended; };
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    posts = 0;
    secondIn = false;
    const std::string id = MakeResource(site_.Url("/list.php?f=1"), "", "", true);
    const std::string file = ResourceFolder(id) + "authorization.data";
    FormSubmitInfo login;
    login.PageURL = site_.Url("/held");
    login.Form.FormName = "login";
    login.Form.Inputs = {{"user", "ann", 1}, {"pass", "s3cret", 1}};
    ASSERT_TRUE(WriteAuthorizationData(file, login));
    qmtest::TRunLog log;
    std::function<bool()> returned = [] { return false; };
    bool started = false;
    // The engine may ask for a page again that showed no sign of its load.
    second = [&] {
      if (!started) returned = row.start(file, id, log);
      started = true;
    };

    AuthorizeResource(file);
    EXPECT_TRUE(qm::WaitServingEvents([&] { return returned(); },
                                      std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(posts.load(), 1);
    EXPECT_TRUE(IsAuthorizedLoginFile(file));
  }
}

}  // namespace
