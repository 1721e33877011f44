#pragma once
// What the Latest Topics list holds: the topics of every resource seen on a
// downloaded page within the chosen period, newest first, each with the ID
// of its resource. Reading, filtering, ordering, comparing and merging the
// entries; the list's threads and the window use them.
#include <functional>
#include <string>
#include <vector>

#include "store/resource_topic.h"

using TLatestTopicEntries = std::vector<TResourceTopicAndItsResourceID>;

// Period indexes: 0 the past hour, 1 the past 3 hours, 2 the past day.
constexpr int kLatestTopicsPeriods = 3;

// Whole hours between the topic's time of latest actualisation and now
// (truncated toward zero) are below the period's limit. Any other index
// admits nothing, and neither does a time of 0.
bool IsTopicWithinDisplayPeriod(const TResourceTopicAndItsResourceID& entry, int periodIndex);

// a is newer than b.
bool CompareTopicsByActualizationTime(const TResourceTopicAndItsResourceID& a,
                                      const TResourceTopicAndItsResourceID& b);

// Same strings in the same order (texts only) and the same link.
bool DocumentItemsAreEqual(const TDocumentItem& a, const TDocumentItem& b);
// Everything the list shows or keeps is equal; the last visited address and
// scroll position do not count.
bool TopicEntriesAreEqual(const TResourceTopicAndItsResourceID& a, const TResourceTopicAndItsResourceID& b);

// Appends the resource's topics within the period in store order. Reading
// stops after the 11th topic outside it, when stop() says so (looked at for
// each topic and while the store is held by another thread), and at once
// when the resource's topic store does not exist (none is made for it) or
// cannot be read.
void ReadLatestTopicsOfResource(const std::string& resourceID, int periodIndex, TLatestTopicEntries& out,
                                const std::function<bool()>& stop = {});

// Newest first; entries of equal time keep their order.
void SortLatestTopics(TLatestTopicEntries& entries);

// Replaces the resource's entries of the list by the fresh ones and sorts
// the result, unless they are equal already; false then, list untouched.
bool MergeLatestTopicsOfResource(TLatestTopicEntries& list, const std::string& resourceID,
                                 TLatestTopicEntries fresh);

// The largest number of information-field strings among the entries.
int LatestTopicsFieldCount(const TLatestTopicEntries& entries);

namespace qm {

// The clock of the period filter; an empty function restores the current
// local time.
void SetLatestTopicsClock(std::function<TDateTime()> clock);
TDateTime LatestTopicsNow();

}  // namespace qm
