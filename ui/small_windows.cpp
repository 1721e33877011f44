/*
 * Helpers the small windows share: labels that act on a click, opening of web addresses, centring
 * and fixed-size dialog setup. OnLabelClick makes a TLabelClick filter whose parent is the label,
 * so the filter is destroyed with it.
 */
#include "ui/small_windows.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <utility>

namespace {

class TLabelClick : public QObject {
 public:
  TLabelClick(QLabel* label, std::function<void()> handler) : QObject(label), Handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* label = static_cast<QLabel*>(watched);
      // The release must fall inside the label, so pressing on it and letting go outside does
      // nothing; returning true keeps the label itself from seeing that release.
      if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
        Handler_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> Handler_;
};

}  // namespace

void OpenWebAddress(const QString& address) {
  const QUrl url(address.trimmed());
  if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https")) QDesktopServices::openUrl(url);
}

void OnLabelClick(QLabel* label, std::function<void()> handler) {
  label->installEventFilter(new TLabelClick(label, std::move(handler)));
}

void CenterOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  // The whole frame, title bar included, is centred: a 400x300 frame on a 1920x1040 area gets its
  // top left at 760,370.
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

void MakeFixedDialog(QWidget* dialog) {
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // SetFixedSize pins the dialog to its layout's size hint so the user cannot resize it; without a
  // layout only the flags apply.
  if (dialog->layout()) dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}
