// A settings write that fails while the program runs is shown once, in the
// loaded language, from the main thread's events (a worker may write).
#include "ui/settings_failure.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <string>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "tests/ui/resources_fixture.h"
#include "ui/apply_language.h"
#include "ui/lang_unit.h"

namespace {

std::string SettingsFile() { return qm::ConfigFolderPath() + "Quillmere Veln.conf"; }

TEST(SettingsProblems, TheFirstFailedWriteIsShownOnceInTheLoadedLanguage) {
  std::string folder = qm::ConfigFolderPath();
  folder.pop_back();
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    std::string shown;
  };
  const Case cases[] = {
      {"a lock that is a folder", [] { std::filesystem::create_directory(SettingsFile() + ".lock"); },
       [] { std::filesystem::remove(SettingsFile() + ".lock"); },
       "Die Sperrdatei der Einstellungsdatei ist keine reguläre Datei oder bleibt von einem anderen "
       "Programm belegt. Quillmere speichert keine Änderungen an den Einstellungen, solange sie "
       "besteht:\n\n" +
           SettingsFile() + ".lock"},
      {"the folder become a file",
       [folder] {
         std::filesystem::rename(folder, folder + ".aside");
         qmtest::WriteFileBytes(folder, "");
       },
       [folder] {
         std::filesystem::remove(folder);
         std::filesystem::rename(folder + ".aside", folder);
       },
       "Die Einstellungen konnten nicht gespeichert werden:\n\n" + SettingsFile() +
           "\nUrsache: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::TLanguageStateReset language;
    LangForm = new TLangForm();
    ApplyLanguage("German");
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
    ShowSettingsProblems();
    c.make();
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    EXPECT_FALSE(qm::WriteSettingInteger("Settings", "F1w", 1));
    {
      qm::TSettingsBatch saving;
      qm::WriteSettingInteger("Settings", "F1h", 1);
      EXPECT_FALSE(saving.End());
    }
    // Posted after both failures: once it has run, both have been told.
    bool drained = false;
    QMetaObject::invokeMethod(
        qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(uitest::WaitUntil([&] { return drained && seen.count > 0; }));
    c.undo();
    StopShowingSettingsProblems();
    delete LangForm;
    LangForm = nullptr;
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), c.shown);
  }
}

}  // namespace
