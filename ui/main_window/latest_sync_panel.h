#pragma once
// The latest-synchronisations panel below the "My Resources" tree: one
// button per entry of the main window's list, drawn with the resource's name
// over its result.
#include <QColor>
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

#include "ui/sync_manager/latest_sync_items.h"

class QFont;
class QPalette;
class QRect;

// What one button shows in its rectangle: both texts cut with "..." to the
// width less 15, the name bold, and the height the two lines need.
struct TLatestSyncButtonLook {
  QString Name, Status;
  QColor NameColor, StatusColor;
  QPoint NameAt, StatusAt;  // top left of each text
  int Height = 0;
};
TLatestSyncButtonLook LatestSyncButtonLook(const TLatestSyncPanelItem& item, const QRect& rect,
                                           const QFont& font, const QPalette& palette);

// The whole name and result of a button, which its drawn texts may cut: its
// tool tip.
QString LatestSyncButtonTip(const TLatestSyncPanelItem& item);

// Draws row i of the panel as entry i of the list. The rows' height follows
// the tallest button drawn so far and never shrinks.
class TLatestSyncButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TLatestSyncButtonDelegate(const TLatestSyncItemList& items, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  int ButtonHeight() const { return Height_; }

 private:
  const TLatestSyncItemList& Items_;
  mutable int Height_ = 50;  // the design's height until a button was drawn
  mutable int Tallest_ = 0;
};
