#pragma once
// One stored topic. Every user receives copies; a topic read from the store is
// independent of the store object.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/document_item.h"
#include "store/scroll_position.h"
#include "store/time_stamp.h"

// Values of TResourceTopic::TopicFlags; 0 is no flag.
enum : uint8_t { TopicFlagChanged = 1, TopicFlagRead = 2, TopicFlagNew = 3 };

struct TResourceTopic {
  TDocumentItem DocumentItem;
  std::string FullTopicURL;
  uint8_t TopicFlags = 0;
  std::string LastVisitedURL;
  TScrollPosition LastVisitedURL_Pos;
  bool FavoriteTopic = false;
  std::string Key;
  // When the topic was last seen on a downloaded page; 0 when never or cleared.
  TDateTime LatestActualization = 0;

  bool operator==(const TResourceTopic& o) const {
    return DocumentItem == o.DocumentItem && FullTopicURL == o.FullTopicURL && TopicFlags == o.TopicFlags &&
           LastVisitedURL == o.LastVisitedURL && LastVisitedURL_Pos == o.LastVisitedURL_Pos &&
           FavoriteTopic == o.FavoriteTopic && Key == o.Key && LatestActualization == o.LatestActualization;
  }
  bool operator!=(const TResourceTopic& o) const { return !(*this == o); }
};

using TResourceTopics = std::vector<TResourceTopic>;

// A topic and the ID of its resource: one entry of the Latest Topics list.
using TResourceTopicAndItsResourceID = std::pair<TResourceTopic, std::string>;
