#pragma once
// The main window. For now it holds only the language command; the resource
// tree, pages and the rest come with the main-window work.
#include <QMainWindow>

#include "ui_Unit1.h"

class TForm1 : public QMainWindow, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void Language1Click();
};

extern TForm1* Form1;
