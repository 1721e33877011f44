#include "store/open_store_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (up to a generous limit, so a fault fails instead of hanging) for a flag.
bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(5ms);
  return flag;
}

TEST(OpenStoreFolders, SameThreadHoldsAgainAndNeedsEveryRelease) {
  TOpenStoreFolders folders;
  const auto a = folders.Acquire("/r/RES1/LocalTopics3/");
  const auto b = folders.Acquire("/r//RES1/./LocalTopics3");  // another spelling, same hold
  std::atomic<bool> got{false};
  std::thread other([&] {
    const auto h = folders.Acquire("/r/RES1/LocalTopics3/");
    got = true;
    folders.Release(h);
  });
  folders.Release(a);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got) << "released while a second hold of the owner remained";
  folders.Release(b);
  EXPECT_TRUE(WaitFor(got));
  other.join();
}

TEST(OpenStoreFolders, OtherFoldersDoNotWait) {
  TOpenStoreFolders folders;
  const auto a = folders.Acquire("/r/RES1/LocalTopics3/");
  std::atomic<bool> got{false};
  std::thread other([&] {
    const auto h = folders.Acquire("/r/RES2/LocalTopics3/");
    got = true;
    folders.Release(h);
  });
  EXPECT_TRUE(WaitFor(got));
  other.join();
  folders.Release(a);
}

// The main thread waiting for a worker's folder must keep serving its events:
// here the worker only lets go once the main thread has run a posted call.
TEST(OpenStoreFolders, MainThreadServesEventsWhileItWaits) {
  ASSERT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());
  TOpenStoreFolders folders;
  std::atomic<bool> held{false}, served{false};
  std::thread worker([&] {
    const auto h = folders.Acquire("/r/RES3/");
    held = true;
    const auto serve = [&] { served = true; };
    QMetaObject::invokeMethod(QCoreApplication::instance(), serve, Qt::QueuedConnection);
    WaitFor(served);
    folders.Release(h);
  });
  ASSERT_TRUE(WaitFor(held));
  const auto h = folders.Acquire("/r/RES3/");
  EXPECT_TRUE(served);
  folders.Release(h);
  worker.join();
}

}  // namespace
