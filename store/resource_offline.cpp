#include "store/resource_offline.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/thread.h"
#include "store/topics_input_output.h"

TResourceOffline::TResourceOffline(const std::string& resourceFolder) : ResourceFolder_(resourceFolder) {
  if (ResourceFolder_.empty() || ResourceFolder_.back() != '/') ResourceFolder_ += '/';
}

bool TResourceOffline::ResourceFolderExists() const {
  std::error_code ec;
  return std::filesystem::is_directory(ResourceFolder_, ec);
}

void TResourceOffline::Load(int displayMode) {
  NewCount_ = 0;
  ChangedCount_ = 0;
  Topics_.clear();
  // A removed resource must not come back as an empty folder.
  if (!ResourceFolderExists()) return;
  // A worker asked to stop neither waits for the store nor reads a large
  // index to the end: it gets no topics.
  std::optional<TTopicsInputOutput> opened;
  try {
    opened.emplace(ResourceFolder_, qm::CurrentThreadTerminated);
  } catch (const TTopicStoreStopped&) {
    return;
  }
  TTopicsInputOutput& store = *opened;
  const uint8_t mode = static_cast<uint8_t>(displayMode);
  size_t limit = SIZE_MAX;
  if (mode == Last50) limit = 50;
  if (mode == Last100) limit = 100;
  for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
    if (Topics_.size() >= limit) break;
    // A worker asked to stop (the program closes) does not read on.
    if (qm::CurrentThreadTerminated()) break;
    TResourceTopic topic;
    // A damaged entry is skipped so that the others still show.
    if (!store.ReadTopic(key, topic)) continue;
    const bool counted = topic.TopicFlags == TopicFlagNew || topic.TopicFlags == TopicFlagChanged;
    if (mode == NewAndChangedOnly && !counted) continue;
    if (topic.TopicFlags == TopicFlagNew) ++NewCount_;
    if (topic.TopicFlags == TopicFlagChanged) ++ChangedCount_;
    Topics_.push_back(std::move(topic));
  }
}

TResourceTopics TResourceOffline::GetTopics(int displayMode) {
  Load(displayMode);
  return std::move(Topics_);
}

std::pair<int, int> TResourceOffline::GetNewAndChangedCounts(int displayMode) {
  Load(displayMode);
  return {NewCount_, ChangedCount_};
}

void TResourceOffline::SetTopicFlags(const std::string& key, uint8_t flags) {
  if (!ResourceFolderExists()) return;
  TTopicsInputOutput store(ResourceFolder_);
  store.SetTopicFlags(key, flags);
}

void TResourceOffline::MarkAllTopicsRead() {
  if (!ResourceFolderExists()) return;
  TTopicsInputOutput store(ResourceFolder_);
  for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
    try {
      store.SetTopicFlags(key, TopicFlagRead);
    } catch (const TTopicStoreError&) {
      // A damaged topic cannot be marked; the others still are.
    }
  }
}
