/*
 * Runs a background thread that probes the forum numbers around the original one in a resource's
 * base address. Each probe page is downloaded, recognised with the resource's structure, and
 * handed to the window through Found when accepted. Search drives the loop: TSubforumProbeOrder
 * picks a number, BuildProbeURL builds the address, and DownloadItems fetches and parses the page.
 * After the first probe, the original page is fetched once to get the identifying names and its
 * count of well-filled positions, which every probe must match. Current, under CurrentLock, holds
 * the one search that RunAfterCurrentSubforumSearch and SubforumSearchRunning reach. DoTerminate
 * waits for pending candidates, removes the temporary folder and sets the finished event.
 */
#include "sync/look_for_other_subforums.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/unicode_case.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "sync/get_document_from_url.h"
#include "sync/login_replay.h"
#include "sync/numeric_url_part.h"

namespace {

// Accepted pages after which the search ends, and rejections in a row on one
// side that end it.
constexpr int kMostFound = 100;
constexpr int kMostMisses = 20;

// Guards Current, which is set by Start and cleared only by the search it names.
std::mutex CurrentLock;
TLookForOtherSubforums* Current = nullptr;

// Compares before clearing, so a search that ends after a newer Start does not clear the newer
// search.
void ClearCurrent(const TLookForOtherSubforums* search) {
  std::lock_guard<std::mutex> lock(CurrentLock);
  if (Current == search) Current = nullptr;
}

// Taken under SubforumSearchEventLock because the event is set and reset only under that lock.
void SetFinishedEvent(bool set) {
  std::lock_guard<std::mutex> lock(qm::SubforumSearchEventLock());
  if (set)
    qm::SubforumSearchFinishedEvent().SetEvent();
  else
    qm::SubforumSearchFinishedEvent().ResetEvent();
}

// The first part of the link named so, or null.
const TURLPart* FindNamedPart(const URLPartsVector& parts, const std::string& name) {
  for (const TURLPart& part : parts)
    if (URLPartNameEquals(part, name)) return &part;
  return nullptr;
}

}  // namespace

namespace qm {

// Function-local statics are built on first call, so any caller sees them initialised whatever the
// order of static construction.
TEvent& SubforumSearchFinishedEvent() {
  static TEvent event(false);
  return event;
}

std::mutex& SubforumSearchEventLock() {
  static std::mutex lock;
  return lock;
}

TThreadList<std::string>& PendingCandidates() {
  static TThreadList<std::string> list;
  return list;
}

}  // namespace qm

bool URLPartNameEquals(const TURLPart& part, const std::string& name) {
  return qm::UnicodeEqualI(part.first, name);
}

bool AnsiStringLessIgnoringCase(const std::string& a, const std::string& b) {
  return qm::UnicodeCompareI(a, b) < 0;
}

// Items shorter than a position count as unfilled there. Example: with 10 items, a position filled
// in 9 gives 9*100/10 = 90 and passes at 90; one filled in 8 gives 80 and fails.
bool IsWellFilledItemList(const std::vector<TDocumentItem>& items, int threshold, int& wellFilled) {
  wellFilled = 0;
  if (items.empty()) return false;
  size_t positions = 0;
  for (const TDocumentItem& item : items) positions = std::max(positions, item.InfoFieldStrings.size());
  const auto count = static_cast<long long>(items.size());
  for (size_t j = 0; j < positions; ++j) {
    long long filled = 0;
    for (const TDocumentItem& item : items)
      if (j < item.InfoFieldStrings.size() && !item.InfoFieldStrings[j].Text.empty()) ++filled;
    if (filled * 100 / count >= threshold) ++wellFilled;
  }
  return positions > 0 && static_cast<size_t>(wellFilled) == positions;
}

