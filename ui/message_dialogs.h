#pragma once
// The program's message dialogs. Texts come from LangForm; the button
// captions and window titles are LangForm's dialog texts, so a loaded
// language translates them too (before LangForm exists, Qt's own are used).
class QString;
class QWidget;

// One OK button.
void ShowWarningMessage(const QString& text, QWidget* parent = nullptr);
void ShowErrorMessage(const QString& text, QWidget* parent = nullptr);

// True for OK; Cancel and closing the dialog give false.
bool ConfirmOkCancel(const QString& text, QWidget* parent = nullptr);

// True for Yes; No and closing the dialog give false.
bool AskYesNo(const QString& text, QWidget* parent = nullptr);
