/*
 * Tests the language selection form, Form10: its list shows English plus one row for each language
 * file in a temporary languages folder, the stored "Language" setting decides which row is
 * selected, and the OK button or a double click applies the chosen language, stores it and asks
 * whether to restart. The fixture resets the shared language state around each test and makes
 * fresh LangForm and Form10 objects, so a language applied in one test does not carry into the
 * next. The helpers read the list only after Shown has shown the form. Each test hides the form
 * before showing it again, so every show rereads the folder and the setting. A message-box
 * answerer replies No to the restart question.
 */
#include "ui/language_selection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "platform/language.h"
#include "store/settings.h"
#include "ui/lang_unit.h"

namespace {

using Names = std::vector<std::string>;

class LanguageSelectionTest : public ::testing::Test {
 protected:
  // The state is reset and the folder path set before either form exists; if the temporary folder
  // could not be made, ASSERT_TRUE ends the set-up before any form is made.
  void SetUp() override {
    qmtest::ResetLanguageState();
    ASSERT_TRUE(folder_.isValid());
    qm::SetLanguagesFolderPath(folder_.path().toStdString());
    LangForm = new TLangForm();
    Form10 = new TForm10();
  }
  // Form10 goes before LangForm, and both globals are set to null so nothing later reaches a
  // deleted form; the second reset drops whatever language the test applied.
  void TearDown() override {
    delete Form10;
    delete LangForm;
    Form10 = nullptr;
    LangForm = nullptr;
    qmtest::ResetLanguageState();
  }

  // A language file that translates the restart question and one text.
  void AddLanguage(const QString& fileName) {
    // Every file gets the same two keys whatever its name, so the listing cases differ only by
    // file name; a failed open ends this helper and marks the test failed.
    QFile file(folder_.filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "LangForm.Edit53.Text=Neu starten?\n"
        "LangForm.Edit36.Text=Alle Ressourcen\n");
  }

  // The list is filled when the form is shown, so the rows are read after show and returned in
  // list order, with English first in every case below.
  Names Shown() {
    Form10->show();
    Names names;
    for (int i = 0; i < Form10->ListBox1->count(); ++i)
      names.push_back(Form10->ListBox1->item(i)->text().toStdString());
    return names;
  }

  // Gives the first selected row's text, or nullopt when nothing is selected: before the first
  // show, and when the stored language has no row.
  std::optional<std::string> Selected() {
    const QList<QListWidgetItem*> items = Form10->ListBox1->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.front()->text().toStdString();
  }

  // Fails the test when no row has exactly this text; otherwise that row becomes the current one,
  // as a click would make it.
  void Choose(const std::string& name) {
    const QList<QListWidgetItem*> items =
        Form10->ListBox1->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty());
    Form10->ListBox1->setCurrentItem(items.front());
  }

  // Holds the language files; QTemporaryDir removes it when the fixture ends.
  QTemporaryDir folder_;
};

TEST_F(LanguageSelectionTest, ListsEnglishAndEachLanguageFileByItsName) {
  struct Case {
    std::vector<QString> files;
    Names shown;
  };
  // "German.sib" and "GERMAN.sib" both show as "German", with the .sib ending dropped and the rest
  // capitalised. An upper-case ending is not cut, so "GERMAN.SIB" shows as "German.sib".
  // "english.sib" adds a second "English" row. A folder named "x.sib" and a ".txt" file are not
  // listed.
  const std::vector<Case> cases = {
      {{"German.sib"}, {"English", "German"}},
      {{"GERMAN.sib"}, {"English", "German"}},
      {{"GERMAN.SIB"}, {"English", "German.sib"}},
      {{"english.sib"}, {"English", "English"}},
      {{"x.sib/", "Russian.sib"}, {"English", "Russian"}},
      {{"notes.txt"}, {"English"}},
  };
  for (const Case& c : cases) {
    // The folder is emptied and made again for each case, so one case's files are not listed in
    // the next.
    QDir(folder_.path()).removeRecursively();
    QDir().mkpath(folder_.path());
    for (const QString& f : c.files) {
      SCOPED_TRACE(f.toStdString());
      // A trailing slash marks an entry to be made as a folder, under its name without the slash.
      if (f.endsWith('/'))
        ASSERT_TRUE(QDir(folder_.path()).mkdir(f.chopped(1)));
      else
        AddLanguage(f);
    }
    EXPECT_EQ(Shown(), c.shown);
    // Hidden so the next case's Shown shows the form again and the list is filled anew.
    Form10->hide();
  }
}

