/*
 * Drives the single "Processing" window, Form4. ShowProcessingWindow records in WithoutProgressBar
 * whether the bar is wanted, sets the text and shows the window. FormShow runs on each show: it
 * shows or hides the bar panel, fits the height to match and centres the window on the primary
 * screen.
 */
#include "ui/processing/processing_window.h"

#include <QScreen>
#include <QShowEvent>

#include "platform/main_thread.h"
#include "ui/form_language.h"
#include "ui/processing/window_placement.h"

TForm4* Form4 = nullptr;
bool WithoutProgressBar = false;

TForm4::TForm4(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setupUi(this);
  QFont font = Label1->font();
  font.setPixelSize(13);
  Label1->setFont(font);
  LinkFormToLanguage(this);
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}

void TForm4::FormShow() {
  Panel1->setVisible(!WithoutProgressBar);
  // Panel2's offset is kept as the margin above and below it.
  int height = 2 * Panel2->y() + Panel2->height();
  if (!WithoutProgressBar) height += Panel1->height();
  setFixedSize(width(), height);
  qm::CenterOnScreen(this, nullptr);
}

void TForm4::reject() { qm::CloseOwnerInstead(this); }

void TForm4::showEvent(QShowEvent* event) {
  // Sizing comes before the base show, so the window first appears at its final size and place.
  FormShow();
  QDialog::showEvent(event);
}

void ShowProcessingWindow(bool textOnly, const QString& text, QWidget* owner) {
  // Nothing happens before Form4 has been made.
  if (!Form4) return;
  qm::SetPopupParent(Form4, owner);
  WithoutProgressBar = textOnly;
  Form4->Label1->setText(text);
  // Calling show() on a visible window sends no show event, so the sizing is redone here.
  if (Form4->isVisible()) Form4->FormShow();
  Form4->show();
  qm::ServeMainThreadEvents();
}
