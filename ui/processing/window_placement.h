#pragma once
// Placing the small windows of long operations.
#include <QRect>

class QWidget;

namespace qm {

// Makes the window stay above the owner's window without the owner owning
// it: these windows outlive the windows that show them.
void SetPopupParent(QWidget* window, QWidget* owner);

// The window the popup stands over (SetPopupParent); null without one.
QWidget* PopupOwner(const QWidget* popup);

// A way out of a popup that stands for its owner's step (its Escape, its
// close button) is the owner's close, as the owner's own Cancel: a dialog
// that keeps a close for the end of its step cuts the step, and the popup
// goes when the step ends, never before. Over the main window the popup
// waits for its work. It goes at once only where no step of its owner can
// run: the owner closed at once, or there is none.
void CloseOwnerInstead(QWidget* popup);

// The available area of the screen the owner lies on; the primary screen's
// without an owner.
QRect ScreenOf(const QWidget* owner);

// Centres the window on the screen the owner lies on.
void CenterOnScreen(QWidget* window, const QWidget* owner);

}  // namespace qm
