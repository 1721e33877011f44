#include "store/open_store_folders.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/main_thread.h"

namespace fs = std::filesystem;

std::string TOpenStoreFolders::CanonicalFolder(const std::string& folder) {
  // A folder that exists is named by the kernel in three calls; resolving it
  // part by part costs two for each part of the path, on every store opened.
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    char target[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    ::close(fd);
    const std::string_view path(target, n > 0 ? static_cast<size_t>(n) : 0);
    constexpr std::string_view kGone = " (deleted)";
    if (n > 0 && n < PATH_MAX && path.front() == '/' &&
        !(path.size() >= kGone.size() && path.substr(path.size() - kGone.size()) == kGone))
      return path.back() == '/' ? std::string(path) : std::string(path) + '/';
  }
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (!ec) path = fs::weakly_canonical(path, ec);
  if (ec) path = fs::path(folder).lexically_normal();
  std::string out = path.string();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + '/';
}

std::vector<TOpenStoreFolders::TEntry>::iterator TOpenStoreFolders::Find(const std::string& folder) {
  for (auto it = Holds_.begin(); it != Holds_.end(); ++it)
    if (it->Folder == folder) return it;
  return Holds_.end();
}

TOpenStoreFolders::THold TOpenStoreFolders::Acquire(const std::string& folder) {
  // Without a stop the wait ends only with the folder held.
  std::optional<THold> hold = Acquire(folder, nullptr);
  if (!hold) throw std::logic_error("a store folder's wait ended without its hold");
  return *hold;
}

std::optional<TOpenStoreFolders::THold> TOpenStoreFolders::Acquire(const std::string& folder,
                                                                   const std::function<bool()>& stop) {
  THold hold{CanonicalFolder(folder), std::this_thread::get_id()};
  std::unique_lock<std::mutex> lock(Lock_);
  const auto free = [&] {
    auto it = Find(hold.Folder);
    return it == Holds_.end() || it->Owner == hold.Owner;
  };
  if (!free()) {
    ++Waiting_;
    // Looked at without the lock: a stop may take locks of its own.
    const auto stopped = [&] {
      if (!stop) return false;
      lock.unlock();
      const bool now = stop();
      lock.lock();
      return now;
    };
    bool gaveUp = false;
    if (qm::IsMainThread()) {
      // The main thread never blocks on a worker: it serves its events while
      // another thread holds the folder.
      qm::WaitServingEvents(lock, Released_, [&] { return free() || (gaveUp = stopped()); });
    } else if (!stop) {
      Released_.wait(lock, free);
    } else {
      // A stop comes with no notice of its own: it is looked at now and then.
      constexpr auto kLook = std::chrono::milliseconds(10);
      while (!Released_.wait_for(lock, kLook, free) && !(gaveUp = stopped())) {
      }
    }
    --Waiting_;
    // A folder released as the stop came is taken all the same.
    if (gaveUp && !free()) return std::nullopt;
  }
  auto it = Find(hold.Folder);
  if (it == Holds_.end())
    Holds_.push_back({hold.Folder, hold.Owner, 1, nullptr});
  else
    ++it->Count;
  return hold;
}

int TOpenStoreFolders::Waiting() {
  std::lock_guard<std::mutex> lock(Lock_);
  return Waiting_;
}

void TOpenStoreFolders::Release(const THold& hold) {
  std::shared_ptr<TStoreIndex> last;  // freed outside the lock
  std::lock_guard<std::mutex> lock(Lock_);
  const auto it = Find(hold.Folder);
  if (it == Holds_.end() || it->Owner != hold.Owner) return;
  if (--it->Count == 0) {
    last = std::move(it->Index);
    Holds_.erase(it);
    Released_.notify_all();
  }
}

std::shared_ptr<TStoreIndex> TOpenStoreFolders::SharedIndex(const THold& hold) {
  std::lock_guard<std::mutex> lock(Lock_);
  const auto it = Find(hold.Folder);
  return it != Holds_.end() && it->Owner == hold.Owner ? it->Index : nullptr;
}

void TOpenStoreFolders::ShareIndex(const THold& hold, std::shared_ptr<TStoreIndex> index) {
  std::lock_guard<std::mutex> lock(Lock_);
  const auto it = Find(hold.Folder);
  if (it != Holds_.end() && it->Owner == hold.Owner) it->Index = std::move(index);
}
