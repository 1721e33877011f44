#include "recognition/html/thread_kept.h"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

}  // namespace

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the pools once they have gone untouched for the idle time, and
// frees them when they hold more than the reserve. Its thread waits without
// a limit while the pools are empty or looked at since their last change,
// and is never joined: like the pools it lives as long as the process.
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

  // The pools are looked at anew, after the new idle time.
  void SetIdle(std::chrono::milliseconds idle) {
    const std::lock_guard<std::mutex> hold(lock_);
    idle_ = idle;
    ++changes_;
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

  size_t IdlePasses() {
    const std::lock_guard<std::mutex> hold(lock_);
    return idlePasses_;
  }

 private:
  // Under the lock.
  void Changed() {
    last_ = Clock::now();
    ++changes_;
    if (entries_ > 0 && !started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    changed_.notify_one();
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (entries_ <= 0 || lookedAt_ == changes_) {
        changed_.wait(hold);
        continue;
      }
      const Clock::time_point due = last_ + idle_;
      if (Clock::now() < due) {
        changed_.wait_until(hold, due);
        continue;
      }
      lookedAt_ = changes_;
      // A pool within the reserve stays, however long the program sits idle:
      // the next run's first page is built in it, whichever of the
      // allocator's arenas that run's thread is given.
      if (bytes_ > static_cast<std::ptrdiff_t>(kKeptReserveBytes)) {
        // The pools take their own locks, and a thread handing memory over
        // holds its pool's lock before this one.
        const std::vector<void (*)()> clears = clears_;
        hold.unlock();
        for (void (*clear)() : clears) clear();
        GiveFreedMemoryBack();
        hold.lock();
      }
      ++idlePasses_;
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<void (*)()> clears_;
  int entries_ = 0;
  std::ptrdiff_t bytes_ = 0;
  // Changes of the pools or the idle time, and the count at the last look.
  uint64_t changes_ = 0;
  uint64_t lookedAt_ = 0;
  size_t idlePasses_ = 0;
  bool started_ = false;
  Clock::time_point last_ = Clock::now();
  std::chrono::milliseconds idle_{std::chrono::seconds(30)};
};

TReaper& Reaper() {
  static TReaper* reaper = new TReaper;
  return *reaper;
}

}  // namespace

void SetProgramAllocator() {
#ifndef QM_SANITIZER_ALLOCATOR
  // A page's large buffers come from its thread's heap, not from mappings
  // of their own that each free gives back and the next page faults in
  // afresh.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kThreadKeptBytes));
  // What a heap keeps free at its top: enough for a page's trees, built
  // and freed again, not to be given back and faulted in each time; little
  // enough that the heaps of fifteen runs at once give back what they freed
  // (left to glibc, the trim rises with every large buffer freed, and the
  // tops of the threads' heaps, which no malloc_trim reaches, keep tens of
  // megabytes).
  constexpr int kHeapTopKeptBytes = 1 << 20;
  mallopt(M_TRIM_THRESHOLD, kHeapTopKeptBytes);
#endif
}

void SetKeptMemoryIdleTime(std::chrono::milliseconds idle) { Reaper().SetIdle(idle); }

size_t PooledKeptEntries() { return Reaper().Entries(); }

size_t PooledKeptBytes() { return Reaper().Bytes(); }

size_t KeptMemoryIdlePasses() { return Reaper().IdlePasses(); }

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
