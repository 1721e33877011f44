/*
 * Keeps the latest-synchronisations list and a count per resource ID together: every insertion and
 * removal updates both, so Holds answers without a scan. The free functions use Holds to skip
 * searching for IDs without an entry, and stored colours are turned into drawable ones.
 */
#include "ui/sync_manager/latest_sync_items.h"

#include <QPalette>
#include <algorithm>
#include <iterator>

TLatestSyncItemList::TLatestSyncItemList(std::initializer_list<TLatestSyncPanelItem> items) {
  for (const TLatestSyncPanelItem& item : items) {
    Items_.push_back(item);
    ++IDs_[item.ResourceID];
  }
}

void TLatestSyncItemList::clear() {
  Items_.clear();
  IDs_.clear();
}

void TLatestSyncItemList::erase(const const_iterator& position) {
  const auto id = IDs_.find(position->ResourceID);
  // The ID is assumed counted; at zero its count goes, so Holds turns false.
  if (--id->second == 0) IDs_.erase(id);
  Items_.erase(position);
}

void TLatestSyncItemList::push_front(TLatestSyncPanelItem item) {
  ++IDs_[item.ResourceID];
  Items_.push_front(std::move(item));
}

namespace qm {

QColor ToQColor(TColor color, const QPalette& palette) {
  if (color == clWindowText) return palette.color(QPalette::WindowText);
  // Bytes run red, green, blue from the lowest: clGray 0x808080 gives 128,128,128.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

bool RemoveLatestSyncItem(TLatestSyncItemList& items, const std::string& resourceID) {
  if (!items.Holds(resourceID)) return false;
  // There is at most one entry per ID; searched from the end, where the
  // entries of runs queued long ago wait for their end.
  const auto it = std::find_if(items.rbegin(), items.rend(), [&](const TLatestSyncPanelItem& item) {
    return item.ResourceID == resourceID;
  });
  if (it == items.rend()) return false;
  // std::next(it).base() is the forward iterator of the element it points to.
  items.erase(std::next(it).base());
  return true;
}

void PutLatestSyncItemInFront(TLatestSyncItemList& items, TLatestSyncPanelItem item) {
  // When the ID has no entry this returns false and nothing changes.
  RemoveLatestSyncItem(items, item.ResourceID);
  items.push_front(std::move(item));
}

}  // namespace qm
