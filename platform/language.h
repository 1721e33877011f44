#pragma once
// The interface language: language files, the loaded language and the forms
// that follow it.
//
// A language file is "Languages/<name>.sib" beside the program: UTF-8 text
// (a byte order mark is allowed), one "Form.Control.Property=Text" line per
// translated text. Form is the form's objectName; Control is the objectName
// of one of its children, or the form's own name for the form itself;
// Property is the rest of the key ("Caption", "Hint", "Text", "Items.3",
// "Columns.0"). The text is everything after the first "=", blanks kept, with
// "\n" read as a line break and "\\" as one backslash. Lines starting with
// "#" are comments; lines without "=" or with a key of fewer than three parts
// are skipped, and so is a line naming a form or control that does not exist.
//
// English is the forms' own text and needs no file. A loaded language is
// applied at once to every linked form, and each form links itself at the end
// of its constructor, so forms made later appear in the loaded language too.
// Main thread only.
#include <QString>
#include <string>
#include <vector>

class QByteArray;
class QLocale;
class QObject;

namespace qm {

struct LanguageText {
  std::string form;
  std::string control;
  std::string property;
  QString text;
};

// The lines of a language file, in file order.
std::vector<LanguageText> ParseLanguageFile(const QByteArray& bytes);

// False when the file cannot be read or is larger than any language file.
bool ReadLanguageFile(const std::string& path, std::vector<LanguageText>* texts);

// "<folder of the program>/Languages/"; tests may point it elsewhere ("" goes
// back to the program's own folder).
std::string LanguagesFolderPath();
void SetLanguagesFolderPath(const std::string& folder);

// The file of the language: "<name>.sib" in the languages folder, spelled
// exactly if present, else the first regular file whose name equals it
// ignoring ASCII letter case. "" when there is none or the name could lead
// out of the folder.
std::string FindLanguageFile(const std::string& name);

// Sets one text of one control; false when the control has no such property.
using ControlTextSetter = bool (*)(QObject* control, const std::string& property, const QString& text);

// Makes the form follow the language: the loaded texts are applied to it now
// and whenever another language is loaded. The link ends with the form.
void LinkToLanguage(QObject* form, ControlTextSetter setter);

// Reads the file and applies it to every linked form; the texts stay loaded
// for the forms linked later. False, and nothing changes, when the file
// cannot be read.
bool LoadLanguage(const std::string& path);

// Forgets the loaded texts (the forms keep what they show).
void UnloadLanguage();

// The path of the loaded file, "" while none is loaded.
std::string LoadedLanguagePath();

// The locale the interface speaks, for dates and numbers: the one of the
// language the loaded file is named after ("German.sib"), English while none
// is loaded; the system's own where it speaks that language, so its regional
// habits stay. Loading a language also installs Qt's own translation for it
// (its dialogs' and buttons' texts) where the system has one.
QLocale InterfaceLocale();

// Applies the texts of the form's lines; returns how many were set.
int ApplyLanguageTexts(QObject* form, ControlTextSetter setter, const std::vector<LanguageText>& texts);

}  // namespace qm
