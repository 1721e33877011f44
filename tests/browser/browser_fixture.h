#pragma once
// What the browser's tests start from: a web server on 127.0.0.1 whose
// routes each test adds, requests it saw, and short limits for the waits.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "sync/get_document_from_url.h"

namespace qmtest {

class BrowserFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "*", 1);
    ASSERT_TRUE(InitDocumentDownloads());
    InstallBrowserLayer();
  }
  void SetUp() override {
    // Limits far above what a page load takes even on a loaded machine: only
    // a test of a limit shortens one, and then holds what it waits for.
    qm::TBrowserLimits limits;
    limits.Load = std::chrono::seconds(120);
    limits.Script = std::chrono::seconds(60);
    limits.Stall = std::chrono::seconds(60);
    qm::SetBrowserLimitsForTesting(limits);
    dir_ = MakeTempDir("browser");
    // The engine keeps connections open; the server must not wait for them
    // when it stops.
    http_.server().set_keep_alive_max_count(1);
  }
  void TearDown() override {
    qm::SetBrowserLimitsForTesting(qm::TBrowserLimits());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

  // A page that answers only when the test ends; its requests are counted.
  // No time of its own ends the wait: a loaded machine outruns any.
  void Stall(const std::string& path) {
    http_.server().Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
      Saw(path, req);
      std::unique_lock<std::mutex> lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
      res.set_content("late", "text/html");
    });
  }

  // Serves `body` as HTML at `path` and counts the requests for it.
  void Page(const std::string& path, const std::string& body, int status = 200) {
    http_.server().Get(path, [this, path, body, status](const httplib::Request& req, httplib::Response& res) {
      Saw(path, req);
      res.status = status;
      res.set_content(body, "text/html; charset=utf-8");
    });
  }
  void Saw(const std::string& path, const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_[path].push_back(req.headers);
  }
  size_t Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_[path].size();
  }
  std::string Header(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& seen = requests_[path];
    if (seen.empty()) return "(no request)";
    const auto found = seen.back().find(name);
    return found == seen.back().end() ? "(none)" : found->second;
  }
  std::string Url(const std::string& path) const { return http_.Url(path); }

  // Forms that post to /post/<name>: each body is kept under the name, and
  // answer gives the response.
  void KeepPosts(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    http_.server().Post(R"(/post/(\w+))",
                        [this, answer](const httplib::Request& req, httplib::Response& res) {
                          {
                            std::lock_guard<std::mutex> lock(mutex_);
                            posts_[req.matches[1]].push_back(req.body);
                          }
                          answer(req, res);
                        });
  }
  std::vector<std::string> Posts(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_[name];
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, std::vector<httplib::Headers>> requests_;
  std::map<std::string, std::vector<std::string>> posts_;
  LocalHttpServer http_;
  std::string dir_;
};

}  // namespace qmtest
