/*
 * Drives the main window's add and relearn commands end to end. A test first arms a callback with
 * WhenModal and then triggers a command. Once the wizard is shown modally, the callback fills it
 * in, so the trigger returns only after the wizard has closed. FinishWhenShown walks from the
 * address through the topic page 6 to the last page 13 and finishes under a name. The tests then
 * check the resource tree, the hints panel and the open pages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "addition_wizard_fixture.h"
#include "common/when_modal.h"
#include "ui/main_window/resource_pages.h"
#include "ui/views/resources_tree_views.h"

namespace wiztest {
namespace {

// The main window's commands show the wizard modally and act on what it
// leaves behind once it closes.
class AdditionCommandTest : public AdditionWizardTest {
 protected:
  void SetUp() override {
    AdditionWizardTest::SetUp();
    // A disabled QAction ignores trigger, so all four commands must be enabled for the tests to
    // reach the wizard.
    for (QAction* command : {Form1->AddaNewResource1, Form1->ToolButton1, Form1->relearn1, Form1->relearn2})
      EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
  }

  // Once the wizard is shown modally, teaches it the fixture's page at the
  // address and finishes it under the name.
  void FinishWhenShown(const std::string& address, const std::string& name, bool synchronize) {
    // The values are captured by copy because the callback runs later, when the wizard shows,
    // after this function has returned.
    WhenModal([this, address, name, synchronize] {
      TypeAddress(address);
      Next();
      ASSERT_EQ(Page(), 6);
      ClickPair(6, "Alpha topic", "Beta topic");
      // The guard allows at most ten Next steps, so a wizard stuck on one page fails the ASSERT
      // below instead of looping forever. Pages 10 and 4 get their choices set before moving on.
      for (int guard = 0; guard < 10 && Page() != 13; ++guard) {
        if (Page() == 10) form()->RadioGroup3Item1->setChecked(true);
        if (Page() == 4) Click(form()->CheckBox1);
        Next();
      }
      ASSERT_EQ(Page(), 13);
      form()->CheckBox3->setChecked(synchronize);
      form()->Edit2->setText(QString::fromStdString(name));
      Next();
    });
  }

  void WhenModal(const std::function<void()>& action) { qmtest::WhenModal(form(), action); }
};

TEST_F(AdditionCommandTest, AFinishedAdditionPutsTheResourceInTheTreeAndOffersItsSiteSearch) {
  FinishWhenShown(ListURL() + "?f=3", "Test forum", false);
  Form1->AddaNewResource1->trigger();
  EXPECT_FALSE(form()->isVisible());
  EXPECT_TRUE(form()->IsWizardFinished());
  QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeData(node)->Name, "Test forum");
  // A finished addition makes the new resource the site-search candidate and shows the hints
  // panel, whose label quotes the name.
  EXPECT_EQ(Form1->SiteSearchCandidateID, "RES1");
  EXPECT_TRUE(Form1->HintsPanel->isVisible());
  EXPECT_NE(Form1->Label4->text().indexOf("\"Test forum\""), -1);
}

TEST_F(AdditionCommandTest, ACancelledAdditionLeavesTreeAndHintsAsTheyWere) {
  // Button3 ends the wizard without finishing it, so no RES1 node, hint or candidate appears.
  WhenModal([this] { Click(form()->Button3); });
  Form1->ToolButton1->trigger();
  EXPECT_FALSE(form()->isVisible());
  EXPECT_EQ(FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1"), nullptr);
  EXPECT_FALSE(Form1->HintsPanel->isVisible());
  EXPECT_TRUE(Form1->SiteSearchCandidateID.empty());
}

TEST_F(AdditionCommandTest, RelearningTheFocusedResourceKeepsItsIDAndShowsItsNewName) {
  FinishWhenShown(ListURL(), "First name", false);
  Form1->AddaNewResource1->trigger();
  QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1");
  ASSERT_NE(node, nullptr);
  Form1->VirtualStringTree1->setCurrentItem(node);
  FinishWhenShown(ListURL(), "Second name", false);
  // relearn1 acts on the focused RES1 node. The wizard runs in mode 1 aimed at RES1 and renames it
  // in place, with no RES2 created.
  Form1->relearn1->trigger();
  EXPECT_EQ(form()->WizardMode(), 1);
  EXPECT_EQ(form()->TargetResourceIDText(), "RES1");
  node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeData(node)->Name, "Second name");
  EXPECT_EQ(FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES2"), nullptr);
}

// A relearn ends on the relearned resource, focused and selected, with its
// page open on the new data (its old topics are gone), whichever page the
// closing of its old page turned to.
TEST_F(AdditionCommandTest, RelearningEndsOnTheResourcesPageWithItsNewData) {
  // Each old resource gets its own topics, two each for RES1 and RES2, so their lists start with
  // two rows.
  uitest::MakeResource({"RES1", "Old one", 2, 0, 0});
  uitest::MakeResource({"RES2", "Old two", 2, 0, 0});
  uitest::MakeResource({"RES3", "Other", 1, 0, 0});
  Form1->UpdateTopicsList1->trigger();
  QTreeWidget* tree = Form1->VirtualStringTree1;
  const auto current = [] {
    auto* page = qobject_cast<TGenericPage*>(Form1->AdvOfficePager1->currentWidget());
    return page ? page->ResourceID() : std::string();
  };
  struct Row {
    const char* target;
    bool otherPageOpen;
  };
  for (const Row& row : {Row{"RES1", false}, Row{"RES2", true}}) {
    SCOPED_TRACE(row.target);
    while (Form1->AdvOfficePager1->count() > 0) Form1->AdvOfficePager1ClosePage(0);
    // For RES2, RES3's page is opened first, so closing RES2's old page has another page to turn
    // to.
    if (row.otherPageOpen) tree->setCurrentItem(FindTreeNodeByResourceID(tree, "RES3"));
    tree->setCurrentItem(FindTreeNodeByResourceID(tree, row.target));
    ASSERT_TRUE(uitest::WaitUntil([] { return !Form1->TopicListFilling(); }));
    ASSERT_EQ(current(), row.target);
    ASSERT_EQ(Form1->FindTopicList(row.target)->topLevelItemCount(), 2);
    ASSERT_EQ(Form1->AdvOfficePager1->count(), row.otherPageOpen ? 2 : 1);

    const std::string name = std::string("New ") + row.target;
    FinishWhenShown(ListURL(), name, false);
    Form1->relearn1->trigger();
    ASSERT_TRUE(form()->IsWizardFinished());
    QTreeWidgetItem* node = FindTreeNodeByResourceID(tree, row.target);
    ASSERT_NE(node, nullptr);
    // After the relearn, the target node is current and selected. Its page is current with a tab
    // text equal to the new name, and its list is empty once filled.
    EXPECT_EQ(tree->currentItem(), node);
    EXPECT_TRUE(node->isSelected());
    EXPECT_EQ(current(), row.target);
    EXPECT_EQ(Form1->AdvOfficePager1->tabText(Form1->AdvOfficePager1->currentIndex()).toStdString(), name);
    ASSERT_TRUE(uitest::WaitUntil([] { return !Form1->TopicListFilling(); }));
    const QTreeWidget* list = Form1->FindTopicList(row.target);
    EXPECT_TRUE(list && list->topLevelItemCount() == 0);
    // RES3's page is kept exactly when it was opened.
    EXPECT_EQ(Form1->FindTopicsPage("RES3") != nullptr, row.otherPageOpen);
  }
}

}  // namespace
}  // namespace wiztest
