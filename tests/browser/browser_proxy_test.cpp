#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/document_download.h"
#include "browser_fixture.h"

namespace {

// The engine never sends loopback addresses through a proxy, so the pages
// are asked for under a name that only the proxy knows: a stand-in proxy on
// 127.0.0.1 that wants a basic login and answers every request itself.
// The engine takes up a changed proxy only after a while, so a test fetches
// until its request reaches the proxy (a fetch that went direct fails at
// once: nothing resolves the name).
class BrowserProxy : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    http_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string login = req.get_header_value("Proxy-Authorization");
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(req.target + " " + (login.empty() ? "(none)" : login));
      }
      const bool asOrigin = !req.target.empty() && req.target[0] == '/';
      if (!asOrigin && login != "Basic YW5uOnByMHh5") {  // ann:pr0xy
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return;
      }
      res.set_content("<html><body>through " + req.target + "</body></html>", "text/html");
    });
    ASSERT_TRUE(http_.Start());
    settings_.UseProxy = true;
    settings_.ProxyAddress = "127.0.0.1";
    settings_.ProxyPort = std::to_string(http_.port());
    settings_.ProxyAuthRequired = true;
    settings_.ProxyUsername = "ann";
    settings_.ProxyPasswrd = "pr0xy";
  }
  void TearDown() override {
    // Later tests must reach their servers directly again.
    qm::ApplyEngineProxy(TProxyServerInfo{});
    BrowserFixture::TearDown();
  }

  size_t Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  // Fetches until a request reached the proxy; the last fetch's result.
  bool FetchThroughProxy(const std::string& target) {
    bool ok = false;
    for (int attempt = 0; attempt < 50 && Seen() == 0; ++attempt) {
      ok = GetDocumentThroughBrowser("http://forum.invalid/list", target, settings_);
      if (Seen() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ok;
  }

  std::vector<std::string> seen_;
  TProxyServerInfo settings_;
};

TEST_F(BrowserProxy, TheEngineGoesThroughTheUsersProxyWithItsLogin) {
  const std::string target = dir_ + "/via.htm";
  ASSERT_TRUE(FetchThroughProxy(target));
  EXPECT_EQ(qmtest::ReadFileBytes(target),
            "<html><head></head><body>through http://forum.invalid/list</body></html>");
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back(), "http://forum.invalid/list Basic YW5uOnByMHh5");
}

TEST_F(BrowserProxy, ARefusedProxyLoginIsNotRepeated) {
  settings_.ProxyPasswrd = "wrong";
  const std::string target = dir_ + "/via.htm";
  qmtest::WriteFileBytes(target, "old page");
  EXPECT_FALSE(FetchThroughProxy(target));
  EXPECT_EQ(qmtest::ReadFileBytes(target), "old page");
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_GE(seen_.size(), 1u);
  EXPECT_LE(seen_.size(), 2u) << "the request without a login and one with the settings' login";
}

}  // namespace
