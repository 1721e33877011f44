#pragma once
// The latest-synchronisations list: one entry per recently synchronised
// resource, newest first, at most one per resource ID. The Synchronization
// Manager creates and moves the entries; the main window owns the list and
// draws one button per entry.
#include <QColor>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <unordered_map>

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
// front. The entries' IDs are counted apart: a run of a resource without an
// entry, as each of thousands queued at once, looks through none of them.
class TLatestSyncItemList {
 public:
  using const_iterator = std::deque<TLatestSyncPanelItem>::const_iterator;
  using const_reverse_iterator = std::deque<TLatestSyncPanelItem>::const_reverse_iterator;

  TLatestSyncItemList() = default;
  TLatestSyncItemList(std::initializer_list<TLatestSyncPanelItem> items);

  size_t size() const { return Items_.size(); }
  bool empty() const { return Items_.empty(); }
  const TLatestSyncPanelItem& operator[](size_t index) const { return Items_[index]; }
  const TLatestSyncPanelItem& front() const { return Items_.front(); }
  const_iterator begin() const { return Items_.begin(); }
  const_iterator end() const { return Items_.end(); }
  const_reverse_iterator rbegin() const { return Items_.rbegin(); }
  const_reverse_iterator rend() const { return Items_.rend(); }

  void clear();
  void erase(const const_iterator& position);
  void push_front(TLatestSyncPanelItem item);
  // Whether an entry carries the ID.
  bool Holds(const std::string& resourceID) const { return IDs_.count(resourceID) != 0; }

 private:
  std::deque<TLatestSyncPanelItem> Items_;
  std::unordered_map<std::string, int> IDs_;
};

namespace qm {

// Removes the first entry of the item's resource ID (exact comparison) and
// puts the item in front.
void PutLatestSyncItemInFront(TLatestSyncItemList& items, TLatestSyncPanelItem item);

// Removes the first entry of the resource ID; false when there is none.
bool RemoveLatestSyncItem(TLatestSyncItemList& items, const std::string& resourceID);

}  // namespace qm
