#pragma once
// Worker threads of the program. A thread object is created suspended, runs
// its Execute once Resume is called and then DoTerminate, in the thread, also
// when Execute threw. Workers reach windows only through Synchronize.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Scheduling priority as a per-thread nice value: lowest 10, lower 5, normal 0.
// Raising it again may need privileges the user lacks; that is ignored.
enum TThreadPriority { tpLowest, tpLower, tpNormal };

namespace qm {
class TTerminationWake;
}

class TThread {
 public:
  TThread();
  // A running thread is terminated and awaited first (from the thread's own
  // DoTerminate or a self-freeing thread it is only let go).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread on the first call; later calls do nothing. Refused once
  // the program closes its threads: the thread then stays suspended.
  void Resume();
  bool Suspended() const { return !Started_; }
  // Asks the thread to stop; Execute looks at Terminated where it can stop,
  // and a wait of the thread's that sleeps until it is woken (a download's)
  // is woken (qm::TTerminationWake).
  void Terminate();
  bool Terminated() const { return Terminated_; }
  // True once Execute and DoTerminate have ended.
  bool Finished() const { return Finished_; }
  // Returns once the thread has ended (at once for one never started). The
  // main thread serves its events while it waits. Not for a thread that
  // frees itself, which may be gone by then.
  void WaitFor();
  // The same, terminating the thread once stop() holds (looked at as the
  // events are served), for a wait its window can cut short.
  void WaitFor(const std::function<bool()>& stop);

  // Deleted by its own thread once it has ended; set before Resume.
  void SetFreeOnTerminate(bool value) { FreeOnTerminate_ = value; }
  bool FreeOnTerminate() const { return FreeOnTerminate_; }

  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const { return Priority_; }

 protected:
  virtual void Execute() = 0;
  // Runs in the thread after Execute, also when Execute threw.
  virtual void DoTerminate() {}
  // Runs fn in the main thread and waits; false, fn not run, once the program
  // closes (see qm::RunInMainThread).
  bool Synchronize(const std::function<void()>& fn);

 private:
  static void ThreadProc(TThread* self);
  void ApplyPriority();

  std::thread Thread_;
  std::atomic<bool> Started_{false};
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Finished_{false};
  std::atomic<bool> FreeOnTerminate_{false};
  std::atomic<TThreadPriority> Priority_{tpNormal};
  std::atomic<pid_t> Tid_{0};
  std::mutex EndLock_;
  std::condition_variable Ended_;
  // The wake of the wait the thread is in, called by Terminate under the lock.
  friend class qm::TTerminationWake;
  std::mutex WakeLock_;
  const std::function<void()>* Wake_ = nullptr;
};

namespace qm {

// Closes the gate of main-thread calls, terminates every started thread and
// returns once all have ended, serving the main thread's events meanwhile.
// Threads still suspended stay so and are not started any more.
void ShutdownThreads();

// Its first half, which waits for nothing: closes the gate and asks every
// started thread to stop. For a close that must not wait where it is asked.
void TerminateThreads();

// Number of started threads that have not ended yet.
int RunningThreadCount();

// True when the calling thread is a TThread that was asked to terminate;
// false in every other thread. Long waits (downloads) look at it to end early.
bool CurrentThreadTerminated();

// While it lives, the calling TThread's Terminate also calls `wake` (in the
// terminating thread, so it must be safe from any thread): a wait that
// sleeps until its socket is ready can sleep until the stop too, instead
// of waking at short intervals to look at it. Once destroyed, `wake` is no
// longer called and is not running. In a thread that is no TThread it does
// nothing. Looking at CurrentThreadTerminated after its making closes the
// gap of a stop asked just before.
class TTerminationWake {
 public:
  explicit TTerminationWake(std::function<void()> wake);
  ~TTerminationWake();
  TTerminationWake(const TTerminationWake&) = delete;
  TTerminationWake& operator=(const TTerminationWake&) = delete;

 private:
  TThread* thread_;
  std::function<void()> wake_;
};

// Runs the job in a worker thread and returns once it has ended, the main
// thread serving its events meanwhile. Once stop() holds, the worker is
// terminated as the program's end terminates it (its downloads look at that),
// and a job not started yet does not start. Once the program closes its
// threads the job does not run at all.
void RunInWorkerThread(std::function<void()> job, const std::function<bool()>& stop = nullptr);

}  // namespace qm
