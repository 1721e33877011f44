/*
 * Keeps a flag under a mutex. Setting it wakes every waiter; resetting it wakes none.
 */
#include "platform/thread_event.h"

#include "platform/main_thread.h"

void TEvent::SetEvent() {
  std::lock_guard<std::mutex> lock(Lock_);
  Set_ = true;
  Changed_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(Lock_);
  Set_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Set_;
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(Lock_);
  // The deadline is on the steady clock, so a change of the wall clock does not stretch it.
  return qm::WaitServingEvents(
      lock, Changed_, [this] { return Set_; }, std::chrono::steady_clock::now() + timeout);
}
