/*
 * Sets up the columns of a topic list: it recreates a given number of uncaptioned columns, names
 * them from the information fields (standard, then tabled), and shares the list's inner width so
 * one column is three times as wide as the rest.
 */
#include "ui/views/topic_list_columns.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "recognition/structure/information_extraction.h"

void SetListViewColumnCount(QTreeWidget* list, int n) {
  // Going to zero first drops every old column and caption before the new ones come.
  list->setColumnCount(0);
  list->setColumnCount(n > 0 ? n : 0);
  // Columns added anew carry no caption.
  for (int i = 0; i < list->columnCount(); ++i) list->headerItem()->setText(i, QString());
}

void SetInfoFieldColumnCaptions(QTreeWidget* list, const TInformationExtraction& structure) {
  const int standard = static_cast<int>(structure.StandardFields.size());
  const int fields = standard + static_cast<int>(structure.TabledFields.size());
  for (int i = 0; i < list->columnCount() && i < fields; ++i) {
    const std::string& name =
        i < standard ? structure.StandardFields[i].Name : structure.TabledFields[i - standard].Name;
    list->headerItem()->setText(i, QString::fromStdString(name));
  }
}

void SetTopicsColumnWidths(QTreeWidget* list, int wideIndex, int reserve) {
  const int columns = list->columnCount();
  // For example, width 500, reserve 20 and 4 columns give w = 480 / 6 = 80: the wide column gets
  // 240 and the other three 80 each, 480 in all. A wideIndex outside the columns leaves every
  // column at w.
  const int w = (list->viewport()->width() - reserve) / (columns + 2);
  for (int i = 0; i < columns; ++i) list->setColumnWidth(i, i == wideIndex ? 3 * w : w);
}
