#pragma once
// The threads that build and keep the Latest Topics list: a fill reads every
// resource of the tree and replaces the list, an update re-reads one
// resource and replaces its entries when they changed, a clear resets the
// time of every listed topic in its store and empties the list. Fills and
// clears run alone; updates run beside them and beside updates of other
// resources. The page itself is the main window's, reached through
// TLatestTopicsPage in the main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/thread_event.h"
#include "platform/thread_list.h"
#include "sync/latest_topics_contents.h"

// The selection of the list before a rebuild: the selected entry and its
// neighbour (the next entry, or the previous one for the last).
struct TLatestTopicsSelection {
  bool Selected = false;
  std::string Key, ResourceID;
  bool HasNeighbour = false;
  std::string NeighbourKey, NeighbourResourceID;
};

// Each resource's revision (store/resource_revisions.h) as it was before its
// topics were read.
using TLatestTopicsRevisions = std::map<std::string, std::uint64_t>;

// The resources whose revision is no longer the one noted (removed or
// relearned since their read); they leave `revisions`.
std::set<std::string> TakeChangedResources(TLatestTopicsRevisions& revisions);
// Drops the entries of those resources.
void DropEntriesOfChangedResources(TLatestTopicEntries& entries, TLatestTopicsRevisions& revisions);

// What a fill read: the entries, the period they were read for and the
// revisions of their resources.
struct TLatestTopicsRead {
  TLatestTopicEntries Entries;
  int PeriodIndex = 0;
  TLatestTopicsRevisions Revisions;
};

// The Latest Topics page as the list threads see it; the main window
// implements it. Every call runs in the main thread.
class TLatestTopicsPage {
 public:
  virtual ~TLatestTopicsPage() = default;

  // The period box's index (-1 without a selection).
  virtual int LatestTopicsPeriodIndex() = 0;
  // The period of the rows the list shows, which a resource's update reads
  // for; by default the box's.
  virtual int LatestTopicsListedPeriodIndex() { return LatestTopicsPeriodIndex(); }
  // IDs of the resource nodes of the main tree, in tree order.
  virtual std::vector<std::string> TreeResourceIDs() = 0;
  // Set once the page was first shown; updates wait for it.
  virtual bool LatestTopicsFilled() = 0;

  // The page's controls at a fill's or clear's start and end. Both starts
  // clear the cancel request.
  virtual void LatestTopicsFillStarted() = 0;
  virtual void LatestTopicsFillEnded() = 0;
  virtual void LatestTopicsClearStarted() = 0;
  virtual void LatestTopicsClearEnded() = 0;
  // "Cancel" was pressed since the last start.
  virtual bool LatestTopicsCancelRequested() = 0;
  virtual void SetLatestTopicsProgress(int position) = 0;

  // The entries of the list's items, in item order.
  virtual TLatestTopicEntries LatestTopicsEntries() = 0;
  // Rebuilds the list from the entries, serving no events, shows the list
  // only when it has items, and returns the selection it had, to be
  // restored by the caller once it holds no lock.
  virtual TLatestTopicsSelection RebuildLatestTopicsList(const TLatestTopicEntries& entries) = 0;
  virtual void RestoreLatestTopicsSelection(const TLatestTopicsSelection& selection) = 0;
  // A fill's list: the page makes the rows of the entries (progress 70 to
  // 100) while it serves its events, then shows them at once with the
  // selection restored; `finished` runs in the main thread once they show
  // (true) or "Cancel" stopped them (false). The rows of a resource whose
  // revision changes meanwhile go. DropLatestTopicsRows, or the program's
  // end, drops rows not yet shown without calling it. By default the list is
  // rebuilt at once.
  virtual void StartLatestTopicsRows(TLatestTopicsRead read, std::function<void(bool)> finished) {
    RestoreLatestTopicsSelection(RebuildLatestTopicsList(read.Entries));
    finished(true);
  }
  virtual void DropLatestTopicsRows() {}
  // A resource's update reads its topics off the main thread: what the user
  // changes from its start (a token) on is made again on what it read
  // before the merge, and forgotten at its end.
  virtual int LatestTopicsUpdateStarted() { return 0; }
  virtual void ReapplyLatestTopicsChanges(int /*update*/, TLatestTopicEntries& /*entries*/) {}
  virtual void LatestTopicsUpdateEnded(int /*update*/) {}
  virtual void DeleteLatestTopicsItems() = 0;
  // Deletes the items of the resource (exact ID) and shows the list only
  // when items remain.
  virtual void RemoveLatestTopicsOfResource(const std::string& resourceID) = 0;
};

