#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/main_thread.h"

namespace {

// The started threads that have not ended: ShutdownThreads terminates the
// listed ones and waits until the count is back at zero. A thread leaves the
// list before it may free itself and lowers the count only after that, so
// shutdown returns once no thread code runs any more.
std::mutex RegistryLock;
std::condition_variable RegistryChanged;
std::vector<TThread*> Live;
int Running = 0;

thread_local TThread* CurrentThread = nullptr;

int NiceValue(TThreadPriority priority) {
  switch (priority) {
    case tpLowest:
      return 10;
    case tpLower:
      return 5;
    case tpNormal:
      break;
  }
  return 0;
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread() {
  if (!Thread_.joinable()) return;
  if (Thread_.get_id() == std::this_thread::get_id()) {
    Thread_.detach();
    return;
  }
  Terminate();
  WaitFor();
  Thread_.join();
}

void TThread::Resume() {
  std::lock_guard<std::mutex> lock(RegistryLock);
  if (Started_ || qm::ShutdownBegun()) return;
  Started_ = true;
  Live.push_back(this);
  ++Running;
  Thread_ = std::thread(&TThread::ThreadProc, this);
}

void TThread::Terminate() {
  Terminated_ = true;
  std::lock_guard<std::mutex> lock(WakeLock_);
  if (Wake_) (*Wake_)();
}

void TThread::WaitFor() {
  if (!Started_ || Thread_.get_id() == std::this_thread::get_id()) return;
  std::unique_lock<std::mutex> lock(EndLock_);
  qm::WaitServingEvents(lock, Ended_, [this] { return Finished_.load(); });
}

void TThread::WaitFor(const std::function<bool()>& stop) {
  if (!Started_ || Thread_.get_id() == std::this_thread::get_id()) return;
  if (stop)
    qm::WaitServingEvents([&] {
      if (!Terminated_ && stop()) Terminate();
      return Finished_.load();
    });
  WaitFor();
}

void TThread::SetPriority(TThreadPriority priority) {
  Priority_ = priority;
  if (Started_ && !Finished_) ApplyPriority();
}

void TThread::ApplyPriority() {
  const pid_t tid = Tid_;
  if (tid != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceValue(Priority_));
}

bool TThread::Synchronize(const std::function<void()>& fn) { return qm::RunInMainThread(fn); }

void TThread::ThreadProc(TThread* self) {
  CurrentThread = self;
  self->Tid_ = static_cast<pid_t>(syscall(SYS_gettid));
  self->ApplyPriority();
  try {
    self->Execute();
  } catch (...) {
    // The error ends the body; DoTerminate still reports the end.
  }
  try {
    self->DoTerminate();
  } catch (...) {
    // The thread still leaves the registry and is freed or waited for below.
  }
  CurrentThread = nullptr;
  const bool freeIt = self->FreeOnTerminate_;
  {
    std::lock_guard<std::mutex> lock(RegistryLock);
    Live.erase(std::remove(Live.begin(), Live.end(), self), Live.end());
  }
  if (freeIt) {
    self->Finished_ = true;
    self->Thread_.detach();
    delete self;
  } else {
    // After this the owner may delete the object: it is not touched again.
    std::lock_guard<std::mutex> lock(self->EndLock_);
    self->Finished_ = true;
    self->Ended_.notify_all();
  }
  std::lock_guard<std::mutex> lock(RegistryLock);
  --Running;
  RegistryChanged.notify_all();
}

namespace {

class TJobThread : public TThread {
 public:
  explicit TJobThread(std::function<void()> job) : Job_(std::move(job)) {}
  ~TJobThread() override = default;

 protected:
  void Execute() override { Job_(); }

 private:
  std::function<void()> Job_;
};

}  // namespace

namespace qm {

void RunInWorkerThread(std::function<void()> job, const std::function<bool()>& stop) {
  if (stop && stop()) return;
  TJobThread thread(std::move(job));
  thread.Resume();
  thread.WaitFor(stop);
}

void TerminateThreads() {
  BeginShutdown();
  std::lock_guard<std::mutex> lock(RegistryLock);
  for (TThread* thread : Live) thread->Terminate();
}

void ShutdownThreads() {
  TerminateThreads();
  std::unique_lock<std::mutex> lock(RegistryLock);
  qm::WaitServingEvents(lock, RegistryChanged, [] { return Running == 0; });
}

bool CurrentThreadTerminated() { return CurrentThread && CurrentThread->Terminated(); }

TTerminationWake::TTerminationWake(std::function<void()> wake)
    : thread_(CurrentThread), wake_(std::move(wake)) {
  if (!thread_) return;
  std::lock_guard<std::mutex> lock(thread_->WakeLock_);
  thread_->Wake_ = &wake_;
}

TTerminationWake::~TTerminationWake() {
  if (!thread_) return;
  std::lock_guard<std::mutex> lock(thread_->WakeLock_);
  thread_->Wake_ = nullptr;
}

int RunningThreadCount() {
  std::lock_guard<std::mutex> lock(RegistryLock);
  return Running;
}

}  // namespace qm
