#pragma once
// The latest-synchronisations list: one entry per recently synchronised
// resource, newest first, at most one per resource ID. The Synchronization
// Manager creates and moves the entries; the main window owns the list and
// draws one button per entry.
#include <QColor>
#include <cstdint>
#include <deque>
#include <string>

class QPalette;

namespace qm {

// Colours as the design gives them: 0x00BBGGRR, or a system colour.
using TColor = uint32_t;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;
// The system's window-text colour, taken from the palette when drawn.
constexpr TColor clWindowText = 0x80000008;

// The colour to draw with: a system colour from the palette, any other as RGB.
QColor ToQColor(TColor color, const QPalette& palette);

}  // namespace qm

struct TLatestSyncPanelItem {
  std::string Name;        // the resource's display name (UTF-8)
  std::string StatusText;  // "synchronizing...", the counts or the error text
  qm::TColor NameColor = qm::clWindowText;
  qm::TColor StatusColor = qm::clWindowText;
  std::string ResourceID;
};

// Newest first; a deque, as every queued or finished run puts its entry in
// front.
using TLatestSyncItemList = std::deque<TLatestSyncPanelItem>;

namespace qm {

// Removes the first entry of the item's resource ID (exact comparison) and
// puts the item in front.
void PutLatestSyncItemInFront(TLatestSyncItemList& items, TLatestSyncPanelItem item);

// Removes the first entry of the resource ID; false when there is none.
bool RemoveLatestSyncItem(TLatestSyncItemList& items, const std::string& resourceID);

}  // namespace qm
