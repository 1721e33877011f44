#pragma once
// "New Version Available": the offered version, a link to the download page
// and a check box whose caption and meaning the caller sets.
#include <QDialog>

#include "ui_NewVersionAvailableUnit.h"

class TNewVersionAvailableForm : public QDialog, public Ui::TNewVersionAvailableForm {
  Q_OBJECT

 public:
  explicit TNewVersionAvailableForm(QWidget* parent = nullptr);
  ~TNewVersionAvailableForm() override;

  void Label19Click();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TNewVersionAvailableForm* NewVersionAvailableForm;
