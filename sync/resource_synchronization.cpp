#include "sync/resource_synchronization.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/resource_properties.h"
#include "store/resource_revisions.h"
#include "sync/login_replay.h"

namespace {

// The functions the program installs; copied out under the lock, so that one
// installed while a synchronisation runs is safe.
std::mutex HooksLock;
std::function<void(const std::string&)> MessageShow;
std::function<TDateTime()> Clock;

template <class T>
T CopyHook(const T& hook) {
  std::lock_guard<std::mutex> lock(HooksLock);
  return hook;
}

std::string ResourceFolderOf(const std::string& resourcesFolder, const std::string& resourceID) {
  return WithTrailingSlash(resourcesFolder) + resourceID + "/";
}

std::string PropertiesFileOf(const std::string& resourcesFolder, const std::string& resourceID) {
  return ResourceFolderOf(resourcesFolder, resourceID) + "Properties.xml";
}

}  // namespace

namespace qm {

void SetSynchronizationMessage(std::function<void(const std::string&)> show) {
  std::lock_guard<std::mutex> lock(HooksLock);
  MessageShow = std::move(show);
}

void SetSynchronizationClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(HooksLock);
  Clock = std::move(clock);
}

TDateTime SynchronizationNow() {
  const auto clock = CopyHook(Clock);
  return clock ? clock() : CurrentDateTime();
}

void ShowSynchronizationMessage(const std::string& text) {
  const auto show = CopyHook(MessageShow);
  if (show) show(text);
}

}  // namespace qm

TResourceSynchronization::TResourceSynchronization(
    const std::string& resourceID, const std::string& resourcesFolder, TSynchronizationEvent finished,
    TSynchronizationEvent pageDone, TSynchronizationProgressEvent progress, const TProxyServerInfo& proxy)
    : TResourceSynchronization(resourceID, resourcesFolder,
                               qm::TResourceProperties(PropertiesFileOf(resourcesFolder, resourceID)),
                               std::move(finished), std::move(pageDone), std::move(progress), proxy) {}

TResourceSynchronization::TResourceSynchronization(
    const std::string& resourceID, const std::string& resourcesFolder,
    const qm::TResourceProperties& properties, TSynchronizationEvent finished, TSynchronizationEvent pageDone,
    TSynchronizationProgressEvent progress, const TProxyServerInfo& proxy) {
  Setup(resourceID, resourcesFolder, properties, std::move(finished), std::move(pageDone),
        std::move(progress));
  Proxy_ = proxy;
  LoginRequired_ = qm::GetGeneralValue(properties, "IsAuthorizationRequired", "0") == "1";
  Online_ = true;
}

TResourceSynchronization::TResourceSynchronization(const std::string& resourceID,
                                                   const std::string& resourcesFolder,
                                                   const std::vector<TDocumentItem>& items,
                                                   TSynchronizationEvent finished,
                                                   TSynchronizationEvent pageDone,
                                                   TSynchronizationProgressEvent progress) {
  Setup(resourceID, resourcesFolder, qm::TResourceProperties(PropertiesFileOf(resourcesFolder, resourceID)),
        std::move(finished), std::move(pageDone), std::move(progress));
  ReadyItems_ = items;
  Online_ = false;
}

TResourceSynchronization::~TResourceSynchronization() = default;

void TResourceSynchronization::Setup(const std::string& resourceID, const std::string& resourcesFolder,
                                     const qm::TResourceProperties& properties,
                                     TSynchronizationEvent finished, TSynchronizationEvent pageDone,
                                     TSynchronizationProgressEvent progress) {
  Finished_ = std::move(finished);
  PageDone_ = std::move(pageDone);
  ProgressEvent_ = std::move(progress);
  SetPriority(tpLower);
  SetFreeOnTerminate(true);

  ResourceFolder_ = ResourceFolderOf(resourcesFolder, resourceID);
  Revision_ = qm::ResourceRevision(resourceID);
  ChangeableFields_ = qm::ReadChangeableInfoFields(properties);
  URLs_.BaseURL = qm::GetResourceURLsValue(properties, "BaseURL", "");
  URLs_.Page2URL = qm::GetResourceURLsValue(properties, "Page2URL", "");
  URLs_.Page3URL = qm::GetResourceURLsValue(properties, "Page3URL", "");
  AlternativeMethod_ = qm::GetGeneralValue(properties, "AlternativeHTMLGettingMethod", "0") == "1";

  CurrentPageURL_ = URLs_.BaseURL;
  PageFile_ = ResourceFolder_ + "document.tmp.htm";
  StructureFile_ = ResourceFolder_ + "Resource.sstr2";
  StructureRead_ = ReadResourceStructure(StructureFile_, Structure_);

  Result_.ResourceID = resourceID;
  Progress_.ResourceID = resourceID;
}

