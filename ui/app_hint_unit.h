#pragma once
// The hint window. It has no logic of its own: a caller clears Memo1, adds
// its text, shows or hides CheckBox1, sets Memo1's scroll bars, shows the
// window modally (exec) and reads CheckBox1 afterwards.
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
