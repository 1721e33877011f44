#include "store/open_store_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <optional>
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

// A wait behind another holder gives up once its stop holds (the program
// ends, the step that asked was cancelled), in a worker and in the main
// thread alike, and holds nothing: the holder keeps the folder, and the next
// thread takes it once the holder lets go. A faulty wait returns only once
// the holder lets go (after the bounded wait below) with the folder held.
TEST(OpenStoreFolders, AWaitBehindAnotherHolderGivesUpOnceItsStopHolds) {
  for (const bool onMainThread : {false, true}) {
    SCOPED_TRACE(onMainThread ? "main thread" : "worker");
    TOpenStoreFolders folders;
    std::atomic<bool> held{false}, letGo{false};
    std::thread holder([&] {
      const auto h = folders.Acquire("/r/RES4/");
      held = true;
      WaitFor(letGo);
      folders.Release(h);
    });
    ASSERT_TRUE(WaitFor(held));
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
      for (int i = 0; i < 2000 && folders.Waiting() == 0; ++i) std::this_thread::sleep_for(5ms);
      stop = true;
    });
    std::optional<TOpenStoreFolders::THold> got;
    const auto acquire = [&] { got = folders.Acquire("/r/RES4/", [&] { return stop.load(); }); };
    if (onMainThread)
      acquire();
    else
      std::thread(acquire).join();
    const bool holderStillHeld = !letGo;
    letGo = true;
    stopper.join();
    holder.join();
    EXPECT_FALSE(got.has_value()) << "waited for the holder instead of giving up";
    EXPECT_TRUE(holderStillHeld);
    EXPECT_EQ(folders.Waiting(), 0);
    if (got) folders.Release(*got);
    std::atomic<bool> taken{false};
    std::thread next([&] {
      const auto h = folders.Acquire("/r/RES4/");
      taken = true;
      folders.Release(h);
    });
    EXPECT_TRUE(WaitFor(taken)) << "the given-up wait kept a hold";
    next.join();
  }
}

// A free folder is taken whatever the stop says: only a wait gives up.
TEST(OpenStoreFolders, AFreeFolderIsTakenEvenWithTheStopHeld) {
  TOpenStoreFolders folders;
  const auto h = folders.Acquire("/r/RES5/", [] { return true; });
  ASSERT_TRUE(h.has_value());
  folders.Release(*h);
}

}  // namespace
