#pragma once
// A resource's stored topics loaded for display: the topics a display mode
// selects, in store order, with the counts of new and changed ones among them.
// The topic store is opened only inside each call.
#include <cstdint>
#include <string>
#include <utility>

#include "store/resource_topic.h"

class TResourceOffline {
 public:
  // Display modes; any other value keeps every topic.
  enum : uint8_t { NewAndChangedOnly = 0, Last50 = 1, Last100 = 2, AllDownloaded = 3 };

  explicit TResourceOffline(const std::string& resourceFolder);

  // Fills the topic list and both counts. A resource without folder yields no
  // topics and is not created; a topic whose file is damaged is skipped. A
  // worker asked to stop reads no further, its store opening included.
  void Load(int displayMode);
  TResourceTopics GetTopics(int displayMode);
  // {new, changed} among the topics the mode keeps.
  std::pair<int, int> GetNewAndChangedCounts(int displayMode);
  // Both do nothing for a resource without folder or a key that is not stored.
  void SetTopicFlags(const std::string& key, uint8_t flags);
  void MarkAllTopicsRead();

 private:
  bool ResourceFolderExists() const;

  std::string ResourceFolder_;
  TResourceTopics Topics_;
  int NewCount_ = 0;
  int ChangedCount_ = 0;
};
