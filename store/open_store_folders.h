#pragma once
// The process-wide list of topic-store folders that store objects hold, so that
// threads working on one resource take turns on its store.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the store objects of one thread on one folder share (the index and the
// names of the topic files); defined by the topic store.
struct TStoreIndex;

class TOpenStoreFolders {
 public:
  // One hold of a folder by a thread, given back to Release.
  struct THold {
    std::string Folder;  // the canonical folder, with a trailing "/"
    std::thread::id Owner;
  };

  // Returns once the calling thread holds the folder. Every spelling of one
  // folder ("a/b", "a//b/", "a/./b", a path through a link) is that folder:
  // holds are keyed by its canonical path. A thread that holds it already
  // (through another store object) gets it again at once. The main thread
  // keeps serving its events while it waits; a worker sleeps until a folder is
  // released.
  THold Acquire(const std::string& folder);
  // The same, giving up (nothing held) once `stop` holds while another
  // thread holds the folder: a program that ends, or a step that was
  // cancelled, does not wait for that thread's work. `stop` is looked at
  // every few milliseconds; the main thread looks at it after each event.
  std::optional<THold> Acquire(const std::string& folder, const std::function<bool()>& stop);
  // Gives back one hold, from whatever thread.
  void Release(const THold& hold);

  // The index that the hold's objects share, or null before the first of
  // them has set one; it goes with the last hold of that thread.
  std::shared_ptr<TStoreIndex> SharedIndex(const THold& hold);
  void ShareIndex(const THold& hold, std::shared_ptr<TStoreIndex> index);

  // The canonical form of a folder, with a trailing "/": links and "." and
  // ".." resolved as far as the folder exists, separators single.
  static std::string CanonicalFolder(const std::string& folder);

  // Threads waiting for a folder that another thread holds, now.
  int Waiting();

 private:
  struct TEntry {
    std::string Folder;
    std::thread::id Owner;
    int Count;
    std::shared_ptr<TStoreIndex> Index;
  };
  std::vector<TEntry>::iterator Find(const std::string& folder);

  std::mutex Lock_;
  std::condition_variable Released_;
  std::vector<TEntry> Holds_;
  int Waiting_ = 0;
};
