/*
 * Ties the small windows of long operations to an owner through the window system's transient
 * parent rather than through Qt parentage, and finds that owner again from the handle.
 * CloseOwnerInstead uses this to pass a popup's close on to the owning dialog. ScreenOf and
 * CenterOnScreen place windows on the owner's screen, or on the primary screen.
 */
#include "ui/processing/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qm {

void SetPopupParent(QWidget* window, QWidget* owner) {
  // winId() forces the native window to exist, so windowHandle() can return it.
  window->winId();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  QWindow* ownerHandle = nullptr;
  if (owner) {
    owner->window()->winId();
    ownerHandle = owner->window()->windowHandle();
  }
  // A null owner clears any earlier transient parent.
  handle->setTransientParent(ownerHandle);
}

QWidget* PopupOwner(const QWidget* popup) {
  const QWindow* handle = popup->windowHandle();
  const QWindow* ownerHandle = handle ? handle->transientParent() : nullptr;
  if (!ownerHandle) return nullptr;
  // The owner is matched by its handle among the top-level widgets, skipping the popup itself.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != popup && window->windowHandle() == ownerHandle) return window;
  return nullptr;
}

void CloseOwnerInstead(QWidget* popup) {
  // QPointer notices if closing the owner deletes the popup or the dialog.
  const QPointer<QWidget> self = popup;
  QWidget* owner = PopupOwner(popup);
  if (const QPointer<QDialog> dialog = qobject_cast<QDialog*>(owner)) {
    if (dialog->isVisible()) dialog->close();
    // A dialog runs no step once it is closed.
    if (!dialog || !dialog->isVisible()) owner = nullptr;
  }
  // A popup over a dialog that stayed open, or over an owner that is not a dialog, stays shown.
  if (!owner && self) self->hide();
}

QRect ScreenOf(const QWidget* owner) {
  QScreen* screen = nullptr;
  if (owner) screen = QGuiApplication::screenAt(owner->frameGeometry().center());
  if (!screen && owner) screen = owner->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  // An empty rectangle when there is no screen at all.
  return screen ? screen->geometry() : QRect();
}

void CenterOnScreen(QWidget* window, const QWidget* owner) {
  const QRect screen = ScreenOf(owner);
  window->move(screen.x() + screen.width() / 2 - window->width() / 2,
               screen.y() + screen.height() / 2 - window->height() / 2);
}

}  // namespace qm