class TLatestTopicsListUpdateBase;

// The running list threads, from their registration to their end.
extern TThreadList<TLatestTopicsListUpdateBase*> LatestTopicsThreads;
// Threads made and not yet ended; LatestTopicsIdleEvent is set exactly when
// it is 0.
extern int LatestTopicsThreadCount;
extern std::mutex LatestTopicsCountLock;
extern TEvent LatestTopicsIdleEvent;
// Guards the list's items against the update's and the clear's snapshot,
// merge and rebuild. Workers take it; the main thread only tries it, and may
// take it again while it holds it.
extern std::recursive_mutex LatestTopicsListLock;

// The page the threads work on; installed by the main window.
void SetLatestTopicsPage(TLatestTopicsPage* page);
TLatestTopicsPage* LatestTopicsPage();

enum : uint8_t { kLatestTopicsFill = 0, kLatestTopicsUpdate = 1, kLatestTopicsClear = 2 };

class TLatestTopicsListUpdateBase : public TThread {
 public:
  ~TLatestTopicsListUpdateBase() override;
  uint8_t Kind() const { return Kind_; }
  const std::string& ResourceID() const { return ResourceID_; }

 protected:
  // Counts the thread (main thread); the entry point starts it.
  TLatestTopicsListUpdateBase(uint8_t kind, TLatestTopicsPage* page, int periodIndex,
                              std::string resourceID = {});

  void Execute() final;
  // The kind's own end, then the unregistration; runs also after an error.
  void DoTerminate() final;
  virtual void ExecuteKind() = 0;
  virtual void EndInMainThread() {}

  // Asks the page in the main thread; once the program closes, the last
  // answer stands.
  bool IsCancelRequested();
  // The same, asked at most every few tens of milliseconds: cheap enough to
  // be looked at for every topic read.
  bool IsCancelRequestedNow();
  void ReportProgress(int position);

  TLatestTopicsPage* Page_;
  uint8_t PeriodIndex_;
  TLatestTopicEntries WorkList_;
  bool Cancelled_ = false;

 private:
  void Register();
  void Unregister();

  std::chrono::steady_clock::time_point LastCancelLook_{};
  uint8_t Kind_;
  std::string ResourceID_;
};

class TFillLatestTopicsList : public TLatestTopicsListUpdateBase {
 public:
  TFillLatestTopicsList(TLatestTopicsPage* page, int periodIndex);

 protected:
  void ExecuteKind() override;
  void EndInMainThread() override;

 private:
  // The page's rows of this fill: set once they show or stop; `Shown` is the
  // main thread's.
  struct TRows {
    TEvent Finished;
    bool Shown = false;
  };

  std::vector<std::string> ResourceIDs_;
  TLatestTopicsRevisions Revisions_;
  std::shared_ptr<TRows> Rows_;
};

class TUpdateLatestTopicsList : public TLatestTopicsListUpdateBase {
 public:
  TUpdateLatestTopicsList(TLatestTopicsPage* page, int periodIndex, const std::string& resourceID);

 protected:
  void ExecuteKind() override;
  void EndInMainThread() override;

 private:
  // The page's token for the changes made during the read; set in the main thread.
  std::optional<int> Update_;
};

class TClearLatestTopicsList : public TLatestTopicsListUpdateBase {
 public:
  explicit TClearLatestTopicsList(TLatestTopicsPage* page);

 protected:
  void ExecuteKind() override;
  void EndInMainThread() override;
};

// Entry points, all called in the main thread; each does nothing without a
// page or once the program closes.
void StartFillLatestTopicsList();
// Nothing until the page was first filled.
void StartUpdateLatestTopicsList(const std::string& resourceID);
void StartClearLatestTopicsList();
// Stops every list thread and returns once all have ended, serving the
// main thread's events meanwhile (a clear runs to its end).
void StopLatestTopicsListThreads();
// Removes the resource's entries as soon as no thread holds the list, serving
// events while it waits.
void RemoveResourceFromLatestTopicsList(const std::string& resourceID);
// The resource's entries wait for that removal (main thread): a thread that
// held the list meanwhile may have shown them again.
bool LatestTopicsRemovalPending(const std::string& resourceID);
