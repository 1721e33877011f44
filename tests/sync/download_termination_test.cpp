#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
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

 protected:
  void Execute() override { Result = Download_() ? 1 : 0; }

 private:
  std::function<bool()> Download_;
};

class DownloadTermination : public qmtest::DownloadFixture,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  // Until the server holds the thread's request: from then on the transfer
  // only waits, however long the machine took to get it there.
  bool HeldByTheServer(const TDownloadThread& thread) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (origin_.StallsHeld() == 0 && thread.Result == -1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return origin_.StallsHeld() == 1;
  }
};

// The stall limit stays at its full minute: only the termination can end
// these transfers well before it.
TEST_P(DownloadTermination, StalledTransferEndsOnceItsThreadIsTerminated) {
  TDownloadThread thread(
      [&] { return GetDocumentFromURL(origin_.Url(GetParam()), target_, TProxyServerInfo{}, false); });
  thread.Resume();
  EXPECT_TRUE(HeldByTheServer(thread)) << "the request never reached the server";
  const auto terminated = std::chrono::steady_clock::now();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - terminated, 30s);
  EXPECT_EQ(thread.Result, 0);
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
}

INSTANTIATE_TEST_SUITE_P(Stalls, DownloadTermination, ::testing::Values("/stall-head", "/stall-body"));

// The times a thread gave up the processor of its own accord.
long VoluntarySwitches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// A transfer held by a silent server sleeps until its socket or its stop
// wakes it: its thread wakes about once a second (the transfer's own time
// limits), not every few milliseconds to look at its stop, which cost the
// CPU of many waiting downloads. The count is per second measured, so a
// loaded machine that stretches the window stretches the bound alike.
TEST_F(DownloadTermination, AWaitingTransferSleepsUntilItsStop) {
  std::atomic<pid_t> tid{0};
  TDownloadThread thread([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    return GetDocumentFromURL(origin_.Url("/stall-head"), target_, TProxyServerInfo{}, false);
  });
  thread.Resume();
  EXPECT_TRUE(HeldByTheServer(thread)) << "the request never reached the server";
  const auto start = std::chrono::steady_clock::now();
  const long before = VoluntarySwitches(tid);
  std::this_thread::sleep_for(2s);
  const long after = VoluntarySwitches(tid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  thread.Terminate();
  thread.WaitFor();
  ASSERT_GE(before, 0);
  EXPECT_LE(static_cast<double>(after - before), 3 * seconds + 4) << "in " << seconds << " s";
  EXPECT_EQ(thread.Result, 0);
}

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
