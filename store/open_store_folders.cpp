#include "store/open_store_folders.h"

#include <chrono>

#include "platform/ascii.h"
#include "platform/main_thread.h"

namespace {

// How long the main thread waits between serving its events.
constexpr std::chrono::milliseconds kMainThreadPoll(5);

}  // namespace

std::vector<TOpenStoreFolders::THold>::iterator TOpenStoreFolders::Find(const std::string& folder) {
  for (auto it = Holds_.begin(); it != Holds_.end(); ++it)
    if (qm::AsciiEqualI(it->Folder, folder)) return it;
  return Holds_.end();
}

std::thread::id TOpenStoreFolders::Acquire(const std::string& folder) {
  const std::thread::id self = std::this_thread::get_id();
  const bool mainThread = qm::IsMainThread();
  std::unique_lock<std::mutex> lock(Lock_);
  for (;;) {
    auto it = Find(folder);
    if (it == Holds_.end()) {
      Holds_.push_back({folder, self, 1});
      return self;
    }
    if (it->Owner == self) {
      ++it->Count;
      return self;
    }
    if (mainThread) {
      // The main thread never blocks on a worker: it serves its events
      // (without the lock) between short waits.
      lock.unlock();
      qm::ServeMainThreadEvents();
      lock.lock();
      if (Find(folder) != Holds_.end()) Released_.wait_for(lock, kMainThreadPoll);
    } else {
      Released_.wait(lock);
    }
  }
}

void TOpenStoreFolders::Release(const std::string& folder, std::thread::id holder) {
  std::lock_guard<std::mutex> lock(Lock_);
  for (auto it = Holds_.begin(); it != Holds_.end(); ++it) {
    if (it->Owner != holder || !qm::AsciiEqualI(it->Folder, folder)) continue;
    if (--it->Count == 0) {
      Holds_.erase(it);
      Released_.notify_all();
    }
    return;
  }
}
