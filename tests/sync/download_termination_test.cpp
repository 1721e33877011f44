#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/test_support.h"
#include "download_fixture.h"
#include "platform/thread.h"

namespace {

using namespace std::chrono_literals;

class TDownloadThread : public TThread {
 public:
  explicit TDownloadThread(std::function<bool()> download) : Download_(std::move(download)) {}
  std::atomic<int> Result{-1};
  std::atomic<bool> Started{false};

 protected:
  void Execute() override {
    Started = true;
    Result = Download_() ? 1 : 0;
  }

 private:
  std::function<bool()> Download_;
};

class DownloadTermination : public qmtest::DownloadFixture,
                            public ::testing::WithParamInterface<const char*> {};

// The stall limit stays at its full minute: only the termination can end
// these transfers well before it.
TEST_P(DownloadTermination, StalledTransferEndsOnceItsThreadIsTerminated) {
  TDownloadThread thread(
      [&] { return GetDocumentFromURL(origin_.Url(GetParam()), target_, TProxyServerInfo{}, false); });
  thread.Resume();
  while (!thread.Started) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);  // the request is under way
  const auto terminated = std::chrono::steady_clock::now();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - terminated, 30s);
  EXPECT_EQ(thread.Result, 0);
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

INSTANTIATE_TEST_SUITE_P(Stalls, DownloadTermination, ::testing::Values("/stall-head", "/stall-body"));

TEST_F(DownloadTermination, TerminatedThreadDoesNotConnect) {
  qmtest::SilentListener listener;
  TDownloadThread thread([&] {
    return GetDocumentFromURL("http://127.0.0.1:" + std::to_string(listener.port()) + "/", target_,
                              TProxyServerInfo{}, false);
  });
  thread.Terminate();
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(thread.Result, 0);
  EXPECT_FALSE(listener.AnyoneConnected());
}

}  // namespace
