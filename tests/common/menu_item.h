#pragma once
// Chooses an item of an open menu as the user does with the keyboard. From
// Qt 6.8 on, QTest's mouse click on a menu's item closes the menu without
// triggering it (the synthetic press counts as one outside), so tests that
// choose menu items go through the menu's own key handling instead.
#include <QAction>
#include <QMenu>
#include <QTest>

namespace qmtest {

inline void ChooseMenuItem(QMenu* menu, QAction* item) {
  menu->setActiveAction(item);
  QTest::keyClick(menu, Qt::Key_Return);
}

}  // namespace qmtest
