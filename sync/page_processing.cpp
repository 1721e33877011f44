// One page step of a synchronisation and the time-stamping of its topics.
#include <algorithm>
#include <random>
#include <utility>

#include "platform/ascii.h"
#include "platform/main_thread.h"
#include "platform/unicode_case.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"
#include "store/resource_topic.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/resource_synchronization.h"

namespace {

const char kKeySeparator[] = "_#_";

// A large page reaches the disk in shares of this many topic files, each
// with the index that names them: a kill or the program's end midway keeps
// the shares saved before, and a page of a few hundred topics still takes
// one save.
constexpr size_t kTopicsPerSave = 2000;

// Progress reports cost a call into the main thread each: about one topic in
// ten is reported while time-stamping.
bool SampleProgress() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return generator() % 10 == 2;
}

}  // namespace

// At the program's end a save stops where it stands: the close waits for the
// flushes under way, not for a share of thousands, and the store keeps what
// its last whole save left, as a kill would leave it. A removal does not wait
// for the save of a store that goes either.
bool TResourceSynchronization::SaveCut() const { return qm::ShutdownBegun() || ResourceReplaced(); }

bool TResourceSynchronization::ProcessPage() {
  std::vector<TDocumentItem> items;
  if (!Online_) {
    items = ReadyItems_;
  } else {
    // Without its learned structure no topic could be recognised: nothing
    // is downloaded and the run is a failure, not an empty success.
    if (!StructureRead_ || Terminated()) {
      Result_.Status = SyncStatusFailed;
      return false;
    }
    if (LoginRequired_) {
      SetProgress(SyncStageLogin, -1);
      ReplayLogin();
      if (Terminated()) {
        Result_.Status = SyncStatusFailed;
        return false;
      }
    }
    SetProgress(SyncStageDownload, -1);
    // Downloads keep no cache of their own, so every page is fetched anew.
    std::string page;
    qm::TDownloadCause cause;
    const qm::TDownloadResult got =
        qm::DownloadDocument(CurrentPageURL_, PageFile_, Proxy_, AlternativeMethod_, &page, &cause);
    // A first page that answers with an error is a forum gone, which the user
    // must see; a later one is where the forum's pages end, as a page without
    // topics would end them.
    if (got == qm::TDownloadResult::ErrorStatus && !URLStage_.empty()) {
      PageKeys_.clear();
      return false;
    }
    if (got != qm::TDownloadResult::Page) {
      Result_.Status = SyncStatusFailed;
      Result_.DownloadCause = std::move(cause);
      Terminate();
      return false;
    }
    SetProgress(SyncStageParse, 0);
    const auto lines = page.empty() ? LoadPageLines(PageFile_)
                                    : std::optional<std::vector<std::string>>(PageLinesFromBytes(page));
    // The body (up to 64 MiB) is not kept beside its lines through the parsing.
    std::string().swap(page);
    if (!lines) {
      Result_.Status = SyncStatusFailed;
      return false;
    }
    try {
      // A stop (the program's end among them) cuts a large page's parse and
      // recognition where they stand: nothing of the page is stored, as a
      // kill would leave it.
      TDocumentParsing parsing(
          *lines, [this](int32_t stage, int32_t value) { SetProgress(stage, value); },
          [this] { return Terminated(); });
      if (Terminated()) throw TRecognitionStopped();
      parsing.ExtractDocumentItems(Structure_, items, nullptr);
    } catch (const TRecognitionStopped&) {
      Result_.Status = SyncStatusFailed;
      return false;
    }
  }

  if (NewTopicLimit_ == -1) NewTopicLimit_ = static_cast<int32_t>(2 * items.size());
  FindCommonParameterNames(items);

  PageKeys_.clear();
  bool lastUnchanged = false;
  {
    // Held before the check: a removal of the resource comes before it or
    // waits until this page's storing has stopped, so no store recreates its
    // folder.
    const TTopicStoreHold hold(ResourceFolder_);
    if (!ResourceFolderExists() || ResourceReplaced())
      throw TTopicStoreError("the resource's folder is gone");
    // Held for this page only and closed on every way out, errors included,
    // so no one waits on it while the events of the run are delivered. A
    // removal meanwhile, or the program's end, cuts the loading of a large index.
    TTopicsInputOutput store(ResourceFolder_, [this] { return SaveCut(); });
    // The page's files reach the disk together with its index, once.
    store.DeferWrites();
    // Each item finds its stored topic by one look-up: a walk of the store per
    // item made large pages store in quadratic time.
    TStoredKeys storedKeys;
    for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey; k = store.NextKey(k))
      storedKeys.emplace(qm::UnicodeFoldCase(k), k);
    // The time the time-stamping will give this page's new and changed
    // topics: they are written with it, so it need not read or write them
    // again.
    PortionNow_ = qm::SynchronizationNow();
    HavePortionNow_ = true;
    const TDateTime pageTime = Portions_.empty() ? PortionNow_ : Portions_.back().Time;
    for (size_t i = 0; i < items.size(); ++i) {
      // A stop waits for no more than the topic at hand: what is stored so
      // far is saved below, the index listing every topic written (unless
      // the program ends, which cuts that save).
      if (Terminated()) {
        StoppedWhileStoring_ = true;
        break;
      }
      const TDocumentItem& item = items[i];
      const std::string key = BuildTopicKey(item);
      TResourceTopic topic;
      topic.Key = key;
      uint8_t storedFlags = 0;
      std::string storedKey;
      TResourceTopic stored;
      const uint8_t result =
          CompareWithStoredTopic(store, storedKeys, item, key, storedFlags, storedKey, stored);

      uint8_t flags = TopicFlagNew;
      if (result == 0) flags = storedFlags;
      if (result == 1)
        flags = storedFlags == TopicFlagRead ? static_cast<uint8_t>(TopicFlagChanged) : storedFlags;
      if (result != 0) PageKeys_.push_back(key);
      if (result == 2) ++Result_.NewTopics;
      if (result == 1 && storedFlags == TopicFlagRead) ++Result_.ChangedTopics;

      if (result != 2) topic = stored;
      topic.Key = key;
      topic.DocumentItem = item;
      topic.TopicFlags = flags;
      topic.FullTopicURL = MakeAbsoluteURL(item.URL);
      if (result != 0) topic.LatestActualization = pageTime;
      // The stored topic is found by its own key, whose letter case may
      // differ from the page's: it is replaced, never left beside the new one.
      if (!storedKey.empty()) {
        const int index = store.IndexOfKey(storedKey);
        if (index >= 0 && index < RunningPosition_) --RunningPosition_;
        if (result != 2) {
          // A topic met again keeps its file, which is written only when its bytes change.
          store.MoveTopic(storedKey, RunningPosition_, key);
          if (!(topic == stored)) store.RewriteTopic(topic);
        } else {
          store.DeleteTopic(storedKey);
          store.AddTopic(RunningPosition_, topic);
        }
      } else {
        store.AddTopic(RunningPosition_, topic);
      }
      // The topic now stands at the running position, ahead of every stored one not met yet.
      storedKeys[qm::UnicodeFoldCase(key)] = key;
      if (result != 0) WrittenWith_[key] = pageTime;
      if (i + 1 == items.size()) lastUnchanged = result == 0;
      ++RunningPosition_;
      if (store.DeferredWriteCount() >= kTopicsPerSave) store.SaveIndex([this] { return SaveCut(); });
    }
    store.SaveIndex([this] { return SaveCut(); });
  }

  // A page without topics ends the paging: no new count could grow on it.
  if (StoppedWhileStoring_ || !Online_ || items.empty() || Result_.NewTopics >= NewTopicLimit_ ||
      lastUnchanged)
    return false;
  return ChooseNextPage();
}

