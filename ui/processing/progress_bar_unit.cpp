/*
 * Fixes the progress window at its designed size and centres it on the primary screen each time it
 * is shown.
 */
#include "ui/processing/progress_bar_unit.h"

#include "ui/form_language.h"
#include "ui/processing/window_placement.h"

TProgressBarForm* ProgressBarForm = nullptr;

TProgressBarForm::TProgressBarForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setupUi(this);
  setFixedSize(size());
  LinkFormToLanguage(this);
}

TProgressBarForm::~TProgressBarForm() {
  if (ProgressBarForm == this) ProgressBarForm = nullptr;
}

void TProgressBarForm::showEvent(QShowEvent* event) {
  qm::CenterOnScreen(this, nullptr);
  QDialog::showEvent(event);
}