// Trace for original 3: 4, 2, 5, 1, 6, 7, 8… After 1 the lower side is used up, so only upward
// numbers follow.
int TSubforumProbeOrder::Next() {
  // Records the side of the number about to be returned, before GoingUp_ changes.
  LastUp_ = GoingUp_;
  int number = 0;
  if (GoingUp_) {
    number = Original_ + ++UpCount_;
    // The next step goes down only if the next lower number, Original_ - DownCount_ - 1, is at
    // least 1.
    GoingUp_ = !(Original_ - DownCount_ - 1 > 0);
  } else {
    number = Original_ - ++DownCount_;
    GoingUp_ = true;
  }
  return number;
}

// parts[0] holds the address before the query; the other parts are name/value pairs. Example:
// {"…/f.php"}, {"f","12"}, {"s","a"} with k = 1 and number 13 gives "…/f.php?f=13&s=a".
std::string BuildProbeURL(const URLPartsVector& parts, size_t k, int number) {
  if (parts.empty()) return {};
  std::string url = parts[0].first;
  if (parts.size() >= 2) url += '?';
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) url += '&';
    url += parts[i].first + "=" + (i == k ? std::to_string(number) : parts[i].second);
  }
  return url;
}

// Each name of the first link, its address part included, is a candidate. It is kept only if every
// link has a part of that name and all their values are distinct.
std::vector<std::string> FindIdentifyingNames(const std::vector<TDocumentItem>& items) {
  std::vector<std::string> names;
  if (items.empty()) return names;
  std::vector<URLPartsVector> links(items.size());
  for (size_t i = 0; i < items.size(); ++i) SplitURLIntoParts(items[i].URL, links[i]);
  for (const TURLPart& candidate : links[0]) {
    const std::string& name = candidate.first;
    // Ordered ignoring case, so two values that differ only in letter case count as one and
    // disqualify the name.
    std::set<std::string, bool (*)(const std::string&, const std::string&)> values(
        AnsiStringLessIgnoringCase);
    bool everyLink = true;
    for (const URLPartsVector& link : links) {
      const TURLPart* part = FindNamedPart(link, name);
      if (!part) {
        everyLink = false;
        break;
      }
      values.insert(part->second);
    }
    if (everyLink && values.size() == items.size()) names.push_back(name);
  }
  return names;
}

// ---- the search thread ----

TLookForOtherSubforums::TLookForOtherSubforums(const std::string& originalID, TSubforumSearchEvents events)
    : OriginalID_(originalID), Events_(std::move(events)) {
  // Reset from the moment of creation, so anyone waiting on the event sees a search in progress
  // before it runs.
  SetFinishedEvent(false);
  // The thread deletes itself when it ends, so its only outside reference, Current, is cleared in
  // DoTerminate before that.
  SetFreeOnTerminate(true);
  Proxy_ = ReadProxySettings();
  OriginalFolder_ = qm::ResourcesFolderPath() + originalID + "/";
  const qm::TResourceProperties properties(OriginalFolder_ + "Properties.xml");
  // std::stoi throws on text that is not a number or is out of range; both fall back to charset
  // mode 0.
  try {
    CharsetMode_ = static_cast<uint8_t>(std::stoi(qm::GetGeneralValue(properties, "Charset", "0")));
  } catch (...) {
    CharsetMode_ = 0;
  }
  BaseURL_ = qm::GetResourceURLsValue(properties, "BaseURL", "");
  Page2URL_ = qm::GetResourceURLsValue(properties, "Page2URL", "");
  Page3URL_ = qm::GetResourceURLsValue(properties, "Page3URL", "");
  AlternativeMethod_ = qm::GetGeneralValue(properties, "AlternativeHTMLGettingMethod", "0") == "1";
  ReadResourceStructure(OriginalFolder_ + "Resource.sstr2", Structure_);
  LoginRequired_ = qm::GetGeneralValue(properties, "IsAuthorizationRequired", "0") == "1";
  // An empty TempFolder_ makes Execute return without probing anything.
  TempFolder_ = MakeTempSubfolder("QLM_subf");
}

