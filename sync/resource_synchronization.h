#pragma once
// The synchronisation of one resource in a background thread: its pages are
// downloaded in turn, recognised, compared with the stored topics and stored
// as new, changed or unchanged. Progress, partial results and the end reach
// the creator through events that run in the main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/thread.h"
#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "store/proxy_settings.h"
#include "store/resource_properties.h"
#include "store/resource_topic.h"
#include "store/time_stamp.h"
#include "store/url_helpers.h"
#include "sync/get_document_from_url.h"

class TTopicsInputOutput;

// Result values of TSynchronizationInfo::Status: the run went through, it
// failed, or it failed because a file could not be written (a full disk).
enum : uint8_t { SyncStatusDone = 1, SyncStatusFailed = 2, SyncStatusNotWritten = 3 };

struct TSynchronizationInfo {
  std::string ResourceID;
  uint8_t Status = SyncStatusDone;  // 2 or 3: the resource could not be synchronised
  int32_t NewTopics = 0;            // over the whole run so far
  int32_t ChangedTopics = 0;
  int32_t WriteError = 0;  // status 3: the failed write's error number, 0 when unknown
  // Status 2 after a page could not be downloaded: why not.
  qm::TDownloadCause DownloadCause;
};

// Stages of TAdvSynchronizationProgress::Stage.
enum : uint8_t {
  SyncStageDownload = 0,
  SyncStageLogin = 1,
  SyncStageParse = 2,
  SyncStageExtract = 3,
  SyncStageTimeStamp = 4,
  SyncStageStarted = 5,
  SyncStageFinished = 6
};

struct TAdvSynchronizationProgress {
  std::string ResourceID;
  uint8_t Stage = SyncStageStarted;
  int32_t Value = -1;  // a percentage, -1 when the stage carries none
};

struct TResourceURLs {
  std::string BaseURL;
  std::string Page2URL;
  std::string Page3URL;
};

using TSynchronizationEvent = std::function<void(TSynchronizationInfo)>;
using TSynchronizationProgressEvent = std::function<void(TAdvSynchronizationProgress)>;

class TResourceSynchronization : public TThread {
 public:
  // Downloads the resource's pages. Created suspended, below normal
  // priority, freeing itself at its end: the creator resumes it and must not
  // use the pointer after the finished event. Absent events are not called.
  TResourceSynchronization(const std::string& resourceID, const std::string& resourcesFolder,
                           TSynchronizationEvent finished, TSynchronizationEvent pageDone,
                           TSynchronizationProgressEvent progress, const TProxyServerInfo& proxy);
  // The same from the resource's "Properties.xml" as its caller read it.
  TResourceSynchronization(const std::string& resourceID, const std::string& resourcesFolder,
                           const qm::TResourceProperties& properties, TSynchronizationEvent finished,
                           TSynchronizationEvent pageDone, TSynchronizationProgressEvent progress,
                           const TProxyServerInfo& proxy);
  // Stores the given items as one page, without download or login.
  TResourceSynchronization(const std::string& resourceID, const std::string& resourcesFolder,
                           const std::vector<TDocumentItem>& items, TSynchronizationEvent finished,
                           TSynchronizationEvent pageDone, TSynchronizationProgressEvent progress);
  ~TResourceSynchronization() override;

  // Keeps both values and reports them in the main thread; also the
  // parser's progress closure.
  void SetProgress(int32_t stage, int32_t value);

  // The next page from the two before it (older a, newer b); out is written
  // only on true.
  static bool ComputeNextPageURL(const std::string& a, const std::string& b, std::string& out);
  // The value that continues the step from x to y (start=20, start=40 ->
  // start=60); out is written only on true.
  static bool IncrementValue(const std::string& x, const std::string& y, std::string& out);

  struct TActualizedTopicsPortion {
    TDateTime Time = 0;
    std::vector<std::string> Keys;
  };

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  void Setup(const std::string& resourceID, const std::string& resourcesFolder,
             const qm::TResourceProperties& properties, TSynchronizationEvent finished,
             TSynchronizationEvent pageDone, TSynchronizationProgressEvent progress);
  void ReplayLogin();

