#pragma once
// Placing the small windows of long operations.
#include <QRect>

class QWidget;

namespace qm {

// Makes the window stay above the owner's window without the owner owning
// it: these windows outlive the windows that show them.
void SetPopupParent(QWidget* window, QWidget* owner);

// The available area of the screen the owner lies on; the primary screen's
// without an owner.
QRect ScreenOf(const QWidget* owner);

// Centres the window on the screen the owner lies on.
void CenterOnScreen(QWidget* window, const QWidget* owner);

}  // namespace qm
