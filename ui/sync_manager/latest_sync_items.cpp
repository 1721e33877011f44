#include "ui/sync_manager/latest_sync_items.h"

#include <QPalette>
#include <algorithm>

namespace qm {

QColor ToQColor(TColor color, const QPalette& palette) {
  if (color == clWindowText) return palette.color(QPalette::WindowText);
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

bool RemoveLatestSyncItem(std::vector<TLatestSyncPanelItem>& items, const std::string& resourceID) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const TLatestSyncPanelItem& item) {
    return item.ResourceID == resourceID;
  });
  if (it == items.end()) return false;
  items.erase(it);
  return true;
}

void PutLatestSyncItemInFront(std::vector<TLatestSyncPanelItem>& items, TLatestSyncPanelItem item) {
  RemoveLatestSyncItem(items, item.ResourceID);
  items.insert(items.begin(), std::move(item));
}

}  // namespace qm
