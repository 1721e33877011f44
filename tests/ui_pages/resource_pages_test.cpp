// Resource pages of the main window: building, finding, closing and
// refreshing them, and filling and drawing their topic lists.
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "pages_fixture.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_revisions.h"
#include "tests/ui/column_widths_check.h"

namespace {

using pagestest::PagesTest;

// Builds a topic whose field texts are exactly the given ones, in order. MakeTopic's own fields
// are cleared first. The longest such list across a resource's topics decides how many columns its
// page's list gets.
TResourceTopic TopicWithFields(const std::string& key, uint8_t flags, const std::vector<std::string>& texts) {
  TResourceTopic t = uitest::MakeTopic(key, flags);
  t.DocumentItem.InfoFieldStrings.clear();
  for (const std::string& text : texts) t.DocumentItem.InfoFieldStrings.push_back({text, "ID"});
  return t;
}

// Reads every column of one row as UTF-8. The row must exist, since topLevelItem is used without a
// null check.
std::vector<std::string> RowTexts(QTreeWidget* list, int row) {
  std::vector<std::string> texts;
  for (int c = 0; c < list->columnCount(); ++c)
    texts.push_back(list->topLevelItem(row)->text(c).toStdString());
  return texts;
}

// The header texts of every column. A column that no structure field names has an empty caption.
std::vector<std::string> Captions(QTreeWidget* list) {
  std::vector<std::string> captions;
  for (int c = 0; c < list->columnCount(); ++c) captions.push_back(list->headerItem()->text(c).toStdString());
  return captions;
}

// One resource, RES1, with three topics of different flags and field counts, listed under the
// Forums folder.
class TopicListFill : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    const std::string folder = uitest::ResourceFolder("RES1");
    std::filesystem::create_directories(folder);
    TTopicsInputOutput store(folder);
    // Holds one read topic with one field, one new topic with three fields and one changed topic
    // with two. Display modes that filter by flag therefore show different subsets.
    store.AddTopic(-1, TopicWithFields("a", TopicFlagRead, {"Alpha"}));
    store.AddTopic(-1, TopicWithFields("b", TopicFlagNew, {"Beta", "Bob", "12"}));
    store.AddTopic(-1, TopicWithFields("c", TopicFlagChanged, {"Gamma", "Carl"}));
    WriteNodes({"RES1"});
  }
  // Names the structure's standard fields in order. The fill uses these names as captions for the
  // leading columns.
  void WriteStructure(const std::vector<std::string>& names) {
    TInformationExtraction structure;
    for (const std::string& name : names) {
      TStandardInfoField field;
      field.Name = name;
      structure.StandardFields.push_back(field);
    }
    ASSERT_TRUE(WriteResourceStructure(uitest::ResourceFolder("RES1") + "Resource.sstr2", structure));
  }
  // Sets the resource's Charset property. The fill uses it to turn stored title bytes into text.
  void SetCharset(const std::string& value) {
    qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", value));
  }
};

// Three columns come from topic b's three fields. The structure names only the first two, so the
// third caption stays empty, and shorter rows are padded with empty cells.
TEST_F(TopicListFill, ColumnsFollowTheTopicWithMostFieldsAndTheStructureNamesThem) {
  WriteStructure({"Topic", "Author"});
  ShowForm(3);
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  QTreeWidget* list = Form1->FindTopicList("RES1");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisibleTo(list->parentWidget()));
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Topic", "Author", ""}));
  EXPECT_EQ(RowTexts(list, 0), (std::vector<std::string>{"Alpha", "", ""}));
  EXPECT_EQ(RowTexts(list, 1), (std::vector<std::string>{"Beta", "Bob", "12"}));
  EXPECT_EQ(RowTexts(list, 2), (std::vector<std::string>{"Gamma", "Carl", ""}));
  // ItemTopic gives back the stored topic behind a row, which links the visible row to its key.
  EXPECT_EQ(ItemTopic(list->topLevelItem(1))->Key, "b");
  // The title takes what the others leave, at least half the width, the
  // numbers whole once the rows that came are measured.
  uitest::WaitUntil([list] { return uitest::ColumnFaults(list, 0).empty(); });
  // The wait above may time out silently. This check reports the faults if column sizing never
  // settles.
  EXPECT_EQ(uitest::ColumnFaults(list, 0), std::vector<std::string>{});
  // The columns fill the viewport exactly, with no gap and no horizontal overflow.
  int total = 0;
  for (int i = 0; i < list->columnCount(); ++i) total += list->columnWidth(i);
  EXPECT_EQ(total, list->viewport()->width());
}

