#include "recognition/html/thread_kept.h"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <thread>

// Under AddressSanitizer the allocator is the sanitizer's: glibc's arenas
// hold nothing to give back, and a first call into them from a worker thread
// upsets glibc's count of the threads attached to them.
#if defined(__SANITIZE_ADDRESS__)
#define QM_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

void GiveFreedMemoryBack() {
#ifndef QM_SANITIZER_ALLOCATOR
  malloc_trim(0);
#endif
}

// Left to itself the allocator gives a page's large buffers to the system
// as they are freed (unmapped, or trimmed off the top of a heap) and takes
// them afresh for the next page; the pool's reaper decides instead what goes
// back. Set before any thread runs.
[[maybe_unused]] const bool g_allocatorSet = [] {
#ifndef QM_SANITIZER_ALLOCATOR
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kThreadKeptBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kThreadKeptBytes));
#endif
  return true;
}();

}  // namespace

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

  void Touched(int delta, std::ptrdiff_t bytesDelta) {
    const std::lock_guard<std::mutex> hold(lock_);
    entries_ += delta;
    bytes_ += bytesDelta;
    Changed();
  }

  bool Admit(size_t bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (bytes_ + static_cast<std::ptrdiff_t>(bytes) > static_cast<std::ptrdiff_t>(kKeptPoolBytes))
      return false;
    ++entries_;
    bytes_ += static_cast<std::ptrdiff_t>(bytes);
    Changed();
    return true;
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

  size_t Bytes() {
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(bytes_);
  }

  size_t Freeings() {
    const std::lock_guard<std::mutex> hold(lock_);
    return freeings_;
  }

 private:
  // Under the lock.
  void Changed() {
    last_ = Clock::now();
    if (entries_ > 0 && !started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    changed_.notify_one();
  }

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
      const std::ptrdiff_t freed = bytes_;
      hold.unlock();
      for (void (*clear)() : clears) clear();
      // A small pool's memory stays for the next run's first page.
      if (freed > static_cast<std::ptrdiff_t>(kKeptReserveBytes)) GiveFreedMemoryBack();
      hold.lock();
      ++freeings_;
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<void (*)()> clears_;
  int entries_ = 0;
  std::ptrdiff_t bytes_ = 0;
  size_t freeings_ = 0;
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

size_t PooledKeptBytes() { return Reaper().Bytes(); }

size_t KeptMemoryFreeings() { return Reaper().Freeings(); }

namespace kept_detail {

void RegisterPool(void (*clear)()) { Reaper().Register(clear); }

void Touched(int entriesDelta, std::ptrdiff_t bytesDelta) { Reaper().Touched(entriesDelta, bytesDelta); }

bool Admit(size_t bytes) { return Reaper().Admit(bytes); }

void Released(size_t bytes) {
  // The allocator keeps what a thread freed in that thread's own arena,
  // mapped, for a thread that may never come; small amounts are not worth
  // the walk over the arenas.
  if (bytes >= (size_t{1} << 20)) GiveFreedMemoryBack();
}

}  // namespace kept_detail
}  // namespace qm
