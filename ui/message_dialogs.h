#pragma once
// The program's message dialogs, the one way a message box opens: none does
// once the program's end is decided. Texts come from LangForm; the button
// captions and window titles are LangForm's dialog texts, so a loaded
// language translates them too (before LangForm exists, Qt's own are used).
class QString;
class QWidget;

// One OK button.
void ShowWarningMessage(const QString& text, QWidget* parent = nullptr);
void ShowErrorMessage(const QString& text, QWidget* parent = nullptr);

// A plain box titled with the program's name, for the few fixed texts that
// are not translated.
void ShowPlainMessage(const QString& text, QWidget* parent = nullptr);

// The error box, titled with the program's name, for an exception that
// escaped.
void ShowExceptionMessage(const QString& text);

// True for OK; Cancel and closing the dialog give false.
bool ConfirmOkCancel(const QString& text, QWidget* parent = nullptr);

// True for Yes; No and closing the dialog give false.
bool AskYesNo(const QString& text, QWidget* parent = nullptr);