TLookForOtherSubforums::~TLookForOtherSubforums() = default;

void TLookForOtherSubforums::Start(const std::string& originalID, TSubforumSearchEvents events) {
  // Current is set before Resume, so RunAfterCurrentSubforumSearch can reach the search as soon as
  // it runs.
  auto* search = new TLookForOtherSubforums(originalID, std::move(events));
  {
    std::lock_guard<std::mutex> lock(CurrentLock);
    Current = search;
  }
  search->Resume();
  // A search that never ran gets here the cleanup DoTerminate would do: clearing Current, removing
  // the folder and setting the event.
  if (!search->Suspended()) return;
  // Refused: the program closes. Nothing is left waiting for it.
  ClearCurrent(search);
  if (!search->TempFolder_.empty()) DeleteDirectoryTree(search->TempFolder_);
  delete search;
  SetFinishedEvent(true);
}

void TLookForOtherSubforums::ReportSearchState() {
  // Synchronize runs the lambda in the main thread while this thread waits, so the window reads
  // the fields without interference.
  Synchronize([this] {
    if (Events_.Report) Events_.Report(*this);
  });
}

void TLookForOtherSubforums::ReplayLogin() {
  if (!LoginRequired_) return;
  qm::ReplayLoginFile(OriginalFolder_ + "authorization.data");
}

bool TLookForOtherSubforums::DownloadItems(const std::string& url, const std::string& file,
                                           std::vector<TDocumentItem>& items) {
  items.clear();
  // On failure, items stay empty from the clear above.
  if (!GetDocumentFromURL(url, file, Proxy_, AlternativeMethod_)) return false;
  const auto lines = LoadPageLines(file);
  if (!lines) return false;
  try {
    // A stop does not wait for a large page's parse or recognition.
    TDocumentParsing parsing(*lines, nullptr, [this] { return Terminated(); });
    parsing.ExtractDocumentItems(Structure_, items, nullptr);
  } catch (...) {
    // A page past the recognition's limits is a page not recognised.
    items.clear();
    return false;
  }
  return true;
}

void TLookForOtherSubforums::Execute() {
  if (TempFolder_.empty()) return;
  Search();
}

