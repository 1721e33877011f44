// The application-wide handlers of the main window: the hint hook and the
// saving work when the program or the session ends.
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/main_window/main_window.h"
#include "ui/search/highlighting.h"

namespace {

// Hands tool-tip events of the program's widgets to the main window's hook.
class TApplicationHintFilter : public QObject {
 public:
  explicit TApplicationHintFilter(TForm1* form) : QObject(form), Form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    return Form_->ApplicationEvents1ShowHint(static_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event));
  }

 private:
  TForm1* Form_;
};

}  // namespace

void TForm1::InstallApplicationHandlers() {
  qApp->installEventFilter(new TApplicationHintFilter(this));
  connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::SessionEnd);
}

bool TForm1::ApplicationEvents1ShowHint(QWidget* control, QHelpEvent* event) {
  if (!TreeWithNodeHints(control)) return false;
  QString text;
  bool canShow = true;
  THintInfo info{control, event->pos(), event->globalPos()};
  ShowTreeNodeHint(text, canShow, info);
  if (canShow && !text.isEmpty())
    QToolTip::showText(info.HintPos, text, control);
  else
    QToolTip::hideText();
  return true;
}