  using TStoredKeys = std::unordered_map<std::string, std::string>;

  bool ProcessPage();
  void StoreActualizedPortion();
  std::string BuildTopicKey(const TDocumentItem& item) const;
  // 0 unchanged, 1 changed, 2 new. storedKey names the stored topic found
  // (ignoring case), also for a new topic whose stored file was unreadable;
  // it is "" when none was found.
  // `stored` receives the stored topic read for the comparison. storedKeys
  // maps each stored key's case fold to the first such key in store order.
  uint8_t CompareWithStoredTopic(TTopicsInputOutput& store, const TStoredKeys& storedKeys,
                                 const TDocumentItem& item, const std::string& key, uint8_t& storedFlags,
                                 std::string& storedKey, TResourceTopic& stored) const;
  std::string MakeAbsoluteURL(const std::string& link) const;
  void FindCommonParameterNames(const std::vector<TDocumentItem>& items);
  bool ChooseNextPage();
  // False when the resource's folder is gone: a removed resource is never
  // brought back by a run.
  bool ResourceFolderExists() const;
  // True once the resource was removed or relearned since the run was made:
  // what the run stores has no place any more, and it stops storing.
  bool ResourceReplaced() const;
  // Stops a save under way: the program ends, or the store is going.
  bool SaveCut() const;

  std::string ResourceFolder_;
  uint64_t Revision_ = 0;
  std::string CurrentPageURL_;
  std::string PreviousPageURL_;
  std::string URLStage_;
  std::string StructureFile_;
  std::string PageFile_;
  int32_t RunningPosition_ = 0;
  int32_t NewTopicLimit_ = -1;
  std::vector<std::string> CommonParameterNames_;
  bool Online_ = false;
  bool AlternativeMethod_ = false;
  std::vector<TDocumentItem> ReadyItems_;
  TSynchronizationInfo Result_;
  TResourceURLs URLs_;
  TAdvSynchronizationProgress Progress_;
  // Of the last report that reached the main thread.
  int32_t ReportedStage_ = -1;
  int32_t ReportedValue_ = -1;
  std::chrono::steady_clock::time_point ReportedAt_;
  TInformationExtraction Structure_;
  bool StructureRead_ = false;
  TProxyServerInfo Proxy_;
  std::vector<TActualizedTopicsPortion> Portions_;
  std::vector<std::string> PageKeys_;
  // The current time of the portion the page step stored, taken when it stored.
  TDateTime PortionNow_ = 0;
  // A close came while a page was stored: its topics carry their time
  // already, and the run ends without time-stamping the others anew.
  bool StoppedWhileStoring_ = false;
  bool HavePortionNow_ = false;
  // The time each topic was last written with in this run: one that has its
  // portion's time already is not read or written again by the time-stamping.
  std::unordered_map<std::string, TDateTime> WrittenWith_;
  std::vector<std::string> ChangeableFields_;
  bool LoginRequired_ = false;
  TSynchronizationEvent Finished_;
  TSynchronizationEvent PageDone_;
  TSynchronizationProgressEvent ProgressEvent_;
};

// The address that relates to c as b relates to a: the parts b has beyond a
// appended to c. False when a has a part that b lacks; out is written only on
// true.
bool DeriveSimilarPageURL(const std::string& a, const std::string& b, const std::string& c, std::string& out);

// The part's name and value equal the given ones, ignoring case.
bool URLPartsEqualIgnoringCase(const TURLPart& part, const std::string& name, const std::string& value);

namespace qm {

// What the program installs for the synchronisation. Each runs in the main
// thread while the synchronisation waits; until installed they do nothing.
// (The login replay is installed through sync/login_replay.h.)
// Shows a fixed error text ("Error incrementing URL.") to the user.
void SetSynchronizationMessage(std::function<void(const std::string& text)> show);
// The time stamps of a run; CurrentDateTime unless a test sets another clock
// (an empty function restores it).
void SetSynchronizationClock(std::function<TDateTime()> clock);

// Used by the synchronisation: the clock's time, and the installed message
// (to be called in the main thread).
TDateTime SynchronizationNow();
void ShowSynchronizationMessage(const std::string& text);

}  // namespace qm
