#include "sync/latest_topics_list.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/resource_revisions.h"
#include "store/topics_input_output.h"

TThreadList<TLatestTopicsListUpdateBase*> LatestTopicsThreads;
int LatestTopicsThreadCount = 0;
std::mutex LatestTopicsCountLock;
TEvent LatestTopicsIdleEvent(true);
std::recursive_mutex LatestTopicsListLock;

namespace {

std::atomic<TLatestTopicsPage*> Page{nullptr};

constexpr std::chrono::milliseconds kRegistrationRetry(10);
constexpr std::chrono::milliseconds kStopWait(100);
// How often a fill whose rows the main thread makes looks whether it was
// stopped.
constexpr std::chrono::milliseconds kRowsWait(20);
// How often a fill's read asks whether "Cancel" was pressed: each question
// waits for the main thread.
constexpr std::chrono::milliseconds kCancelLook(50);

// An update that runs beside a fill may merge into the list before the fill
// replaces it with what it read earlier; such resources are read again once
// the last fill has shown its list. The set is the main thread's.
std::atomic<int> FillsInProgress{0};
std::set<std::string> UpdatedDuringFill;
// Resources whose removal from the list waits for it; the main thread's.
std::multiset<std::string> PendingRemovals;

void CountThreadEnded() {
  std::lock_guard<std::mutex> lock(LatestTopicsCountLock);
  if (--LatestTopicsThreadCount == 0) LatestTopicsIdleEvent.SetEvent();
}

bool Launch(TLatestTopicsListUpdateBase* thread) {
  thread->Resume();
  if (!thread->Suspended()) return true;
  // The program began to close between the check and the start.
  delete thread;
  CountThreadEnded();
  return false;
}

}  // namespace

std::set<std::string> TakeChangedResources(TLatestTopicsRevisions& revisions) {
  std::set<std::string> changed;
  for (auto it = revisions.begin(); it != revisions.end();) {
    if (!qm::ResourceChangedSince(it->first, it->second)) {
      ++it;
    } else {
      changed.insert(it->first);
      it = revisions.erase(it);
    }
  }
  return changed;
}

void DropEntriesOfChangedResources(TLatestTopicEntries& entries, TLatestTopicsRevisions& revisions) {
  const std::set<std::string> changed = TakeChangedResources(revisions);
  if (changed.empty()) return;
  entries.erase(
      std::remove_if(entries.begin(), entries.end(),
                     [&](const TResourceTopicAndItsResourceID& e) { return changed.count(e.second) > 0; }),
      entries.end());
}

void SetLatestTopicsPage(TLatestTopicsPage* page) { Page = page; }

TLatestTopicsPage* LatestTopicsPage() { return Page; }

TLatestTopicsListUpdateBase::TLatestTopicsListUpdateBase(uint8_t kind, TLatestTopicsPage* page,
                                                         int periodIndex, std::string resourceID)
    : Page_(page),
      PeriodIndex_(static_cast<uint8_t>(periodIndex)),
      Kind_(kind),
      ResourceID_(std::move(resourceID)) {
  SetPriority(tpLower);
  SetFreeOnTerminate(true);
  std::lock_guard<std::mutex> lock(LatestTopicsCountLock);
  ++LatestTopicsThreadCount;
  LatestTopicsIdleEvent.ResetEvent();
}

TLatestTopicsListUpdateBase::~TLatestTopicsListUpdateBase() = default;

void TLatestTopicsListUpdateBase::Register() {
  for (;;) {
    {
      auto list = LatestTopicsThreads.LockList();
      bool others = false;
      for (TLatestTopicsListUpdateBase* thread : *list) {
        // A fill or clear waits for every other list thread; an update only
        // for an older update of its own resource.
        if (Kind_ != kLatestTopicsUpdate ||
            (thread != this && thread->Kind_ == kLatestTopicsUpdate && thread->ResourceID_ == ResourceID_)) {
          thread->Terminate();
          others = true;
        }
      }
      if (!others) {
        list->push_back(this);
        return;
      }
    }
    std::this_thread::sleep_for(kRegistrationRetry);
  }
}

void TLatestTopicsListUpdateBase::Unregister() {
  {
    auto list = LatestTopicsThreads.LockList();
    list->erase(std::remove(list->begin(), list->end(), this), list->end());
  }
  CountThreadEnded();
}

void TLatestTopicsListUpdateBase::Execute() {
  Register();
  try {
    ExecuteKind();
  } catch (const std::exception&) {
    // Locks and stores are held by scope; the end below still runs.
  }
}

void TLatestTopicsListUpdateBase::DoTerminate() {
  bool ended = false;
  try {
    ended = Synchronize([this] { EndInMainThread(); });
  } catch (const std::exception&) {
    // Not ended, as when the program closes: the counting below still runs.
  }
  // A fill whose end never reached the window (the program closes) still
  // stops counting.
  if (Kind_ == kLatestTopicsFill && !ended) --FillsInProgress;
  // The thread touches the window no more; from here it may be deleted.
  Unregister();
}

