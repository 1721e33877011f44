#pragma once
// How a window follows the interface language (platform/language.h): every
// form calls LinkFormToLanguage(this) as the last step of its constructor,
// after its controls exist and its own texts are set, so a language loaded
// before (at start-up) or after (ApplyLanguage) reaches it.
#include <QString>
#include <string>

class QObject;

void LinkFormToLanguage(QObject* form);

// Sets one property of one control, as a language file names it:
// "Caption" (labels, buttons, actions, menus, group boxes, tab pages,
// windows), "Hint" (tool tips), "Text" (line edits, text boxes, labels),
// "Items.N" (combo and list boxes, a tree's top-level nodes), "Columns.N" (tree and table headers).
// False when the control has no such property or item.
bool SetControlText(QObject* control, const std::string& property, const QString& text);
