#pragma once
// The process-wide list of topic-store folders that store objects hold, so that
// threads working on one resource take turns on its store.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TOpenStoreFolders {
 public:
  // Returns once the calling thread holds the folder. A thread that holds it
  // already (through another store object) gets it again at once. The main
  // thread keeps serving its events while it waits; a worker sleeps until a
  // folder is released. Folders are compared ignoring ASCII letter case.
  // The result names the holder, to be given back to Release.
  std::thread::id Acquire(const std::string& folder);
  // Gives back one hold of that holder on the folder, from whatever thread.
  void Release(const std::string& folder, std::thread::id holder);

 private:
  struct THold {
    std::string Folder;
    std::thread::id Owner;
    int Count;
  };
  std::vector<THold>::iterator Find(const std::string& folder);

  std::mutex Lock_;
  std::condition_variable Released_;
  std::vector<THold> Holds_;
};
