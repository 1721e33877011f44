/*
 * Sets up the fixed-size dialog that reports no newer version; its button closes it. Shows the
 * program asks for re-centre it, while spontaneous ones from the window system leave it in place.
 */
#include "ui/update_check/no_new_version_available_unit.h"

#include <QShowEvent>

#include "ui/form_language.h"
#include "ui/small_windows.h"

TNoNewVersionAvailableForm* NoNewVersionAvailableForm = nullptr;

TNoNewVersionAvailableForm::TNoNewVersionAvailableForm(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  MakeFixedDialog(this);
  connect(Button1, &QPushButton::clicked, this, &TNoNewVersionAvailableForm::Button1Click);
  LinkFormToLanguage(this);
}

TNoNewVersionAvailableForm::~TNoNewVersionAvailableForm() = default;

void TNoNewVersionAvailableForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) CenterOnScreen(this);
}

void TNoNewVersionAvailableForm::Button1Click() { close(); }
