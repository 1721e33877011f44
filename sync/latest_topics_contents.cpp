#include "sync/latest_topics_contents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "store/topics_input_output.h"

namespace {

std::mutex ClockLock;
std::function<TDateTime()> Clock;

// Reading a resource ends after this many topics outside the period: the
// store keeps the newest topics first, so the rest is older still.
constexpr int kMaxMisses = 10;

int PeriodLimitHours(int periodIndex) {
  switch (periodIndex) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 24;
    default:
      return 0;
  }
}

}  // namespace

namespace qm {

void SetLatestTopicsClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(ClockLock);
  Clock = std::move(clock);
}

TDateTime LatestTopicsNow() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard<std::mutex> lock(ClockLock);
    clock = Clock;
  }
  return clock ? clock() : CurrentDateTime();
}

}  // namespace qm

bool IsTopicWithinDisplayPeriod(const TResourceTopicAndItsResourceID& entry, int periodIndex) {
  const int limit = PeriodLimitHours(periodIndex);
  if (limit == 0) return false;
  const double hours = std::trunc(std::fabs(entry.first.LatestActualization - qm::LatestTopicsNow()) * 24.0);
  // Compared as a double: a time far off in either direction stays outside.
  return hours < static_cast<double>(limit);
}

bool CompareTopicsByActualizationTime(const TResourceTopicAndItsResourceID& a,
                                      const TResourceTopicAndItsResourceID& b) {
  return a.first.LatestActualization > b.first.LatestActualization;
}

bool DocumentItemsAreEqual(const TDocumentItem& a, const TDocumentItem& b) {
  if (a.InfoFieldStrings.size() != b.InfoFieldStrings.size() || a.URL != b.URL) return false;
  for (size_t i = 0; i < a.InfoFieldStrings.size(); ++i)
    if (a.InfoFieldStrings[i].Text != b.InfoFieldStrings[i].Text) return false;
  return true;
}

bool TopicEntriesAreEqual(const TResourceTopicAndItsResourceID& a, const TResourceTopicAndItsResourceID& b) {
  const TResourceTopic& x = a.first;
  const TResourceTopic& y = b.first;
  return DocumentItemsAreEqual(x.DocumentItem, y.DocumentItem) && x.FullTopicURL == y.FullTopicURL &&
         x.TopicFlags == y.TopicFlags && x.FavoriteTopic == y.FavoriteTopic && x.Key == y.Key &&
         x.LatestActualization == y.LatestActualization && a.second == b.second;
}

void ReadLatestTopicsOfResource(const std::string& resourceID, int periodIndex, TLatestTopicEntries& out,
                                const std::function<bool()>& stop) {
  const std::string folder = qm::ResourcesFolderPath() + resourceID + "/";
  // A resource removed meanwhile lists nothing; opening its store would
  // make its folder again.
  std::error_code error;
  if (resourceID.empty() || !std::filesystem::is_directory(folder + "LocalTopics3", error)) return;
  try {
    // A stop also ends the wait for a store another thread holds.
    TTopicsInputOutput store(folder, stop);
    int misses = 0;
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
      if (stop && stop()) return;
      TResourceTopicAndItsResourceID entry{TResourceTopic(), resourceID};
      // A damaged topic reads as never actualised and counts as outside.
      store.ReadTopic(key, entry.first);
      if (IsTopicWithinDisplayPeriod(entry, periodIndex)) {
        out.push_back(std::move(entry));
      } else if (++misses > kMaxMisses) {
        return;
      }
    }
  } catch (const std::exception&) {
    // An unreadable store lists what was read before the failure.
  }
}

void SortLatestTopics(TLatestTopicEntries& entries) {
  std::stable_sort(entries.begin(), entries.end(), CompareTopicsByActualizationTime);
}

bool MergeLatestTopicsOfResource(TLatestTopicEntries& list, const std::string& resourceID,
                                 TLatestTopicEntries fresh) {
  TLatestTopicEntries old;
  for (const auto& entry : list)
    if (entry.second == resourceID) old.push_back(entry);
  if (old.size() == fresh.size()) {
    SortLatestTopics(old);
    SortLatestTopics(fresh);
    if (std::equal(old.begin(), old.end(), fresh.begin(), TopicEntriesAreEqual)) return false;
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TResourceTopicAndItsResourceID& e) { return e.second == resourceID; }),
             list.end());
  list.insert(list.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  SortLatestTopics(list);
  return true;
}

int LatestTopicsFieldCount(const TLatestTopicEntries& entries) {
  size_t fields = 0;
  for (const auto& entry : entries)
    fields = std::max(fields, entry.first.DocumentItem.InfoFieldStrings.size());
  return static_cast<int>(fields);
}
