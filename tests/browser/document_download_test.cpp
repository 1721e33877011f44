/*
 * Fetches pages through the browser engine into a target file and checks what is saved, how
 * failures are named, and how the fetch behaves across threads, timeouts, shutdown and a disabled
 * engine. Each test starts with "old page" in the target, so finding it there afterwards shows
 * that a failure wrote nothing. A worker thread does the fetching while the main thread keeps
 * calling qm::ServeMainThreadEvents, because the engine's work is done through the main thread's
 * events.
 */
#include "browser/document_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "browser_fixture.h"
#include "download_failures.h"
#include "platform/main_thread.h"
#include "platform/thread.h"

namespace {

class BrowserDownload : public qmtest::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    target_ = dir_ + "/document.tmp.htm";
    // This content is what every failure test expects to find unchanged.
    qmtest::WriteFileBytes(target_, "old page");
  }
  std::string target_;
};

TEST_F(BrowserDownload, SavesTheDocumentAfterItsScriptsRanWithoutScripts) {
  Page("/built",
       "<html><head><title>t</title></head><body><p id=a>static</p>"
       "<img src=/img.png><script>if (1<2) document.getElementById('a').textContent = "
       "'\\u0431uilt by script';</script><p>after</p></body></html>");
  // Served but never expected to be asked for: the engine must not load the page's images.
  Page("/img.png", "not an image");
  ASSERT_TRUE(http_.Start());
  ASSERT_TRUE(GetDocumentThroughBrowser(Url("/built"), target_, TProxyServerInfo{}));
  const std::string saved = qmtest::ReadFileBytes(target_);
  EXPECT_NE(saved.find("<p id=\"a\">\xd0\xb1uilt by script</p>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<p>after</p>"), std::string::npos) << saved;
  // The scripts have run, since their text is in the saved file, but the saved file holds no
  // script element.
  EXPECT_EQ(saved.find("<script"), std::string::npos) << saved;
  // rfind with position 0 checks only for a prefix, so the file must start exactly with <html>.
  EXPECT_EQ(saved.rfind("<html>", 0), 0u) << saved;
  EXPECT_EQ(Header("/built", "Cache-Control"), "no-cache");
  EXPECT_EQ(Header("/built", "Pragma"), "no-cache");
  EXPECT_EQ(Requests("/img.png"), 0u);
}

TEST_F(BrowserDownload, FailuresKeepTheOldFileAndNameTheirCause) {
  Page("/missing", "<html><body>Not here</body></html>", 404);
  Page("/broken", "<html><body>Broken</body></html>", 500);
  ASSERT_TRUE(http_.Start());
  // Its port refuses connections, which must give the Refused cause with status 0.
  qmtest::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  using qm::TDownloadFailure;
  using qm::TDownloadResult;
  // An error page is told apart, as a later page of a forum may answer one.
  // (A refused certificate is the self-signed test's; a server that does not
  // speak TLS is reported by the engine as a protocol error or, from Qt 6.8
  // on, as a closed connection, named with the engine's own text.)
  const qmtest::TCauseCase cases[] = {
      {Url("/missing"), TDownloadResult::ErrorStatus, TDownloadFailure::ErrorStatus, 404},
      {Url("/broken"), TDownloadResult::ErrorStatus, TDownloadFailure::ErrorStatus, 500},
      {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/", TDownloadResult::Failed,
       TDownloadFailure::Refused, 0},
      {"file:///etc/hostname", TDownloadResult::Failed, TDownloadFailure::Other, 0},
      {"", TDownloadResult::Failed, TDownloadFailure::Other, 0},
  };
  // Both calls must fail: the boolean form returns false, and the cause form tells an HTTP error
  // status apart from other failures. Only the error-status cases carry a status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_FALSE(GetDocumentThroughBrowser(c.url, target_, TProxyServerInfo{}));
    qm::TDownloadCause cause;
    EXPECT_EQ(qm::DownloadThroughBrowser(c.url, target_, TProxyServerInfo{}, &cause), c.result);
    EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(c.failure)) << cause.Detail;
    EXPECT_EQ(cause.Status, c.status);
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
  }
}

