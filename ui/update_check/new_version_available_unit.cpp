/*
 * Sets up the fixed-size new-version dialog. Its link label opens the address held in the language
 * form's Edit69, and its button closes it.
 */
#include "ui/update_check/new_version_available_unit.h"

#include <QShowEvent>

#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/small_windows.h"

TNewVersionAvailableForm* NewVersionAvailableForm = nullptr;

TNewVersionAvailableForm::TNewVersionAvailableForm(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  MakeFixedDialog(this);
  OnLabelClick(Label19, [this] { Label19Click(); });
  connect(Button1, &QPushButton::clicked, this, &TNewVersionAvailableForm::Button1Click);
  LinkFormToLanguage(this);
}

TNewVersionAvailableForm::~TNewVersionAvailableForm() = default;

void TNewVersionAvailableForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows the program asks for re-centre the dialog; spontaneous ones from the window system
  // leave it where it is.
  if (!event->spontaneous()) CenterOnScreen(this);
}

void TNewVersionAvailableForm::Label19Click() {
  if (LangForm) OpenWebAddress(LangForm->Edit69->text());
}

void TNewVersionAvailableForm::Button1Click() { close(); }