bool TLatestTopicsListUpdateBase::IsCancelRequested() {
  LastCancelLook_ = std::chrono::steady_clock::now();
  bool requested = false;
  if (Synchronize([&] { requested = Page_->LatestTopicsCancelRequested(); })) Cancelled_ = requested;
  return Cancelled_;
}

bool TLatestTopicsListUpdateBase::IsCancelRequestedNow() {
  if (std::chrono::steady_clock::now() - LastCancelLook_ < kCancelLook) return Cancelled_;
  return IsCancelRequested();
}

void TLatestTopicsListUpdateBase::ReportProgress(int position) {
  Synchronize([&] { Page_->SetLatestTopicsProgress(position); });
}

TFillLatestTopicsList::TFillLatestTopicsList(TLatestTopicsPage* page, int periodIndex)
    : TLatestTopicsListUpdateBase(kLatestTopicsFill, page, periodIndex) {
  page->LatestTopicsFillStarted();
  ResourceIDs_ = page->TreeResourceIDs();
  ++FillsInProgress;
}

void TFillLatestTopicsList::ExecuteKind() {
  WorkList_.clear();
  const size_t total = ResourceIDs_.size();
  size_t done = 0;
  for (const std::string& id : ResourceIDs_) {
    if (Terminated() || IsCancelRequested()) return;
    const std::uint64_t revision = qm::ResourceRevision(id);
    Revisions_[id] = revision;
    // "Cancel" and a removal of the resource cut its read short: a large
    // resource is not read to its end first.
    ReadLatestTopicsOfResource(id, PeriodIndex_, WorkList_, [&] {
      return Terminated() || IsCancelRequestedNow() || qm::ResourceChangedSince(id, revision);
    });
    if (Cancelled_) return;
    ++done;
    ReportProgress(static_cast<int>(70 * done / total));
  }
  if (Terminated()) return;
  SortLatestTopics(WorkList_);
  if (Terminated()) return;
  // The rows are made by the main thread between its events; the fill stays
  // registered until they show, so that other fills and clears wait for it.
  auto rows = std::make_shared<TRows>();
  Rows_ = rows;
  const bool started = Synchronize([&] {
    TLatestTopicsRead read{std::move(WorkList_), PeriodIndex_, std::move(Revisions_)};
    // A resource removed or relearned since its read lists nothing of it.
    DropEntriesOfChangedResources(read.Entries, read.Revisions);
    Page_->StartLatestTopicsRows(std::move(read), [rows](bool shown) {
      rows->Shown = shown;
      rows->Finished.SetEvent();
    });
  });
  if (!started) return;
  while (!rows->Finished.WaitFor(kRowsWait))
    if (Terminated()) return;
}

void TFillLatestTopicsList::EndInMainThread() {
  // A fill replaced, cancelled or stopped shows nothing of what it read.
  const bool shown = Rows_ && Rows_->Shown;
  if (!shown) Page_->DropLatestTopicsRows();
  // A newer fill has begun: the page's controls are that fill's.
  if (--FillsInProgress > 0) return;
  Page_->LatestTopicsFillEnded();
  const std::vector<std::string> again(UpdatedDuringFill.begin(), UpdatedDuringFill.end());
  UpdatedDuringFill.clear();
  if (shown)
    for (const std::string& id : again) StartUpdateLatestTopicsList(id);
}

TUpdateLatestTopicsList::TUpdateLatestTopicsList(TLatestTopicsPage* page, int periodIndex,
                                                 const std::string& resourceID)
    : TLatestTopicsListUpdateBase(kLatestTopicsUpdate, page, periodIndex, resourceID) {}

void TUpdateLatestTopicsList::ExecuteKind() {
  // Before the read: a change the user makes after it would be lost on the
  // rows the merge makes of it.
  if (!Synchronize([this] { Update_ = Page_->LatestTopicsUpdateStarted(); })) return;
  const std::uint64_t revision = qm::ResourceRevision(ResourceID());
  const auto gone = [&] { return qm::ResourceChangedSince(ResourceID(), revision); };
  TLatestTopicEntries fresh;
  ReadLatestTopicsOfResource(ResourceID(), PeriodIndex_, fresh, [&] { return Terminated() || gone(); });
  if (Terminated() || gone()) return;

  bool changed = false;
  TLatestTopicsSelection selection;
  {
    std::lock_guard<std::recursive_mutex> lock(LatestTopicsListLock);
    if (Terminated()) return;
    // Snapshot, merge and rebuild in one call, so that nothing else changes
    // the list in between.
    Synchronize([&] {
      // What it read is no longer the resource's: its rows went with its
      // removal or relearning.
      if (gone()) return;
      WorkList_ = Page_->LatestTopicsEntries();
      Page_->ReapplyLatestTopicsChanges(*Update_, fresh);
      changed = MergeLatestTopicsOfResource(WorkList_, ResourceID(), std::move(fresh));
      if (changed) selection = Page_->RebuildLatestTopicsList(WorkList_);
    });
  }
  // Restored without the lock: the window's reaction to a new selection
  // takes it.
  if (changed) Synchronize([&] { Page_->RestoreLatestTopicsSelection(selection); });
}