TEST_F(BrowserDownload, TheAlternativeWayOfTheDownloadGoesThroughTheEngineFromAWorker) {
  Page("/p", "<html><body><script>document.write('<b>w</b>')</script></body></html>");
  ASSERT_TRUE(http_.Start());
  bool ok = false;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ok = GetDocumentFromURL(Url("/p"), target_, TProxyServerInfo{}, true);
    done = true;
  });
  while (!done) qm::ServeMainThreadEvents();
  worker.join();
  EXPECT_TRUE(ok);
  // The script's output stays, the script itself is gone, and an empty head is added.
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "<html><head></head><body><b>w</b></body></html>");
}

TEST_F(BrowserDownload, ALoadThatNeverEndsFailsAtTheLimit) {
  Stall("/stall");
  ASSERT_TRUE(http_.Start());
  // Starts from the current limits and shortens only the load limit, so the stalled page fails
  // after 1.5 s as TimedOut.
  qm::TBrowserLimits limits = qm::BrowserLimits();
  limits.Load = std::chrono::milliseconds(1500);
  qm::SetBrowserLimitsForTesting(limits);
  qm::TDownloadCause cause;
  EXPECT_EQ(qm::DownloadThroughBrowser(Url("/stall"), target_, TProxyServerInfo{}, &cause),
            qm::TDownloadResult::Failed);
  EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(qm::TDownloadFailure::TimedOut));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

TEST_F(BrowserDownload, AWorkerWaitingWhenTheProgramClosesGetsFalse) {
  Stall("/stall");
  ASSERT_TRUE(http_.Start());
  std::atomic<int> result{-1};
  std::thread worker([&] { result = GetDocumentThroughBrowser(Url("/stall"), target_, TProxyServerInfo{}); });
  // One second of events lets the stalled load start before shutdown begins.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) qm::ServeMainThreadEvents();
  qm::BeginShutdown();
  worker.join();
  // Reopens the engine so that later tests can fetch again.
  qm::ReopenAfterShutdown();
  // The result started at -1, so 0 shows that the worker really returned false.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

TEST_F(BrowserDownload, AtMostFourPagesLoadAtOnceAndTheOthersWaitTheirTurn) {
  std::atomic<int> open{0}, most{0};
  http_.server().Get(R"(/slow/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int now = ++open;
    // Raises most to now unless it is already at least that; on a failed exchange seen is reloaded
    // and the test is made again.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Keeping each request open for 300 ms makes the six loads overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    --open;
    res.set_content("<html><body>" + std::string(req.matches[1]) + "</body></html>", "text/html");
  });
  ASSERT_TRUE(http_.Start());
  constexpr int kWorkers = 6;
  std::atomic<int> ended{0}, fetched{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      const std::string target = dir_ + "/slow" + std::to_string(i) + ".htm";
      // A fetch counts only if its file holds its own index, so loads that mix up their pages fail
      // the test.
      if (GetDocumentThroughBrowser(Url("/slow/" + std::to_string(i)), target, TProxyServerInfo{}) &&
          qmtest::ReadFileBytes(target).find("<body>" + std::to_string(i) + "</body>") != std::string::npos)
        ++fetched;
      ++ended;
    });
  }
  while (ended < kWorkers) qm::ServeMainThreadEvents();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(fetched, kWorkers);
  // Exactly four: six workers overlap, yet no more than four loads run together.
  EXPECT_EQ(most, 4);
}

TEST_F(BrowserDownload, WithoutTheEngineEveryFetchFails) {
  Page("/p", "<html><body>x</body></html>");
  ASSERT_TRUE(http_.Start());
  qm::SetBrowserEngineDisabledForTesting(true);
  EXPECT_FALSE(GetDocumentThroughBrowser(Url("/p"), target_, TProxyServerInfo{}));
  qm::SetBrowserEngineDisabledForTesting(false);
  // With the engine disabled the request never reaches the server.
  EXPECT_EQ(Requests("/p"), 0u);
}

}  // namespace
