/*
 * Builds the main window from its generated form, ties it to the language system and opens the
 * language dialog on command.
 */
#include "ui/unit1.h"

#include "ui/form_language.h"
#include "ui/unit10.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setupUi(this);
  connect(Language1, &QAction::triggered, this, &TForm1::Language1Click);
  LinkFormToLanguage(this);
}

TForm1::~TForm1() = default;

void TForm1::Language1Click() {
  if (Form10) Form10->exec();
}
