// The wizard's smaller controls: the bold taught column, the download-method
// box, and the links that leave the program.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "browser/browser_layer.h"
#include "store/settings.h"
#include "tests/ui/opened_urls.h"

namespace wiztest {
namespace {

using WizardControlsTest = AdditionWizardTest;

TEST(BoldTaughtFieldColumnTest, OnlyCellsOfTheLastLearnedPathAreBold) {
  QTreeWidget list;
  list.setColumnCount(3);
  auto* full = new QTreeWidgetItem(&list, QStringList{"t", "5", "x"});
  full->setData(0, kPathIDsRole, QStringList{"AAAA", "bbbb", "CCCC"});
  auto* shorter = new QTreeWidgetItem(&list, QStringList{"t", "5", "x"});
  shorter->setData(0, kPathIDsRole, QStringList{"AAAA", "BBBB"});
  auto* none = new QTreeWidgetItem(&list, QStringList{"t", "5", "x"});
  BoldTaughtFieldColumn(&list, "BBBB");
  for (QTreeWidgetItem* row : {full, shorter}) {
    EXPECT_FALSE(row->font(0).bold());
    EXPECT_TRUE(row->font(1).bold());  // IDs compare ignoring case
    EXPECT_FALSE(row->font(2).bold());
    EXPECT_EQ(row->foreground(1).color(), QColor(Qt::black));
  }
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(none->font(c).bold());
}

TEST_F(WizardControlsTest, TheTitlesJustTaughtAreBoldInTheTableAndThePresentationWindow) {
  Open();
  TeachTitles();
  for (QTreeWidget* list : {form_->ListView2, Form8->ListView1}) {
    ASSERT_EQ(list->topLevelItemCount(), 3) << list->objectName().toStdString();
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(list->topLevelItem(r)->font(0).bold());
  }
}

TEST_F(WizardControlsTest, EveryShowAsWebPageLinkShowsTheWebPageViewAndThePresentationLinksItsTable) {
  Open();
  TeachTitles();
  for (QLabel* link : {form_->Label35, form_->Label6, form_->Label19, form_->Label55}) {
    Form7->hide();
    Click(link);
    EXPECT_TRUE(Form7->isVisible()) << link->objectName().toStdString();
  }
  for (QLabel* link : {form_->Label41, form_->Label40}) {
    Form8->hide();
    Click(link);
    EXPECT_TRUE(Form8->isVisible()) << link->objectName().toStdString();
  }
}

TEST_F(WizardControlsTest, TheMethodBoxDownloadsAgainOnlyWhenTheUserClicksIt) {
  InstallBrowserLayer();  // the alternative method downloads through the engine, as the program does
  Open();
  TypeAddress(ListURL());
  Next();
  ASSERT_EQ(Page(), 6);
  ASSERT_EQ(fetched_, 1);
  form_->CheckBox4->setChecked(true);
  form_->CheckBox4->setChecked(false);
  EXPECT_EQ(fetched_, 1);
  EXPECT_EQ(ConvertedFileName(), "convfile.htm");
  Click(form_->CheckBox4);
  EXPECT_EQ(form_->State().WizardStepHistory.back().AlternativeMethod, 1);
  EXPECT_EQ(fetched_, 2);
  EXPECT_EQ(ConvertedFileName(), "convfile2.htm");
  Click(form_->CheckBox4);
  EXPECT_EQ(form_->State().WizardStepHistory.back().AlternativeMethod, 0);
  EXPECT_EQ(fetched_, 3);
}

TEST_F(WizardControlsTest, TheMailAndExampleLinksOpenTheirSettingsAndOnlyWebAddresses) {
  uitest::OpenedUrls opened;
  WriteStringSetting("SupportEmail", "help@forum.test");
  WriteStringSetting("ExampleForumURL", "https://board.test/list?f=2");
  Open();
  EXPECT_EQ(form_->Label64->text(), "https://board.test/list?f=2");
  Click(form_->Label64);
  form_->Label28Click();
  ASSERT_EQ(opened.urls.size(), 2u);
  EXPECT_EQ(opened.urls[0], "https://board.test/list?f=2");
  EXPECT_EQ(opened.urls[1], "mailto:help@forum.test");

  WriteStringSetting("ExampleForumURL", "file:///etc/passwd");
  form_->done(QDialog::Rejected);
  Open();
  Click(form_->Label64);
  EXPECT_EQ(opened.urls.size(), 2u);
}

// Under the wizard run modal, as the main window runs it, the view it opens
// takes input: its button closes it. The click comes as the window system
// sends it, to the view's window, where a modal wizard would block it; one
// sent to the button itself would pass any block. The wizard's close takes
// the view along.
TEST_F(WizardControlsTest, TheWebPageViewOpenedFromAModalWizardTakesInputAndGoesWithIt) {
  bool shown = false;
  bool closedByItsButton = false;
  bool shownAgain = false;
  QTimer::singleShot(0, [&] {
    form_->Label19Click();
    shown = Form7->isVisible();
    if (QWindow* window = Form7->windowHandle())
      QTest::mouseClick(window, Qt::LeftButton, {},
                        Form7->ToolButton1->mapTo(Form7, Form7->ToolButton1->rect().center()));
    closedByItsButton = !Form7->isVisible();
    form_->Label19Click();
    shownAgain = Form7->isVisible();
    form_->done(QDialog::Rejected);
  });
  form_->setWindowModality(Qt::ApplicationModal);
  form_->exec();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(closedByItsButton);
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(Form7->parentWidget(), form_.get());
  EXPECT_FALSE(Form7->isVisible());
}

}  // namespace
}  // namespace wiztest
