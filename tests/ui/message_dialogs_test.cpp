/*
 * Tests the message-box helpers through qmtest::MessageBoxAnswerer, which, while in scope, counts
 * the boxes that open, records their title and button texts, and answers with a preset button.
 * Each table case creates a fresh answerer, calls one helper, and checks the helper's return value
 * against the answer and the recorded box against the expected title and buttons. The first two
 * tests reset the language state and create the global LangForm before any box opens, then delete
 * and null it afterwards. The third test decides the program's end first and reopens it last.
 */
#include "ui/message_dialogs.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <functional>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "platform/main_thread.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/start_up.h"

namespace {

// One dialog call with its expected outcome: answer is the button the answerer presses, result is
// what show must return, and title and buttons describe the box it must open.
struct DialogCase {
  const char* name;
  std::function<bool()> show;  // shows the dialog; its result
  QMessageBox::StandardButton answer;
  bool result;
  const char* title;
  QStringList buttons;
};

TEST(MessageDialogs, EachKindShowsItsButtonsAndGivesTheAnswer) {
  qmtest::ResetLanguageState();
  LangForm = new TLangForm();
  // The warning and error helpers return nothing, so their lambdas use the comma operator to yield
  // true. The "closed" cases answer with NoButton and expect false from both the confirmation and
  // the question.
  const std::vector<DialogCase> cases = {
      {"warning", [] { return ShowWarningMessage("w"), true; }, QMessageBox::Ok, true, "Warning", {"OK"}},
      {"error", [] { return ShowErrorMessage("e"), true; }, QMessageBox::Ok, true, "Error", {"OK"}},
      {"confirm OK", [] { return ConfirmOkCancel("c"); }, QMessageBox::Ok, true, "Confirm", {"OK", "Cancel"}},
      {"confirm Cancel",
       [] { return ConfirmOkCancel("c"); },
       QMessageBox::Cancel,
       false,
       "Confirm",
       {"OK", "Cancel"}},
      {"confirm closed",
       [] { return ConfirmOkCancel("c"); },
       QMessageBox::NoButton,
       false,
       "Confirm",
       {"OK", "Cancel"}},
      {"question Yes", [] { return AskYesNo("q"); }, QMessageBox::Yes, true, "Confirm", {"&Yes", "&No"}},
      {"question No", [] { return AskYesNo("q"); }, QMessageBox::No, false, "Confirm", {"&Yes", "&No"}},
      {"question closed",
       [] { return AskYesNo("q"); },
       QMessageBox::NoButton,
       false,
       "Confirm",
       {"&Yes", "&No"}},
  };
  for (const DialogCase& c : cases) {
    // SCOPED_TRACE tags any failure with the case name, since all cases run inside one test.
    SCOPED_TRACE(c.name);
    qmtest::MessageBoxAnswerer seen(c.answer);
    EXPECT_EQ(c.show(), c.result);
    // A count of 1 means the helper opened exactly one box for the call.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title.toStdString(), c.title);
    QStringList buttons = seen.buttons;
    // Both lists are sorted so that only the set of buttons is compared, not the order in which
    // the box lists them.
    buttons.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(buttons, expected);
  }
  delete LangForm;
  LangForm = nullptr;
}

TEST(MessageDialogs, PlainAndExceptionBoxesAreTitledWithTheProgramsName) {
  qmtest::ResetLanguageState();
  LangForm = new TLangForm();
  for (const auto& show : std::vector<std::function<void()>>{[] { ShowPlainMessage("p"); },
                                                             [] { ShowApplicationException("x"); }}) {
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    show();
    EXPECT_EQ(seen.count, 1);
    // Both of these boxes are titled with the program's name rather than a kind such as "Warning".
    EXPECT_EQ(seen.title.toStdString(), "Quillmere");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
  }
  delete LangForm;
  LangForm = nullptr;
}

// Once the end is decided no box opens, whoever asks; a question counts as
// answered with its safe button.
TEST(MessageDialogs, NoBoxOpensOnceTheEndIsDecided) {
  struct Case {
    const char* name;
    std::function<bool()> ask;
  };
  const Case cases[] = {
      {"warning", [] { return ShowWarningMessage("w"), false; }},
      {"error", [] { return ShowErrorMessage("e"), false; }},
      {"confirmation", [] { return ConfirmOkCancel("c"); }},
      {"question", [] { return AskYesNo("q"); }},
      {"plain", [] { return ShowPlainMessage("p"), false; }},
      {"escaped exception", [] { return ShowApplicationException("x"), false; }},
      {"load failure", [] { return ShowLoadFailure("Fail to load data - x"), false; }},
  };
  // Deciding the end before the loop sends every helper down its closed path. ReopenAfterShutdown
  // at the end undoes this so that other tests can open boxes again.
  qm::DecideProgramEnd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    // Helpers without a result yield false through the comma operator, so only the confirmation
    // and the question really show that the safe answer is false, even though the answerer would
    // press Ok.
    EXPECT_FALSE(c.ask());
    EXPECT_EQ(seen.count, 0);
  }
  qm::ReopenAfterShutdown();
}

}  // namespace
