#pragma once
// The hint window: a text with an optional "don't show again" check box,
// shown modally through ShowAppHint.
#include <QDialog>

#include "ui_AppHintUnit.h"

class TAppHintForm1 : public QDialog, public Ui::TAppHintForm1 {
  Q_OBJECT

 public:
  explicit TAppHintForm1(QWidget* parent = nullptr);
  ~TAppHintForm1() override;

  void ToolButton1Click();
};

extern TAppHintForm1* AppHintForm1;

// Shows the hint window modally with the text, wrapped to the window's width
// and scrollable when it is longer than the window; with the check box,
// unchecked at first, when askAgain. Returns whether the check box was
// checked; false without the window.
bool ShowAppHint(const QString& text, bool askAgain);
