#pragma once
// The main thread: which one it is, serving its events, and calls into it from
// workers. Calls pass a shutdown gate: once the program begins to close, no
// call runs any more, so nothing reaches a window that is being destroyed and
// no worker waits on an event loop that has stopped.
#include <algorithm>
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

// Waits on cv (lock held) until done() holds or the deadline passes; false on
// the deadline. The main thread never blocks on a worker: it serves its
// events between short waits instead.
template <class Done>
bool WaitServingEvents(
    std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  const bool unlimited = deadline == std::chrono::steady_clock::time_point::max();
  if (!IsMainThread()) {
    if (unlimited) {
      cv.wait(lock, done);
      return true;
    }
    return cv.wait_until(lock, deadline, done);
  }
  constexpr std::chrono::milliseconds kPoll(5);
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    lock.unlock();
    ServeMainThreadEvents();
    lock.lock();
    if (!done()) cv.wait_until(lock, unlimited ? now + kPoll : std::min(now + kPoll, deadline));
  }
  return true;
}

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
// more than once within one process.
void ReopenAfterShutdown();

}  // namespace qm
