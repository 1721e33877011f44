/*
 * Draws and drives the latest-synchronisations panel: a tree widget whose top-level items hold no
 * data, painted by a delegate that reads the list entry of each row. The rebuild only matches the
 * item count to the list and repaints. The delegate, the tips and the click handler all index the
 * list by row, so a row past its end gets no text, tip or action. A click removes an entry whose
 * status equals a given language text while its resource is not queued; any other click opens the
 * entry's resource page.
 */
#include "ui/main_window/latest_sync_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTreeWidget>

#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/topic_list_views.h"

namespace {

// A button of the panel. It carries no data: its tip reads the entry of its
// row when asked, as the drawn texts do.
class TLatestSyncButton : public QTreeWidgetItem {
 public:
  explicit TLatestSyncButton(const TLatestSyncItemList& items) : Items_(items) {}
  QVariant data(int column, int role) const override {
    if (role != Qt::ToolTipRole || !treeWidget()) return QTreeWidgetItem::data(column, role);
    const int row = treeWidget()->indexFromItem(this).row();
    // A row past the list's end, as when the list shrank before a rebuild, gets no tip.
    if (row < 0 || static_cast<size_t>(row) >= Items_.size()) return {};
    return LatestSyncButtonTip(Items_[static_cast<size_t>(row)]);
  }

 private:
  // A reference to the main window's list, not a copy: tips follow the list as it changes, and the
  // list must outlive the items.
  const TLatestSyncItemList& Items_;
};

}  // namespace

QString LatestSyncButtonTip(const TLatestSyncPanelItem& item) {
  return QString::fromStdString(item.Name) + '\n' + QString::fromStdString(item.StatusText);
}

TLatestSyncButtonLook LatestSyncButtonLook(const TLatestSyncPanelItem& item, const QRect& rect,
                                           const QFont& font, const QPalette& palette) {
  QFont bold = font;
  bold.setBold(true);
  bold.setItalic(false);
  QFont regular = font;
  regular.setBold(false);
  regular.setItalic(false);
  const int nameHeight = QFontMetrics(bold).height();
  // The 10-pixel left margin plus 5 on the right: a 200-pixel rectangle leaves 185 pixels for each
  // text.
  const int width = rect.width() - 15;
  TLatestSyncButtonLook look;
  // Two lines with 5 pixels above and 5 below: lines of 16 and 15 pixels give a height of 41.
  look.Height = nameHeight + QFontMetrics(regular).height() + 10;
  look.Name = FitTextWithEllipsis(QString::fromStdString(item.Name), bold, width);
  look.Status = FitTextWithEllipsis(QString::fromStdString(item.StatusText), regular, width);
  look.NameColor = qm::ToQColor(item.NameColor, palette);
  look.StatusColor = qm::ToQColor(item.StatusColor, palette);
  look.NameAt = QPoint(rect.left() + 10, rect.top() + 5);
  look.StatusAt = QPoint(rect.left() + 10, rect.top() + 5 + nameHeight);
  return look;
}

TLatestSyncButtonDelegate::TLatestSyncButtonDelegate(const TLatestSyncItemList& items, QObject* parent)
    : QStyledItemDelegate(parent), Items_(items) {}

void TLatestSyncButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const int row = index.row();
  if (row < 0 || static_cast<size_t>(row) >= Items_.size()) return;
  const TLatestSyncButtonLook look =
      LatestSyncButtonLook(Items_[static_cast<size_t>(row)], option.rect, option.font, option.palette);
  // The height only grows. sizeHintChanged makes the view lay its rows out again; paint is const,
  // so emitting it needs the const_cast.
  if (look.Height > Tallest_) {
    Tallest_ = look.Height;
    Height_ = look.Height;
    emit const_cast<TLatestSyncButtonDelegate*>(this)->sizeHintChanged(index);
  }
  painter->save();
  QFont font = option.font;
  font.setItalic(false);
  font.setBold(true);
  painter->setFont(font);
  painter->setPen(look.NameColor);
  const QFontMetrics boldMetrics(font);
  // drawText places the baseline at the point, so the ascent moves the text's top to NameAt.
  painter->drawText(look.NameAt + QPoint(0, boldMetrics.ascent()), look.Name);
  font.setBold(false);
  painter->setFont(font);
  painter->setPen(look.StatusColor);
  painter->drawText(look.StatusAt + QPoint(0, QFontMetrics(font).ascent()), look.Status);
  painter->restore();
}

QSize TLatestSyncButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every row gets the same height, whatever the index.
  return {option.rect.width(), Height_};
}

void TForm1::SetUpLatestSyncPanel() {
  LatestSyncDelegate_ = new TLatestSyncButtonDelegate(LatestSyncItems_, CategoryButtons1);
  CategoryButtons1->setItemDelegate(LatestSyncDelegate_);
  CategoryButtons1->setHeaderHidden(false);
  CategoryButtons1->header()->setSectionsClickable(false);
  CategoryButtons1->setSelectionMode(QAbstractItemView::NoSelection);
  connect(CategoryButtons1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* button) {
    CategoryButtons1ButtonClicked(CategoryButtons1->indexOfTopLevelItem(button));
  });
}

// The buttons carry no data: only their number follows the list, and the
// drawn ones are drawn anew. A run queued among thousands costs no more.
void TForm1::RebuildLatestSyncPanel() {
  const int count = static_cast<int>(LatestSyncItems_.size());
  // An empty list clears the widget at once instead of removing items one by one.
  if (count == 0) CategoryButtons1->clear();
  // Items go from the end: since they carry no data, which ones go makes no difference.
  while (CategoryButtons1->topLevelItemCount() > count)
    delete CategoryButtons1->takeTopLevelItem(CategoryButtons1->topLevelItemCount() - 1);
  QList<QTreeWidgetItem*> added;
  for (int i = CategoryButtons1->topLevelItemCount(); i < count; ++i)
    added.append(new TLatestSyncButton(LatestSyncItems_));
  if (!added.isEmpty()) CategoryButtons1->addTopLevelItems(added);
  CategoryButtons1->viewport()->update();
}

void TForm1::CategoryButtons1ButtonClicked(int index) {
  if (index < 0 || static_cast<size_t>(index) >= LatestSyncItems_.size()) return;
  const TLatestSyncPanelItem item = LatestSyncItems_[static_cast<size_t>(index)];
  if (item.StatusText == LangForm->Edit43->text().toStdString() && !IsResourceQueued(item.ResourceID)) {
    LatestSyncItems_.erase(LatestSyncItems_.begin() + index);
    RebuildLatestSyncPanel();
    return;
  }
  OpenResourcePage(item.ResourceID);
  AdvOfficePager2->setCurrentWidget(AdvOfficePage1);
}

void TForm1::RemoveLatestSyncEntry(const std::string& id) {
  // The panel is rebuilt only when an entry was actually removed.
  if (qm::RemoveLatestSyncItem(LatestSyncItems_, id)) RebuildLatestSyncPanel();
}