TEST_F(TopicListFill, DisplayModesCaptionsAndCharsetsTable) {
  struct Case {
    const char* name;
    int mode;
    // An empty value means the property is left as the previous case set it, since SetCharset is
    // skipped.
    std::string charset;  // "" for none
    bool structure;
    std::vector<std::string> firstColumn;
    std::vector<std::string> captions;
  };
  // Going by the case names, mode 0 drops the read topic Alpha. Modes 1 and 3 show all three
  // topics. Titles stay readable for a charset of "0" or "x1".
  const Case cases[] = {
      {"all, no structure", 3, "", false, {"Alpha", "Beta", "Gamma"}, {"", "", ""}},
      {"new and changed", 0, "", true, {"Beta", "Gamma"}, {"T", "", ""}},
      {"last 50", 1, "0", true, {"Alpha", "Beta", "Gamma"}, {"T", "", ""}},
      {"charset not a number", 3, "x1", true, {"Alpha", "Beta", "Gamma"}, {"T", "", ""}},
  };
  WriteNodes({"RES1"});
  ShowForm(3);
  // Cases run in order on one window and one page, so each case resets only what it changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a structure file. Without one, every caption is empty.
    std::filesystem::remove(uitest::ResourceFolder("RES1") + "Resource.sstr2");
    if (c.structure) WriteStructure({"T"});
    if (!c.charset.empty()) SetCharset(c.charset);
    // The combo index is set before the explicit refill, so FillTopicList reads the new display
    // mode.
    Form1->ComboBox1->setCurrentIndex(c.mode);
    Form1->OpenResourcePage("RES1");
    QTreeWidget* list = Form1->FindTopicList("RES1");
    ASSERT_NE(list, nullptr);
    Form1->FillTopicList(list, "RES1");
    ASSERT_TRUE(WaitFilled());
    std::vector<std::string> first;
    for (int i = 0; i < list->topLevelItemCount(); ++i) first.push_back(RowTexts(list, i)[0]);
    EXPECT_EQ(first, c.firstColumn);
    EXPECT_EQ(Captions(list), c.captions);
    // The list is shown only when it has rows.
    EXPECT_EQ(list->isVisibleTo(list->parentWidget()), !c.firstColumn.empty());
  }
}

// RES2 holds only a read topic, which mode 0 hides. GONE has no folder at all. Both must end with
// an empty, hidden list and the panel's caption in its place.
TEST_F(TopicListFill, AnEmptyListIsHiddenAndThePanelCaptionShows) {
  const std::string folder = uitest::ResourceFolder("RES2");
  std::filesystem::create_directories(folder);
  TTopicsInputOutput(folder).AddTopic(-1, TopicWithFields("r", TopicFlagRead, {"Read one"}));
  WriteNodes({"RES1", "RES2", "GONE"});
  ShowForm(0);
  for (const char* id : {"RES2", "GONE"}) {
    SCOPED_TRACE(id);
    Form1->OpenResourcePage(id);
    ASSERT_TRUE(WaitFilled());
    TGenericPage* page = Form1->FindTopicsPage(id);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ListView2->topLevelItemCount(), 0);
    EXPECT_FALSE(page->ListView2->isVisibleTo(page));
    EXPECT_EQ(page->SubPanel->text().toStdString(), "(no topics to display in this presentation)");
  }
}

TEST_F(TopicListFill, AKoi8RResourceShowsItsTitlesReadable) {
  const std::string folder = uitest::ResourceFolder("RES3");
  std::filesystem::create_directories(folder);
  // "Привет" in KOI8-R.
  TTopicsInputOutput(folder).AddTopic(-1, TopicWithFields("k", TopicFlagNew, {"\xf0\xd2\xc9\xd7\xc5\xd4"}));
  {
    // Properties are written before the window opens, so the first fill already converts with this
    // charset.
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", "2"));
  }
  WriteNodes({"RES3"});
  ShowForm(3);
  Form1->OpenResourcePage("RES3");
  ASSERT_TRUE(WaitFilled());
  QTreeWidget* list = Form1->FindTopicList("RES3");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  // The shown title is the stored bytes converted from the resource's charset into UTF-8.
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
  // The row keeps the stored bytes.
  EXPECT_EQ(ItemTopic(list->topLevelItem(0))->DocumentItem.InfoFieldStrings[0].Text,
            "\xf0\xd2\xc9\xd7\xc5\xd4");
}

