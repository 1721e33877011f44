/*
 * Tests the thread layer: TThread subclasses that start suspended, worker calls into the main
 * thread through Synchronize and qm::RunInMainThread, shutdown and reopening, termination wakes
 * and per-thread nice values, plus TEvent, TThreadList and Unicode case folding. Most tests build
 * a TTestThread whose Body and End lambdas run inside Execute and DoTerminate, start it with
 * Resume and join it with WaitFor. The tests rely on WaitFor to serve queued main-thread calls
 * while it blocks. The fixture's TearDown shuts the threads down and reopens the layer, so each
 * test starts with threads allowed again. The last two tests drive each kind of main-thread wait
 * from kWaits, once through a close and once nested inside itself.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "platform/thread_event.h"
#include "platform/thread_list.h"
#include "platform/unicode_case.h"

namespace {

using namespace std::chrono_literals;

// A thread whose body and end are given as functions; it exposes Synchronize.
class TTestThread : public TThread {
 public:
  // Run by Execute on the worker; when it is empty the thread finishes at once.
  std::function<void(TTestThread&)> Body;
  std::function<void(TTestThread&)> End;
  // Optional flag the destructor sets, so a free-on-terminate test can see when the layer deleted
  // the object.
  std::atomic<bool>* Destroyed = nullptr;

  ~TTestThread() override {
    if (Destroyed) *Destroyed = true;
  }
  // Exposes the protected Synchronize; its result is false when the call was skipped because
  // shutdown had begun.
  bool CallMain(const std::function<void()>& fn) { return Synchronize(fn); }

 protected:
  void Execute() override {
    if (Body) Body(*this);
  }
  // DoTerminateRunsInTheThreadAfterAThrowingExecute expects this to run on the worker even after
  // Execute threw.
  void DoTerminate() override {
    if (End) End(*this);
  }
};

class ThreadTest : public ::testing::Test {
 protected:
  // Shutting down stops any threads a test left behind, and reopening lets the next test start
  // threads again, even when a test shut down on its own.
  void TearDown() override {
    qm::ShutdownThreads();
    qm::ReopenAfterShutdown();
  }
};

TEST_F(ThreadTest, CreatedSuspendedAndRunsOnceResumed) {
  std::atomic<int> runs{0};
  TTestThread thread;
  thread.Body = [&](TTestThread&) { ++runs; };
  EXPECT_TRUE(thread.Suspended());
  // Gives a wrongly started thread time to run, so runs == 0 shows the body waits for Resume.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 0);
  thread.Resume();
  // A second Resume must be harmless: the body still runs once.
  thread.Resume();
  EXPECT_FALSE(thread.Suspended());
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(runs, 1);
}

TEST_F(ThreadTest, WorkerCallsRunInOrderInTheMainThreadAndAreDoneOnReturn) {
  std::vector<int> order;
  std::atomic<bool> allInMain{true};
  std::atomic<bool> seenOnReturn{true};
  TTestThread thread;
  thread.Body = [&](TTestThread& self) {
    for (int i = 0; i < 20; ++i) {
      // ran is written inside the main-thread call; checking it right after CallMain returns shows
      // the call had finished, not just been queued.
      int ran = -1;
      const bool done = self.CallMain([&] {
        if (!qm::IsMainThread()) allInMain = false;
        order.push_back(i);
        ran = i;
      });
      if (!done || ran != i) seenOnReturn = false;
    }
  };
  thread.Resume();
  thread.WaitFor();  // serves the calls meanwhile
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(allInMain);
  EXPECT_TRUE(seenOnReturn);
}

TEST_F(ThreadTest, AJobRunsInAWorkerWhileTheMainThreadServesItsCalls) {
  std::atomic<bool> inWorker{false};
  bool servedMeanwhile = false;
  // RunInWorkerThread blocks the main thread while the job runs, so the nested RunInMainThread
  // returns only if that block serves calls; servedMeanwhile is written only on the main thread.
  qm::RunInWorkerThread([&] {
    inWorker = !qm::IsMainThread();
    qm::RunInMainThread([&] { servedMeanwhile = true; });
  });
  EXPECT_TRUE(inWorker);
  EXPECT_TRUE(servedMeanwhile);

  // Once the threads are closed the job does not run.
  qm::ShutdownThreads();
  bool ran = false;
  qm::RunInWorkerThread([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, CallFromTheMainThreadRunsAtOnce) {
  bool ran = false;
  EXPECT_TRUE(qm::RunInMainThread([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, ErrorOfAMainThreadCallReachesTheWorker) {
  std::string caught;
  TTestThread thread;
  thread.Body = [&](TTestThread& self) {
    try {
      // The exception thrown on the main thread must come back out of CallMain in the worker.
      self.CallMain([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  };
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(caught, "refused");
}

TEST_F(ThreadTest, WaitingCallReturnsFalseOnceShutdownBegins) {
  std::atomic<bool> calling{false};
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  TTestThread thread;
  thread.Body = [&](TTestThread& self) {
    calling = true;
    result = self.CallMain([&] { ran = true; }) ? 1 : 0;
  };
  thread.Resume();
  // The main thread serves no events here, so the call waits in the queue.
  while (!calling) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(30ms);
  // The queued call was never served, yet BeginShutdown must release the waiting CallMain with
  // false.
  qm::BeginShutdown();
  while (!thread.Finished()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(result, 0);
  QCoreApplication::processEvents();  // the queued call is delivered now and skipped
  EXPECT_FALSE(ran);
  // Once shutdown has begun, even a call made from the main thread is refused and not run.
  EXPECT_FALSE(qm::RunInMainThread([&] { ran = true; }));
  EXPECT_FALSE(ran);
  thread.WaitFor();
}

TEST_F(ThreadTest, DoTerminateRunsInTheThreadAfterAThrowingExecute) {
  std::atomic<bool> endRan{false};
  std::atomic<bool> endInWorker{false};
  TTestThread thread;
  thread.Body = [](TTestThread&) { throw std::runtime_error("body failed"); };
  thread.End = [&](TTestThread&) {
    endRan = true;
    endInWorker = !qm::IsMainThread();
  };
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(endRan);
  EXPECT_TRUE(endInWorker);
}

// A wait of the thread's own that sleeps until it is woken (a download's)
// is woken by the thread's Terminate while its wake lives, and only then.
TEST_F(ThreadTest, TerminateWakesTheThreadsSleepingWait) {
  std::mutex lock;
  std::condition_variable changed;
  int wakes = 0;
  bool waiting = false;
  TTestThread thread;
  thread.Body = [&](TTestThread&) {
    {
      // The wake is registered only for this block; the second Terminate comes after the block has
      // ended and must not call it, which wakes == 1 checks.
      const qm::TTerminationWake wake([&] {
        const std::lock_guard<std::mutex> held(lock);
        ++wakes;
        changed.notify_all();
      });
      std::unique_lock<std::mutex> held(lock);
      waiting = true;
      changed.notify_all();
      // No look at the stop: only the wake ends this wait (the limit is a guard).
      changed.wait_for(held, 60s, [&] { return wakes > 0; });
    }
    const std::lock_guard<std::mutex> held(lock);
    waiting = false;
  };
  thread.Resume();
  {
    std::unique_lock<std::mutex> held(lock);
    changed.wait_for(held, 60s, [&] { return waiting; });
    ASSERT_TRUE(waiting);
  }
  thread.Terminate();
  thread.WaitFor();
  thread.Terminate();
  EXPECT_EQ(wakes, 1);
}

TEST_F(ThreadTest, FreeOnTerminateDeletesTheThreadAfterItsEnd) {
  std::atomic<bool> destroyed{false};
  // Never deleted here: with free-on-terminate the layer deletes it, and Destroyed reports when.
  auto* thread = new TTestThread;
  thread->Destroyed = &destroyed;
  thread->SetFreeOnTerminate(true);
  thread->Resume();
  // Deletion happens on the thread's own schedule, so the test polls for up to about five seconds.
  for (int i = 0; i < 5000 && !destroyed; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(destroyed);
  for (int i = 0; i < 5000 && qm::RunningThreadCount() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(qm::RunningThreadCount(), 0);
}

TEST_F(ThreadTest, ShutdownTerminatesRunningThreadsAndDeliversNothingAfterIt) {
  std::atomic<int> deliveredAfter{0};
  std::atomic<bool> shutdownReturned{false};
  // std::atomic cannot be copied, so the vector is sized once and never resized while the threads
  // hold pointers into it.
  std::vector<std::atomic<bool>> gone(3);
  for (int i = 0; i < 3; ++i) {
    auto* thread = new TTestThread;
    thread->Destroyed = &gone[i];
    thread->SetFreeOnTerminate(true);
    // Each body keeps calling into the main thread until it is terminated, so ShutdownThreads can
    // only return with these threads gone if their pending calls are released.
    thread->Body = [](TTestThread& self) {
      while (!self.Terminated()) self.CallMain([] {});
    };
    // Any call from End that still runs after ShutdownThreads has returned is counted, and the
    // test expects none.
    thread->End = [&](TTestThread& self) {
      self.CallMain([&] {
        if (shutdownReturned) ++deliveredAfter;
      });
    };
    thread->Resume();
  }
  auto* never = new TTestThread;  // left suspended: never started
  qm::ShutdownThreads();
  shutdownReturned = true;
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  for (auto& g : gone) EXPECT_TRUE(g);
  // Resume after shutdown must not start a thread that was never started.
  never->Resume();
  EXPECT_TRUE(never->Suspended());
  delete never;
  // Pumps events several times, so any call still queued would run and be counted.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(deliveredAfter, 0);
}

// On Linux, getpriority with a thread id from gettid reads that one thread's nice value. errno is
// cleared first because -1 is also a valid nice value, so only errno can tell a failure apart.
long NiceOfThisThread() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST_F(ThreadTest, PriorityIsTheThreadsOwnNiceValue) {
  const long processNice = NiceOfThisThread();
  std::atomic<long> atStart{-100};
  std::atomic<long> afterChange{-100};
  TEvent changed;
  TEvent started;
  TTestThread thread;
  // Set before Resume, so the thread must start with the lowest priority already in place.
  thread.SetPriority(tpLowest);
  thread.Body = [&](TTestThread&) {
    atStart = NiceOfThisThread();
    started.SetEvent();
    changed.WaitFor(5s);
    afterChange = NiceOfThisThread();
  };
  thread.Resume();
  ASSERT_TRUE(started.WaitFor(5s));
  // Changed while the thread blocks on changed, so the new value must reach a running thread.
  thread.SetPriority(tpLower);
  changed.SetEvent();
  thread.WaitFor();
  EXPECT_EQ(thread.Priority(), tpLower);
  // The test expects tpLowest to be nice 10 and tpLower to be nice 5.
  EXPECT_EQ(atStart, 10);
  // Raising the priority again needs privileges; where it is refused the
  // thread keeps the lower one.
  EXPECT_TRUE(afterChange == 5 || afterChange == 10) << afterChange;
  // Priorities apply per thread, so the main thread's nice value must stay as it was.
  EXPECT_EQ(NiceOfThisThread(), processNice);
}

TEST(ThreadEventTest, ManualResetEventReleasesEveryWaiterUntilReset) {
  TEvent event;
  EXPECT_FALSE(event.WaitFor(10ms));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (event.WaitFor(10s)) ++released;
    });
  event.SetEvent();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(released, 3);
  // Manual reset: the event stays set after releasing all three waiters, until ResetEvent.
  EXPECT_TRUE(event.WaitFor(0ms));
  event.ResetEvent();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(5ms));
}

TEST(ThreadEventTest, MainThreadServesCallsWhileItWaits) {
  TEvent event;
  std::thread worker([&] {
    qm::RunInMainThread([] {});
    event.SetEvent();
  });
  // The worker's RunInMainThread returns only if WaitFor on the main thread serves queued calls;
  // without that, each side would wait for the other until the timeout.
  EXPECT_TRUE(event.WaitFor(10s));
  worker.join();
}

TEST(ThreadListTest, ConcurrentAddsKeepEveryItemOnceAndTryLockSeesABusyList) {
  TThreadList<int> list;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&list] {
      // Four workers add the same values 0 to 499, so a count of 500 shows duplicates are dropped
      // and none are lost.
      for (int i = 0; i < 500; ++i) list.Add(i);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(list.Count(), 500u);
  list.Remove(7);
  EXPECT_FALSE(list.Contains(7));

  auto held = list.LockList();
  // The holder may lock again, but another thread's TryLockList must fail while held is alive.
  EXPECT_TRUE(static_cast<bool>(list.TryLockList()));  // the holder may lock again
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = static_cast<bool>(list.TryLockList()); }).join();
  EXPECT_FALSE(otherGotIt);
}

struct TCaseRow {
  const char* a;
  const char* b;
  bool equal;
};

class UnicodeEqualITest : public ::testing::TestWithParam<TCaseRow> {};

TEST_P(UnicodeEqualITest, FoldsUnicodeOnlyForValidUtf8) {
  const TCaseRow& row = GetParam();
  EXPECT_EQ(qm::UnicodeEqualI(row.a, row.b), row.equal) << row.a << " / " << row.b;
  // Texts looked up by their fold find each other exactly when they are equal.
  EXPECT_EQ(qm::UnicodeFoldCase(row.a) == qm::UnicodeFoldCase(row.b), row.equal) << row.a << " / " << row.b;
}

// The rows mix valid UTF-8 with byte strings that are not valid UTF-8; per the test name, only the
// valid ones get Unicode case folding.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnicodeEqualITest,
    ::testing::Values(TCaseRow{"Topic", "tOPIC", true}, TCaseRow{"\xc3\x84rger", "\xc3\xa4RGER", true},
                      TCaseRow{"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\xbf\xd0\xa0\xd0\x98", true},
                      // Two different Windows-1251 titles of one length.
                      TCaseRow{"\xcf\xf0\xe8\xe2\xe5\xf2", "\xc4\xe0\xed\xed\xfb\xe5", false},
                      TCaseRow{"Ab \xcf\xf0\xe8", "aB \xcf\xf0\xe8", true},
                      // Only ASCII letters fold in a legacy code page.
                      TCaseRow{"\xcf\xf0\xe8", "\xef\xf0\xe8", false}, TCaseRow{"abc\xff", "abc", false},
                      TCaseRow{"", "", true}));

// The main thread's waits, each ending when `release` is set or when its
// work is told to stop.
struct TWaitRow {
  const char* name;
  // Blocks the main thread until release becomes true or the wait's work is told to stop.
  std::function<void(std::atomic<bool>& release)> wait;
};

const TWaitRow kWaits[] = {
    {"serving events",
     [](std::atomic<bool>& release) { qm::WaitServingEvents([&] { return release.load(); }); }},
    {"event",
     [](std::atomic<bool>& release) {
       TEvent event;
       // Set from another thread, because the main thread is blocked in WaitFor.
       std::thread setter([&] {
         while (!release) std::this_thread::sleep_for(1ms);
         event.SetEvent();
       });
       event.WaitFor(std::chrono::minutes(1));
       setter.join();
     }},
    {"thread end",
     [](std::atomic<bool>& release) {
       // The body also ends on Terminated, so a close can end this wait before release is set.
       TTestThread thread;
       thread.Body = [&](TTestThread& self) {
         while (!release && !self.Terminated()) std::this_thread::sleep_for(1ms);
       };
       thread.Resume();
       thread.WaitFor();
     }},
    {"worker job",
     [](std::atomic<bool>& release) {
       // The job also checks CurrentThreadTerminated, so TerminateThreads can end it early.
       qm::RunInWorkerThread([&] {
         while (!release && !qm::CurrentThreadTerminated()) std::this_thread::sleep_for(1ms);
       });
     }},
};

// Pumps Qt events in 10 ms slices until done holds, and gives up after 20 s so a hang fails the
// test instead of blocking it.
bool ServeUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The program's close as the main window makes it: inside a wait it stops
// the threads at once and ends the program once the wait has returned.
void CloseProgram(bool& closed) {
  if (!qm::InsideMainThreadWait()) {
    qm::ShutdownThreads();
    closed = true;
    return;
  }
  // Inside a wait, only terminating now lets the wait end; the full shutdown and the closed flag
  // wait until the main thread's waits have returned.
  qm::TerminateThreads();
  qm::AfterMainThreadWaits([&closed] {
    qm::ShutdownThreads();
    closed = true;
  });
}

// The wait runs inside a worker's call into the main thread, as a topic
// list's refresh at a synchronisation's end does; the close comes inside the
// wait, whose releaser lets go only once the program closes.
TEST_F(ThreadTest, ACloseInsideAnyWaitEndsTheProgramOnceTheWaitHasReturned) {
  for (const TWaitRow& row : kWaits) {
    SCOPED_TRACE(row.name);
    std::atomic<bool> release{false};
    bool closed = false;
    bool closedInside = true;
    // Release arrives only after shutdown has begun, so each wait ends only through the close.
    std::thread releaser([&] {
      while (!qm::ShutdownBegun()) std::this_thread::sleep_for(1ms);
      release = true;
    });
    auto* caller = new TTestThread();
    caller->SetFreeOnTerminate(true);
    caller->Body = [&](TTestThread& self) {
      self.CallMain([&] {
        // A zero timer posts the close, so it runs while the wait below serves events.
        QTimer::singleShot(0, [&] { CloseProgram(closed); });
        row.wait(release);
        // Must still be false: the program may only close after the wait has returned.
        closedInside = closed;
      });
    };
    caller->Resume();
    EXPECT_TRUE(ServeUntil([&] { return closed; }));
    EXPECT_FALSE(closedInside);
    EXPECT_EQ(qm::RunningThreadCount(), 0);
    releaser.join();
    // The close shut the layer down, so it is reopened before the next row.
    qm::ReopenAfterShutdown();
  }
}

// The same wait asked for again inside the first one: both return, the
// inner one first, and nothing is left running.
TEST_F(ThreadTest, TheSameWaitInsideItselfReturnsAndTheOuterOneAfterIt) {
  for (const TWaitRow& row : kWaits) {
    SCOPED_TRACE(row.name);
    std::atomic<bool> outer{false};
    std::atomic<bool> inner{false};
    std::vector<std::string> returned;
    // Runs inside the outer wait once that wait serves events; its own thread releases the inner
    // wait at once, and only then is the outer one released.
    QTimer::singleShot(0, [&] {
      std::thread releaser([&] { inner = true; });
      row.wait(inner);
      releaser.join();
      returned.push_back("inner");
      outer = true;
    });
    row.wait(outer);
    returned.push_back("outer");
    EXPECT_EQ(returned, (std::vector<std::string>{"inner", "outer"}));
    // Both waits have returned, so the main thread must no longer count as inside one.
    EXPECT_FALSE(qm::InsideMainThreadWait());
    EXPECT_TRUE(ServeUntil([] { return qm::RunningThreadCount() == 0; }));
  }
}

}  // namespace