void TUpdateLatestTopicsList::EndInMainThread() {
  if (Update_) Page_->LatestTopicsUpdateEnded(*Update_);
}

TClearLatestTopicsList::TClearLatestTopicsList(TLatestTopicsPage* page)
    : TLatestTopicsListUpdateBase(kLatestTopicsClear, page, 0) {
  page->LatestTopicsClearStarted();
}

void TClearLatestTopicsList::ExecuteKind() {
  std::lock_guard<std::recursive_mutex> lock(LatestTopicsListLock);
  Synchronize([&] { WorkList_ = Page_->LatestTopicsEntries(); });

  std::map<std::string, std::vector<std::string>> keysByResource;
  for (const auto& entry : WorkList_) keysByResource[entry.second].push_back(entry.first.Key);

  const size_t total = WorkList_.size();
  size_t done = 0;
  ReportProgress(0);
  bool cancelled = false;
  for (const auto& [id, keys] : keysByResource) {
    const std::string folder = qm::ResourcesFolderPath() + id + "/";
    std::error_code error;
    std::unique_ptr<TTopicsInputOutput> store;
    if (std::filesystem::is_directory(folder + "LocalTopics3", error)) {
      try {
        store = std::make_unique<TTopicsInputOutput>(folder);
      } catch (const std::exception&) {
        // An unreadable store keeps its topics; the others are still reset.
      }
    }
    for (const std::string& key : keys) {
      if (IsCancelRequested()) {
        cancelled = true;
        break;
      }
      // The stored topic, not the list's copy: what changed since the list
      // was built (reading position, flags, favourite) is kept.
      TResourceTopic stored;
      if (store && store->ReadTopic(key, stored)) {
        stored.LatestActualization = 0;
        try {
          store->RewriteTopic(stored);
        } catch (const std::exception&) {
          // Nothing is lost: the file is replaced whole or not at all, so the
          // topic keeps its time and shows again at the next fill.
        }
      }
      ++done;
      ReportProgress(static_cast<int>(done * 100 / total));
    }
    if (cancelled) break;
  }
  Synchronize([&] { Page_->DeleteLatestTopicsItems(); });
  ReportProgress(100);
}

void TClearLatestTopicsList::EndInMainThread() { Page_->LatestTopicsClearEnded(); }

void StartFillLatestTopicsList() {
  TLatestTopicsPage* page = Page;
  if (!page || qm::ShutdownBegun()) return;
  Launch(new TFillLatestTopicsList(page, page->LatestTopicsPeriodIndex()));
}

void StartUpdateLatestTopicsList(const std::string& resourceID) {
  TLatestTopicsPage* page = Page;
  if (!page || qm::ShutdownBegun() || !page->LatestTopicsFilled()) return;
  if (FillsInProgress > 0) UpdatedDuringFill.insert(resourceID);
  // A fill under way reads for the box's period; until its rows show, the
  // list's are another's.
  Launch(new TUpdateLatestTopicsList(page, page->LatestTopicsListedPeriodIndex(), resourceID));
}

void StartClearLatestTopicsList() {
  TLatestTopicsPage* page = Page;
  if (!page || qm::ShutdownBegun()) return;
  Launch(new TClearLatestTopicsList(page));
}

void StopLatestTopicsListThreads() {
  for (;;) {
    {
      auto list = LatestTopicsThreads.LockList();
      for (TLatestTopicsListUpdateBase* thread : *list) thread->Terminate();
    }
    qm::ServeMainThreadEvents();
    if (LatestTopicsIdleEvent.WaitFor(kStopWait)) return;
  }
}

void RemoveResourceFromLatestTopicsList(const std::string& resourceID) {
  TLatestTopicsPage* page = Page;
  if (!page) return;
  struct TPending {
    std::multiset<std::string>::iterator It;
    ~TPending() { PendingRemovals.erase(It); }
  } pending{PendingRemovals.insert(resourceID)};
  std::unique_lock<std::recursive_mutex> lock(LatestTopicsListLock, std::defer_lock);
  // The holder waits for the main thread's calls; serve them.
  qm::WaitServingEvents([&] { return lock.try_lock(); });
  page->RemoveLatestTopicsOfResource(resourceID);
}

bool LatestTopicsRemovalPending(const std::string& resourceID) {
  return PendingRemovals.count(resourceID) > 0;
}