void TResourceSynchronization::SetProgress(int32_t stage, int32_t value) {
  Progress_.Stage = static_cast<uint8_t>(stage);
  Progress_.Value = value;
  if (!ProgressEvent_) return;
  // Each report waits for the main thread, which 15 runs share: a stage's
  // start and end always reach it, the steps between at a rate a progress
  // bar can show.
  constexpr auto kStepInterval = std::chrono::milliseconds(40);
  const auto now = std::chrono::steady_clock::now();
  const bool sameStage = stage == ReportedStage_;
  if (sameStage && value == ReportedValue_) return;
  if (sameStage && value > 0 && value < 100 && now - ReportedAt_ < kStepInterval) return;
  ReportedStage_ = stage;
  ReportedValue_ = value;
  ReportedAt_ = now;
  const TAdvSynchronizationProgress copy = Progress_;
  Synchronize([&] { ProgressEvent_(copy); });
}

void TResourceSynchronization::ReplayLogin() {
  const std::string file = ResourceFolder_ + "authorization.data";
  // The replay serves any thread; through the main thread it would wait
  // inside whatever wait the main thread is in.
  qm::ReplayLoginFile(file);
}

bool TResourceSynchronization::ResourceFolderExists() const {
  std::error_code ec;
  return std::filesystem::is_directory(ResourceFolder_, ec);
}

bool TResourceSynchronization::ResourceReplaced() const {
  return qm::ResourceChangedSince(Result_.ResourceID, Revision_);
}

void TResourceSynchronization::Execute() {
  const unsigned long failedWrites = qm::FailedWritesOnThisThread();
  try {
    SetProgress(SyncStageStarted, -1);
    // Nothing is downloaded for a tree put in place of the data folder
    // claimed: nothing of it could be stored.
    if (!qm::ClaimedDataFolderHolds(ResourceFolder_)) {
      Result_.Status = SyncStatusNotWritten;
      Result_.WriteError = ESTALE;
      return;
    }
    // The folder of a resource removed meanwhile is not made again: the run
    // fails instead of bringing the resource back.
    if (!ResourceFolderExists()) {
      Result_.Status = SyncStatusFailed;
      return;
    }
    // What a killed download of this resource left; no other run downloads
    // into this folder meanwhile.
    qm::RemoveStaleTemporaryFilesOf(PageFile_);
    while (ProcessPage()) {
      StoreActualizedPortion();
      if (PageDone_) {
        const TSynchronizationInfo copy = Result_;
        Synchronize([&] { PageDone_(copy); });
      }
    }
    if (!StoppedWhileStoring_) StoreActualizedPortion();
  } catch (...) {
    // Pages stored before stay stored; the run as a whole failed.
    Result_.Status = SyncStatusFailed;
  }
  // A run that failed after a file of its own could not be written (the
  // page, a topic, the index) failed on the disk, not on the resource.
  if (Result_.Status == SyncStatusFailed && qm::FailedWritesOnThisThread() != failedWrites &&
      ResourceFolderExists()) {
    Result_.Status = SyncStatusNotWritten;
    Result_.WriteError = qm::LastWriteErrorOnThisThread();
  }
}

void TResourceSynchronization::DoTerminate() {
  try {
    SetProgress(SyncStageFinished, -1);
  } catch (...) {
    // A failing progress handler must not keep the end from being reported.
  }
  if (!Finished_) return;
  const TSynchronizationInfo copy = Result_;
  Synchronize([&] { Finished_(copy); });
}
