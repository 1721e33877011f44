#pragma once
// The progress window: "Please wait..." with a bar, driven by its user.
#include <QDialog>

#include "ui_ProgressBarUnit.h"

class TProgressBarForm : public QDialog, public Ui::TProgressBarForm {
  Q_OBJECT

 public:
  explicit TProgressBarForm(QWidget* parent = nullptr);
  ~TProgressBarForm() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TProgressBarForm* ProgressBarForm;
