// The hint window as its callers show it: every line wraps inside the text
// box and the whole text shows without scrolling, in English and in German.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <map>

#include "common/language_state.h"
#include "store/settings.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/modal_answer.h"
#include "ui/tray_icon.h"
#include "ui/views/topic_list_views.h"

namespace {

// What the hint window showed while it was up.
struct ShownHint {
  // The plain text the memo held while the window was up.
  QString text;
  bool checkBox = false;
  int widestLine = 0;  // including the document's margins
  int viewportWidth = 0;
  // These are the scroll bars' maxima; 0 means the content fits in that direction.
  int verticalScroll = 0;
  int horizontalScroll = 0;
};

// Reads AppHintForm1 while it is still shown, so it has to run from inside the modal answer.
ShownHint Measure() {
  ShownHint shown;
  QPlainTextEdit* memo = AppHintForm1->Memo1;
  shown.text = memo->toPlainText();
  shown.checkBox = AppHintForm1->CheckBox1->isVisible();
  const QTextDocument* document = memo->document();
  // The document margin is counted on both sides so that a line's width can be compared directly
  // with the viewport's.
  const int margins = static_cast<int>(2 * document->documentMargin());
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    // A block without a layout adds no lines.
    for (int i = 0; layout && i < layout->lineCount(); ++i)
      shown.widestLine =
          std::max(shown.widestLine, static_cast<int>(layout->lineAt(i).naturalTextWidth()) + margins);
  }
  shown.viewportWidth = memo->viewport()->width();
  shown.verticalScroll = memo->verticalScrollBar()->maximum();
  shown.horizontalScroll = memo->horizontalScrollBar()->maximum();
  return shown;
}

// The texts live in LangForm's line edits named "Edit" followed by the number, so each number used
// must name an existing edit.
QString LangText(int edit) { return LangForm->findChild<QLineEdit*>("Edit" + QString::number(edit))->text(); }

class HintWindowCallers : public ::testing::Test {
 protected:
  void SetUp() override { uitest::ResetProfile(); }
  // Stops the main window, removes the tray availability override and resets the language, so the
  // next test starts without them.
  void TearDown() override {
    uitest::StopMainWindow();
    qm::TTrayIcon::SetAvailableForTests(std::nullopt);
    qmtest::ResetLanguageState();
  }
};

TEST_F(HintWindowCallers, EveryLineFitsTheTextBoxAndTheWholeTextShowsInEnglishAndGerman) {
  struct Caller {
    const char* name;
    int edit;
    bool checkBox;
    std::function<void()> show;
    // The text after the message's own on a line of its own, if any.
    std::function<QString()> cause = nullptr;
  };
  // The longest cause a download names; one on the way to the server; a
  // redirect that names the long address it led to.
  qm::TDownloadCause cause;
  // The expected cause line for this status is edits 156 and 157 followed by "511 Network
  // Authentication Required".
  cause.Failure = qm::TDownloadFailure::ErrorStatus;
  cause.Status = 511;
  qm::TDownloadCause refused;
  refused.Failure = qm::TDownloadFailure::Refused;
  qm::TDownloadCause redirect;
  redirect.Failure = qm::TDownloadFailure::BadRedirect;
  // The 170-character run is one unbroken word longer than the text box, so it fits only if lines
  // also wrap inside words.
  redirect.Detail = "ftp://files.forum.example/" + std::string(170, 'a') + "...";
  const Caller callers[] = {
      {"<< Hide", 126, true,
       [] {
         // The setting is turned on so that clicking the label shows the panel hint.
         WriteBoolSetting("MyResourcePanelHintShow", true);
         Form1->Label3Click();
       }},
      {"update check failed", 59, false, [] { Form1->OnManualUpdateCheckDone("", false); }},
      {"resource access error", 56, false, [] { ShowResourceAccessError(); }},
      {"resource access error with its cause", 221, false, [cause] { ShowResourceAccessError(cause); },
       [] { return LangText(156) + LangText(157) + "511 Network Authentication Required"; }},
      {"resource access error on the way to the server", 56, false,
       [refused] { ShowResourceAccessError(refused); }, [] { return LangText(156) + LangText(158); }},
      {"resource access error of a redirect", 221, false, [redirect] { ShowResourceAccessError(redirect); },
       [redirect] {
         return LangText(156) + LangText(222) + " (" + QString::fromStdString(redirect.Detail) + ")";
       }},
      {"scheduler keeps working in the tray", 115, true,
       [] {
         // The tray is made available and the scheduler enabled before the click; the scheduler is
         // switched off again afterwards, so it is off for the next caller and the next language.
         qm::TTrayIcon::SetAvailableForTests(true);
         WriteBoolSetting("SchedulerEnabled", true);
         WriteBoolSetting("SchedulerHint2Show", true);
         Form1->ToolButton14Click();
         WriteBoolSetting("SchedulerEnabled", false);
       }},
      // The wizard's login-write failure shows its text the same way.
      {"login not written", 128, false, [] { ShowAppHint(LangText(128), false); }},
  };
  // Holds the first pass's texts by caller name, for the German pass to compare against.
  std::map<std::string, QString> english;
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    // Each language starts from a fresh profile with only the language setting written, then
    // starts a new main window.
    uitest::ResetProfile();
    WriteStringSetting("Language", language);
    uitest::StartMainWindow();
    for (const Caller& caller : callers) {
      SCOPED_TRACE(caller.name);
      ShownHint shown;
      // The answer runs when the hint window opens modally: it measures first, then clicks
      // ToolButton1 to close the window, which lets caller.show() return.
      uitest::ModalAnswer answer(AppHintForm1, [&shown] {
        shown = Measure();
        QTest::mouseClick(AppHintForm1->ToolButton1, Qt::LeftButton);
      });
      caller.show();
      // Each caller must open the hint window exactly once.
      ASSERT_EQ(answer.count, 1);
      // A caller with a cause expects its message, then a line break, then the cause line.
      const QString expected = LangText(caller.edit) + (caller.cause ? "\n" + caller.cause() : QString());
      EXPECT_EQ(shown.text, expected);
      const std::string key = caller.name;
      // The key exists only on the German pass, so the translation checks run there alone.
      if (english.count(key)) {
        EXPECT_NE(shown.text, english[key]) << "not translated";
        if (caller.cause) {
          // section('\n', 1) is the cause line, checked separately from the message.
          EXPECT_NE(shown.text.section('\n', 1), english[key].section('\n', 1)) << "cause not translated";
        }
      }
      // emplace keeps an entry that already exists, so the German texts never overwrite the
      // English ones.
      english.emplace(key, shown.text);
      EXPECT_EQ(shown.checkBox, caller.checkBox);
      EXPECT_GT(shown.widestLine, 0);
      // Every wrapped line, margins included, must fit inside the viewport.
      EXPECT_LE(shown.widestLine, shown.viewportWidth) << shown.text.toStdString();
      EXPECT_EQ(shown.horizontalScroll, 0);
      EXPECT_EQ(shown.verticalScroll, 0) << "the text needs scrolling";
    }
    uitest::StopMainWindow();
  }
}

}  // namespace