// No window is needed: AddTopicItem styles a row in any two-column list. Favourite wins the image
// (6) over read (5) and the rest (4). New or changed topics are bold, and changed ones are drawn
// in the dark blue colour.
TEST(TopicDrawing, ImageAndLookByFlagsAndFavourite) {
  struct Case {
    bool favorite;
    uint8_t flags;
    int image;
    bool bold;
    QColor colour;
  };
  const Case cases[] = {
      {true, TopicFlagNew, 6, true, QColor(0, 0, 0)},
      {false, TopicFlagChanged, 4, true, QColor(1, 0, 128)},
      {false, TopicFlagRead, 5, false, QColor(0, 0, 0)},
      {false, TopicFlagNew, 4, true, QColor(0, 0, 0)},
      {true, TopicFlagRead, 6, false, QColor(0, 0, 0)},
      {false, 0, 4, false, QColor(0, 0, 0)},
      {true, TopicFlagChanged, 6, true, QColor(1, 0, 128)},
  };
  // Every case adds one more row to this list. Each check looks only at the item just returned.
  QTreeWidget list;
  list.setColumnCount(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.favorite) + "/" + std::to_string(c.flags));
    TResourceTopic topic = uitest::MakeTopic("k", c.flags);
    topic.FavoriteTopic = c.favorite;
    TTopicListItem* item = AddTopicItem(topic, &list, 0);
    EXPECT_EQ(item->ImageIndex(), c.image);
    // Font and colour must be the same in every column, not just the title.
    for (int column : {0, 1}) {
      EXPECT_EQ(item->data(column, Qt::FontRole).value<QFont>().bold(), c.bold);
      EXPECT_EQ(item->data(column, Qt::ForegroundRole).value<QBrush>().color(), c.colour);
    }
  }
  // A null item gives the default look, not bold.
  EXPECT_FALSE(CustomDrawTopicItem(nullptr).Bold);
}

// The server is started so that topic addresses point at it. RES1 has a new and a read topic, and
// RES2 has one read topic.
class ResourcePages : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    ASSERT_TRUE(http_.Start());
    MakeTopics("RES1", {TopicFlagNew, TopicFlagRead});
    MakeTopics("RES2", {TopicFlagRead});
    WriteNodes({"RES1", "RES2"});
  }
  // The tree row of a resource or folder, found by its ID.
  static QTreeWidgetItem* Node(const std::string& id) {
    return FindTreeNodeByResourceID(Form1->VirtualStringTree1, id);
  }
};

