#include "ui/message_dialogs.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <functional>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "ui/lang_unit.h"

namespace {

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
    SCOPED_TRACE(c.name);
    qmtest::MessageBoxAnswerer seen(c.answer);
    EXPECT_EQ(c.show(), c.result);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title.toStdString(), c.title);
    QStringList buttons = seen.buttons;
    buttons.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(buttons, expected);
  }
  delete LangForm;
  LangForm = nullptr;
}

}  // namespace
