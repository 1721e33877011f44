/*
 * Replays recorded login forms: an authorization.data file written with WriteAuthorizationData
 * names a page and the form's inputs, and AuthorizeResource or qm::ReplayLoginFile loads that page
 * in the engine, fills the form and submits it. The server keeps each posted body and sets the
 * session cookie only for the right user and password, so the tests can check both what was posted
 * and whether later plain downloads are logged in. IsAuthorizedLoginFile and AuthorizedLoginFiles
 * report which files were replayed with success. Workers calling in need the main thread to serve
 * events meanwhile.
 */
#include "browser/login_replay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "browser_fixture.h"
#include "platform/main_thread.h"
#include "store/text_codecs.h"
#include "sync/login_replay.h"

namespace {

using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::InputInfo;

// A forum whose login form posts to /post/<name>: the right user and
// password set the session cookie "sid"; /forum shows its topics only with it.
class LoginReplay : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    KeepPosts([](const httplib::Request& req, httplib::Response& res) {
      // Only ann with s3cret gets the cookie, named after the path's captured name; every post is
      // redirected to /welcome either way.
      if (req.get_param_value("user") == "ann" && req.get_param_value("pass") == "s3cret")
        res.set_header("Set-Cookie", "sid=" + std::string(req.matches[1]) + "; Path=/; HttpOnly");
      res.set_redirect("/welcome", 303);
    });
    Page("/welcome", "<html><body>welcome</body></html>");
    http_.server().Get("/forum", [](const httplib::Request& req, httplib::Response& res) {
      // The forum tells a member only by an sid in the request's Cookie header.
      const bool in = req.get_header_value("Cookie").find("sid=") != std::string::npos;
      res.set_content(in ? "<p>Topic only members see</p>" : "<p>guest</p>", "text/html");
    });
  }

  // A login page whose form posts to /post/<name>.
  void LoginPage(const std::string& name, const std::string& form, const std::string& head = "") {
    // The head lets a test put scripts on the page before its form.
    Page("/login/" + name, "<html><head>" + head + "</head><body>" + form + "</body></html>");
  }
  static std::string Form(const std::string& name, const std::string& fields,
                          const std::string& formName = "login") {
    return "<form name=\"" + formName + "\" method=post action=\"/post/" + name + "\">" + fields + "</form>";
  }
  // The page's own defaults are guest and default, so a posted default shows which field the
  // replay left alone.
  static constexpr const char* kFields =
      "<input name=user value=guest><input type=password name=pass value=default>"
      "<input type=submit value=Go>";

  // authorization.data for the login page of that name, in its own folder.
  std::string Recorded(const std::string& name,
                       std::vector<InputInfo> inputs = {{"user", "ann", 1}, {"pass", "s3cret", 1}},
                       const std::string& formName = "login", const std::string& folder = "") {
    FormSubmitInfo info;
    info.PageURL = Url("/login/" + name);
    info.Form.FormName = formName;
    info.Form.Inputs = std::move(inputs);
    // A separate folder lets two records point at the same login page, as the case test needs.
    const std::string dir = dir_ + "/" + (folder.empty() ? name : folder);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/authorization.data";
    EXPECT_TRUE(WriteAuthorizationData(path, info));
    return path;
  }

  // Runs fn in a worker while the main thread serves events.
  template <class Fn>
  void InWorker(Fn fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      fn();
      // Set last so that the main thread keeps serving events until fn has returned.
      done = true;
    });
    while (!done) qm::ServeMainThreadEvents();
    worker.join();
  }
};

TEST_F(LoginReplay, TheReplayedLoginHoldsForThePlainDownloadsOfAWorker) {
  LoginPage("proof", Form("proof", kFields));
  ASSERT_TRUE(http_.Start());
  const std::string path = Recorded("proof");
  std::string page;
  InWorker([&] {
    // The replay runs in the worker; the plain download that follows sees the members' page only
    // if the replay's session cookie reached it.
    EXPECT_TRUE(qm::ReplayLoginFile(path));
    const std::string target = dir_ + "/forum.htm";
    if (GetDocumentFromURL(Url("/forum"), target, TProxyServerInfo{}, false))
      page = qmtest::ReadFileBytes(target);
  });
  // Exactly one post, with the recorded values in place of the page's defaults.
  EXPECT_EQ(Posts("proof"), std::vector<std::string>{"user=ann&pass=s3cret"});
  EXPECT_EQ(page, "<p>Topic only members see</p>");
  EXPECT_TRUE(IsAuthorizedLoginFile(path));
}

TEST_F(LoginReplay, ASecondCallForTheSameFileLoadsNothingButAnotherCaseIsAnotherFile) {
  LoginPage("once", Form("once", kFields));
  ASSERT_TRUE(http_.Start());
  const std::string upper = Recorded("once", {{"user", "ann", 1}}, "login", "RES1");
  const std::string lower = Recorded("once", {{"user", "ann", 1}}, "login", "res1");
  AuthorizeResource(upper);
  // The second call for the same path loads nothing: one page request after both.
  AuthorizeResource(upper);
  EXPECT_EQ(Requests("/login/once"), 1u);
  // RES1 and res1 are different folders, so this file is replayed on its own.
  AuthorizeResource(lower);
  EXPECT_EQ(Requests("/login/once"), 2u);
  const std::vector<std::string> listed = AuthorizedLoginFiles();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), upper), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), lower), 1);
  RemoveAuthorizedLoginFile(upper);
  // After removal from the list the same file is replayed again, making the third page load.
  AuthorizeResource(upper);
  EXPECT_EQ(Requests("/login/once"), 3u);
}