TEST_F(ResourcePages, FocusingAResourceBuildsItsPageOnceAndAgainOnlyActivatesIt) {
  ShowForm();
  // With no page open, the current resource ID is "0".
  EXPECT_EQ(Form1->GetCurrentResourceID(), "0");
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 0);
  Form1->VirtualStringTree1->setCurrentItem(Node("RES1"));
  ASSERT_EQ(Form1->AdvOfficePager1->count(), 1);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_EQ(Form1->AdvOfficePager1->tabText(0).toStdString(), "Forum RES1");
  TGenericBrowserTab* tab1 = Form1->FindBrowserTab("RES1");
  ASSERT_NE(tab1, nullptr);
  EXPECT_EQ(Form1->PageControl1->currentWidget(), tab1);
  EXPECT_NE(Form1->FindPageBrowser("RES1"), nullptr);
  // Tool buttons 1 to 5 stay disabled until a topic is loaded. There is no sixth button.
  EXPECT_EQ(Form1->FindPageStatusPanel("RES1")->text().toStdString(), " No topic loaded");
  for (int tag = 1; tag <= 5; ++tag) {
    QToolButton* button = Form1->FindPageToolButton("RES1", tag);
    ASSERT_NE(button, nullptr) << tag;
    EXPECT_FALSE(button->isEnabled()) << tag;
  }
  // Left to right by tag.
  EXPECT_LT(Form1->FindPageToolButton("RES1", 1)->x(), Form1->FindPageToolButton("RES1", 5)->x());
  EXPECT_EQ(Form1->FindPageToolButton("RES1", 6), nullptr);
  // The page lookup matches IDs case-sensitively.
  EXPECT_EQ(Form1->FindTopicsPage("res1"), nullptr);

  Form1->VirtualStringTree1->setCurrentItem(Node("RES2"));
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 2);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  EXPECT_EQ(Form1->PageControl1->currentWidget(), Form1->FindBrowserTab("RES2"));

  // Marking a row shows whether focusing RES1 again refills its list or only activates its
  // existing page.
  QTreeWidget* list1 = Form1->FindTopicList("RES1");
  list1->topLevelItem(0)->setText(0, "marked");
  Form1->VirtualStringTree1->setCurrentItem(Node("RES1"));
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 2);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_EQ(Form1->PageControl1->currentWidget(), tab1);
  EXPECT_EQ(list1->topLevelItem(0)->text(0).toStdString(), "marked") << "the list was reloaded";

  // Choosing a page in the pager selects its resource in the tree.
  Form1->AdvOfficePager1->setCurrentIndex(1);
  // Changing the pager index moves the tree's current item, which keeps the tree and the pager in
  // step.
  EXPECT_EQ(NodeData(Form1->VirtualStringTree1->currentItem())->ID, "RES2");
  EXPECT_EQ(Form1->PageControl1->currentWidget(), Form1->FindBrowserTab("RES2"));

  // The page list names every page and shows the one chosen.
  emit Form1->AdvTabPopupMenu1->aboutToShow();
  // The popup menu is rebuilt on aboutToShow, with one action per open page in pager order.
  const QList<QAction*> listed = Form1->AdvTabPopupMenu1->actions();
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0]->text().toStdString(), "Forum RES1");
  listed[0]->trigger();
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_TRUE(Form1->AdvOfficePager1->tabsClosable());
  EXPECT_FALSE(Form1->AdvOfficePager1->isMovable());

  // A folder opens nothing.
  Form1->VirtualStringTree1->setCurrentItem(Node("FOLDER1"));
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 2);
}

// The name as the user sees it on the page's tab: mnemonic marks taken out.
QString ShownTabName(int index) {
  // Qt's accessible name of a tab is its text without mnemonic marks. An ampersand written doubled
  // shows as a single one.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Form1->AdvOfficePager1->tabBar());
  QAccessibleInterface* tab = bar ? bar->child(index) : nullptr;
  return tab ? tab->text(QAccessible::Name) : QString();
}

// Both a name read at opening and one given by renaming must reach the tab and the page list as
// typed. So any ampersand is doubled before it becomes a tab or action text.
TEST_F(ResourcePages, AnAmpersandInANameShowsAsItselfOnTheTabAndInThePageList) {
  {
    qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Q&A Forum"));
  }
  ShowForm();
  struct Case {
    const char* name;
    std::function<void()> act;
    QString shown;
  };
  const Case cases[] = {
      {"opened", [] { Form1->VirtualStringTree1->setCurrentItem(Node("RES1")); }, "Q&A Forum"},
      {"renamed", [] { Form1->VirtualStringTree1NewText(Node("RES1"), "R&D && Co"); }, "R&D && Co"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    // Renaming keeps the single page; it only retitles it.
    ASSERT_EQ(Form1->AdvOfficePager1->count(), 1);
    EXPECT_EQ(ShownTabName(0), c.shown);
    emit Form1->AdvTabPopupMenu1->aboutToShow();
    ASSERT_EQ(Form1->AdvTabPopupMenu1->actions().size(), 1);
    // QAction derives iconText from the text with mnemonic marks removed when none is set. So this
    // compares what the menu shows.
    EXPECT_EQ(Form1->AdvTabPopupMenu1->actions()[0]->iconText(), c.shown);
  }
}

// Closing a page writes the selected topic's address and scroll place to the store. Focus moves to
// the next open page's resource. After the last page, focus moves to the folder above it and the
// current ID returns to "0".
TEST_F(ResourcePages, ClosingStoresThePlaceAndFocusesTheParentAfterTheLastPage) {
  Page("/t1", pagestest::TallPage("one"));
  ShowForm();
  Form1->OpenResourcePage("RES1");
  Form1->OpenResourcePage("RES2");
  ASSERT_TRUE(WaitFilled());
  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  Form1->AdvOfficePager1ClosePage(Form1->AdvOfficePager1->indexOf(Form1->FindTopicsPage("RES1")));
  EXPECT_EQ(Form1->FindTopicsPage("RES1"), nullptr);
  EXPECT_EQ(Form1->FindBrowserTab("RES1"), nullptr);
  EXPECT_EQ(Stored("RES1", "1").LastVisitedURL, Url("/t1"));
  // The page was not scrolled, so the stored place is 0, applied over the body.
  EXPECT_EQ(Stored("RES1", "1").LastVisitedURL_Pos, TScrollPosition(0, TScrollPosition::SetOverBody));
  EXPECT_EQ(NodeData(Form1->VirtualStringTree1->currentItem())->ID, "RES2");

  Form1->AdvOfficePager1ClosePage(0);
  EXPECT_EQ(Form1->AdvOfficePager1->count(), 0);
  EXPECT_EQ(Form1->PageControl1->count(), 0);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "0");
  EXPECT_EQ(NodeData(Form1->VirtualStringTree1->currentItem())->ID, "FOLDER1");
}

