#include "ui/views/topic_list_views.h"

#include <QPalette>
#include <QTreeWidget>
#include <algorithm>

void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item) {
  if (!list || !item) return;
  QColor color = list->palette().color(QPalette::Base);
  if (list->indexOfTopLevelItem(item) % 2 == 0) {
    // A dark window background would wrap to a bright shade; it stops at 0.
    color.setRgb(std::max(color.red() - 20, 0), std::max(color.green() - 10, 0),
                 std::max(color.blue() - 15, 0));
  }
  for (int column = 0; column < list->columnCount(); ++column) item->setBackground(column, color);
}
