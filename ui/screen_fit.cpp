#include "ui/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QExposeEvent>
#include <QMetaObject>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>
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

QWidget* WidgetOf(const QWindow* handle) {
  if (!handle) return nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->windowHandle() == handle) return window;
  return nullptr;
}

// The window a dialog opens over: its parent's, the one it was opened from
// (Qt makes the active window a parentless dialog's transient parent), or
// the active window as it is shown.
QWidget* OwnerOf(QWidget* dialog) {
  QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!owner && dialog->windowHandle()) owner = WidgetOf(dialog->windowHandle()->transientParent());
  if (!owner) owner = QApplication::activeWindow();
  return owner && owner != dialog && owner->isVisible() ? owner : nullptr;
}

// The free area of the screen the window lies on (a dialog: of the screen
// its owner lies on); of its own screen when it lies on none (a monitor
// that is no longer there).
QRect FreeAreaOf(QWidget* window) {
  const QWidget* on = qobject_cast<QDialog*>(window) ? OwnerOf(window) : nullptr;
  if (!on) on = window;
  QScreen* screen = QGuiApplication::screenAt(on->geometry().center());
  if (!screen) screen = on->screen();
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
        if (type == QEvent::Hide && !event->spontaneous()) {
          LeaveDialog(window);
          Forget(window);
        } else if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
          if (type == QEvent::Show && !event->spontaneous()) PlaceDialog(window);
          Look(window, type == QEvent::Show);
        }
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

  // A dialog Qt centres on its owner as it is first shown is shown again at
  // the same offset from its owner's centre, wherever the owner went
  // meanwhile. Qt would centre it anew by the frame's place: at the first
  // showing the frame was not known yet and the place went to the client
  // area, from the second on it goes to the frame, one frame lower.
  struct TDialogPlace {
    bool Centred = false;           // by Qt at its first showing, not by the program
    std::optional<QPoint> Offset;   // of its centre from its owner's
    bool Placed = false;            // here, at this showing
    std::optional<QPoint> Settled;  // where this showing put it
    bool MovedByUser = false;
  };

  // Before the dialog's own show handling, which centres a dialog not yet moved.
  void PlaceDialog(QWidget* window) {
    if (!qobject_cast<QDialog*>(window)) return;
    auto found = Places_.find(window);
    if (found == Places_.end()) {
      found = Places_.emplace(window, TDialogPlace{}).first;
      found->second.Centred = !window->testAttribute(Qt::WA_Moved);
      connect(window, &QObject::destroyed, this, [this, window] { Places_.erase(window); });
    } else if (found->second.MovedByUser) {
      // Where the user put it.
      window->setAttribute(Qt::WA_Moved);
    } else if (found->second.Centred && !window->testAttribute(Qt::WA_Moved)) {
      QWidget* owner = OwnerOf(window);
      const std::optional<QPoint> offset = found->second.Offset;
      if (owner && offset) {
        QRect place = window->geometry();
        place.moveCenter(owner->geometry().center() + *offset);
        // A move names the frame's place, a geometry the client area's.
        window->move(place.topLeft() + (window->pos() - window->geometry().topLeft()));
        found->second.Placed = true;
      } else {
        // No owner to follow: where it was.
        window->setAttribute(Qt::WA_Moved);
      }
    }
    // Once the show handling has placed it.
    QPointer<QWidget> shown(window);
    QMetaObject::invokeMethod(
        this,
        [this, shown] {
          if (shown && shown->isVisible()) SettleDialog(shown);
        },
        Qt::QueuedConnection);
  }

  void SettleDialog(QWidget* window) {
    auto found = Places_.find(window);
    if (found == Places_.end() || found->second.Settled) return;
    TDialogPlace& place = found->second;
    // Qt placed it after it was fitted as it showed.
    if (!(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
      FitNow(window, FrameOf(window));
    place.Settled = window->geometry().topLeft();
    if (place.Centred && !place.Offset)
      if (QWidget* owner = OwnerOf(window))
        place.Offset = window->geometry().center() - owner->geometry().center();
  }

  // A dialog hidden away from where it was put was moved by the user; a
  // window manager may still have moved it by its frame.
  void LeaveDialog(QWidget* window) {
    auto found = Places_.find(window);
    if (found == Places_.end()) return;
    TDialogPlace& place = found->second;
    if (place.Settled && !place.MovedByUser) {
      const QMargins frame = FrameOf(window);
      const QPoint moved = window->geometry().topLeft() - *place.Settled;
      place.MovedByUser = std::abs(moved.x()) > frame.left() + frame.right() ||
                          std::abs(moved.y()) > frame.top() + frame.bottom();
    }
    // Fitted or placed here is no place the program gave; one it gives
    // later is its own again.
    if (place.Centred) window->setAttribute(Qt::WA_Moved, false);
    place.Placed = false;
    place.Settled.reset();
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
    FitNow(window, frame);
  }

  static void FitNow(QWidget* window, const QMargins& frame) {
    const QRect area = FreeAreaOf(window);
    if (!area.isValid()) return;
    const QRect fitted = FitFrameInArea(window->geometry(), frame, area);
    if (fitted != window->geometry()) window->setGeometry(fitted);
  }

  std::unordered_map<const QWidget*, TState> States_;
  std::unordered_map<const QWidget*, TDialogPlace> Places_;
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