// Mode 0 leaves RES1 with its new topic only, and RES2, holding only a read topic, with none.
TEST_F(ResourcePages, ADisplayModeChangeRefreshesOpenPages) {
  ShowForm(3);
  Form1->OpenResourcePage("RES1");
  Form1->OpenResourcePage("RES2");
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Form1->FindTopicList("RES1")->topLevelItemCount(), 2);
  Form1->ComboBox1->setCurrentIndex(0);
  // Setting the index alone is not enough. ComboBox1Select is the handler that refreshes every
  // open page and rebuilds the tree.
  Form1->ComboBox1Select(0);
  // The tree made anew still points at the page left open.
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  const TResourcesTreeNodeData* current = NodeData(Form1->VirtualStringTree1->currentItem());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->ID, "RES2");
  EXPECT_TRUE(Form1->VirtualStringTree1->currentItem()->isSelected());
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Form1->FindTopicList("RES1")->topLevelItemCount(), 1);
  EXPECT_EQ(Form1->FindTopicList("RES2")->topLevelItemCount(), 0);
  EXPECT_FALSE(Form1->FindTopicList("RES2")->isVisibleTo(Form1->FindTopicsPage("RES2")));
}

// A page's topics are read in a worker. The tests hold the resource's store,
// as a synchronisation does, to meet its fill under way.
class TopicListFillUnderWay : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    ASSERT_TRUE(http_.Start());
    MakeTopics("RES1", {TopicFlagNew, TopicFlagRead, TopicFlagChanged});
    MakeTopics("RES2", {TopicFlagRead});
    WriteNodes({"RES1", "RES2"});
  }
  // The store is released first, so no fill is left waiting on it while the base closes and
  // deletes the window.
  void TearDown() override {
    Release();
    PagesTest::TearDown();
  }
  // Opening the hold blocks any fill of that resource from reading its store until Release resets
  // the optional.
  void Hold(const std::string& id) { held_.emplace(uitest::ResourceFolder(id)); }
  void Release() { held_.reset(); }
  static void Focus(const std::string& id) {
    Form1->VirtualStringTree1->setCurrentItem(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id));
  }
  // The rows of the page's list: key, flags and boldness of each.
  static std::vector<std::string> Rows(const std::string& id) {
    std::vector<std::string> rows;
    QTreeWidget* list = Form1->FindTopicList(id);
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
      auto* row = static_cast<TTopicListItem*>(list->topLevelItem(i));
      rows.push_back(row->Topic().Key + " " + std::to_string(row->Topic().TopicFlags) + " " +
                     std::to_string(row->ImageIndex()) +
                     (row->data(0, Qt::FontRole).value<QFont>().bold() ? " bold" : ""));
    }
    return rows;
  }
  static std::string SelectedKey(const std::string& id) {
    const QList<QTreeWidgetItem*> selected = Form1->FindTopicList(id)->selectedItems();
    return selected.isEmpty() ? std::string() : ItemTopic(selected.first())->Key;
  }

  std::optional<TTopicStoreHold> held_;
};

// RES1's topics in store order as new, read and changed. Their flag values show as 3, 2 and 1,
// with images 4, 5 and 4.
const std::vector<std::string> kAllOfRes1 = {"1 3 4 bold", "2 2 5", "3 1 4 bold"};

