#pragma once
// The main thread: which one it is, serving its events, and calls into it from
// workers. Calls pass a shutdown gate: once the program begins to close, no
// call runs any more, so nothing reaches a window that is being destroyed and
// no worker waits on an event loop that has stopped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qm {

// True in the thread that runs the application's event loop (false when no
// application object exists).
bool IsMainThread();

// Runs the application's pending events once; nothing without an application.
void ServeMainThreadEvents();

// The main thread's one way of waiting: it serves its events until done()
// holds or the deadline passes (false on the deadline), looking at done()
// after each event and at least every few milliseconds. Another thread just
// looks now and then. Whatever arrives meanwhile runs inside the wait: code
// that must not (the program's close) asks InsideMainThreadWait and goes
// through AfterMainThreadWaits.
bool WaitServingEvents(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline =
                                                              std::chrono::steady_clock::time_point::max());

// The same on a condition variable (lock held on entry and on return). The
// main thread never blocks on a worker: it serves its events instead.
template <class Done>
bool WaitServingEvents(
    std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  if (!IsMainThread()) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      cv.wait(lock, done);
      return true;
    }
    return cv.wait_until(lock, deadline, done);
  }
  for (;;) {
    lock.unlock();
    const bool ok = WaitServingEvents(
        [&] {
          std::lock_guard<std::unique_lock<std::mutex>> look(lock);
          return static_cast<bool>(done());
        },
        deadline);
    lock.lock();
    if (!ok || done()) return ok;
  }
}

// Marks a stretch of the main thread that serves events while its caller's
// frame waits below (WaitServingEvents takes one itself). Nests.
class TMainThreadWait {
 public:
  TMainThreadWait();
  ~TMainThreadWait();
  TMainThreadWait(const TMainThreadWait&) = delete;
  TMainThreadWait& operator=(const TMainThreadWait&) = delete;
};

// True in the main thread while one of its waits is under way.
bool InsideMainThreadWait();

// Runs fn in the main thread once none of its waits is under way: at once
// when called outside every wait, otherwise from the event loop after the
// outermost wait has returned. Main thread only.
void AfterMainThreadWaits(std::function<void()> fn);

// Runs fn in the main thread and returns once it has run there: at once when
// called from the main thread, otherwise queued to the main thread's events
// while the caller waits. Returns false, fn not run, when the gate is closed,
// also when it closes while the call waits in the queue, and when no
// application object exists. An exception thrown by fn reaches the caller.
bool RunInMainThread(const std::function<void()>& fn);

// Closes the gate: from now on every call returns false without running, and
// callers already waiting return at once. Safe from any thread, more than once.
void BeginShutdown();
bool ShutdownBegun();

// Opens the gate again, for a test program that closes the program's threads
// more than once within one process. Also forgets a decided end.
void ReopenAfterShutdown();

// The program's end, once decided, is not taken back: windows stop their
// work, show no message and keep no close. Main thread.
void DecideProgramEnd();
bool ProgramEndDecided();

// True while the application's own event loop runs (set around it by the
// program's start-up): an end then leaves that loop, and what the end saves
// runs once the loop has returned.
void SetApplicationLoopRunning(bool running);
bool ApplicationLoopRunning();

// The program's one way of leaving every event loop of the main thread: each
// running loop returns, and so does every loop opened from now on.
void ExitEventLoops();

// Runs before each ExitEventLoops, for a test that orders the application's
// signals as another Qt version does; nothing by default.
void SetBeforeExitEventLoopsForTests(std::function<void()> hook);

}  // namespace qm
