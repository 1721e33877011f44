#pragma once
// TTopicChangesDuringFill: what the user changed in stored topics (read mark,
// favourite, place) while a list was filled from the store. The fill may
// have read the topics before the change, so its rows take the change again
// as they show.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/resource_topic.h"

class TTopicChangesDuringFill {
 public:
  using TChange = std::function<void(TResourceTopic&)>;

  void Note(const std::string& resourceID, const std::string& key, TChange change) {
    Changes_[{resourceID, key}].push_back(std::move(change));
  }
  // Makes the changes noted for the topic, in their order; false when there
  // were none.
  bool ApplyTo(const std::string& resourceID, TResourceTopic& topic) const {
    if (Changes_.empty()) return false;
    const auto found = Changes_.find({resourceID, topic.Key});
    if (found == Changes_.end()) return false;
    for (const TChange& change : found->second) change(topic);
    return true;
  }
  bool Empty() const { return Changes_.empty(); }
  void Clear() { Changes_.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, std::vector<TChange>> Changes_;
};
