/*
 * Keeps the loaded interface language in process-wide statics (texts, file path, Qt translator)
 * together with the forms linked to it. ParseLanguageFile turns a file's bytes into
 * Form.Control.Property entries, and ReadLanguageFile reads a file within a size bound.
 * LoadLanguage replaces the loaded texts, installs Qt's translation for InterfaceLocale and
 * applies the texts to every live linked form through that form's setter. Forms are held by
 * QPointer, so destroyed ones read as null and are dropped before each pass. The locale comes from
 * the loaded file's stem.
 */
#include "platform/language.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <algorithm>
#include <filesystem>

#include "platform/ascii.h"

namespace qm {

namespace {

// Far above any translation of the program's texts; a bigger file is not one.
constexpr qint64 kMaxLanguageFileBytes = qint64{8} * 1024 * 1024;

// form turns null when the form is destroyed; setter is what applies each text to one of its
// controls.
struct LinkedForm {
  QPointer<QObject> form;
  ControlTextSetter setter;
};

std::vector<LinkedForm>& LinkedForms() {
  static std::vector<LinkedForm> forms;
  return forms;
}

std::vector<LanguageText>& LoadedTexts() {
  static std::vector<LanguageText> texts;
  return texts;
}

std::string& LoadedPath() {
  static std::string path;
  return path;
}

// Qt's own translation for the loaded language, while one is installed.
QPointer<QTranslator>& QtTranslation() {
  // The translator's parent is the application, so if the application deletes it the pointer turns
  // null and RemoveQtTranslation skips it.
  static QPointer<QTranslator> translator;
  return translator;
}

void RemoveQtTranslation() {
  if (QTranslator* translator = QtTranslation().data()) {
    // Removed from the application before the delete, so Qt never keeps a deleted translator
    // installed.
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
}

// Qt's own dialogs and buttons ("Look in", "Cancel") speak the language too,
// where the system has Qt's translation for it.
void InstallQtTranslation(const QLocale& locale) {
  RemoveQtTranslation();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || locale.language() == QLocale::English) return;
  auto* translator = new QTranslator(app);
  // Loads the "qtbase" file for the locale from Qt's translations folder; where the system has
  // none, the translator is deleted and none stays installed.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
  QtTranslation() = translator;
}

// The language a file is named after ("German.sib"); English when no
// language has that name.
QLocale::Language LanguageOfFile(const std::string& path) {
  const QString name = QString::fromStdString(std::filesystem::path(path).stem().string());
  // Compares the English name of each language after C with the stem, ignoring case: "german.sib"
  // matches QLocale::German; a stem that names no language gives English.
  for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
    const auto language = static_cast<QLocale::Language>(l);
    if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0) return language;
  }
  return QLocale::English;
}

std::string& LanguagesFolderOverride() {
  static std::string folder;
  return folder;
}

QString Unescape(const QByteArray& raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (int i = 0; i < raw.size(); ++i) {
    // Only "\n" and "\\" are escapes; a backslash before anything else, or at the end, is kept.
    // The bytes a, \, \, n, b give "a\nb" with a literal backslash, since the backslash pair is
    // taken first.
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == '\\')) {
      out += raw[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += raw[i];
    }
  }
  return QString::fromUtf8(out);
}

std::string Trimmed(const QByteArray& bytes) { return bytes.trimmed().toStdString(); }

void DropClosedForms() {
  auto& forms = LinkedForms();
  forms.erase(std::remove_if(forms.begin(), forms.end(), [](const LinkedForm& f) { return f.form.isNull(); }),
              forms.end());
}

}  // namespace

std::vector<LanguageText> ParseLanguageFile(const QByteArray& bytes) {
  std::vector<LanguageText> texts;
  QByteArray content = bytes;
  if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
  // Each line is a copy, so chopping the "\r" of a CRLF file leaves content untouched.
  for (QByteArray line : content.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.trimmed().startsWith('#')) continue;
    // Split at the first "=", so the text may contain "=". Only the first two dots divide the key:
    // "Main.List.Items.3" gives form Main, control List, property "Items.3". Key parts are
    // trimmed, the text is not.
    const int eq = line.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = line.left(eq);
    const int firstDot = key.indexOf('.');
    const int secondDot = firstDot < 0 ? -1 : key.indexOf('.', firstDot + 1);
    if (secondDot < 0) continue;
    LanguageText t;
    t.form = Trimmed(key.left(firstDot));
    t.control = Trimmed(key.mid(firstDot + 1, secondDot - firstDot - 1));
    t.property = Trimmed(key.mid(secondDot + 1));
    if (t.form.empty() || t.control.empty() || t.property.empty()) continue;
    t.text = Unescape(line.mid(eq + 1));
    texts.push_back(std::move(t));
  }
  return texts;
}

