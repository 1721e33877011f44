#include "platform/folder_removal.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/folder_ops.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace qm {

namespace {

constexpr const char* kRemovedPrefix = ".removed-";

std::mutex g_lock;
std::deque<std::string> g_queue;  // the first is the one being deleted
TThread* g_worker = nullptr;      // the worker deleting them, while one runs
std::function<void(const std::string&)> g_hook;
std::function<void()> g_stepHook;

std::string AsideFolder(const std::string& aside) {
  std::string folder = aside.empty() ? ResourcesFolderPath() : aside;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The prefix followed by the six letters and digits mkdtemp gives.
bool IsRemovedName(const std::string& name) {
  const std::string prefix = kRemovedPrefix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool RemoveContentsUnlessStopped(const fs::path& folder, const std::function<bool()>& stop) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (stop()) return false;
    // The type the listing gives: a store of many thousand files costs no
    // look-up of each.
    std::error_code typeEc;
    const bool subfolder = !it->is_symlink(typeEc) && it->is_directory(typeEc);
    if (subfolder && !RemoveContentsUnlessStopped(it->path(), stop)) return false;
    fs::remove(it->path(), typeEc);
  }
  return true;
}

// Deletes the queued folders one after the other, and ends once none is left.
class TFolderRemover : public TThread {
 protected:
  void Execute() override {
    for (;;) {
      std::string folder;
      {
        const std::lock_guard<std::mutex> lock(g_lock);
        if (g_queue.empty() || Terminated()) {
          Leave();
          return;
        }
        folder = g_queue.front();
      }
      if (g_hook) g_hook(folder);
      const bool whole = RemoveTreeUnlessStopped(folder, [this] {
        if (g_stepHook) g_stepHook();
        return Terminated();
      });
      const std::lock_guard<std::mutex> lock(g_lock);
      // Cut by the end: the rest keeps its name for the next start's sweep.
      if (!whole) {
        Leave();
        return;
      }
      if (!g_queue.empty() && g_queue.front() == folder) g_queue.pop_front();
    }
  }
  // Also when Execute threw.
  void DoTerminate() override {
    const std::lock_guard<std::mutex> lock(g_lock);
    Leave();
  }

 private:
  // Under g_lock.
  void Leave() {
    if (g_worker == this) g_worker = nullptr;
  }
};

void DeleteInWorker(const std::vector<std::string>& folders) {
  const std::lock_guard<std::mutex> lock(g_lock);
  for (const std::string& folder : folders)
    if (std::find(g_queue.begin(), g_queue.end(), folder) == g_queue.end()) g_queue.push_back(folder);
  // Once the program closes its threads, what is queued waits for the next
  // start's sweep.
  if (g_worker || g_queue.empty() || ShutdownBegun()) return;
  auto* worker = new TFolderRemover;
  worker->SetFreeOnTerminate(true);
  // Below the windows' thread: a removal is nobody's wait.
  worker->SetPriority(tpLower);
  g_worker = worker;
  worker->Resume();
  if (worker->Suspended()) {
    g_worker = nullptr;
    delete worker;
  }
}

}  // namespace

bool RemoveTreeUnlessStopped(const std::string& path, const std::function<bool()>& stop) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::directory &&
      !RemoveContentsUnlessStopped(path, stop))
    return false;
  fs::remove(path, ec);
  return true;
}

bool RemoveFolderInBackground(const std::string& folder, const std::string& aside) {
  std::string source = folder;
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  if (!IsDeletablePath(source)) return false;
  // The rename replaces the empty folder made for the name.
  std::string target = AsideFolder(aside) + kRemovedPrefix + "XXXXXX";
  if (!::mkdtemp(target.data())) return false;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    ::rmdir(target.c_str());
    return false;
  }
  DeleteInWorker({target});
  return true;
}

int RemoveFoldersLeftAside(const std::string& aside) {
  const std::string folder = AsideFolder(aside);
  std::vector<std::string> left;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeEc;
    if (IsRemovedName(name) && !it->is_symlink(typeEc) && it->is_directory(typeEc))
      left.push_back(folder + name);
  }
  DeleteInWorker(left);
  return static_cast<int>(left.size());
}

bool FolderRemovalsPending() {
  const std::lock_guard<std::mutex> lock(g_lock);
  return g_worker != nullptr || !g_queue.empty();
}

void SetFolderRemovalHookForTesting(std::function<void(const std::string&)> hook) {
  g_hook = std::move(hook);
}

void SetFolderRemovalStepHookForTesting(std::function<void()> hook) { g_stepHook = std::move(hook); }

}  // namespace qm
