#pragma once
// A list shared between threads: every access goes through LockList, whose
// holder may lock it again from the same thread.
#include <algorithm>
#include <mutex>
#include <vector>

template <class T>
class TThreadList {
 public:
  // Holds the list for the lifetime of the returned object.
  class TLocked {
   public:
    explicit TLocked(TThreadList& owner) : Lock_(owner.Lock_), List_(owner.List_) {}
    TLocked(TThreadList& owner, std::try_to_lock_t)
        : Lock_(owner.Lock_, std::try_to_lock), List_(owner.List_) {}
    // False only for a TryLockList that found the list busy.
    explicit operator bool() const { return Lock_.owns_lock(); }
    std::vector<T>& operator*() { return List_; }
    std::vector<T>* operator->() { return &List_; }

   private:
    std::unique_lock<std::recursive_mutex> Lock_;
    std::vector<T>& List_;
  };

  TLocked LockList() { return TLocked(*this); }
  // Does not wait: the result is false when another thread holds the list.
  TLocked TryLockList() { return TLocked(*this, std::try_to_lock); }

  // Adds the item unless it is listed already.
  void Add(const T& item) {
    std::lock_guard<std::recursive_mutex> lock(Lock_);
    if (std::find(List_.begin(), List_.end(), item) == List_.end()) List_.push_back(item);
  }
  void Remove(const T& item) {
    std::lock_guard<std::recursive_mutex> lock(Lock_);
    List_.erase(std::remove(List_.begin(), List_.end(), item), List_.end());
  }
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(Lock_);
    List_.clear();
  }
  size_t Count() {
    std::lock_guard<std::recursive_mutex> lock(Lock_);
    return List_.size();
  }
  bool Contains(const T& item) {
    std::lock_guard<std::recursive_mutex> lock(Lock_);
    return std::find(List_.begin(), List_.end(), item) != List_.end();
  }

 private:
  std::recursive_mutex Lock_;
  std::vector<T> List_;
};
