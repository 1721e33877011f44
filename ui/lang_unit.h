#pragma once
// The message-text form: never shown; each of its line edits holds one text
// the program shows at run time (LangForm->Edit73->text()), and its dialog
// buttons and captions are the message dialogs' texts. Read a text when it is
// shown, never keep a copy, so the loaded language always speaks.
#include <QWidget>
#include <utility>
#include <vector>

#include "ui_LangUnit.h"

class TLangForm : public QWidget, public Ui::TLangForm {
  Q_OBJECT

 public:
  explicit TLangForm(QWidget* parent = nullptr);
  ~TLangForm() override;

  // The name to show for a field: a name the wizard gives a field itself
  // (the topic title, the reply and view counts) in English, as the form
  // has it before any language, reads in the language loaded; any other
  // name stays as it is.
  QString ShownFieldName(const QString& name) const;

 private:
  // The wizard's own field names in English, with the texts that hold them.
  std::vector<std::pair<QString, const QLineEdit*>> WizardFieldNames_;
};

extern TLangForm* LangForm;
