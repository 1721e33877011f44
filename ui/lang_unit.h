#pragma once
// The message-text form: never shown; each of its line edits holds one text
// the program shows at run time (LangForm->Edit73->text()), and its dialog
// buttons and captions are the message dialogs' texts. Read a text when it is
// shown, never keep a copy, so the loaded language always speaks.
#include <QWidget>

#include "ui_LangUnit.h"

class TLangForm : public QWidget, public Ui::TLangForm {
  Q_OBJECT

 public:
  explicit TLangForm(QWidget* parent = nullptr);
  ~TLangForm() override;

  // The name the wizard gives a topic title field, as the form has it before
  // any language: fields named so by a wizard in English.
  QString EnglishTitleFieldName() const { return EnglishTitleFieldName_; }

 private:
  QString EnglishTitleFieldName_;
};

extern TLangForm* LangForm;
