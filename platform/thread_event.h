#pragma once
// A manual-reset event: stays set until reset, and every waiter is released
// while it is set.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TEvent {
 public:
  explicit TEvent(bool initiallySet = false) : Set_(initiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // True once the event is set, false when the time ran out first. The main
  // thread serves its events while it waits.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex Lock_;
  std::condition_variable Changed_;
  bool Set_;
};
