#pragma once
// Holds a Latest Topics read inside its resource: the period filter asks the
// list's clock once for each topic read, so a clock that waits there holds
// the reading thread at a topic of the test's choice. Once let go, that
// thread's further topics take a millisecond each, so that a read which goes
// on to its resource's end takes long and shows in ReadAfter().
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "sync/latest_topics_contents.h"

namespace qmtest {

class TLatestTopicsReadGate {
 public:
  // Holds the `at`-th topic read from now on (1 for the first), by whatever
  // list thread reads it, until Release() or until `release` holds (looked
  // at by the held thread). The clock says `now` throughout, and again once
  // the gate goes; let every list thread end before that.
  TLatestTopicsReadGate(int at, TDateTime now, std::function<bool()> release = {})
      : At_(at), Now_(now), ReleaseWhen_(std::move(release)) {
    qm::SetLatestTopicsClock([this] { return Ask(); });
  }
  ~TLatestTopicsReadGate() {
    Release();
    qm::SetLatestTopicsClock([now = Now_] { return now; });
  }
  TLatestTopicsReadGate(const TLatestTopicsReadGate&) = delete;
  TLatestTopicsReadGate& operator=(const TLatestTopicsReadGate&) = delete;

  // A thread is held (or was) at the chosen topic.
  bool Reached() {
    const std::lock_guard<std::mutex> lock(Lock_);
    return Reached_;
  }
  void Release() {
    {
      const std::lock_guard<std::mutex> lock(Lock_);
      Released_ = true;
    }
    Changed_.notify_all();
  }
  // Topics the held thread read after it was let go.
  int ReadAfter() {
    const std::lock_guard<std::mutex> lock(Lock_);
    return ReadAfter_;
  }

 private:
  TDateTime Ask() {
    std::unique_lock<std::mutex> lock(Lock_);
    if (Reached_ && std::this_thread::get_id() == Held_) {
      ++ReadAfter_;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return Now_;
    }
    if (++Asked_ != At_) return Now_;
    Reached_ = true;
    Held_ = std::this_thread::get_id();
    // Never for good: a test that fails leaves no thread behind.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Released_ && !(ReleaseWhen_ && ReleaseWhen_()) && std::chrono::steady_clock::now() < limit)
      Changed_.wait_for(lock, std::chrono::milliseconds(1));
    return Now_;
  }

  const int At_;
  const TDateTime Now_;
  const std::function<bool()> ReleaseWhen_;
  std::mutex Lock_;
  std::condition_variable Changed_;
  int Asked_ = 0;
  bool Reached_ = false;
  bool Released_ = false;
  std::thread::id Held_;
  int ReadAfter_ = 0;
};

}  // namespace qmtest
