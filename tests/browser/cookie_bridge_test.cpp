/*
 * Turns Qt network cookies into Netscape cookie-file lines and checks that cookies set in or
 * deleted from the engine's profile reach the shared jar that plain downloads read. The first test
 * runs a table of cookies against qm::CookieToNetscapeLine. The fixture's JarHolds polls
 * qm::SharedCookieLines while serving main-thread events, because the jar only changes as those
 * events are handled.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <algorithm>

#include "browser/browser_engine.h"
#include "browser/browser_job.h"
#include "browser/document_download.h"
#include "browser_fixture.h"
#include "platform/main_thread.h"
#include "sync/cookie_share.h"

namespace {

// An empty domain leaves the cookie host-only, and an empty path is passed on as it is, so the
// converter's default for it can be tested.
QNetworkCookie Cookie(const char* name, const char* value, const char* domain, const char* path = "/") {
  QNetworkCookie cookie(name, value);
  cookie.setDomain(QString::fromLatin1(domain));
  cookie.setPath(QString::fromLatin1(path));
  return cookie;
}

TEST(CookieBridge, CookiesBecomeNetscapeLines) {
  QNetworkCookie lasting = Cookie("n", "v", ".example.org", "/app");
  lasting.setSecure(true);
  lasting.setHttpOnly(true);
  // A fixed expiry, so the expected line carries 1900000000 in its expiry field.
  lasting.setExpirationDate(QDateTime::fromSecsSinceEpoch(1900000000));
  // An empty expected line means the converter must refuse the cookie.
  const struct {
    const char* name;
    QNetworkCookie cookie;
    bool removal;
    const char* line;
  } cases[] = {
      {"host-only session cookie", Cookie("sid", "abc", "127.0.0.1"), false,
       "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc"},
      {"domain, secure, script-proof, lasting", lasting, false,
       "#HttpOnly_.example.org\tTRUE\t/app\tTRUE\t1900000000\tn\tv"},
      {"removal", lasting, true, "#HttpOnly_.example.org\tTRUE\t/app\tTRUE\t1\tn\tv"},
      {"no path", Cookie("a", "b", "h.example", ""), false, "h.example\tFALSE\t/\tFALSE\t0\ta\tb"},
      {"a tab would shift the fields", Cookie("a", "b\tc", "h.example"), false, ""},
      {"a line break would add a cookie", Cookie("a", "b\nh\tFALSE", "h.example"), false, ""},
      {"no domain", Cookie("a", "b", ""), false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::CookieToNetscapeLine(c.cookie, c.removal), c.line) << c.name;
}

class EngineCookies : public qmtest::BrowserFixture {
 protected:
  // Waits a while for the jar to hold a cookie line with that part.
  bool JarHolds(const std::string& part) {
    // Sixty seconds at most; the predicate ends the wait either on a match or once the deadline
    // passes, and holds tells which of the two it was.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool holds = false;
    qm::WaitServingEvents([&] {
      const std::vector<std::string> lines = qm::SharedCookieLines();
      holds = std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(part) != std::string::npos; });
      return holds || std::chrono::steady_clock::now() > until;
    });
    return holds;
  }
};

TEST_F(EngineCookies, TheEnginesCookiesComeAndGoWithTheDownloads) {
  http_.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("cookies:" + req.get_header_value("Cookie"), "text/plain");
  });
  ASSERT_TRUE(http_.Start());
  // The engine's cookie store works once a page has loaded.
  ASSERT_TRUE(GetDocumentThroughBrowser(Url("/echo"), dir_ + "/first.htm", TProxyServerInfo{}));
  QWebEngineProfile* profile = qm::BrowserProfile();
  ASSERT_NE(profile, nullptr);
  // Host-only: the origin gives the domain.
  const QNetworkCookie cookie = Cookie("bridged", "yes", "");
  const QUrl origin(QString::fromStdString(Url("/")));
  profile->cookieStore()->setCookie(cookie, origin);
  ASSERT_TRUE(JarHolds("\tbridged\tyes"));
  const std::string target = dir_ + "/echo.txt";
  // With false as the last argument the fetch is not the engine's, so the cookie seen in the
  // echoed Cookie header came from the shared jar.
  ASSERT_TRUE(GetDocumentFromURL(Url("/echo"), target, TProxyServerInfo{}, false));
  EXPECT_NE(qmtest::ReadFileBytes(target).find("bridged=yes"), std::string::npos);

  profile->cookieStore()->deleteCookie(cookie, origin);
  // The removal comes as the cookie expired, which no download sends.
  EXPECT_TRUE(JarHolds("\t1\tbridged\t"));
  ASSERT_TRUE(GetDocumentFromURL(Url("/echo"), target, TProxyServerInfo{}, false));
  EXPECT_EQ(qmtest::ReadFileBytes(target).find("bridged"), std::string::npos);
}

}  // namespace
