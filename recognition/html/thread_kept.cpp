#include "recognition/html/thread_kept.h"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

// Frees the pools once they have gone untouched for the idle time. Its
// thread waits without a limit while the pools are empty, and is never
// joined: like the pools it lives as long as the process.
class TReaper {
 public:
  void Register(void (*clear)()) {
    const std::lock_guard<std::mutex> hold(lock_);
    clears_.push_back(clear);
  }

  void Touched(int delta) {
    const std::lock_guard<std::mutex> hold(lock_);
    entries_ += delta;
    last_ = Clock::now();
    if (entries_ > 0 && !started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    changed_.notify_one();
  }

  void SetIdle(std::chrono::milliseconds idle) {
    const std::lock_guard<std::mutex> hold(lock_);
    idle_ = idle;
    changed_.notify_one();
  }

  size_t Entries() {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(entries_);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (entries_ <= 0) {
        changed_.wait(hold);
        continue;
      }
      const Clock::time_point due = last_ + idle_;
      if (Clock::now() < due) {
        changed_.wait_until(hold, due);
        continue;
      }
      // The pools take their own locks, and a thread handing memory over
      // holds its pool's lock before this one.
      const std::vector<void (*)()> clears = clears_;
      hold.unlock();
      for (void (*clear)() : clears) clear();
      malloc_trim(0);
      hold.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<void (*)()> clears_;
  int entries_ = 0;
  bool started_ = false;
  Clock::time_point last_ = Clock::now();
  std::chrono::milliseconds idle_{std::chrono::seconds(30)};
};

TReaper& Reaper() {
  static TReaper* reaper = new TReaper;
  return *reaper;
}

}  // namespace

void SetKeptMemoryIdleTime(std::chrono::milliseconds idle) { Reaper().SetIdle(idle); }

size_t PooledKeptEntries() { return Reaper().Entries(); }

namespace kept_detail {

void RegisterPool(void (*clear)()) { Reaper().Register(clear); }

void Touched(int entriesDelta) { Reaper().Touched(entriesDelta); }

}  // namespace kept_detail
}  // namespace qm
