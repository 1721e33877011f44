// The latest-synchronisations list: one entry per resource, newest first;
// whether an entry carries an ID is known without a look through them.
#include "ui/sync_manager/latest_sync_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qmtest {
namespace {

// Builds an entry for a resource ID: display name "Forum " plus the ID, the given status,
// clWindowText for both colours, and the ID. Only the ID and the status reach Shown.
TLatestSyncPanelItem Item(const std::string& id, const std::string& status) {
  return {"Forum " + id, status, qm::clWindowText, qm::clWindowText, id};
}

// "R2:d R3:c | R2 R3": the entries, then the IDs the list says it holds.
std::string Shown(const TLatestSyncItemList& items) {
  // Only R1 to R4, the IDs the steps use, are asked about, so the part after "|" shows exactly
  // which of them Holds reports.
  std::string shown;
  for (const TLatestSyncPanelItem& item : items) shown += item.ResourceID + ":" + item.StatusText + " ";
  shown += "|";
  for (const char* id : {"R1", "R2", "R3", "R4"})
    if (items.Holds(id)) shown += std::string(" ") + id;
  return shown;
}

TEST(LatestSyncItems, EntriesAndTheIDsHeldAgreeThroughEveryChange) {
  TLatestSyncItemList items{Item("R1", "a"), Item("R2", "b")};
  struct Step {
    const char* what;
    std::function<bool()> change;
    bool result;
    std::string shown;
  };
  // The steps run in order on one list, each starting from what the last one left; a change with
  // no result of its own yields true through the comma operator. An ID already held moves to the
  // front with its new status instead of appearing twice. Removing an absent ID returns false and
  // changes nothing. The vector's own erase and clear keep Holds in agreement as well.
  const std::vector<Step> steps = {
      {"as made", [] { return true; }, true, "R1:a R2:b | R1 R2"},
      {"a new one in front", [&] { return qm::PutLatestSyncItemInFront(items, Item("R3", "c")), true; }, true,
       "R3:c R1:a R2:b | R1 R2 R3"},
      {"a held one moves to the front",
       [&] { return qm::PutLatestSyncItemInFront(items, Item("R2", "d")), true; }, true,
       "R2:d R3:c R1:a | R1 R2 R3"},
      {"removed", [&] { return qm::RemoveLatestSyncItem(items, "R1"); }, true, "R2:d R3:c | R2 R3"},
      {"removed again", [&] { return qm::RemoveLatestSyncItem(items, "R1"); }, false, "R2:d R3:c | R2 R3"},
      {"a button's entry erased", [&] { return items.erase(items.begin() + 1), true; }, true, "R2:d | R2"},
      {"cleared", [&] { return items.clear(), true; }, true, "|"},
      {"one in front of none", [&] { return qm::PutLatestSyncItemInFront(items, Item("R4", "e")), true; },
       true, "R4:e | R4"},
  };
  // The result and the list's state are checked after each step, so a disagreement between the
  // entries and Holds is traced to that step's name.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.change(), step.result);
    EXPECT_EQ(Shown(items), step.shown);
  }
}

}  // namespace
}  // namespace qmtest
