#include "ui/views/topic_list_views.h"

#include <QLineEdit>
#include <QPalette>
#include <QTreeWidget>
#include <algorithm>

#include "ui/lang_unit.h"

QString NewChangedTopicsText(int32_t newTopics, int32_t changedTopics) {
  if (newTopics <= 0 && changedTopics <= 0) return LangForm->Edit43->text();
  QString text;
  if (newTopics > 0) text = LangForm->Edit41->text() + QString::number(newTopics);
  if (changedTopics > 0) {
    if (!text.isEmpty()) text += ", ";
    text += LangForm->Edit42->text() + QString::number(changedTopics);
  }
  return text;
}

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