// While the fill is blocked, a zero-delay timer still runs. So focusing a resource returns to the
// event loop before the topics arrive.
TEST_F(TopicListFillUnderWay, TheWindowServesEventsWhileAPageLoadsThenShowsEveryTopicInOrder) {
  ShowForm(3);
  Hold("RES1");
  Focus("RES1");
  QTreeWidget* list = Form1->FindTopicList("RES1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES1");
  EXPECT_EQ(list->topLevelItemCount(), 0) << "the page was filled before the window served an event";
  bool served = false;
  QTimer::singleShot(0, Form1, [&] { served = true; });
  ASSERT_TRUE(uitest::WaitUntil([&] { return served; }));
  EXPECT_TRUE(Form1->TopicListFilling("RES1"));
  EXPECT_EQ(list->topLevelItemCount(), 0);

  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Rows("RES1"), kAllOfRes1);
  EXPECT_TRUE(list->isVisibleTo(list->parentWidget()));
}

// A topic added at position 0 after the first fill must appear only once the held refresh lands.
// Until then, the old rows and the selection of topic 2 stay.
TEST_F(TopicListFillUnderWay, ARefreshKeepsTheRowsAndTheSelectedTopicUntilTheNewRowsShow) {
  Page("/t2", pagestest::TallPage("two"));
  ShowForm(3);
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  Select("RES1", 1);
  ASSERT_TRUE(WaitLoaded("RES1"));
  {
    TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
    store.AddTopic(0, uitest::MakeTopic("0", TopicFlagNew));
  }
  Hold("RES1");
  Form1->RefreshResourcePage("RES1");
  EXPECT_TRUE(Form1->TopicListFilling("RES1"));
  EXPECT_EQ(Rows("RES1"), kAllOfRes1);
  EXPECT_EQ(SelectedKey("RES1"), "2");
  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Rows("RES1"), (std::vector<std::string>{"0 3 4 bold", "1 3 4 bold", "2 2 5", "3 1 4 bold"}));
  EXPECT_EQ(SelectedKey("RES1"), "2");
  // The reload is no new choice of the topic: the browser keeps its document.
  EXPECT_EQ(Requests("/t2"), 1);
}

// RES2 fills while RES1's fill is blocked. When RES1's rows land later, focus stays on RES2.
TEST_F(TopicListFillUnderWay, AnotherResourceFocusedWhileOneLoadsShowsItsOwnTopics) {
  ShowForm(3);
  Hold("RES1");
  Focus("RES1");
  Focus("RES2");
  ASSERT_TRUE(uitest::WaitUntil([] { return !Form1->TopicListFilling("RES2"); }));
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  EXPECT_EQ(Rows("RES2"), (std::vector<std::string>{"1 2 5"}));
  EXPECT_TRUE(Form1->TopicListFilling("RES1"));
  EXPECT_EQ(Rows("RES1"), std::vector<std::string>());

  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Form1->GetCurrentResourceID(), "RES2");
  EXPECT_EQ(Rows("RES2"), (std::vector<std::string>{"1 2 5"}));
  EXPECT_EQ(Rows("RES1"), kAllOfRes1);
}

// A second fill started for the same page supersedes the first, so only mode 0's rows show.
// Closing a page mid-fill ends its fill, and the reopened page does not receive the stale rows.
TEST_F(TopicListFillUnderWay, OnlyTheNewestFillOfAPageShowsAndAClosedPageShowsNone) {
  ShowForm(3);
  Hold("RES1");
  Form1->OpenResourcePage("RES1");
  // The display mode changes while the first fill waits: the list shows that mode's topics.
  Form1->ComboBox1->setCurrentIndex(0);
  Form1->ComboBox1Select(0);
  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Rows("RES1"), (std::vector<std::string>{"1 3 4 bold", "3 1 4 bold"}));

  Hold("RES1");
  Form1->ComboBox1->setCurrentIndex(3);
  Form1->ComboBox1Select(3);
  ASSERT_TRUE(Form1->TopicListFilling("RES1"));
  Form1->AdvOfficePager1ClosePage(Form1->AdvOfficePager1->indexOf(Form1->FindTopicsPage("RES1")));
  // With no argument, this asks whether any page is still filling.
  EXPECT_FALSE(Form1->TopicListFilling());
  // A page opened again fills once, with its own fill.
  Form1->OpenResourcePage("RES1");
  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Rows("RES1"), kAllOfRes1);
}

