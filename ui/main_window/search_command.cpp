#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/main_window/main_window.h"
#include "ui/search/highlighting.h"
#include "ui/search/search_window.h"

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

void TForm1::InstallSearchCommands() {
  ToolButton9->setEnabled(true);
  SearchtheResource1->setEnabled(true);
  connect(ToolButton9, &QAction::triggered, this, &TForm1::ToolButton9Click);
  connect(SearchtheResource1, &QAction::triggered, this, &TForm1::SearchtheResource1Click);
  qApp->installEventFilter(new TApplicationHintFilter(this));
}

void TForm1::ToolButton9Click() {
  if (Form14 && !Form14->isVisible()) Form14->exec();
}

void TForm1::SearchtheResource1Click() { ToolButton9Click(); }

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
