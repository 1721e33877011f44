#include "ui/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QExposeEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_map>

namespace qm {

namespace {

std::optional<QMargins>& FrameForTests() {
  static std::optional<QMargins> frame;
  return frame;
}

// Windows a window manager frames; menus, tips and the like are placed by
// whoever opens them.
bool IsFramedWindow(const QWidget* widget) {
  if (!widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

QMargins FrameOf(const QWidget* window) {
  if (const std::optional<QMargins>& frame = FrameForTests(); frame.has_value()) return *frame;
  const QWindow* handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

// A dialog shown again opens where it was shown last. Qt would centre it on
// its opener anew, by the frame's place: at the first showing the frame was
// not known yet and the place went to the client area, from the second on
// it goes to the frame, one frame lower.
void KeepPlaceOfDialog(QWidget* window) {
  if (qobject_cast<QDialog*>(window)) window->setAttribute(Qt::WA_Moved);
}

// The free area of the screen the window lies on; of its own screen when it
// lies on none (a monitor that is no longer there).
QRect FreeAreaOf(const QWidget* window) {
  QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
  if (!screen) screen = window->screen();
  return screen ? screen->availableGeometry() : QRect();
}

class TScreenFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched->isWidgetType()) {
      auto* window = static_cast<QWidget*>(watched);
      if (IsFramedWindow(window)) {
        if (type == QEvent::Hide && !event->spontaneous())
          Forget(window);
        else if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
          Look(window, type == QEvent::Show);
      }
    } else if (type == QEvent::Expose && watched->isWindowType()) {
      // A window manager that frames a window where it stands reports the
      // frame with no move and no resize; the window is exposed after it.
      if (QWidget* window = WidgetOf(static_cast<QWindow*>(watched)); window && IsFramedWindow(window))
        Look(window, false);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  struct TState {
    bool Fitted = false;
    QMargins Frame;  // the one it was fitted with
  };

  static QWidget* WidgetOf(const QWindow* handle) {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->windowHandle() == handle) return window;
    return nullptr;
  }

  // A hidden window is fitted afresh when it is shown again.
  void Forget(QWidget* window) {
    if (auto found = States_.find(window); found != States_.end()) found->second = TState{};
  }

  void Look(QWidget* window, bool show) {
    auto found = States_.find(window);
    if (found == States_.end()) {
      // Sizes and places given before the first showing are what it mends.
      if (!show) return;
      found = States_.emplace(window, TState{}).first;
      connect(window, &QObject::destroyed, this, [this, window] { States_.erase(window); });
    } else if (show && !found->second.Fitted) {
      KeepPlaceOfDialog(window);
    }
    // A window first shown maximised is fitted as it first comes back to its
    // normal state; the geometry comes after the state, with a resize.
    if (!window->isVisible() ||
        (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
      return;
    TState& state = found->second;
    const QMargins frame = FrameOf(window);
    if (state.Fitted && (frame == state.Frame || !state.Frame.isNull())) return;
    state.Fitted = true;
    state.Frame = frame;
    const QRect area = FreeAreaOf(window);
    if (!area.isValid()) return;
    const QRect fitted = FitFrameInArea(window->geometry(), frame, area);
    if (fitted != window->geometry()) window->setGeometry(fitted);
  }

  std::unordered_map<const QWidget*, TState> States_;
};

}  // namespace

QRect FitFrameInArea(const QRect& geometry, const QMargins& frame, const QRect& area) {
  QRect fitted = geometry;
  const int outerWidth = geometry.width() + frame.left() + frame.right();
  if (geometry.x() - frame.left() < area.left() || geometry.right() + frame.right() > area.right()) {
    const int width = std::min(outerWidth, area.width());
    fitted.setWidth(width - frame.left() - frame.right());
    fitted.moveLeft(area.x() + (area.width() - width) / 2 + frame.left());
  }
  const int outerHeight = geometry.height() + frame.top() + frame.bottom();
  if (geometry.y() - frame.top() < area.top() || geometry.bottom() + frame.bottom() > area.bottom()) {
    const int height = std::min(outerHeight, area.height());
    fitted.setHeight(height - frame.top() - frame.bottom());
    fitted.moveTop(area.y() + (area.height() - height) / 2 + frame.top());
  }
  return fitted;
}

void FitWindowsIntoScreen() {
  static QPointer<TScreenFit> fit;
  if (fit || !qApp) return;
  fit = new TScreenFit(qApp);
  qApp->installEventFilter(fit);
}

void ReportWindowFrameForTests(const std::optional<QMargins>& frame) {
  FrameForTests() = frame;
  // Framed where it stands: no move, no resize, only the exposure after it.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || !window->windowHandle()) continue;
    QExposeEvent report(QRegion(QRect(QPoint(0, 0), window->size())));
    QCoreApplication::sendEvent(window->windowHandle(), &report);
  }
}

}  // namespace qm