void TLookForOtherSubforums::Search() {
  URLPartsVector parts;
  SplitURLIntoParts(BaseURL_, parts);
  const int k = FindNumericURLPartIndex(BaseURL_);
  if (k < 0) return;
  // Cannot throw: FindNumericURLPartIndex splits BaseURL_ the same way and picks only values of
  // one to five digits.
  const int original = std::stoi(parts[static_cast<size_t>(k)].second);

  TSubforumProbeOrder order(original);
  int upMisses = 0;
  int downMisses = 0;
  bool namesComputed = false;
  std::vector<std::string> names;
  std::vector<TDocumentItem> originalItems;
  int originalCount = 0;
  bool originalFilled = false;

  // The loop ends after kMostFound accepted pages, after kMostMisses misses in a row on either
  // side, or when a stop is requested.
  while (FoundCount_ < kMostFound && upMisses < kMostMisses && downMisses < kMostMisses && !Terminated()) {
    const int n = order.Next();
    const std::string probeURL = BuildProbeURL(parts, static_cast<size_t>(k), n);
    // Files are named by the probed number, so each probe keeps its own page in the temporary
    // folder.
    const std::string pageFile = TempFolder_ + std::to_string(n) + ".html";

    State_ = SearchStateDownloading;
    ReportSearchState();
    // Runs before every download; per TLoginReplay, the replay itself happens at most once per run
    // and file.
    ReplayLogin();
    std::vector<TDocumentItem> items;
    // A download that fails or runs past its time limit is a miss.
    const bool ok = DownloadItems(probeURL, pageFile, items);
    if (Terminated()) return;
    State_ = SearchStateAnalysing;
    ReportSearchState();

    int probeCount = 0;
    // A page with one item or none is never accepted.
    const bool moreThanOne = items.size() > 1;
    const bool probeFilled = ok && IsWellFilledItemList(items, kWellFilledThreshold, probeCount);

    // The original page is fetched only once, after the first probe. If it fails or yields no
    // items, the whole search ends.
    if (!namesComputed) {
      State_ = SearchStateDownloading;
      ReportSearchState();
      ReplayLogin();
      const bool originalOk = DownloadItems(BaseURL_, TempFolder_ + "orig.htm", originalItems);
      if (Terminated()) return;
      State_ = SearchStateAnalysing;
      ReportSearchState();
      if (!originalOk || originalItems.empty()) return;
      names = FindIdentifyingNames(originalItems);
      namesComputed = true;
      // Without one no probe could ever be accepted: nothing more is asked
      // of the site.
      if (names.empty()) return;
      // originalCount is the number of well-filled positions that every accepted probe must match
      // exactly.
      originalFilled = IsWellFilledItemList(originalItems, kWellFilledThreshold, originalCount);
    }

    // Every item link of the probe must carry every identifying name. An empty list leaves this
    // true, but moreThanOne rejects it.
    bool identifying = true;
    for (const TDocumentItem& item : items) {
      URLPartsVector link;
      SplitURLIntoParts(item.URL, link);
      for (const std::string& name : names)
        if (!FindNamedPart(link, name)) identifying = false;
    }

    bool accepted =
        moreThanOne && probeFilled && identifying && originalFilled && probeCount == originalCount;
    if (accepted) {
      AcceptedProbeURL_ = probeURL;
      AcceptedPageFile_ = pageFile;
      // Points at the local list only during the Found call and is reset just after, so
      // AcceptedItems never outlives items.
      AcceptedItems_ = &items;
      // Counted before Found, so the window sees the count including this page; it is undone if
      // the window refuses it.
      ++FoundCount_;
      bool taken = false;
      Synchronize([this, &taken] { taken = Events_.Found && Events_.Found(*this); });
      AcceptedItems_ = nullptr;
      if (!taken) --FoundCount_;
      accepted = taken;
    }
    // The miss is charged to the side of the probed number, and an acceptance resets only that
    // side. Twenty failures above end the search even while pages below are being accepted.
    int& misses = order.LastWentUp() ? upMisses : downMisses;
    misses = accepted ? 0 : misses + 1;
  }
}

void TLookForOtherSubforums::DoTerminate() {
  // The candidates' synchronisations end in the main thread, which serves no
  // call once the program closes: then nothing is waited for.
  while (qm::PendingCandidates().Count() > 0 && !qm::ShutdownBegun())
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  State_ = Terminated() ? SearchStateStopped : SearchStateComplete;
  ReportSearchState();
  if (!TempFolder_.empty()) DeleteDirectoryTree(TempFolder_);
  // ran is false when the main thread no longer serves calls. Then Finished and the handler are
  // skipped, and only Current and the event are handled here.
  const bool ran = Synchronize([this] {
    if (Events_.Finished) Events_.Finished();
    ClearCurrent(this);
    SetFinishedEvent(true);
    // The handler is taken out and the field emptied before the call, so it runs at most once.
    const std::function<void()> handler = std::move(OnTerminate_);
    OnTerminate_ = nullptr;
    if (handler) handler();
  });
  if (ran) return;
  ClearCurrent(this);
  SetFinishedEvent(true);
}

// Holding CurrentLock keeps ClearCurrent from removing the search between the check and its use. A
// second call replaces the earlier handler.
bool RunAfterCurrentSubforumSearch(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(CurrentLock);
  if (!Current) return false;
  Current->OnTerminate_ = std::move(handler);
  Current->Terminate();
  return true;
}

bool SubforumSearchRunning() {
  std::lock_guard<std::mutex> lock(CurrentLock);
  return Current != nullptr;
}
