/*
 * Keeps one hint dialog, which ShowAppHint reuses for every hint: it resets the check box, shows
 * or hides it, sets the text, runs the dialog modally, then reads the box.
 */
#include "ui/app_hint_unit.h"

#include "platform/main_thread.h"
#include "ui/form_language.h"

TAppHintForm1* AppHintForm1 = nullptr;

TAppHintForm1::TAppHintForm1(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(ToolButton1, &QToolButton::clicked, this, &TAppHintForm1::ToolButton1Click);
  LinkFormToLanguage(this);
}

TAppHintForm1::~TAppHintForm1() = default;

void TAppHintForm1::ToolButton1Click() { close(); }

bool ShowAppHint(const QString& text, bool askAgain) {
  // Once the program's end is decided, no hint is shown.
  if (!AppHintForm1 || qm::ProgramEndDecided()) return false;
  AppHintForm1->CheckBox1->setChecked(false);
  AppHintForm1->CheckBox1->setVisible(askAgain);
  AppHintForm1->Memo1->setPlainText(text);
  AppHintForm1->exec();
  // A hidden box counts as unchecked.
  return askAgain && AppHintForm1->CheckBox1->isChecked();
}
