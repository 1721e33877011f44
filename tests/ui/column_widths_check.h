#pragma once
// What a list of topics or fields must show at whatever width it has: the
// title at least half the list's inner width and the widest column, every
// number whole, and every caption whole or, cut, whole on hover. Measured
// with the fonts' own metrics and the style's margins, not the program's.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace uitest {

// The text the caption's section shows on hover, "" when none.
inline std::string HoverCaption(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  QToolTip::hideText();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->viewport()->height() / 2);
  QHelpEvent event(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(header->viewport(), &event);
  const std::string shown = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  QToolTip::hideText();
  return shown;
}

// Digits, perhaps grouped: a count or a number the list shows.
inline bool LooksLikeNumber(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!c.isDigit() && c != '.' && c != ',') return false;
  return true;
}

// What the list shows wrongly, one line each; empty when it shows all.
inline std::vector<std::string> ColumnFaults(QTreeWidget* list, int title) {
  std::vector<std::string> faults;
  const int inner = list->viewport()->width();
  const int columns = list->columnCount();
  if (title >= 0 && title < columns) {
    if (2 * list->columnWidth(title) < inner)
      faults.push_back("the title has " + std::to_string(list->columnWidth(title)) + " of " +
                       std::to_string(inner));
    for (int i = 0; i < columns; ++i)
      if (i != title && list->columnWidth(i) > list->columnWidth(title))
        faults.push_back("column " + std::to_string(i) + " is wider than the title");
  }
  const int cellMargin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    for (int i = 0; i < columns; ++i) {
      const QString text = item->text(i);
      if (!LooksLikeNumber(text)) continue;
      if (list->columnWidth(i) < QFontMetrics(item->font(i)).horizontalAdvance(text) + 2 * cellMargin)
        faults.push_back("the number " + text.toStdString() + " is cut");
    }
  }
  const QHeaderView* header = list->header();
  const QFontMetrics captions(header->font());
  const int headerMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int i = 0; i < columns; ++i) {
    const QString caption = list->headerItem()->text(i);
    if (caption.isEmpty() || header->sectionSize(i) >= captions.horizontalAdvance(caption) + headerMargin)
      continue;
    if (HoverCaption(list, i) != caption.toStdString())
      faults.push_back("the caption " + caption.toStdString() + " is cut without its tip");
  }
  return faults;
}

// Whether the caption of the column shows whole.
inline bool CaptionWhole(const QTreeWidget* list, int column) {
  const QHeaderView* header = list->header();
  const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  return header->sectionSize(column) >=
         QFontMetrics(header->font()).horizontalAdvance(list->headerItem()->text(column)) + margin;
}

}  // namespace uitest
