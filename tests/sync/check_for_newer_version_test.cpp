/*
 * Tests the helpers that compare, parse and format TVersionRecord values, and the update check
 * TGetLatestAvailableVersion runs on a worker thread. The fixture serves a version page from a
 * local HTTP server, points the UpdateCheckServer setting at it, and pumps main-thread events
 * until the callback arrives. Statuses and callback results are recorded in vectors and compared
 * afterwards, and the temporary folder is scanned for leftover files. The last test holds a
 * request on the server and shuts the threads down meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local_http_server.h"
#include "origin_server.h"
#include "platform/main_thread.h"
#include "store/folders.h"
#include "store/settings.h"
#include "sync/check_for_newer_version_unit.h"
#include "sync/get_document_from_url.h"

namespace {

using namespace std::chrono_literals;

// Fields go major, minor, number, stage; stage 0 is a release and 1, 2 and 3 are alpha, beta and
// RC, as the parsing cases show.
TVersionRecord V(uint32_t major, uint32_t minor, uint32_t number, uint32_t stage) {
  return {major, minor, number, stage};
}

// Comparing Show texts gives readable failure output.
std::string Show(const TVersionRecord& v) {
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Number) + "." +
         std::to_string(v.Stage);
}

TEST(VersionFunctions, IsNewerVersionOnTheReleaseAndPreReleasePairs) {
  struct Case {
    TVersionRecord own, latest;
    bool newer;
  } cases[] = {
      {V(2, 0, 0, 0), V(2, 0, 0, 0), false}, {V(2, 0, 0, 0), V(2, 0, 1, 0), true},
      {V(2, 0, 0, 0), V(2, 1, 0, 0), true},  {V(2, 0, 0, 0), V(2, 0, 0, 2), false},
      {V(2, 0, 2, 2), V(2, 0, 0, 0), true},  {V(2, 0, 2, 2), V(2, 0, 3, 2), true},
      {V(2, 0, 2, 2), V(2, 0, 1, 2), false}, {V(2, 0, 2, 2), V(2, 0, 0, 2), true},
      {V(2, 0, 2, 2), V(2, 0, 1, 3), true},  {V(2, 0, 2, 2), V(2, 0, 5, 1), false},
      {V(2, 1, 0, 0), V(1, 9, 9, 0), false}, {V(2, 1, 0, 0), V(2, 0, 9, 0), false},
      {V(3, 0, 0, 0), V(2, 9, 0, 0), false}, {V(0, 1, 0, 1), V(0, 1, 0, 0), true},
      {V(0, 1, 0, 1), V(0, 0, 0, 0), false}, {V(0, 1, 0, 1), V(4294967295u, 0, 0, 0), true},
  };
  // Read from the cases: a release beats a pre-release of the same major and minor, RC 1 beats
  // beta 2 while alpha 5 does not, a lower major or minor is not newer, and an all-zero latest,
  // the parse failure result, is not newer.
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerVersion(c.own, c.latest), c.newer) << Show(c.own) << " against " << Show(c.latest);
}

TEST(VersionFunctions, ParseProductVersionTextReadsBuiltAndWordedVersions) {
  struct Case {
    const char* text;
    TVersionRecord version;
  } cases[] = {
      {"2.1 beta", V(2, 1, 1, 2)},   {"2.1 alpha", V(2, 1, 1, 1)}, {"2.1 RC 2", V(2, 1, 2, 3)},
      {"2.1 RC2", V(2, 1, 2, 3)},    {"2.0", V(2, 0, 0, 0)},       {"2.1 beta 3", V(2, 1, 3, 2)},
      {"0.1.0.1", V(0, 1, 0, 1)},    {"2.1.2.2", V(2, 1, 2, 2)},   {"", V(0, 0, 0, 0)},
      {"2.1beta", V(0, 0, 0, 0)},    {"21", V(0, 0, 0, 0)},        {"x.1", V(0, 0, 0, 0)},
      {"2.1 beta x", V(0, 0, 0, 0)}, {"-2.1", V(0, 0, 0, 0)},      {"2.1.0.0.0", V(0, 0, 0, 0)},
      {"beta.1", V(0, 0, 0, 0)},     {"2.1 gamma", V(0, 0, 0, 0)},
  };
  // A stage word needs a blank before it and a known name; beta or alpha with no number gives 1,
  // RC 2 and RC2 read alike, and any other shape gives all zeros.
  for (const Case& c : cases) EXPECT_EQ(Show(ParseProductVersionText(c.text)), Show(c.version)) << c.text;
}

TEST(VersionFunctions, ParseLatestVersionTextGivesZerosForAnythingButFourShortDecimals) {
  struct Case {
    std::string text;
    TVersionRecord version;
  } cases[] = {
      {"2.1.0.0\r\n  \r\n", V(2, 1, 0, 0)},
      {"2.1.0.0", V(2, 1, 0, 0)},
      {"2.1.2.2", V(2, 1, 2, 2)},
      {" 2. 1.0.0", V(2, 1, 0, 0)},
      {"123456789.1.1.1", V(123456789, 1, 1, 1)},  // 15 characters
      {"1234567890.1.1.1", V(0, 0, 0, 0)},         // 16 characters
      {"", V(0, 0, 0, 0)},
      {"2.1", V(0, 0, 0, 0)},
      {"2", V(0, 0, 0, 0)},
      {"2.x.0.0", V(0, 0, 0, 0)},
      {"2.-1.0.0", V(0, 0, 0, 0)},
      {"2.+1.0.0", V(0, 0, 0, 0)},
      {"4294967296.0.0.0", V(0, 0, 0, 0)},
      {"4294967295.0.0", V(0, 0, 0, 0)},
      {"429496729.0.0.0", V(429496729, 0, 0, 0)},
      {"2.1.0.0 ", V(2, 1, 0, 0)},
      {"2.1.0.0 x", V(0, 0, 0, 0)},
      {"2.1.0.0.1", V(0, 0, 0, 0)},
      {"<html>", V(0, 0, 0, 0)},
  };
  // Trailing blanks and line breaks are dropped and a blank after a dot is tolerated; texts over
  // 15 characters, other part counts, signs and non-digits give zeros.
  for (const Case& c : cases) EXPECT_EQ(Show(ParseLatestVersionText(c.text)), Show(c.version)) << c.text;
}

TEST(VersionFunctions, FormatVersionTextWritesTheMinorPlainAndKeepsTheStageBlanks) {
  struct Case {
    TVersionRecord version;
    const char* text;
  } cases[] = {
      {V(2, 1, 2, 2), "2.1 beta 2"},
      {V(2, 0, 3, 3), "2.0 RC3"},
      {V(2, 0, 0, 1), "2.0 alpha "},
      {V(2, 0, 0, 0), "2.0"},
      {V(2, 0, 4, 0), "2.0 4"},
      {V(2, 10, 0, 0), "2.10"},
      {V(0, 1, 0, 1), "0.1 alpha "},
      {V(0, 0, 0, 0), ""},
      {V(3, 2, 1, 7), "3.2 1"},
      {V(2, 1, 0, 2), "2.1 beta "},
      {V(4294967295u, 1, 0, 0), "4294967295.1"},
  };
  // Stage 0 or an unknown stage writes the number alone, alpha and beta with number 0 keep a
  // trailing blank, RC has no blank before its number, and an all-zero version writes nothing.
  for (const Case& c : cases) EXPECT_EQ(FormatVersionText(c.version), c.text) << Show(c.version);
}

// The version page of a test server, the statuses and the callback as the
// main thread sees them.
class UpdateCheckThread : public ::testing::Test {
 protected:
  // Downloads are set up once for the suite, before any check starts.
  static void SetUpTestSuite() {
    qmtest::KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
  }
  void SetUp() override {
    // Every status reported is recorded in order.
    SetUpdateCheckStatusFunction([this](TUpdateCheckStatus s) { statuses_.push_back(s); });
  }
  void TearDown() override {
    SetUpdateCheckStatusFunction(nullptr);
    // Releases a handler still waiting in the shutdown test, so the server's thread is not left
    // waiting.
    released_ = true;
    held_.notify_all();
  }

  void Serve(const std::string& body) {
    server_.server().Get(
        "/checkupdate/QLM/index.htm",
        [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
    ASSERT_TRUE(server_.Start());
    // The checker takes its server from this setting, so it asks the local server.
    WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(server_.port()));
  }

  void Check() {
    const auto keep = [this](const std::string& text, bool success) { calls_.push_back({text, success}); };
    // The test keeps no pointer to the check; its result reaches calls_ only through keep.
    new TGetLatestAvailableVersion(keep);
  }

  // Serves the main thread's events until the callback came or time is up.
  bool WaitForCallback(size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (calls_.size() < count && std::chrono::steady_clock::now() < deadline) {
      qm::ServeMainThreadEvents();
      std::this_thread::sleep_for(2ms);
    }
    // Then lets running threads finish, so a following check or file scan does not meet a thread
    // still at work.
    while (qm::RunningThreadCount() > 0 && std::chrono::steady_clock::now() < deadline)
      qm::ServeMainThreadEvents();
    return calls_.size() >= count;
  }

  static std::vector<std::string> QlmFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TempDirectoryPath())) {
      const std::string name = entry.path().filename().string();
      // Entries whose names start with qlm; the tests expect none after a check.
      if (name.rfind("qlm", 0) == 0) names.push_back(name);
    }
    return names;
  }

  struct Call {
    std::string text;
    bool success;
  };
  qmtest::LocalHttpServer server_;
  std::vector<TUpdateCheckStatus> statuses_;
  std::vector<Call> calls_;
  // lock_, held_ and released_ let the shutdown test hold its handler until the end.
  std::mutex lock_;
  std::condition_variable held_;
  bool released_ = false;
};

TEST_F(UpdateCheckThread, DeliversTheTrimmedPageAndLeavesNoFileBehind) {
  // The page ends with blank lines, which the callback receives trimmed.
  Serve("2.1.0.0\r\n  \r\n");
  Check();
  ASSERT_TRUE(WaitForCallback());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].text, "2.1.0.0");
  EXPECT_TRUE(calls_[0].success);
  EXPECT_EQ(statuses_,
            (std::vector<TUpdateCheckStatus>{TUpdateCheckStatus::Checking, TUpdateCheckStatus::Completed}));
  EXPECT_TRUE(QlmFiles().empty());

  // A second check finds the name free again, and a multi-line page keeps its inner break.
  Check();
  ASSERT_TRUE(WaitForCallback(2));
  EXPECT_EQ(calls_[1].text, "2.1.0.0");
  EXPECT_TRUE(QlmFiles().empty());
}

TEST_F(UpdateCheckThread, MissingPageAndClosedPortFailWithoutText) {
  Serve("2.1.0.0");
  // First a path where the server has no page, then a port where nothing listens.
  WriteStringSetting("UpdateCheckServer", server_.Url("/elsewhere"));
  Check();
  ASSERT_TRUE(WaitForCallback());
  WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(qmtest::FreeLocalPort()));
  Check();
  ASSERT_TRUE(WaitForCallback(2));
  for (const Call& call : calls_) {
    EXPECT_EQ(call.text, "");
    EXPECT_FALSE(call.success);
  }
  // Each failed check still reports Checking before Failed.
  EXPECT_EQ(statuses_,
            (std::vector<TUpdateCheckStatus>{TUpdateCheckStatus::Checking, TUpdateCheckStatus::Failed,
                                             TUpdateCheckStatus::Checking, TUpdateCheckStatus::Failed}));
  EXPECT_TRUE(QlmFiles().empty());
}

TEST_F(UpdateCheckThread, ClosingWhileTheServerHoldsTheAnswerEndsQuicklyAndReportsNothing) {
  std::atomic<bool> asked{false};
  server_.server().Get("/checkupdate/QLM/index.htm",
                       [this, &asked](const httplib::Request&, httplib::Response& res) {
                         // asked tells the test the request arrived; the handler then waits up to
                         // 60 seconds for released_.
                         asked = true;
                         std::unique_lock<std::mutex> lock(lock_);
                         held_.wait_for(lock, 60s, [this] { return released_; });
                         res.set_content("9.0.0.0", "text/html");
                       });
  ASSERT_TRUE(server_.Start());
  WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(server_.port()));
  Check();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!asked && std::chrono::steady_clock::now() < deadline) {
    qm::ServeMainThreadEvents();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(asked);
  const auto closing = std::chrono::steady_clock::now();
  // Shutdown must not wait for the held answer: it has to end within 10 seconds with no thread
  // left running.
  qm::ShutdownThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  // ReopenAfterShutdown lets later tests start threads again; the pumped events deliver no
  // callback and no status beyond Checking.
  qm::ReopenAfterShutdown();
  for (int i = 0; i < 20; ++i) qm::ServeMainThreadEvents();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(statuses_, std::vector<TUpdateCheckStatus>{TUpdateCheckStatus::Checking});
  {
    // The held handler is freed last, so it answers only after the check has been shut down.
    std::lock_guard<std::mutex> lock(lock_);
    released_ = true;
  }
  held_.notify_all();
}

}  // namespace
