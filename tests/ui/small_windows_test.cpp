/*
 * Exercises three small windows by driving their widgets with simulated clicks and then checking
 * their state. The hint dialog test queues its clicks with a zero-delay timer so that they run
 * inside the modal exec loop. The language form test feeds several link texts through one label
 * and compares what the OpenedUrls capture recorded. The presentation test checks that the form
 * ends up parented to a dialog named Form3 and asks a caller-supplied emphasis callback about each
 * cell while painting. It also checks that the form is deleted along with the wizard it is bound
 * to.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "tests/ui/opened_urls.h"
#include "ui/app_hint_unit.h"
#include "ui/language_selection.h"
#include "ui/wizard_windows/presentation_window.h"

namespace {

TEST(HintWindow, ShowsTheCallersTextAndReportsTheBoxAfterClose) {
  TAppHintForm1 hint;
  hint.Memo1->clear();
  hint.Memo1->appendPlainText("Could not access the resource.");
  hint.CheckBox1->setVisible(true);
  // exec() blocks in its own event loop, so the clicks are queued to run once that loop starts;
  // the second click must close the dialog, otherwise exec never returns.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(hint.CheckBox1, Qt::LeftButton);
    QTest::mouseClick(hint.ToolButton1, Qt::LeftButton);
  });
  hint.exec();
  EXPECT_FALSE(hint.isVisible());
  EXPECT_TRUE(hint.CheckBox1->isChecked());
  EXPECT_TRUE(hint.Memo1->isReadOnly());
  EXPECT_EQ(hint.Memo1->toPlainText().toStdString(), "Could not access the resource.");
}

TEST(LanguageSelectionLink, OpensOnlyWebAddresses) {
  qmtest::ResetLanguageState();
  TForm10 form;
  form.show();
  uitest::OpenedUrls opened;
  struct Case {
    const char* text;
    bool opens;
  };
  for (const Case& c : {Case{"https://www.brindlecot.example/quillmere/languages/", true},
                        Case{"http://www.brindlecot.example/", true}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}}) {
    SCOPED_TRACE(c.text);
    // Cleared for each case so the expectation sees only what this click opened: the web addresses
    // must appear exactly once, and the other schemes not at all.
    opened.urls.clear();
    form.Label3->setText(c.text);
    // Clicking at the centre of the label makes the click land on the text.
    QTest::mouseClick(form.Label3, Qt::LeftButton, {}, form.Label3->rect().center());
    EXPECT_EQ(opened.urls, c.opens ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

TEST(CurrentResourcePresentation, BelongsToTheWizardAndDrawsEveryCellThroughItsEmphasis) {
  QDialog wizard;
  wizard.setObjectName("Form3");
  TForm8 form;
  // The form is constructed without arguments, yet it must end up as a child of the dialog named
  // Form3 that already exists.
  EXPECT_EQ(form.parentWidget(), &wizard);
  EXPECT_TRUE(form.isWindow());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.ListView1->columnCount(), 0);

  form.ListView1->setColumnCount(3);
  form.ListView1->setHeaderLabels({"Topic", "Replies", "Author"});
  auto* row = new QTreeWidgetItem(form.ListView1, QStringList{"First topic", "12", "someone"});
  std::set<int> asked;
  QFont drawn;
  form.SetColumnEmphasis([&](QTreeWidget* list, QTreeWidgetItem* r, int column, TCellStyle& style) {
    EXPECT_EQ(list, form.ListView1);
    EXPECT_EQ(r, row);
    asked.insert(column);
    style.Font.setBold(column == 1);
    style.Color = Qt::black;
  });
  form.resize(400, 200);
  form.show();
  // grab() paints the widget offscreen, and that painting asks the emphasis callback about each of
  // the three columns of the one row.
  form.grab();
  EXPECT_EQ(asked, (std::set<int>{0, 1, 2}));
  EXPECT_FALSE(form.ListView1->editTriggers() & QAbstractItemView::DoubleClicked);
  QTest::mouseClick(form.ToolButton1, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  // It goes with its wizard.
  auto* other = new QDialog();
  // A QPointer becomes null when its object is deleted, so this shows that deleting the owner
  // wizard also deletes the form.
  QPointer<TForm8> owned(new TForm8());
  owned->SetOwnerWizard(other);
  delete other;
  EXPECT_TRUE(owned.isNull());
}

}  // namespace
