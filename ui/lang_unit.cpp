/*
 * Builds the hidden text form and records three wizard field names with their edits for
 * ShownFieldName.
 */
#include "ui/lang_unit.h"

#include "ui/form_language.h"

TLangForm* LangForm = nullptr;

TLangForm::TLangForm(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // Read before LinkFormToLanguage runs, so these texts are still English.
  for (const QLineEdit* edit : {Edit27, Edit39, Edit143}) WizardFieldNames_.emplace_back(edit->text(), edit);
  LinkFormToLanguage(this);
}

QString TLangForm::ShownFieldName(const QString& name) const {
  for (const auto& [english, edit] : WizardFieldNames_)
    if (name == english) return edit->text();
  return name;
}

TLangForm::~TLangForm() = default;
