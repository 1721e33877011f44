#pragma once
// Memory a thread keeps from one page for its next: the next page is built
// in memory already mapped, not in fresh pages from the system. Every
// synchronisation is a thread of its own, so what a thread keeps outlives
// it: at its end the memory goes to a pool of the process, and the next
// thread's first page takes it from there. A pool larger than a reserve
// that no thread took from within a while goes back to the system, and so
// does what an ending thread kept that the pool has no room for. T tells
// its size by `size_t Bytes() const`.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

// At most this many bytes per kept buffer: what a large page needs, while
// up to fifteen synchronising threads keep theirs.
constexpr size_t kThreadKeptBytes = size_t{32} << 20;

// At most this many threads' memory of one kind waits in the pool: one per
// synchronisation that may run at once.
constexpr size_t kKeptPoolEntries = 15;

// At most this many bytes wait in the pool, of every kind together: a
// program that sits in the tray all day keeps no more than that for its
// next runs.
constexpr size_t kKeptPoolBytes = size_t{64} << 20;

// A pool that holds no more than this stays when idle: the first run after
// the program sat idle builds its first page in it, and needs no fresh pages
// from the system, each of which costs a fault. A larger one is freed whole.
constexpr size_t kKeptReserveBytes = size_t{16} << 20;

namespace qm {

// The allocator's settings the program runs with. They hold for the whole
// process, so the program makes them in main() before any thread starts,
// and benchmarks make them for every contender alike.
void SetProgramAllocator();

// How long pooled memory waits for a thread before the pool is looked at
// (and freed, when above the reserve); tests shorten it.
void SetKeptMemoryIdleTime(std::chrono::milliseconds idle);

// Memory of ended threads waiting in the pool, of every kind: entries and bytes.
size_t PooledKeptEntries();
size_t PooledKeptBytes();
// How many times the pool was looked at once idle, and freed when it held
// more than the reserve: a wait for that look's end.
size_t KeptMemoryIdlePasses();

namespace kept_detail {

// The pools of every kind, each with its own lock; `clear` empties one.
void RegisterPool(void (*clear)());
// A pool changed: the idle time counts from now.
void Touched(int entriesDelta, std::ptrdiff_t bytesDelta);
// Counts an entry of `bytes` in, unless the pool would then hold more than
// kKeptPoolBytes.
bool Admit(size_t bytes);
// Memory of `bytes` was freed: it goes back to the system.
void Released(size_t bytes);

}  // namespace kept_detail
}  // namespace qm

// The calling thread's one T, or null once it is gone in the thread's exit,
// so that an object destroyed later in that exit does not hand its memory to
// a destroyed one.
template <class T>
class TThreadKept {
 public:
  static T* Get() {
    if (gone_) return nullptr;
    thread_local THolder holder;
    return &holder.value;
  }

 private:
  // Never freed: an ending thread may hand its memory over while the
  // process's static objects are destroyed.
  struct TPool {
    std::mutex lock;
    std::vector<T> items;
    TPool() { qm::kept_detail::RegisterPool(&Clear); }
  };
  static TPool& Pool() {
    static TPool* pool = new TPool;
    return *pool;
  }
  static void Clear() {
    std::vector<T> freed;
    {
      const std::lock_guard<std::mutex> hold(Pool().lock);
      freed.swap(Pool().items);
      std::ptrdiff_t bytes = 0;
      for (const T& item : freed) bytes += static_cast<std::ptrdiff_t>(item.Bytes());
      qm::kept_detail::Touched(-static_cast<int>(freed.size()), -bytes);
    }
  }

  struct THolder {
    T value;
    THolder() {
      TPool& pool = Pool();
      const std::lock_guard<std::mutex> hold(pool.lock);
      if (pool.items.empty()) return;
      value = std::move(pool.items.back());
      pool.items.pop_back();
      qm::kept_detail::Touched(-1, -static_cast<std::ptrdiff_t>(value.Bytes()));
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    ~THolder() {
      gone_ = true;
      const size_t bytes = value.Bytes();
      {
        TPool& pool = Pool();
        const std::lock_guard<std::mutex> hold(pool.lock);
        if (pool.items.size() < kKeptPoolEntries && qm::kept_detail::Admit(bytes)) {
          pool.items.push_back(std::move(value));
          return;
        }
      }
      value = T();
      qm::kept_detail::Released(bytes);
    }
  };
  static inline thread_local bool gone_ = false;
};