bool ReadLanguageFile(const std::string& path, std::vector<LanguageText>* texts) {
  QFile file(QString::fromStdString(path));
  // Only a regular file: a pipe or device in its place must not block the start.
  std::error_code ec;
  // Checked before opening, so opening never blocks on a pipe.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileBytes) return false;
  // One byte more than the limit is asked for, so a file that grew after the size check is still
  // refused; on failure *texts is left as it was.
  const QByteArray bytes = file.read(kMaxLanguageFileBytes + 1);
  if (bytes.size() > kMaxLanguageFileBytes || file.error() != QFileDevice::NoError) return false;
  *texts = ParseLanguageFile(bytes);
  return true;
}

std::string LanguagesFolderPath() {
  if (!LanguagesFolderOverride().empty()) return LanguagesFolderOverride();
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  // Without /proc/self/exe, a relative path, resolved against the current folder.
  if (ec) return "Languages/";
  return exe.parent_path().string() + "/Languages/";
}

void SetLanguagesFolderPath(const std::string& folder) {
  std::string f = folder;
  // An empty folder clears the override, so LanguagesFolderPath goes back to the program's folder.
  if (!f.empty() && f.back() != '/') f += '/';
  LanguagesFolderOverride() = f;
}

std::string FindLanguageFile(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
      name == "." || name == "..")
    return "";
  const std::string folder = LanguagesFolderPath();
  const std::string wanted = name + ".sib";
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder + wanted, ec)) return folder + wanted;
  // Files copied from elsewhere often differ in case only ("german.sib").
  std::vector<std::string> matches;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (AsciiEqualI(entry, wanted) && std::filesystem::is_regular_file(it->path(), ec))
      matches.push_back(entry);
  }
  if (matches.empty()) return "";
  // Sorted, so among several case variants the choice does not depend on listing order.
  std::sort(matches.begin(), matches.end());
  return folder + matches.front();
}

int ApplyLanguageTexts(QObject* form, ControlTextSetter setter, const std::vector<LanguageText>& texts) {
  if (!form || !setter) return 0;
  const std::string formName = form->objectName().toStdString();
  int applied = 0;
  for (const LanguageText& t : texts) {
    if (t.form != formName) continue;
    // A line whose control is the form's own name targets the form; otherwise findChild searches
    // all descendants, and a missing control is skipped.
    QObject* control =
        t.control == formName ? form : form->findChild<QObject*>(QString::fromStdString(t.control));
    if (control && setter(control, t.property, t.text)) ++applied;
  }
  return applied;
}

void LinkToLanguage(QObject* form, ControlTextSetter setter) {
  if (!form || !setter) return;
  DropClosedForms();
  auto& forms = LinkedForms();
  const bool linked =
      std::any_of(forms.begin(), forms.end(), [form](const LinkedForm& f) { return f.form.data() == form; });
  // A form already linked keeps its first setter, but the texts are applied again either way.
  if (!linked) forms.push_back({form, setter});
  ApplyLanguageTexts(form, setter, LoadedTexts());
}

bool LoadLanguage(const std::string& path) {
  std::vector<LanguageText> texts;
  if (!ReadLanguageFile(path, &texts)) return false;
  // Replaced only after a successful read, so a failed load leaves the previous language loaded.
  LoadedTexts() = std::move(texts);
  LoadedPath() = path;
  // After LoadedPath is set, so the locale follows the new file.
  InstallQtTranslation(InterfaceLocale());
  DropClosedForms();
  // A form's setter may make or remove forms; walk a copy.
  const std::vector<LinkedForm> forms = LinkedForms();
  for (const LinkedForm& f : forms)
    if (!f.form.isNull()) ApplyLanguageTexts(f.form.data(), f.setter, LoadedTexts());
  return true;
}

void UnloadLanguage() {
  LoadedTexts().clear();
  LoadedPath().clear();
  // Linked forms stay linked and keep the texts they show.
  RemoveQtTranslation();
}

std::string LoadedLanguagePath() { return LoadedPath(); }

QLocale InterfaceLocale() {
  const QLocale::Language language = LoadedPath().empty() ? QLocale::English : LanguageOfFile(LoadedPath());
  const QLocale system;
  // The C locale's texts are English ones.
  const QLocale::Language spoken = system.language() == QLocale::C ? QLocale::English : system.language();
  // System de_AT with German.sib loaded keeps de_AT; system en_US with German.sib gives
  // QLocale(German); with nothing loaded on a C system, English matches and the C locale is
  // returned.
  return spoken == language ? system : QLocale(language);
}

}  // namespace qm
