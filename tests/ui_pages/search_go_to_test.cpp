// From a result of the Search window to its resource page and topic.
#include <QTest>
#include <string>

#include "pages_fixture.h"
#include "ui/search/search_window.h"

namespace {

class SearchGoTo : public pagestest::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // RES1 gets one read topic and then one new topic, and RES2 gets two new topics, so a search
    // for "Title" finds topics under both resources and the results show two top-level resource
    // nodes.
    MakeTopics("RES1", {TopicFlagRead, TopicFlagNew});
    MakeTopics("RES2", {TopicFlagNew, TopicFlagNew});
    WriteNodes({"RES1", "RES2"});
  }
  void TearDown() override {
    // Each test creates its own Form14, either in Search or directly, and it is deleted here
    // before the base fixture's teardown runs.
    delete Form14;
    PagesTest::TearDown();
  }

  // Opens the window and searches every resource for the text.
  void Search(const QString& text) {
    Form14 = new TForm14();
    Form14->show();
    // The clicks below are only sent once the window is visible.
    ASSERT_TRUE(uitest::WaitUntil([] { return Form14->isVisible(); }));
    QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
    Form14->ComboBox1->setEditText(text);
    QTest::mouseClick(Form14->ToolButton1, Qt::LeftButton);
  }

  // Returns the Key of the first selected row in the topic list of resource id. It returns "" when
  // that list is absent, when nothing is selected or when the row carries no topic, so an expected
  // "" means that no topic is selected.
  static std::string SelectedKey(const std::string& id) {
    QTreeWidget* list = Form1->FindTopicList(id);
    if (!list || list->selectedItems().isEmpty()) return "";
    const TResourceTopic* topic = ItemTopic(list->selectedItems().first());
    return topic ? topic->Key : "";
  }
};

// With no result selected, the jump action is disabled, and ToolButton7 keeps the window open
// without opening a page. Making RES2's resource node (top-level item 1) current enables the
// action, and triggering it hides the window and makes RES2's page current.
TEST_F(SearchGoTo, NothingSelectedKeepsTheWindowAndAResourceNodeOpensItsPage) {
  ShowForm(3);
  Search("Title");
  QTreeWidget* results = Form14->TreeView1;
  ASSERT_EQ(results->topLevelItemCount(), 2);
  results->clearSelection();
  Form14->PopupMenu1Popup();
  EXPECT_FALSE(Form14->JumptotheselectedItem1->isEnabled());
  QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
  EXPECT_TRUE(Form14->isVisible());
  EXPECT_EQ(Form1->FindTopicsPage("RES2"), nullptr);

  results->setCurrentItem(results->topLevelItem(1));
  Form14->PopupMenu1Popup();
  EXPECT_TRUE(Form14->JumptotheselectedItem1->isEnabled());
  Form14->JumptotheselectedItem1->trigger();
  EXPECT_FALSE(Form14->isVisible());
  ASSERT_NE(Form1->FindTopicsPage("RES2"), nullptr);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
}

TEST_F(SearchGoTo, ATopicNodeSelectsItsTopicShowingAllTopicsWhenHidden) {
  ShowForm(0);  // new and changed only: topic 1 of RES1 (read) is hidden
  Search("Title");
  QTreeWidget* results = Form14->TreeView1;
  ASSERT_EQ(results->topLevelItemCount(), 2);
  // Child 1 of RES1's node is topic "2", which is new and therefore visible under filter 0, so
  // going to it leaves the combo at index 0.
  results->setCurrentItem(results->topLevelItem(0)->child(1));
  QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
  EXPECT_FALSE(Form14->isVisible());
  // The selection is only checked after WaitFilled has returned true.
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(SelectedKey("RES1"), "2");
  EXPECT_EQ(Form1->ComboBox1->currentIndex(), 0);

  Form14->show();
  // Child 0 is the hidden read topic "1". Going to it moves the combo from index 0 to 3 so that
  // the topic can be listed and selected.
  results->setCurrentItem(results->topLevelItem(0)->child(0));
  QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
  EXPECT_FALSE(Form14->isVisible());
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Form1->ComboBox1->currentIndex(), 3);
  EXPECT_EQ(SelectedKey("RES1"), "1");
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
}

// The hook runs inside the search walk, so the go-to is clicked while the search is still running.
// The window stays visible at that moment (visibleAfterGoTo), and only after the walk ends does it
// hide and RES1 become current, with both result nodes still present.
TEST_F(SearchGoTo, GoToDuringTheSearchActsWhenItEnds) {
  ShowForm(3);
  Form14 = new TForm14();
  Form14->show();
  ASSERT_TRUE(uitest::WaitUntil([] { return Form14->isVisible(); }));
  QTest::mouseClick(Form14->ToolButton5, Qt::LeftButton);
  Form14->ComboBox1->setEditText("Title");
  bool visibleAfterGoTo = false;
  // As the walk has read the second resource's first topic, with what it
  // found so far shown.
  Form14->TopicWalkHookForTests = [&](const std::string& id, int topic) {
    if (id != "RES2" || topic != 1) return;
    QTreeWidget* results = Form14->TreeView1;
    // Top-level item 0 is RES1's node, already listed because RES1 was walked before RES2.
    results->setCurrentItem(results->topLevelItem(0));
    QTest::mouseClick(Form14->ToolButton7, Qt::LeftButton);
    visibleAfterGoTo = Form14->isVisible();
  };
  // The hook is called during this click, so the whole search runs before mouseClick returns.
  QTest::mouseClick(Form14->ToolButton1, Qt::LeftButton);
  // The hook captures locals by reference, so it is cleared before they go out of scope.
  Form14->TopicWalkHookForTests = nullptr;
  EXPECT_TRUE(visibleAfterGoTo);
  EXPECT_FALSE(Form14->isVisible());
  EXPECT_EQ(Form14->TreeView1->topLevelItemCount(), 2);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
}

}  // namespace
