#include "ui/lang_unit.h"

#include "ui/form_language.h"

TLangForm* LangForm = nullptr;

TLangForm::TLangForm(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  EnglishTitleFieldName_ = Edit27->text();
  LinkFormToLanguage(this);
}

TLangForm::~TLangForm() = default;