TEST_F(LanguageSelectionTest, TheStoredLanguageIsSelectedIgnoringCase) {
  AddLanguage("German.sib");
  // Nothing is selected before the form has been shown; with no stored language, the first show
  // selects English.
  EXPECT_EQ(Selected(), std::nullopt);
  Shown();
  EXPECT_EQ(Selected(), "English");
  Form10->hide();
  struct Case {
    const char* stored;
    std::optional<std::string> selected;
  };
  // Stored names are matched ignoring case, so "gERMAN" selects "German". A stored language with
  // no row, "French", leaves nothing selected instead of falling back to English.
  for (const Case& c : {Case{"gERMAN", "German"}, Case{"english", "English"}, Case{"French", std::nullopt}}) {
    SCOPED_TRACE(c.stored);
    // Written between shows; the next show reads it.
    WriteStringSetting("Language", c.stored);
    Shown();
    EXPECT_EQ(Selected(), c.selected);
    Form10->hide();
  }
}

TEST_F(LanguageSelectionTest, NoKeepsTheProgramRunningWithTheLanguageAppliedAndStored) {
  AddLanguage("german.sib");
  Shown();
  Choose("German");
  qmtest::MessageBoxAnswerer seen(QMessageBox::No);
  QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(seen.count, 1);
  // Applied before the question, so the question already speaks it.
  EXPECT_EQ(seen.text.toStdString(), "Neu starten?");
  EXPECT_EQ(LangForm->Edit36->text().toStdString(), "Alle Ressourcen");
  // The row's name is stored, "German", not the file name "german.sib", whose case differs.
  EXPECT_EQ(ReadStringSetting("Language", ""), "German");
  // Answering No requests no restart, yet the form has closed.
  EXPECT_FALSE(RestartRequested());
  EXPECT_FALSE(Form10->isVisible());
}

// Qt's own dialogs and buttons speak the chosen language too, and dates read
// in it; English again leaves Qt's texts as they are.
TEST_F(LanguageSelectionTest, ChoosingGermanAlsoTranslatesQtsOwnTextsAndDates) {
  // Qt's own texts need Qt's German translation file in the system's translations folder; without
  // it the test is skipped, not failed.
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFileInfo::exists(translations + "/qtbase_de.qm"))
    GTEST_SKIP() << "this system has no German translation of Qt (qt6-translations-l10n)";
  AddLanguage("German.sib");
  Shown();
  Choose("German");
  qmtest::MessageBoxAnswerer seen(QMessageBox::No);
  QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(seen.count, 1);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Suchen in:");
  {
    // Made after the language was applied, so its standard buttons take the translated texts.
    const QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().toStdString(), "Öffnen");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Abbrechen");
  }
  // The interface locale follows the chosen language, so month names come out in German.
  EXPECT_EQ(qm::InterfaceLocale().language(), QLocale::German);
  EXPECT_EQ(qm::InterfaceLocale().monthName(12, QLocale::ShortFormat).toStdString(), "Dez.");

  // Resetting the language state removes Qt's translation and the locale, giving back Qt's English
  // texts and English month names.
  qmtest::ResetLanguageState();
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
  EXPECT_EQ(qm::InterfaceLocale().monthName(12, QLocale::ShortFormat).toStdString(), "Dec");
}

TEST_F(LanguageSelectionTest, AFileWhoseExtensionIsInCapitalsIsListedButLoadsNothing) {
  AddLanguage("GERMAN.SIB");
  Shown();
  // The file is listed as "German.sib", as in the listing cases. Choosing it still asks the
  // question once, but no language file is loaded, LangForm keeps its English text, and the
  // setting stores the name as listed.
  Choose("German.sib");
  qmtest::MessageBoxAnswerer seen(QMessageBox::No);
  QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(qm::LoadedLanguagePath(), "");
  EXPECT_EQ(LangForm->Edit36->text().toStdString(), "All Resources");
  EXPECT_EQ(ReadStringSetting("Language", ""), "German.sib");
}

TEST_F(LanguageSelectionTest, NothingSelectedDoesNothingAndCancelCloses) {
  AddLanguage("German.sib");
  // The stored language has no row, so the shown form starts with nothing selected.
  WriteStringSetting("Language", "French");
  Shown();
  qmtest::MessageBoxAnswerer seen(QMessageBox::No);
  // OK with no selection asks nothing, keeps the form open and leaves the setting as it was.
  QTest::mouseClick(Form10->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(seen.count, 0);
  EXPECT_TRUE(Form10->isVisible());
  EXPECT_EQ(ReadStringSetting("Language", ""), "French");
  // The other button closes the form even with nothing selected.
  QTest::mouseClick(Form10->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(Form10->isVisible());
}

TEST_F(LanguageSelectionTest, DoubleClickSelectsLikeTheButton) {
  AddLanguage("German.sib");
  Shown();
  Choose("German");
  qmtest::MessageBoxAnswerer seen(QMessageBox::No);
  QListWidgetItem* item = Form10->ListBox1->currentItem();
  // Mouse events for a list go to its viewport, here at the centre of the chosen row.
  const QPoint at = Form10->ListBox1->visualItemRect(item).center();
  // A click comes before the double click, as in a real double click. The double click applies the
  // language as OK does: one question, and the name stored.
  QTest::mouseClick(Form10->ListBox1->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(Form10->ListBox1->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(ReadStringSetting("Language", ""), "German");
}

}  // namespace
