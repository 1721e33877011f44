/*
 * Checks the start-up form table from three sides: the shipped German language file has a line for
 * every readable text of every form and names only controls that exist, RunProgram makes the forms
 * in the order the program needs, and a restart asked for after a language change begins only once
 * every form has saved. ReadableTexts collects a form's texts through AddText under
 * "Form.Control.Property" keys, and AllForms makes and tears down the whole table for the language
 * check. The fixture resets the language state before and after each test so a loaded language
 * never carries into the next one.
 */
#include "app/start_up_forms.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "platform/language.h"
#include "store/settings.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/language_selection.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/non_visual_unit.h"

namespace {

using Key = std::string;  // "Form.Control.Property"

void AddText(std::map<Key, QString>* texts, const QObject* form, const QString& control,
             const std::string& property, const QString& text) {
  // Empty texts give no key, so a control without a caption or hint is not required to have a
  // language line.
  if (text.isEmpty()) return;
  (*texts)[form->objectName().toStdString() + "." + control.toStdString() + "." + property] = text;
}

// Every text of the form a user can read, by the key a language file gives it.
std::map<Key, QString> ReadableTexts(QWidget* form) {
  std::map<Key, QString> texts;
  AddText(&texts, form, form->objectName(), "Caption", form->windowTitle());
  const QList<QObject*> controls = form->findChildren<QObject*>();
  for (QObject* o : controls) {
    const QString name = o->objectName();
    // Unnamed objects and Qt's own "qt_" children are skipped, as a language file has no name to
    // give them.
    if (name.isEmpty() || name.startsWith("qt_")) continue;
    if (auto* a = qobject_cast<QAction*>(o)) {
      AddText(&texts, form, name, "Caption", a->text());
      // An action without a tool tip of its own shows its text as one.
      if (a->toolTip() != a->iconText()) AddText(&texts, form, name, "Hint", a->toolTip());
      continue;
    }
    auto* w = qobject_cast<QWidget*>(o);
    // A window owned by this one (the wizard's presentation) has lines of its own.
    if (!w || (w->window() != form && qobject_cast<QDialog*>(w->window()))) continue;
    AddText(&texts, form, name, "Hint", w->toolTip());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) AddText(&texts, form, name, "Caption", b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) AddText(&texts, form, name, "Caption", l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) AddText(&texts, form, name, "Caption", g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) AddText(&texts, form, name, "Caption", m->title());
    if (auto* e = qobject_cast<QLineEdit*>(w)) AddText(&texts, form, name, "Text", e->text());
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) AddText(&texts, form, name, "Text", p->toPlainText());
    // Tab captions are keyed by each page widget's name, not by the tab widget's.
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i)
        AddText(&texts, form, t->widget(i)->objectName(), "Caption", t->tabText(i));
    // Items are keyed by index, "Items.0", "Items.1" and so on, so their order must match the
    // language file.
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i)
        AddText(&texts, form, name, "Items." + std::to_string(i), c->itemText(i));
    if (auto* l = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < l->count(); ++i)
        AddText(&texts, form, name, "Items." + std::to_string(i), l->item(i)->text());
    // Header texts give one key per column; for top-level items only the text of column 0 is read.
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      for (int i = 0; i < t->columnCount(); ++i)
        AddText(&texts, form, name, "Columns." + std::to_string(i), t->headerItem()->text(i));
      for (int i = 0; i < t->topLevelItemCount(); ++i)
        AddText(&texts, form, name, "Items." + std::to_string(i), t->topLevelItem(i)->text(0));
    }
  }
  return texts;
}

// Every form of the start-up table, made in its order and destroyed last-made first.
class AllForms {
 public:
  AllForms() {
    // Each create hands its object to made_, which owns it from then on.
    for (const StartUpForm& f : StartUpForms()) made_.emplace_back(f.create());
  }
  ~AllForms() {
    // Counting i down with i-- > 0 visits size-1 down to 0 without unsigned wrap-around; each form
    // is destroyed before its table entry's clear runs, and index i matches because StartUpForms
    // is read again in the same order.
    for (size_t i = made_.size(); i-- > 0;) {
      made_[i].reset();
      StartUpForms()[i].clear();
    }
  }
  // Made objects that are not widgets are left out of the list.
  std::vector<QWidget*> Windows() const {
    std::vector<QWidget*> windows;
    for (const auto& o : made_)
      if (auto* w = qobject_cast<QWidget*>(o.get())) windows.push_back(w);
    return windows;
  }

 private:
  std::vector<std::unique_ptr<QObject>> made_;
};

class StartUpFormsTest : public ::testing::Test {
 protected:
  void SetUp() override { qmtest::ResetLanguageState(); }
  void TearDown() override { qmtest::ResetLanguageState(); }
};

