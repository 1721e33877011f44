#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qm {

namespace {

// One waiting call. Pending until the main thread takes it; a caller that
// sees the gate closed while it is still pending abandons it, so the main
// thread never runs a call whose caller has already returned false.
struct TCall {
  enum class TState { Pending, Running, Done, Abandoned };
  std::function<void()> Fn;
  TState State = TState::Pending;
  std::exception_ptr Error;
  // Each caller waits on its own call: with one signal for all, every call
  // the main thread ended woke every waiting worker, and 15 runs at once
  // spent their time waking each other.
  std::condition_variable Changed;
};

std::mutex CallsLock;
std::vector<TCall*> WaitingCalls;  // whose callers the gate's close must wake
std::atomic<bool> GateClosed{false};

void RunQueued(const std::shared_ptr<TCall>& call) {
  {
    std::lock_guard<std::mutex> lock(CallsLock);
    if (call->State != TCall::TState::Pending) return;
    if (GateClosed) {
      call->State = TCall::TState::Abandoned;
      call->Changed.notify_all();
      return;
    }
    call->State = TCall::TState::Running;
  }
  try {
    call->Fn();
  } catch (...) {
    call->Error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(CallsLock);
  call->State = TCall::TState::Done;
  call->Changed.notify_all();
}

void CloseGateAtApplicationEnd() { BeginShutdown(); }

// Main thread only.
int WaitDepth = 0;
bool EndDecided = false;
bool LoopRunning = false;
std::vector<std::function<void()>> AfterWaits;
std::function<void()> BeforeExitEventLoops;

void RunAfterWaits() {
  if (WaitDepth > 0 || AfterWaits.empty()) return;
  std::vector<std::function<void()>> due;
  due.swap(AfterWaits);
  for (const auto& fn : due) fn();
}

}  // namespace

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void ServeMainThreadEvents() {
  if (!QCoreApplication::instance()) return;
  // Inside the handler of a posted event, the event loop does not deliver
  // the events posted since (workers' calls among them); send them here.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TMainThreadWait::TMainThreadWait() {
  if (IsMainThread()) ++WaitDepth;
}

TMainThreadWait::~TMainThreadWait() {
  if (!IsMainThread() || --WaitDepth > 0 || AfterWaits.empty()) return;
  // From the event loop: the code below the wait finishes first.
  QTimer::singleShot(0, QCoreApplication::instance(), &RunAfterWaits);
}

bool InsideMainThreadWait() { return IsMainThread() && WaitDepth > 0; }

void AfterMainThreadWaits(std::function<void()> fn) {
  if (!InsideMainThreadWait()) return fn();
  AfterWaits.push_back(std::move(fn));
}

bool WaitServingEvents(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::milliseconds kLook(5);
  if (!IsMainThread()) {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kLook);
    }
    return true;
  }
  const TMainThreadWait wait;
  // Wakes the loop when nothing else does, so done() is looked at anyway
  // (a worker's change comes without an event).
  QTimer tick;
  tick.start(kLook);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Inside the handler of a posted event, the event loop does not deliver
    // the events posted since (workers' calls among them); send them here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool RunInMainThread(const std::function<void()>& fn) {
  if (GateClosed) return false;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  // Should the application object go without a shutdown, its destruction
  // still releases every waiting caller.
  static std::once_flag hooked;
  std::call_once(hooked, [] { qAddPostRoutine(&CloseGateAtApplicationEnd); });
  auto call = std::make_shared<TCall>();
  call->Fn = fn;
  std::unique_lock<std::mutex> lock(CallsLock);
  WaitingCalls.push_back(call.get());
  lock.unlock();
  const auto run = [call] { RunQueued(call); };
  QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
  lock.lock();
  call->Changed.wait(lock, [&] {
    if (call->State == TCall::TState::Pending && GateClosed) call->State = TCall::TState::Abandoned;
    return call->State == TCall::TState::Done || call->State == TCall::TState::Abandoned;
  });
  WaitingCalls.erase(std::find(WaitingCalls.begin(), WaitingCalls.end(), call.get()));
  if (call->State == TCall::TState::Abandoned) return false;
  if (call->Error) std::rethrow_exception(call->Error);
  return true;
}

void BeginShutdown() {
  std::lock_guard<std::mutex> lock(CallsLock);
  GateClosed = true;
  for (TCall* call : WaitingCalls) call->Changed.notify_all();
}

bool ShutdownBegun() { return GateClosed; }

void ReopenAfterShutdown() {
  std::lock_guard<std::mutex> lock(CallsLock);
  GateClosed = false;
  EndDecided = false;
}

void DecideProgramEnd() { EndDecided = true; }

bool ProgramEndDecided() { return EndDecided; }

void SetApplicationLoopRunning(bool running) { LoopRunning = running; }

void ExitEventLoops() {
  if (BeforeExitEventLoops) BeforeExitEventLoops();
  QCoreApplication::exit(0);
}

void SetBeforeExitEventLoopsForTests(std::function<void()> hook) { BeforeExitEventLoops = std::move(hook); }

bool ApplicationLoopRunning() { return LoopRunning; }

}  // namespace qm