TEST_F(LoginReplay, FillsOnlyWhatTheRecordAndThePageAgreeOn) {
  const struct {
    const char* name;
    std::string form;
    std::vector<InputInfo> inputs;
    // Each case posts exactly this body; a field with flag 0 keeps the page's value.
    const char* posted;
  } cases[] = {
      {"unchanged",
       Form("unchanged", kFields),
       {{"user", "ann", 1}, {"pass", "s3cret", 0}},
       "user=ann&pass=default"},
      {"reordered",
       Form("reordered", "<input name=user><input name=extra><input name=pass><input type=submit>"),
       {{"user", "ann", 1}, {"pass", "s3cret", 1}},
       "user=ann&extra=&pass="},
      {"nosubmit",
       Form("nosubmit", "<input name=user><input name=pass>"),
       {{"user", "ann", 1}, {"pass", "s3cret", 1}},
       "user=ann&pass=s3cret"},
      {"button",
       Form("button", "<input name=user><input name=pass><button>Log in</button>"),
       {{"user", "ann", 1}, {"pass", "s3cret", 1}},
       "user=ann&pass=s3cret"},
      // Names that hide the form's own members must not stop the replay.
      {"shadow",
       Form("shadow", "<input name=user><input name=pass><input name=elements><input name=submit>"),
       {{"user", "ann", 1}, {"pass", "s3cret", 1}},
       "user=ann&pass=s3cret&elements=&submit="},
      {"quotes",
       Form("quotes", "<input name=user><input name=pass><input type=submit>"),
       {{"user", "a'n\"n</script>\\", 1}, {"pass", "');alert(1);//", 1}},
       "user=a%27n%22n%3C%2Fscript%3E%5C&pass=%27%29%3Balert%281%29%3B%2F%2F"},
  };
  for (const auto& c : cases) {
    LoginPage(c.name, c.form);
  }
  ASSERT_TRUE(http_.Start());
  // The code page stays set for every case and is reset to 0 after the loop.
  ASSERT_TRUE(qm::SetLegacyCodePage(1252));
  for (const auto& c : cases) {
    const std::string path = Recorded(c.name, c.inputs);
    AuthorizeResource(path);
    EXPECT_EQ(Posts(c.name), std::vector<std::string>{c.posted}) << c.name;
    EXPECT_TRUE(IsAuthorizedLoginFile(path)) << c.name;
  }
  qm::SetLegacyCodePage(0);
}

TEST_F(LoginReplay, DialogsOnThePageDoNotBlock) {
  LoginPage("dialogs", Form("dialogs", kFields),
            "<script>alert('hello'); if (!confirm('sure?')) prompt('name?');</script>");
  ASSERT_TRUE(http_.Start());
  AuthorizeResource(Recorded("dialogs"));
  EXPECT_EQ(Posts("dialogs"), std::vector<std::string>{"user=ann&pass=s3cret"});
}

TEST_F(LoginReplay, WithoutTheRecordedFormAPlainFetchOfThePageDecides) {
  // The page's form is called signin while the record names login, so nothing is filled.
  LoginPage("renamed", Form("renamed", kFields, "signin"));
  ASSERT_TRUE(http_.Start());
  const std::string renamed = Recorded("renamed");
  AuthorizeResource(renamed);
  EXPECT_TRUE(Posts("renamed").empty());
  EXPECT_EQ(Requests("/login/renamed"), 2u) << "the engine's load and the plain fetch";
  // Counted as authorized even so, because the plain fetch of the page succeeded.
  EXPECT_TRUE(IsAuthorizedLoginFile(renamed));

  // No page is served at /login/gone, so this file is not counted.
  const std::string gone = Recorded("gone");
  AuthorizeResource(gone);
  EXPECT_FALSE(IsAuthorizedLoginFile(gone));

  const std::string missing = dir_ + "/none/authorization.data";
  // A file that does not exist is not counted either.
  AuthorizeResource(missing);
  EXPECT_FALSE(IsAuthorizedLoginFile(missing));
}

TEST_F(LoginReplay, WithoutTheEngineNothingIsReplayedOrListed) {
  LoginPage("noengine", Form("noengine", kFields));
  ASSERT_TRUE(http_.Start());
  const std::string path = Recorded("noengine");
  qm::SetBrowserEngineDisabledForTesting(true);
  // With the engine disabled the call reports false and the page is never asked for.
  EXPECT_FALSE(AuthorizeResourceAndTell(path));
  qm::SetBrowserEngineDisabledForTesting(false);
  EXPECT_EQ(Requests("/login/noengine"), 0u);
}

TEST_F(LoginReplay, OnlyWebAddressesAreLoaded) {
  ASSERT_TRUE(http_.Start());
  FormSubmitInfo info;
  // A file address in a record is refused: it is never loaded and not counted.
  info.PageURL = "file:///etc/passwd";
  info.Form.FormName = "login";
  const std::string path = dir_ + "/authorization.data";
  ASSERT_TRUE(WriteAuthorizationData(path, info));
  AuthorizeResource(path);
  EXPECT_FALSE(IsAuthorizedLoginFile(path));
}

TEST_F(LoginReplay, SimultaneousRequestersShareOneReplay) {
  LoginPage("together", Form("together", kFields));
  ASSERT_TRUE(http_.Start());
  const std::string path = Recorded("together");
  std::atomic<int> ended{0};
  std::atomic<int> listed{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      // All three threads ask for the same file at once.
      listed += qm::ReplayLoginFile(path) ? 1 : 0;
      ++ended;
    });
  }
  while (ended < 3) qm::ServeMainThreadEvents();
  for (std::thread& worker : workers) worker.join();
  // Every requester gets true, yet the page loads once and only one post is made.
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(Posts("together").size(), 1u);
  EXPECT_EQ(Requests("/login/together"), 1u);
}

}  // namespace
