#pragma once
// "No New Versions Available", with the automatic check's check box.
#include <QDialog>

#include "ui_NoNewVersionAvailableUnit.h"

class TNoNewVersionAvailableForm : public QDialog, public Ui::TNoNewVersionAvailableForm {
  Q_OBJECT

 public:
  explicit TNoNewVersionAvailableForm(QWidget* parent = nullptr);
  ~TNoNewVersionAvailableForm() override;

  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TNoNewVersionAvailableForm* NoNewVersionAvailableForm;
