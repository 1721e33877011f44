/*
 * Tests the cookies GetDocumentFromURL keeps between downloads and qm::SetSharedCookie, which
 * takes one cookie line in the tab-separated cookie-file format: domain, subdomain flag, path,
 * secure flag, expiry, name and value.
 */
#include "sync/cookie_share.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "local_http_server.h"
#include "origin_server.h"
#include "sync/get_document_from_url.h"

namespace {

// /set?n=N&v=V sets the cookie N=V and redirects to /echo, which answers
// with the Cookie header it received.
class CookieServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qmtest::KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
  }
  void SetUp() override {
    httplib::Server& s = http_.server();
    s.Get("/set", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", req.get_param_value("n") + "=" + req.get_param_value("v") + "; Path=/");
      res.set_redirect("/echo");
    });
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("cookies:" + req.get_header_value("Cookie"), "text/plain");
    });
    ASSERT_TRUE(http_.Start());
    target_ = qmtest::MakeTempDir("cookies") + "/page.htm";
  }

  // Downloads path from the local server into target_ with no proxy and returns the file's
  // contents, or failed when the download fails.
  std::string Fetch(const std::string& path) {
    if (!GetDocumentFromURL(http_.Url(path), target_, TProxyServerInfo{}, false)) return "failed";
    return qmtest::ReadFileBytes(target_);
  }

  qmtest::LocalHttpServer http_;
  std::string target_;
};

TEST_F(CookieServer, ACookieSetOnARedirectGoesWithTheRedirectedRequestAndTheNextDownload) {
  EXPECT_EQ(Fetch("/set?n=redir&v=1"), "cookies:redir=1");
  // The cookie persists to the next download, and a new value replaces it.
  EXPECT_EQ(Fetch("/echo"), "cookies:redir=1");
  EXPECT_EQ(Fetch("/set?n=redir&v=2"), "cookies:redir=2");
  // Expiry 1 lies in the past, so this line removes redir from the shared cookies.
  EXPECT_TRUE(qm::SetSharedCookie("127.0.0.1\tFALSE\t/\tFALSE\t1\tredir\t2"));
}

TEST_F(CookieServer, LinesAddReplaceAndRemoveCookiesOfEveryDownload) {
  const struct {
    const char* line;
    const char* sent;
  } steps[] = {
      {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc", "cookies:sid=abc"},
      {"#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tdef", "cookies:sid=def"},
      {"127.0.0.1\tFALSE\t/other\tFALSE\t0\tpathed\tx", "cookies:sid=def"},
      {"other.example\tFALSE\t/\tFALSE\t0\telsewhere\tx", "cookies:sid=def"},
      {"127.0.0.1\tFALSE\t/\tFALSE\t1\tsid\tdef", "cookies:"},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(qm::SetSharedCookie(step.line)) << step.line;
    EXPECT_EQ(Fetch("/echo"), step.sent) << step.line;
  }
  // Two lines in one call are refused.
  EXPECT_FALSE(
      qm::SetSharedCookie("127.0.0.1\tFALSE\t/\tFALSE\t0\ta\tb\n127.0.0.1\tFALSE\t/\tFALSE\t0\tc\td"));
}

}  // namespace
