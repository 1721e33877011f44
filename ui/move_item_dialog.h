#pragma once
// TForm6, "Move Item To...": the user picks the root or a folder; the caller reads
// the confirmation flag and the focused node once the dialog has closed.
#include <QDialog>

#include "ui/views/resources_tree_views.h"
#include "ui_MoveItemDialog.h"

class TForm6 : public QDialog, public Ui::TForm6 {
  Q_OBJECT

 public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  void FormShow();
  void Button1Click();
  void Button2Click();

  // Set by "OK" only.
  bool Confirmed() const { return Confirmed_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool Confirmed_ = false;
  TTreeCountThreads CountThreads_;
};

extern TForm6* Form6;
