// A settings write that fails while the program runs is shown once, in the
// loaded language, from the main thread's events (a worker may write).
#include "ui/settings_failure.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/system_error_text.h"
#include "tests/ui/resources_fixture.h"
#include "tests/ui/settings_refusals.h"
#include "ui/apply_language.h"
#include "ui/lang_unit.h"

namespace {

using uitest::SettingsFile;

// Each refusal from SettingsRefusals is paired by index with the exact German text it must
// produce. For each one, the test loads German, turns reporting on, makes the refusal, and fails
// both a single write and a batch. It then checks that one box was shown, and with which words.
TEST(SettingsProblems, AFailedWriteIsShownOnceInTheLoadedLanguage) {
  const std::vector<uitest::TSettingsRefusal> refusals = uitest::SettingsRefusals();
  const std::string shown[] = {
      "Die Sperrdatei der Einstellungsdatei ist keine reguläre Datei oder bleibt von einem anderen "
      "Programm belegt. Quillmere behält die geänderten Einstellungen und speichert sie beim nächsten "
      "Speichern, sobald die Sperre aufgehoben ist:\n\n" +
          SettingsFile() + ".lock",
      "Die Einstellungen konnten nicht gespeichert werden:\n\n" + SettingsFile() +
          "\nUrsache: ein Teil des Pfades ist kein Ordner (Not a directory)"};
  // Stops the test if a refusal is added without an expected text, rather than reading past the
  // end of shown.
  ASSERT_EQ(refusals.size(), std::size(shown));
  for (size_t i = 0; i < refusals.size(); ++i) {
    const uitest::TSettingsRefusal& c = refusals[i];
    SCOPED_TRACE(c.What);
    // Built anew on every pass, so its lifetime covers exactly one refusal and that pass's
    // language change.
    qmtest::TLanguageStateReset language;
    // The shown texts are built from LangForm's strings, so it exists before ApplyLanguage and is
    // deleted only after reporting has stopped below.
    LangForm = new TLangForm();
    ApplyLanguage("German");
    // Written while the store still works, so the settings file names German and this write is
    // known to succeed before the refusal is made.
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
    // Reporting is turned on before the refusal and the failing writes, so both failures are seen
    // by it.
    ShowSettingsProblems();
    c.Make();
    // Created after Make and before the writes: it answers Ok to every message box and records how
    // many it saw and the last text.
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    EXPECT_FALSE(qm::WriteSettingInteger("Settings", "F1w", 1));
    {
      // Inside a batch the write alone is not judged; End reports the batch's failure. This is the
      // same failure as the single write above, and the count below expects it to add no second
      // box.
      qm::TSettingsBatch saving;
      qm::WriteSettingInteger("Settings", "F1h", 1);
      EXPECT_FALSE(saving.End());
    }
    // Posted after both failures: once it has run, both have been told.
    bool drained = false;
    const auto drain = [&drained] { drained = true; };
    // A queued call runs only after the events already posted to the main thread, so any report
    // the two failures posted has run by then.
    QMetaObject::invokeMethod(qApp, drain, Qt::QueuedConnection);
    // Waiting for a box as well as the drain keeps the text check below from racing the report.
    EXPECT_TRUE(uitest::WaitUntil([&] { return drained && seen.count > 0; }));
    // Undone before the next write so that write can reach the file again.
    c.Undo();
    // Reporting stops before LangForm is deleted below, so no later report is built from it.
    StopShowingSettingsProblems();
    // What the lock kept from the file goes now, not into a later test's file.
    EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
    delete LangForm;
    LangForm = nullptr;
    // Two failed writes, one box: a failure already told is not told again.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), shown[i]);
  }
}

// Another failure later in the run has its own message; the first, met
// again, none.
TEST(SettingsProblems, EachFailureOfARunIsShownOnce) {
  // The same run meets both refusals in English. Each refusal is made twice, so the count shows
  // one box per distinct failure and none for the repeat.
  qmtest::TLanguageStateReset language;
  LangForm = new TLangForm();
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
  ShowSettingsProblems();
  qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
  QStringList texts;
  for (const uitest::TSettingsRefusal& refusal : uitest::SettingsRefusals()) {
    SCOPED_TRACE(refusal.What);
    // The written value differs between passes, 0 then 1, so the second write is a real change
    // that still fails.
    for (int time = 0; time < 2; ++time) {
      refusal.Make();
      EXPECT_FALSE(qm::WriteSettingInteger("Settings", "F1w", time));
      bool drained = false;
      const auto drain = [&drained] { drained = true; };
      QMetaObject::invokeMethod(qApp, drain, Qt::QueuedConnection);
      // Only the drain is awaited here: on the second pass no box is expected, so waiting for one
      // would time out.
      EXPECT_TRUE(uitest::WaitUntil([&] { return drained; }));
      refusal.Undo();
    }
    // seen.text keeps the last box's text, so after each refusal it holds that refusal's message;
    // the repeat left it unchanged.
    texts << seen.text;
  }
  StopShowingSettingsProblems();
  EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
  delete LangForm;
  LangForm = nullptr;
  // Two refusals, each met twice, give 2 boxes.
  EXPECT_EQ(seen.count, 2);
  ASSERT_EQ(texts.size(), 2);
  // The lock message ends with the lock path, and the folder message carries the system's words
  // for ENOTDIR in brackets.
  EXPECT_TRUE(texts[0].endsWith(QString::fromStdString(SettingsFile() + ".lock"))) << texts[0].toStdString();
  EXPECT_TRUE(texts[1].contains("(Not a directory)")) << texts[1].toStdString();
}

// One errno value with the cause phrase it must read as in each language.
struct TCauseRow {
  int Error;
  std::string English, German;
};

// Every cause of a failed settings write reads in the loaded language, the
// system's own words in brackets after it; a lock that cannot be taken says
// what the program does meanwhile.
TEST(SettingsProblems, EveryCauseReadsInTheLoadedLanguage) {
  // EACCES and EPERM share one phrase. EFBIG and EMFILE have no phrase of their own and fall back
  // to the general one.
  const std::vector<TCauseRow> rows = {
      {EACCES, "you have no permission to write there", "Sie haben keine Berechtigung, dort zu schreiben"},
      {EPERM, "you have no permission to write there", "Sie haben keine Berechtigung, dort zu schreiben"},
      {EROFS, "the file system is read-only", "das Dateisystem ist schreibgeschützt"},
      {ENOSPC, "the disk is full", "der Datenträger ist voll"},
      {EDQUOT, "your disk quota is used up", "Ihr Speicherkontingent ist aufgebraucht"},
      {ENOTDIR, "a part of the path is not a folder", "ein Teil des Pfades ist kein Ordner"},
      {ENOENT, "the folder does not exist", "der Ordner existiert nicht"},
      {EISDIR, "a folder stands in its place", "an ihrer Stelle steht ein Ordner"},
      {EINVAL, "it is not a regular file", "sie ist keine reguläre Datei"},
      // A cause the program has no words of its own for.
      {EFBIG, "the file could not be written", "die Datei konnte nicht geschrieben werden"},
      {EMFILE, "the file could not be written", "die Datei konnte nicht geschrieben werden"},
  };
  // No file is touched here; the path only has to appear unchanged in the built text.
  const std::string path = "/home/u/.config/Brindlecot Software/Quillmere Veln.conf";
  qmtest::TLanguageStateReset language;
  // English comes first with nothing loaded; German is then loaded and stays loaded until the
  // reset object ends.
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    if (german) {
      ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
    }
    // Built after the load so its strings are in the language just loaded; it is made anew for
    // each language.
    const TLangForm texts;
    const std::string head =
        german ? "Die Einstellungen konnten nicht gespeichert werden:\n\n" + path + "\nUrsache: "
               : "The settings could not be saved:\n\n" + path + "\nCause: ";
    for (const TCauseRow& row : rows) {
      SCOPED_TRACE(row.English);
      // The leading false marks a failure of the file itself, not of its lock. The system text and
      // the errno are carried separately.
      const qm::SettingsWriteFailure failure{false, path, SystemErrorText(row.Error), row.Error};
      EXPECT_EQ(SettingsWriteFailureText(texts, failure).toStdString(),
                head + (german ? row.German : row.English) + " (" + SystemErrorText(row.Error) + ")");
    }
    // With the lock flag set, the text has no cause line: neither the system text nor the errno
    // shows, only the lock sentence, a blank line and the lock path.
    const qm::SettingsWriteFailure lock{true, path + ".lock", SystemErrorText(EWOULDBLOCK), EWOULDBLOCK};
    EXPECT_EQ(
        SettingsWriteFailureText(texts, lock).toStdString(),
        (german ? "Die Sperrdatei der Einstellungsdatei ist keine reguläre Datei oder bleibt von einem "
                  "anderen Programm belegt. Quillmere behält die geänderten Einstellungen und speichert "
                  "sie beim nächsten Speichern, sobald die Sperre aufgehoben ist:\n\n"
                : "The lock of the settings file is not a regular file or stays held by another program. "
                  "Quillmere keeps the changed settings and saves them with its next save once the lock "
                  "is gone:\n\n") +
            path + ".lock");
  }
}

}  // namespace
