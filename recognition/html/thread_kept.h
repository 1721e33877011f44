#pragma once
// Memory a thread keeps from one page for its next: the next page is built
// in memory already mapped, not in fresh pages from the system.
#include <cstddef>

// At most this many bytes per kept buffer: what a large page needs, while
// up to fifteen synchronising threads keep theirs.
constexpr size_t kThreadKeptBytes = size_t{32} << 20;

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
  struct THolder {
    T value;
    THolder() = default;
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    ~THolder() { gone_ = true; }
  };
  static inline thread_local bool gone_ = false;
};