TEST_F(StartUpFormsTest, ShippedGermanCoversEveryTextOfEveryFormAndNamesNoMissingControl) {
  const std::string path = qm::LanguagesFolderPath() + "German.sib";
  std::vector<qm::LanguageText> lines;
  ASSERT_TRUE(qm::ReadLanguageFile(path, &lines));
  std::map<Key, QString> german;
  // A key given twice in the file keeps its last text.
  for (const qm::LanguageText& t : lines) german[t.form + "." + t.control + "." + t.property] = t.text;

  AllForms forms;
  // The resource page's templates are forms of their own, made for each page.
  TGenericPage page("RES1");
  TGenericBrowserTab tab("RES1");
  std::vector<QWidget*> windows = forms.Windows();
  windows.push_back(&page);
  windows.push_back(&tab);
  std::map<Key, QString> english;
  for (QWidget* w : windows) english.merge(ReadableTexts(w));
  // The map's count is 0 or 1, so this fails exactly for an English text with no German line.
  for (const auto& [key, text] : english) EXPECT_EQ(german.count(key), 1u) << "no line for " << key;

  for (const qm::LanguageText& t : lines) {
    const Key key = t.form + "." + t.control + "." + t.property;
    // Each line's form must be one of the made windows; a line whose control equals its form names
    // the form itself.
    const auto form = std::find_if(windows.begin(), windows.end(),
                                   [&](QWidget* w) { return w->objectName().toStdString() == t.form; });
    ASSERT_NE(form, windows.end()) << "no form for " << key;
    QObject* control =
        t.control == t.form ? *form : (*form)->findChild<QObject*>(QString::fromStdString(t.control));
    ASSERT_NE(control, nullptr) << "no control for " << key;
  }

  // Once German is loaded, reading the same windows again must show each line's text.
  ASSERT_TRUE(qm::LoadLanguage(path));
  std::map<Key, QString> shown;
  for (QWidget* w : windows) shown.merge(ReadableTexts(w));
  // Indexing shown inserts an empty text for a key no form shows, which fails here and can also
  // make the size check below differ.
  for (const auto& [key, text] : german) EXPECT_EQ(shown[key], text) << key;
  EXPECT_EQ(shown.size(), english.size());
}

TEST_F(StartUpFormsTest, DataModuleFirstThenTheMainWindowBeforeTheMessageTexts) {
  std::vector<std::string> log;
  // Starts true, so if Form1 is never made the check below fails instead of passing by default.
  bool langFormWhileMainWindowMade = true;
  std::vector<StartUpForm> table;
  for (const StartUpForm& f : StartUpForms()) {
    table.push_back({f.name,
                     [&, f]() -> QObject* {
                       log.push_back(f.name);
                       QObject* made = f.create();
                       if (f.name == "Form1") langFormWhileMainWindowMade = LangForm != nullptr;
                       return made;
                     },
                     f.clear});
  }
  // A zero-delay timer runs only once the program's event loop is running, that is after the
  // start-up forms are made; closing Form1 ends the run.
  QTimer::singleShot(0, [] {
    EXPECT_NE(NonVisual, nullptr);
    EXPECT_NE(LangForm, nullptr);
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->isVisible());
    Form1->close();
  });
  EXPECT_EQ(RunProgram(table), 0);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "NonVisual");
  EXPECT_EQ(log[1], "Form1");
  EXPECT_EQ(log[2], "LangForm");
  EXPECT_FALSE(langFormWhileMainWindowMade);
  // std::find yields end for a missing name, so the comparison also fails when Form10 was never
  // made and AppHintForm1 was.
  EXPECT_EQ(std::find(log.begin(), log.end(), "Form10") < std::find(log.begin(), log.end(), "AppHintForm1"),
            true);
  // After RunProgram returns, each form's clear has reset its global pointer.
  EXPECT_EQ(NonVisual, nullptr);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(LangForm, nullptr);
}

// Stands for a window that saves its data when it is destroyed.
class SavingForm : public QObject {
 public:
  explicit SavingForm(std::vector<std::string>* log) : log_(log) {}
  ~SavingForm() override {
    log_->push_back("saved");
    WriteStringSetting("Saved", "yes");
  }

 private:
  std::vector<std::string>* log_;
};

TEST_F(StartUpFormsTest, YesStartsTheNewProgramOnlyAfterEveryFormHasSaved) {
  std::vector<std::string> log;
  std::vector<StartUpForm> table = StartUpForms();
  SavingForm* saver = nullptr;
  // Appended last, the saver is made after every shipped form and its clear resets the local
  // pointer.
  table.push_back(
      {"Saver", [&]() -> QObject* { return saver = new SavingForm(&log); }, [&] { saver = nullptr; }});
  // The starter checks, at the moment it runs, that the saving, the chosen language and the main
  // window's end have all happened before it.
  SetProgramStarter([&] {
    log.push_back("started");
    EXPECT_EQ(ReadStringSetting("Saved", ""), "yes");
    EXPECT_EQ(ReadStringSetting("Language", ""), "German");
    EXPECT_EQ(Form1, nullptr);
  });
  qmtest::MessageBoxAnswerer answer(QMessageBox::Yes);
  QTimer chooser;
  // Polls every 5 ms until the language window is visible, then stops so German is chosen and
  // confirmed once only.
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    if (!Form10 || !Form10->isVisible()) return;
    chooser.stop();
    const auto items = Form10->ListBox1->findItems("German", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    Form10->ListBox1->setCurrentItem(items.front());
    QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  });
  chooser.start(5);
  // Opens the language window once the event loop runs; the message box's Yes then leads to the
  // restart.
  QTimer::singleShot(0, [] { Form1->Language1->trigger(); });
  EXPECT_EQ(RunProgram(table), 0);
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text.toStdString(),
            "Die Änderungen werden erst beim nächsten Programmstart wirksam. Jetzt neu starten?");
  // RunProgram only records the restart; the starter has not run yet.
  EXPECT_EQ(log, std::vector<std::string>{"saved"});
  // As the process's end starts it.
  StartRequestedRestart();
  EXPECT_EQ(log, (std::vector<std::string>{"saved", "started"}));
}

}  // namespace