// Both captions come from the structure, so the header shows even before any row exists.
TEST_F(TopicListFillUnderWay, AnEmptyListShowsItsHeaderWhileItsTopicsAreRead) {
  TInformationExtraction structure;
  for (const char* name : {"Topic", "Author"}) {
    TStandardInfoField field;
    field.Name = name;
    structure.StandardFields.push_back(field);
  }
  ASSERT_TRUE(WriteResourceStructure(uitest::ResourceFolder("RES1") + "Resource.sstr2", structure));
  ShowForm(3);
  Hold("RES1");
  Focus("RES1");
  QTreeWidget* list = Form1->FindTopicList("RES1");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(Form1->TopicListFilling("RES1"));
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // Its columns show, not a blank area that looks like an empty resource.
  EXPECT_TRUE(list->isVisibleTo(list->parentWidget()));
  EXPECT_FALSE(list->isHeaderHidden());
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Topic", "Author"}));
  // While the list is empty, the title column still takes the larger share of the width.
  EXPECT_GT(list->columnWidth(0), list->columnWidth(1));

  Release();
  ASSERT_TRUE(WaitFilled());
  EXPECT_EQ(Rows("RES1"), kAllOfRes1);
  EXPECT_TRUE(list->isVisibleTo(list->parentWidget()));
}

// A page whose refresh makes its rows over several turns of the event loop.
// The fill's hook acts between two slices of its rows, where the user's
// clicks meet it.
class TopicListLargeRefresh : public PagesTest {
 protected:
  // 5000 topics make the refresh build rows over several slices, which gives the hook a point
  // between two of them.
  void SetUp() override {
    PagesTest::SetUp();
    ASSERT_TRUE(http_.Start());
    WriteStore("RES1", "k", 5000);
    WriteNodes({"RES1"});
  }
  void TearDown() override {
    // The slice hook is global. It is cleared so that a later test never runs this test's action.
    SetTopicRowsSliceHookForTests({});
    PagesTest::TearDown();
  }
  // A store whose keys begin with the prefix.
  void WriteStore(const std::string& id, const std::string& prefix, int topics) {
    const std::string folder = uitest::ResourceFolder(id);
    std::filesystem::create_directories(folder);
    TTopicsInputOutput store(folder);
    // Writes are deferred while the topics are added, then saved once through SaveIndex.
    store.DeferWrites();
    for (int i = 0; i < topics; ++i) {
      TResourceTopic t = uitest::MakeTopic(prefix + std::to_string(i), TopicFlagNew);
      t.FullTopicURL = Url("/t" + t.Key);
      store.AddTopic(-1, t);
    }
    store.SaveIndex();
  }
  // Runs the action once, between the first two slices of the resource's rows.
  static void BetweenSlices(const std::string& resourceID, std::function<void()> action) {
    // Only slices of the named resource trigger the action. std::exchange empties it before the
    // call, so it runs at most once.
    SetTopicRowsSliceHookForTests([resourceID, action = std::move(action)](const std::string& id) mutable {
      if (id != resourceID || !action) return;
      std::exchange(action, nullptr)();
    });
  }
  // Looks a row up by its key, not its position, because rows are replaced by the refresh.
  static const TTopicListItem* RowOfKey(const std::string& key) {
    QTreeWidget* list = Form1->FindTopicList("RES1");
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
      if (auto* row = static_cast<TTopicListItem*>(list->topLevelItem(i)); row->Topic().Key == key)
        return row;
    return nullptr;
  }
};

