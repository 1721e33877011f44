#pragma once
// TForm9, "About": the program's picture, name, version, release date, maker and a
// link to the home page.
#include <QDialog>

#include "ui_AboutWindow.h"

class TForm9 : public QDialog, public Ui::TForm9 {
  Q_OBJECT

 public:
  explicit TForm9(QWidget* parent = nullptr);
  ~TForm9() override;

  void FormShow();
  void Label12Click();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TForm9* Form9;