bool TResourceSynchronization::ChooseNextPage() {
  if (URLStage_.empty()) {
    if (URLs_.Page2URL.empty()) return false;
    CurrentPageURL_ = URLs_.Page2URL;
    URLStage_ = "0";
    return true;
  }
  if (URLStage_ == "0") {
    // A resource taught with two pages only ends after its second.
    if (URLs_.Page3URL.empty()) return false;
    CurrentPageURL_ = URLs_.Page3URL;
    PreviousPageURL_ = URLs_.Page2URL;
    URLStage_ = "1";
    return true;
  }
  URLStage_ = PreviousPageURL_;
  PreviousPageURL_ = CurrentPageURL_;
  std::string next;
  if (!ComputeNextPageURL(URLStage_, PreviousPageURL_, next)) {
    Synchronize([] { qm::ShowSynchronizationMessage("Error incrementing URL."); });
    return false;
  }
  CurrentPageURL_ = next;
  return true;
}

void TResourceSynchronization::FindCommonParameterNames(const std::vector<TDocumentItem>& items) {
  CommonParameterNames_.clear();
  if (items.size() < 2) return;
  URLPartsVector first;
  SplitURLIntoParts(items[0].URL, first);
  std::vector<URLPartsVector> others(items.size() - 1);
  for (size_t i = 1; i < items.size(); ++i) SplitURLIntoParts(items[i].URL, others[i - 1]);
  for (const TURLPart& part : first) {
    const bool common = std::all_of(others.begin(), others.end(), [&](const URLPartsVector& parts) {
      return std::any_of(parts.begin(), parts.end(), [&](const TURLPart& p) {
        return URLPartsEqualIgnoringCase(p, part.first, part.second);
      });
    });
    if (common) CommonParameterNames_.push_back(qm::AsciiLower(part.first));
  }
}