TEST_F(TopicListLargeRefresh, AReadMarkAndAFavouriteMadeWhileTheRowsAreMadeShowWhenTheyLand) {
  // This value of the setting lets the test drive the mark-as-read step itself by calling the
  // timer handler directly.
  WriteIntSetting("MarkRedAfter", 3600);
  ShowForm(3);
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  Select("RES1", 0);
  // The store was read: what the user does now is not in what the fill read.
  bool acted = false;
  // Between slices, button 4 sets the selected topic k0 as favourite, and the timer handler marks
  // k2 read. The fill has already read the store, so its rows must take these changes in as they
  // land.
  BetweenSlices("RES1", [&] {
    Form1->ToolButton4Click(Form1->FindPageToolButton("RES1", 4));
    Form1->PendingMarkAsReadTopic = {"RES1", "k2"};
    Form1->MarkAsRedTimerTimer();
    acted = true;
  });
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  // If the hook never ran, all rows were made in one slice and the test proves nothing.
  ASSERT_TRUE(acted) << "the rows were made in one slice";
  ASSERT_TRUE(Stored("RES1", "k0").FavoriteTopic);
  ASSERT_EQ(Stored("RES1", "k2").TopicFlags, TopicFlagRead);
  const TTopicListItem* favourite = RowOfKey("k0");
  const TTopicListItem* read = RowOfKey("k2");
  ASSERT_NE(favourite, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(favourite->Topic().FavoriteTopic);
  EXPECT_EQ(favourite->ImageIndex(), 6);
  EXPECT_EQ(read->Topic().TopicFlags, TopicFlagRead);
  EXPECT_EQ(read->ImageIndex(), 5);
  EXPECT_EQ(Form1->FindTopicList("RES1")->topLevelItemCount(), 5000);
  // The selection made before the refresh survives it.
  EXPECT_EQ(ItemTopic(Form1->FindTopicList("RES1")->selectedItems().value(0))->Key, "k0");
}

// The resource goes, or its folder is replaced by a relearn (the window's
// steps of the wizard's end), while its page makes the rows of what it read
// before: none of them shows anywhere, and what waited for that fill (as a
// Latest Topics click waits to select its topic) does not open the page again.
// A page that stays open while its resource's revision changes (a removal or
// relearn that leaves its views) shows no row of the earlier read either.
TEST_F(TopicListLargeRefresh, ARemovedOrRelearnedResourceShowsNoRowItReadBefore) {
  // Removed closes the page. Relearned swaps in a new three-topic folder and reopens the page,
  // which must show only the new keys. A revision change alone keeps the page open but shows none
  // of the old rows.
  enum class Change { Removed, Relearned, RevisionOnly };
  struct Case {
    const char* id;
    Change change;
    bool pageAfter;
    std::vector<std::string> keysAfter;
  };
  const Case cases[] = {
      {"RES1", Change::Removed, false, {}},
      {"RES2", Change::Relearned, true, {"n0", "n1", "n2"}},
      {"RES3", Change::RevisionOnly, true, {}},
  };
  WriteStore("RES2", "k", 5000);
  WriteStore("RES3", "k", 5000);
  WriteNodes({"RES1", "RES2", "RES3"});
  ShowForm(3);
  for (const Case& c : cases) {
    const std::string id = c.id;
    SCOPED_TRACE(id);
    Form1->OpenResourcePage(id);
    ASSERT_TRUE(WaitFilled());
    Select(id, 0);
    const Change change = c.change;
    BetweenSlices(id, [this, id, change] {
      QTreeWidget* tree = Form1->VirtualStringTree1;
      if (change == Change::Removed) {
        ASSERT_TRUE(Form1->RemoveResourcesTreeNode(FindTreeNodeByResourceID(tree, id)));
      } else if (change == Change::Relearned) {
        // The old folder is kept aside under a new name, so the new store starts empty.
        std::filesystem::rename(uitest::ResourceFolder(id), qm::ResourcesFolderPath() + id + ".old");
        WriteStore(id, "n", 3);
        // Clearing and then setting the tree's current item reopens the page after its views are
        // closed, which starts a fresh fill of the new store.
        tree->setCurrentItem(nullptr);
        Form1->CloseResourceViews(id);
        tree->setCurrentItem(FindTreeNodeByResourceID(tree, id));
      } else {
        qm::NewResourceRevision(id);
      }
    });
    Form1->RefreshResourcePage(id);
    // The flag lives in a shared pointer, so it stays valid however long the window keeps the
    // callback.
    auto stepRan = std::make_shared<bool>(false);
    // A callback queued for the stale fill must never run. Running it would reopen the page
    // through OpenResourcePage.
    Form1->AfterTopicListFilled(id, [stepRan, id](QTreeWidget*) {
      *stepRan = true;
      Form1->OpenResourcePage(id);
    });
    ASSERT_TRUE(WaitFilled());
    EXPECT_FALSE(*stepRan);
    QTreeWidget* list = Form1->FindTopicList(id);
    EXPECT_EQ(list != nullptr, c.pageAfter);
    EXPECT_EQ(Form1->FindBrowserTab(id) != nullptr, c.pageAfter);
    // A removed resource has no page left to inspect.
    if (!list) continue;
    std::vector<std::string> keys(list->topLevelItemCount());
    for (size_t i = 0; i < keys.size(); ++i)
      keys[i] = ItemTopic(list->topLevelItem(static_cast<int>(i)))->Key;
    EXPECT_EQ(keys, c.keysAfter);
    // A list left empty by the revision change is hidden, as any empty list is.
    EXPECT_EQ(list->isVisibleTo(list->parentWidget()), !keys.empty());
  }
}

}  // namespace
