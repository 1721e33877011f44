#pragma once
// TForm10, "Language Selection": lists English and the language files, applies the
// chosen one and stores it; the program restarts when the user agrees.
#include <QDialog>

#include "ui_LanguageSelection.h"

class TForm10 : public QDialog, public Ui::TForm10 {
  Q_OBJECT

 public:
  explicit TForm10(QWidget* parent = nullptr);
  ~TForm10() override;

  void FormShow();
  void BitBtn1Click();
  void ListBox1DblClick();
  void BitBtn2Click();
  void Label3Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TForm10* Form10;
