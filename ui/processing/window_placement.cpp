#include "ui/processing/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qm {

void SetPopupParent(QWidget* window, QWidget* owner) {
  window->winId();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  QWindow* ownerHandle = nullptr;
  if (owner) {
    owner->window()->winId();
    ownerHandle = owner->window()->windowHandle();
  }
  handle->setTransientParent(ownerHandle);
}

QRect ScreenOf(const QWidget* owner) {
  QScreen* screen = nullptr;
  if (owner) screen = QGuiApplication::screenAt(owner->frameGeometry().center());
  if (!screen && owner) screen = owner->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

void CenterOnScreen(QWidget* window, const QWidget* owner) {
  const QRect screen = ScreenOf(owner);
  window->move(screen.x() + screen.width() / 2 - window->width() / 2,
               screen.y() + screen.height() / 2 - window->height() / 2);
}

}  // namespace qm
