#pragma once
// The search for other forums of a site: the forum numbers next to the one
// short number in a resource's address are probed one after another, each
// page is recognised with the resource's learned structure, and a page
// recognised as well as the resource's own is handed to the window as a
// candidate. The window reaches the search, and the search the window, only
// through the functions below and the events it gives.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/thread_event.h"
#include "platform/thread_list.h"
#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "store/proxy_settings.h"
#include "store/url_helpers.h"

// Values of TLookForOtherSubforums::State.
enum : uint8_t {
  SearchStateDownloading = 0,
  SearchStateAnalysing = 1,
  SearchStateComplete = 2,
  SearchStateStopped = 3
};

// The accepted share (per cent) of items that fill a field position.
constexpr int kWellFilledThreshold = 90;

// The part's name equals the name, ignoring letter case.
bool URLPartNameEquals(const TURLPart& part, const std::string& name);
// a sorts before b in the comparison URLPartNameEquals uses.
bool AnsiStringLessIgnoringCase(const std::string& a, const std::string& b);

// True when every field position (the title first) holds a non-empty text in
// at least `threshold` per cent of the items (integer per cent, remainder
// dropped); wellFilled receives the number of positions that do. An empty
// list gives false and 0.
bool IsWellFilledItemList(const std::vector<TDocumentItem>& items, int threshold, int& wellFilled);

// The numbers probed around the original one: above and below in turn
// (orig + 1, orig - 1, orig + 2, ...), never below 1, upwards only once the
// numbers below are used up.
class TSubforumProbeOrder {
 public:
  explicit TSubforumProbeOrder(int original) : Original_(original) {}
  // The next number; LastWentUp tells on which side of the original it lies.
  int Next();
  bool LastWentUp() const { return LastUp_; }

 private:
  int Original_;
  int UpCount_ = 0;
  int DownCount_ = 0;
  bool GoingUp_ = true;
  bool LastUp_ = true;
};

// The address with the value of part k replaced by the number; pieces of the
// query without "=" are left out.
std::string BuildProbeURL(const URLPartsVector& parts, size_t k, int number);

// The names of the URL parts whose values single out each item's link (every
// link has such a part and no two values are equal ignoring case), in the
// order of the first item's parts.
std::vector<std::string> FindIdentifyingNames(const std::vector<TDocumentItem>& items);

class TLookForOtherSubforums;

// What the window gives the search. Each runs in the main thread while the
// search waits (never once the program closes); an empty one is not called.
struct TSubforumSearchEvents {
  // The state or the found count changed.
  std::function<void(const TLookForOtherSubforums&)> Report;
  // A page was accepted (its address, file and items are readable during the
  // call); false when the window could not take it, which counts as a miss.
  std::function<bool(const TLookForOtherSubforums&)> Found;
  // The search has ended.
  std::function<void()> Finished;
};

class TLookForOtherSubforums : public TThread {
 public:
  // In the main thread: reads the original resource and makes the search's
  // temporary folder. Created suspended and freeing itself at its end: use
  // Start, and afterwards reach the search only through the functions below.
  TLookForOtherSubforums(const std::string& originalID, TSubforumSearchEvents events);
  ~TLookForOtherSubforums() override;

  // Makes the search and starts it; it becomes the current search. When the
  // program closes already it does not run, and the finished event is set.
  static void Start(const std::string& originalID, TSubforumSearchEvents events);

  uint8_t State() const { return State_; }
  int FoundCount() const { return FoundCount_; }
  const std::string& OriginalID() const { return OriginalID_; }
  const std::string& BaseURL() const { return BaseURL_; }
  const std::string& Page2URL() const { return Page2URL_; }
  const std::string& Page3URL() const { return Page3URL_; }
  uint8_t CharsetMode() const { return CharsetMode_; }
  bool LoginRequired() const { return LoginRequired_; }
  const TInformationExtraction& Structure() const { return Structure_; }
  // The page being handed over, during the Found event.
  const std::string& AcceptedProbeURL() const { return AcceptedProbeURL_; }
  const std::string& AcceptedPageFile() const { return AcceptedPageFile_; }
  const std::vector<TDocumentItem>& AcceptedItems() const { return *AcceptedItems_; }

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  friend bool RunAfterCurrentSubforumSearch(std::function<void()> handler);

  void ReportSearchState();
  void ReplayLogin();
  // Downloads into the file and reads its items; false when the download or
  // the recognition failed.
  bool DownloadItems(const std::string& url, const std::string& file, std::vector<TDocumentItem>& items);
  void Search();

  uint8_t State_ = SearchStateDownloading;
  int FoundCount_ = 0;
  TProxyServerInfo Proxy_;
  std::string OriginalID_;
  std::string OriginalFolder_;
  std::string BaseURL_;
  std::string Page2URL_;
  std::string Page3URL_;
  std::string TempFolder_;
  TInformationExtraction Structure_;
  bool AlternativeMethod_ = false;
  uint8_t CharsetMode_ = 0;
  std::string AcceptedProbeURL_;
  std::string AcceptedPageFile_;
  const std::vector<TDocumentItem>* AcceptedItems_ = nullptr;
  bool LoginRequired_ = false;
  TSubforumSearchEvents Events_;
  // The window's end-of-search handler; set and called in the main thread.
  std::function<void()> OnTerminate_;
};

// Main thread: when a search runs, the handler (may be empty) becomes what
// runs in the main thread once it has ended, the search is asked to stop and
// the result is true; false when none runs.
bool RunAfterCurrentSubforumSearch(std::function<void()> handler);
bool SubforumSearchRunning();

namespace qm {

// Set when no search runs; set and reset only under its lock.
TEvent& SubforumSearchFinishedEvent();
std::mutex& SubforumSearchEventLock();
// The IDs of found candidates whose own synchronisation still runs (exact
// IDs: they name folders). A search ends only once it is empty, or the
// program closes.
TThreadList<std::string>& PendingCandidates();

}  // namespace qm
