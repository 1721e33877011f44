#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/document_download.h"
#include "browser_fixture.h"
#include "tinyproxy_process.h"

namespace {

// The engine never sends loopback addresses through a proxy, so the pages
// are asked for under a name that only the proxies know: a real tinyproxy on
// 127.0.0.1 asking for a basic login, which passes every request on to a
// stand-in upstream proxy that answers it itself.
// The engine takes up a changed proxy only after a while, so a test fetches
// until its request reaches tinyproxy (a fetch that went direct fails at
// once: nothing resolves the name).
class BrowserProxy : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    if (!qmtest::TinyproxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
    http_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        upstream_.push_back(req.target);
      }
      res.set_content("<html><body>through " + req.target + "</body></html>", "text/html");
    });
    ASSERT_TRUE(http_.Start());
    std::string why;
    ASSERT_TRUE(proxy_.Start({{"ann", "pr0xy"}}, &why, http_.port())) << why;
    settings_.UseProxy = true;
    settings_.ProxyAddress = "127.0.0.1";
    settings_.ProxyPort = std::to_string(proxy_.port());
    settings_.ProxyAuthRequired = true;
    settings_.ProxyUsername = "ann";
    settings_.ProxyPasswrd = "pr0xy";
  }
  void TearDown() override {
    // Later tests must reach their servers directly again.
    qm::ApplyEngineProxy(TProxyServerInfo{});
    BrowserFixture::TearDown();
  }

  std::vector<std::string> Upstream() {
    std::lock_guard<std::mutex> lock(mutex_);
    return upstream_;
  }

  std::vector<std::string> upstream_;
  qmtest::TinyproxyProcess proxy_;
  TProxyServerInfo settings_;
};

TEST_F(BrowserProxy, TheEngineGoesThroughTheUsersProxyWithItsLogin) {
  const std::string target = dir_ + "/via.htm";
  bool ok = false;
  for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
    ok = GetDocumentThroughBrowser("http://forum.invalid/list", target, settings_);
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(qmtest::ReadFileBytes(target),
            "<html><head></head><body>through http://forum.invalid:80/list</body></html>");
  // An earlier attempt that the engine gave up on may have reached it too.
  EXPECT_FALSE(Upstream().empty());
}

TEST_F(BrowserProxy, ARefusedProxyLoginFetchesNothing) {
  settings_.ProxyPasswrd = "wrong";
  const std::string target = dir_ + "/via.htm";
  qmtest::WriteFileBytes(target, "old page");
  for (int attempt = 0; attempt < 50 && proxy_.Log().find("Connect") == std::string::npos; ++attempt) {
    EXPECT_FALSE(GetDocumentThroughBrowser("http://forum.invalid/list", target, settings_));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(proxy_.Log().find("Connect"), std::string::npos) << "tinyproxy was asked";
  EXPECT_EQ(qmtest::ReadFileBytes(target), "old page");
  EXPECT_TRUE(Upstream().empty());
}

}  // namespace