std::string TResourceSynchronization::BuildTopicKey(const TDocumentItem& item) const {
  std::string key = kKeySeparator;
  if (!item.InfoFieldStrings.empty()) key += item.InfoFieldStrings[0].Text;
  key += kKeySeparator;
  URLPartsVector parts;
  SplitURLIntoParts(item.URL, parts);
  for (const TURLPart& part : parts) {
    const std::string name = qm::AsciiLower(part.first);
    if (std::find(CommonParameterNames_.begin(), CommonParameterNames_.end(), name) !=
        CommonParameterNames_.end())
      continue;
    key += part.second;
    key += kKeySeparator;
  }
  return key;
}

uint8_t TResourceSynchronization::CompareWithStoredTopic(TTopicsInputOutput& store,
                                                         const TStoredKeys& storedKeys,
                                                         const TDocumentItem& item, const std::string& key,
                                                         uint8_t& storedFlags, std::string& storedKey,
                                                         TResourceTopic& stored) const {
  storedKey.clear();
  storedFlags = 0;
  const auto found = storedKeys.find(qm::UnicodeFoldCase(key));
  if (found == storedKeys.end()) return 2;
  storedKey = found->second;
  // A damaged topic file has lost what it held: the page's topic takes its
  // place as new.
  if (!store.ReadTopic(storedKey, stored)) return 2;
  storedFlags = stored.TopicFlags;
  const auto& storedStrings = stored.DocumentItem.InfoFieldStrings;
  for (const auto& field : item.InfoFieldStrings) {
    const bool changeable = std::any_of(ChangeableFields_.begin(), ChangeableFields_.end(),
                                        [&](const std::string& id) { return qm::AsciiEqualI(id, field.ID); });
    if (!changeable) continue;
    const auto it = std::find_if(
        storedStrings.begin(), storedStrings.end(),
        [&](const TDocumentItem::TInfoFieldString& s) { return qm::AsciiEqualI(s.ID, field.ID); });
    if (it != storedStrings.end() && it->Text != field.Text) return 1;
  }
  return 0;
}

std::string TResourceSynchronization::MakeAbsoluteURL(const std::string& link) const {
  if (qm::AsciiLower(link.substr(0, 7)) == "http://") return link;
  return CombineURL(URLs_.BaseURL, link);
}

void TResourceSynchronization::StoreActualizedPortion() {
  SetProgress(SyncStageTimeStamp, 0);
  Portions_.push_back({0, PageKeys_});
  // The first page's topics carry the newest time, those of later pages
  // ever older ones.
  for (size_t i = Portions_.size() - 1; i > 0; --i) Portions_[i].Time = Portions_[i - 1].Time;
  Portions_[0].Time = HavePortionNow_ ? PortionNow_ : qm::SynchronizationNow();
  HavePortionNow_ = false;

  // What this run wrote with its portion's time already needs no second look.
  auto stamped = [this](const std::string& key, TDateTime time) {
    const auto it = WrittenWith_.find(key);
    return it != WrittenWith_.end() && it->second == time;
  };
  size_t total = 0;
  for (const auto& portion : Portions_)
    for (const std::string& key : portion.Keys) total += !stamped(key, portion.Time);
  size_t done = 0;
  if (total > 0) {
    const TTopicStoreHold hold(ResourceFolder_);
    if (!ResourceFolderExists() || ResourceReplaced())
      throw TTopicStoreError("the resource's folder is gone");
    TTopicsInputOutput store(ResourceFolder_, [this] { return SaveCut(); });
    store.DeferWrites();
    for (const auto& portion : Portions_) {
      for (const std::string& key : portion.Keys) {
        if (stamped(key, portion.Time)) continue;
        // A removal waits for no more than the topic at hand.
        if (ResourceReplaced()) throw TTopicStoreError("the resource was removed");
        ++done;
        // A topic that someone removed meanwhile is no reason to fail the run.
        if (store.IndexOfKey(key) < 0) continue;
        TResourceTopic topic;
        if (!store.ReadTopic(key, topic)) throw TTopicStoreError("a topic file of the store cannot be read");
        topic.Key = key;
        // Topics stored with their time already are not written again.
        if (topic.LatestActualization != portion.Time) {
          topic.LatestActualization = portion.Time;
          store.RewriteTopic(topic);
        }
        WrittenWith_[key] = portion.Time;
        if (done < total && SampleProgress())
          SetProgress(SyncStageTimeStamp, static_cast<int32_t>(done * 100 / total));
      }
    }
    store.SaveIndex([this] { return SaveCut(); });
  }
  SetProgress(SyncStageTimeStamp, 100);
}
