#pragma once
// What the small windows share: labels that act on a click, addresses opened
// in the user's browser, fixed dialogs centred on the screen.
#include <functional>

class QLabel;
class QString;
class QWidget;

// Opens the address with the desktop's default handler. Only http and https
// are opened: the address may come from a language file.
void OpenWebAddress(const QString& address);

// Calls handler when the label is clicked with the left button (released
// inside it).
void OnLabelClick(QLabel* label, std::function<void()> handler);

// Moves the window to the middle of its screen's available area.
void CenterOnScreen(QWidget* window);

// A dialog of fixed size with a title bar holding only its close button.
void MakeFixedDialog(QWidget* dialog);
