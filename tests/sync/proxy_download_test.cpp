/*
 * Downloads pages from the local origin server through a proxy described by a TProxyServerInfo
 * that ProxyAt builds. RecordingProxyDownload answers every request itself and records each target
 * and Proxy-Authorization header, showing exactly what GetDocumentFromURL sends. TinyproxyDownload
 * runs tinyproxy with a set of basic logins to check acceptance, redirects and refusals from end
 * to end. After any failed download the target file must still hold its old contents.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/test_support.h"
#include "download_fixture.h"
#include "local_http_server.h"
#include "sync/base64.h"
#include "sync/get_document_from_url.h"
#include "tinyproxy_process.h"

namespace {

TProxyServerInfo ProxyAt(int port, bool login = false, std::string user = {}, std::string password = {}) {
  TProxyServerInfo info;
  info.UseProxy = true;
  info.ProxyAddress = "127.0.0.1";
  info.ProxyPort = std::to_string(port);
  info.ProxyAuthRequired = login;
  info.ProxyUsername = std::move(user);
  info.ProxyPasswrd = std::move(password);
  return info;
}

// "user:password" of exactly `bytes` bytes.
std::pair<std::string, std::string> LoginOfSize(std::size_t bytes) {
  // One byte goes to the colon between the parts: for 192, the user gets 96 bytes and the password
  // 95.
  const std::size_t user = bytes / 2;
  return {std::string(user, 'u'), std::string(bytes - user - 1, 'p')};
}

class ProxyDownload : public qmtest::DownloadFixture {
 protected:
  bool Fetch(const std::string& path, const TProxyServerInfo& proxy) {
    return GetDocumentFromURL(origin_.Url(path), target_, proxy, false);
  }
};

// A stand-in proxy that records what it receives and answers every request
// itself with the sample page.
class RecordingProxyDownload : public ProxyDownload {
 protected:
  void SetUp() override {
    ProxyDownload::SetUp();
    // The pattern catches every path, including the full addresses a proxy receives as targets.
    proxy_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's own threads, so both lists are guarded.
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(req.target);
      logins_.push_back(req.has_header("Proxy-Authorization") ? req.get_header_value("Proxy-Authorization")
                                                              : "(none)");
      res.set_content(qmtest::SamplePage(), "text/html");
    });
    ASSERT_TRUE(proxy_.Start());
  }

  std::mutex mutex_;
  std::vector<std::string> targets_, logins_;
  qmtest::LocalHttpServer proxy_;
};

TEST_F(RecordingProxyDownload, LoginHeaderCarriesTheCredentialsAsTyped) {
  const auto [longUser, longPassword] = LoginOfSize(192);
  const std::string longLogin = longUser + ":" + longPassword;
  // 192 bytes encode to exactly 256 Base64 characters, 4 for every 3 bytes, with no padding.
  char encoded[256];
  std::size_t encodedLength = sizeof encoded;
  ASSERT_TRUE(EncodeBase64(longLogin.data(), longLogin.size(), encoded, encodedLength));
  ASSERT_EQ(encodedLength, 256u);

  struct Case {
    bool login;
    std::string user, password, header;
  };
  // The header is Basic followed by the Base64 of user, a colon and password as typed. With login
  // false, no header goes out even though credentials are filled in.
  const Case cases[] = {
      {true, "quill", "s3cret", "Basic cXVpbGw6czNjcmV0"},
      {true, "", "", "Basic Og=="},
      {true, "us:er", "p%41ss", "Basic dXM6ZXI6cCU0MXNz"},  // no decoding of %XX
      {true, "\xd0\xbf\xd1\x80", "p w", "Basic 0L/RgDpwIHc="},
      {true, longUser, longPassword, "Basic " + std::string(encoded, encodedLength)},
      {false, "quill", "s3cret", "(none)"},
  };
  for (const Case& c : cases) {
    logins_.clear();
    EXPECT_TRUE(Fetch("/page", ProxyAt(proxy_.port(), c.login, c.user, c.password))) << c.header;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), qmtest::SamplePage());
    ASSERT_EQ(logins_.size(), 1u);
    EXPECT_EQ(logins_[0], c.header);
  }
  // The proxy received the origin's full address as its target, and answered it itself.
  EXPECT_EQ(targets_.back(), origin_.Url("/page"));  // the origin itself was not asked
}

TEST_F(RecordingProxyDownload, CredentialsOver192BytesFailBeforeAnyRequest) {
  const auto [user, password] = LoginOfSize(193);
  // One byte over 192 fails before the proxy sees any request, and the target keeps its old
  // contents.
  EXPECT_FALSE(Fetch("/page", ProxyAt(proxy_.port(), true, user, password)));
  EXPECT_TRUE(targets_.empty());
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

// Through a real proxy that asks for basic login.
class TinyproxyDownload : public ProxyDownload {
 protected:
  void SetUp() override {
    // Skipped rather than failed on machines without tinyproxy.
    if (!qmtest::TinyproxyProcess::Available())
      GTEST_SKIP() << qmtest::TinyproxyProcess::kProgram << " not installed (Debian package tinyproxy)";
    ProxyDownload::SetUp();
    std::string why;
    // The proxy accepts all three logins, including the 193-byte one.
    ASSERT_TRUE(tinyproxy_.Start({{"quill", "s3cret"}, LoginOfSize(192), LoginOfSize(193)}, &why)) << why;
  }

  qmtest::TinyproxyProcess tinyproxy_;
};

// Tests run side by side: a proxy that cannot take its port, because
// another test's proxy holds it, says so instead of lending the other's.
TEST_F(TinyproxyDownload, AProxyWhosePortIsTakenDoesNotStart) {
  qmtest::TinyproxyProcess second;
  std::string why;
  // The second proxy cannot bind the port, and why must say the process exited instead of the
  // start succeeding.
  EXPECT_FALSE(second.StartAt(tinyproxy_.port(), {{"other", "login"}}, &why));
  EXPECT_NE(why.find("exited"), std::string::npos) << why;
}

TEST_F(TinyproxyDownload, PageWithLoginAccepted) {
  for (const auto& [user, password] :
       {std::pair<std::string, std::string>{"quill", "s3cret"}, LoginOfSize(192)}) {
    // Reset before each pass, so the second pass cannot succeed on the first's file.
    qmtest::WriteFileBytes(target_, "old page");
    EXPECT_TRUE(Fetch("/page", ProxyAt(tinyproxy_.port(), true, user, password))) << user.size();
    EXPECT_EQ(qmtest::ReadFileBytes(target_), qmtest::SamplePage());
  }
}

TEST_F(TinyproxyDownload, RedirectFollowedThroughTheProxy) {
  // Both hops of the /hop1 chain go through the proxy with the login.
  ASSERT_TRUE(Fetch("/hop1", ProxyAt(tinyproxy_.port(), true, "quill", "s3cret")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), qmtest::SamplePage());
}

// The proxy accepts the 193-byte login, so only the limit can refuse it.
TEST_F(TinyproxyDownload, RefusalsKeepTheOldFile) {
  const auto [longUser, longPassword] = LoginOfSize(193);
  struct Case {
    const char* what;
    std::string path;
    TProxyServerInfo proxy;
    // The proxy's refusal is an answer with an error status too; a login
    // too long to send brings none.
    qm::TDownloadResult result;
  };
  const Case cases[] = {
      {"wrong password", "/page", ProxyAt(tinyproxy_.port(), true, "quill", "wrong"),
       qm::TDownloadResult::ErrorStatus},
      {"no login (407)", "/page", ProxyAt(tinyproxy_.port()), qm::TDownloadResult::ErrorStatus},
      {"193-byte login", "/page", ProxyAt(tinyproxy_.port(), true, longUser, longPassword),
       qm::TDownloadResult::Failed},
      {"origin's 404", "/missing", ProxyAt(tinyproxy_.port(), true, "quill", "s3cret"),
       qm::TDownloadResult::ErrorStatus},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Fetch(c.path, c.proxy)) << c.what;
    // Each case is tried twice: Fetch for the plain failure, DownloadDocument for the kind of
    // result.
    EXPECT_EQ(qm::DownloadDocument(origin_.Url(c.path), target_, c.proxy, false), c.result) << c.what;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page") << c.what;
  }
}

// "127.0.0.1:" names no port of ours: the request reaches no proxy and fails.
TEST_F(TinyproxyDownload, EmptyPortFails) {
  TProxyServerInfo proxy = ProxyAt(tinyproxy_.port(), true, "quill", "s3cret");
  // The empty port is the only change from a working setup.
  proxy.ProxyPort.clear();
  EXPECT_FALSE(Fetch("/page", proxy));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

}  // namespace
