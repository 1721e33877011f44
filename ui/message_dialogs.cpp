/*
 * Every message box of the program is built by Run, which picks the icon and title from the kind,
 * sets the default button, puts LangForm's captions on the standard buttons and runs the box
 * modally. The public functions below fix the buttons and the default for each kind, and the two
 * questions turn the chosen button into a bool. Once the program's end is decided, Run returns
 * NoButton without showing anything, and both questions read that as false.
 */
#include "ui/message_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <utility>

#include "platform/main_thread.h"
#include "ui/lang_unit.h"

namespace {

enum class Kind { Warning, Error, Confirmation, Plain, Exception };

// Plain and Exception always take the application's display name. The other kinds take LangForm's
// caption, or a fixed English word while LangForm does not exist yet.
QString Title(Kind kind) {
  if (kind == Kind::Plain || kind == Kind::Exception) return QApplication::applicationDisplayName();
  if (!LangForm) return kind == Kind::Warning ? "Warning" : kind == Kind::Error ? "Error" : "Confirm";
  const QLabel* caption = kind == Kind::Warning ? LangForm->CaptionWarning
                          : kind == Kind::Error ? LangForm->CaptionError
                                                : LangForm->CaptionConfirmation;
  return caption->text();
}

QMessageBox::StandardButton Run(Kind kind, const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton byDefault, QWidget* parent) {
  // Nothing is asked or told once the program ends; a question counts as
  // answered with its safe button.
  if (qm::ProgramEndDecided()) return QMessageBox::NoButton;
  // Exception shares Error's critical icon, and Confirmation is the only kind left for the last
  // branch, so it alone gets the question icon.
  const QMessageBox::Icon icon = kind == Kind::Warning                            ? QMessageBox::Warning
                                 : kind == Kind::Error || kind == Kind::Exception ? QMessageBox::Critical
                                 : kind == Kind::Plain                            ? QMessageBox::NoIcon
                                                                                  : QMessageBox::Question;
  QMessageBox box(icon, Title(kind), text, buttons, parent);
  box.setDefaultButton(byDefault);
  if (LangForm) {
    // Only buttons the box actually has are renamed, because box.button returns null for one that
    // was not requested. An OK-only box therefore changes just its OK caption.
    const std::pair<QMessageBox::StandardButton, QPushButton*> captions[] = {
        {QMessageBox::Ok, LangForm->ButtonOK},
        {QMessageBox::Cancel, LangForm->ButtonCancel},
        {QMessageBox::Yes, LangForm->ButtonYes},
        {QMessageBox::No, LangForm->ButtonNo}};
    for (const auto& [which, source] : captions)
      if (QAbstractButton* b = box.button(which)) b->setText(source->text());
  }
  // The cast relies on exec returning the value of the standard button that was chosen.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void ShowWarningMessage(const QString& text, QWidget* parent) {
  Run(Kind::Warning, text, QMessageBox::Ok, QMessageBox::Ok, parent);
}

void ShowErrorMessage(const QString& text, QWidget* parent) {
  Run(Kind::Error, text, QMessageBox::Ok, QMessageBox::Ok, parent);
}

void ShowPlainMessage(const QString& text, QWidget* parent) {
  Run(Kind::Plain, text, QMessageBox::Ok, QMessageBox::Ok, parent);
}

void ShowExceptionMessage(const QString& text) {
  Run(Kind::Exception, text, QMessageBox::Ok, QMessageBox::Ok, nullptr);
}

bool ConfirmOkCancel(const QString& text, QWidget* parent) {
  return Run(Kind::Confirmation, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, parent) ==
         QMessageBox::Ok;
}

bool AskYesNo(const QString& text, QWidget* parent) {
  return Run(Kind::Confirmation, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, parent) ==
         QMessageBox::Yes;
}
