/*
 * Tests individual wizard pages and helpers. FillItemsListView turns extracted rows into list
 * columns. ShowPage injects a one-step history straight into the form, so the texts pages 3, 10
 * and 15 derive from field counts can be checked without clicking there. It also covers how often
 * the page viewer loads the teaching page, the CRC text helper, and whether
 * LearnFromClickedElements reuses its cached parse. Each wizard test uses the fixture's form,
 * server and list page.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWebEngineView>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "common/test_support.h"
#include "common/web_view_input.h"

namespace wiztest {
namespace {

// One standard field "Topic" with a single "a" tag example path, and two tabled fields at
// coefficients {1,1} and {1,2}. Only the first tabled field is named, so page 15 must fall back to
// an unnamed-column label for the second.
TInformationExtraction TitleAndTwoTabled() {
  TInformationExtraction s;
  s.StandardFields.emplace_back();
  s.StandardFields[0].Name = "Topic";
  s.StandardFields[0].ExamplePaths.push_back({TTagProperties{"a", 0, {}}});
  for (int i = 0; i < 2; ++i) {
    TTabledInfoField t;
    t.Coefficient = {1, i + 1};
    t.Name = i == 0 ? "Replies" : "";
    s.TabledFields.push_back(t);
  }
  return s;
}

// Two identical rows holding a non-UTF-8 title and the numbers 5 and 70, keyed by the structure's
// field IDs. The tests expect the title back as UTF-8, so the charset passed alongside must match
// these bytes.
std::vector<TDocumentItem> KoiRows(const TInformationExtraction& s) {
  TDocumentItem item;
  item.InfoFieldStrings = {{"\xF0\xD2\xC9\xD7\xC5\xD4", s.StandardFields[0].GetID()},  // "Привет" in KOI8-R
                           {"5", s.TabledFields[0].GetID()},
                           {"70", s.TabledFields[1].GetID()}};
  return {item, item};
}

using WizardPagesTest = AdditionWizardTest;

// Columns follow the fields, standard then tabled (1 + 2 = 3 here), with the tabled names as
// headers. The title column takes at least half the viewport and is wider than a number column.
// Here ids has one entry, so only row 0 gets path IDs.
TEST_F(WizardPagesTest, FillItemsListViewMakesAColumnPerFieldAndKeepsPathIDsOnlyWhenGiven) {
  const TInformationExtraction s = TitleAndTwoTabled();
  QTreeWidget list;
  list.resize(500, 200);
  const std::vector<std::vector<std::string>> ids = {{"A", "B", "C"}};
  FillItemsListView(KoiRows(s), s, &list, 2, &ids);
  ASSERT_EQ(list.columnCount(), 3);
  EXPECT_EQ(list.headerItem()->text(0), "Topic");
  EXPECT_EQ(list.headerItem()->text(1), "Replies");
  EXPECT_EQ(list.headerItem()->text(2), "");
  EXPECT_GE(2 * list.columnWidth(0), list.viewport()->width());
  EXPECT_GT(list.columnWidth(0), list.columnWidth(1));
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(list.topLevelItem(0)->text(0), QString::fromUtf8("Привет"));
  EXPECT_EQ(list.topLevelItem(0)->text(2), "70");
  EXPECT_EQ(list.topLevelItem(0)->data(0, kPathIDsRole).toStringList(), (QStringList{"A", "B", "C"}));
  EXPECT_FALSE(list.topLevelItem(1)->data(0, kPathIDsRole).isValid());  // no entry for it
  // Refilling without IDs must also drop the role data row 0 carried from the previous fill.
  FillItemsListView(KoiRows(s), s, &list, 2, nullptr);
  EXPECT_FALSE(list.topLevelItem(0)->data(0, kPathIDsRole).isValid());
}

// Shows a page without walking to it. The history is set to one step with the given structure, the
// KoiRows items and Charset 2, then ShowWizardPage renders that step.
class WizardPageTextsTest : public AdditionWizardTest {
 protected:
  void ShowPage(int page, const TInformationExtraction& s) {
    if (!form_->isVisible()) Open();
    TWizardStep step;
    step.Page = page;
    step.Structure = s;
    step.Items = KoiRows(s);
    step.Charset = 2;
    // Assignment rather than push_back, so a second ShowPage in the same test replaces the earlier
    // step instead of stacking on it.
    form_->State().WizardStepHistory = {step};
    form_->ShowWizardPage();
    ASSERT_EQ(Page(), page);
  }
};

// One standard and one tabled field make two fields. The "add another" answer is then marked
// recommended and preselected. With the full structure, three fields, both the recommendation and
// the selection move to "done".
TEST_F(WizardPageTextsTest, PageThreeRecommendsAnotherFieldWhileThereAreFewerThanThree) {
  TInformationExtraction two = TitleAndTwoTabled();
  two.TabledFields.pop_back();
  ShowPage(3, two);
  EXPECT_EQ(form_->RadioGroup4Item0->text(), "Yes, add another information field (recommended).");
  EXPECT_EQ(form_->RadioGroup4Item1->text(), QString::fromUtf8("No, I’m done adding information fields."));
  EXPECT_TRUE(form_->RadioGroup4Item0->isChecked());
  ShowPage(3, TitleAndTwoTabled());
  EXPECT_EQ(form_->RadioGroup4Item0->text(), "Yes, add another information field.");
  EXPECT_EQ(form_->RadioGroup4Item1->text(),
            QString::fromUtf8("No, I’m done adding information fields (recommended)."));
  EXPECT_TRUE(form_->RadioGroup4Item1->isChecked());
}

// Title only gives the sentence with no count; note its trailing space. Two tabled fields give "2
// additional", so the title is not counted.
TEST_F(WizardPageTextsTest, PageTenCountsTheFieldsBesidesTheTitle) {
  TInformationExtraction title = TitleAndTwoTabled();
  title.TabledFields.clear();
  ShowPage(10, title);
  EXPECT_EQ(
      form_->Label8->text(),
      "Now Quillmere can recognize the topics of the resource being added, so you can use the program to "
      "monitor new topics in the resource. ");
  ShowPage(10, TitleAndTwoTabled());
  EXPECT_EQ(form_->Label8->text(),
            "Now Quillmere can recognize the topics of the resource being added and 2 additional information "
            "field(s).");
}

// The combo has one entry per column, the unnamed one labelled by its 1-based column number, and
// starts on the last. A click on header section 1 selects combo index 1 and paints that column
// grey on white, while column 2 keeps no brush. Next then stores the first tabled field's ID.
TEST_F(WizardPageTextsTest, PageFifteenOffersEveryColumnAndGreysTheChosenOne) {
  ShowPage(15, TitleAndTwoTabled());
  ASSERT_EQ(form_->ComboBox1->count(), 3);
  EXPECT_EQ(form_->ComboBox1->itemText(1), "Replies");
  EXPECT_EQ(form_->ComboBox1->itemText(2), "<Unnamed column 3>");
  EXPECT_EQ(form_->ComboBox1->currentIndex(), 2);
  EXPECT_EQ(form_->ListView5->topLevelItem(0)->text(0), QString::fromUtf8("Привет"));
  QHeaderView* header = form_->ListView5->header();
  // Five pixels into section 1 at half height, so the click lands on that section whatever width
  // the columns got.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
  EXPECT_EQ(form_->ComboBox1->currentIndex(), 1);
  QTreeWidgetItem* row = form_->ListView5->topLevelItem(0);
  EXPECT_EQ(row->background(1).color(), QColor(128, 128, 128));
  EXPECT_EQ(row->foreground(1).color(), QColor(Qt::white));
  EXPECT_EQ(row->background(2).style(), Qt::NoBrush);
  Next();
  EXPECT_EQ(form_->State().WizardStepHistory.back().ChangeableFieldID, "TOC:1-1");
}

// Label19 opens Form7 on the converted file. A second click while it is open must not reload it:
// the count stays 1 after 500 ms of events. Leaving page 7 hides the viewer, and a click after
// coming back loads the page once more. Only successful loads are counted.
TEST_F(WizardPagesTest, TheWebPageViewLoadsEachVerifiedTeachingPageOnce) {
  Open();
  TeachTitles();
  ASSERT_EQ(Form8->ListView1->topLevelItemCount(), 3);
  QWebEngineView* view = Form7->WebBrowser1();
  ASSERT_NE(view, nullptr);
  int loads = 0;
  QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loads += ok ? 1 : 0; });
  Click(form_->Label19);
  ASSERT_TRUE(Form7->isVisible());
  EXPECT_TRUE(view->url().toString().endsWith("/convfile.htm"));
  ASSERT_TRUE(qmtest::WaitFor([&] { return loads == 1; }));
  Click(form_->Label19);
  qmtest::ServeEvents(500);
  EXPECT_EQ(loads, 1);
  Click(form_->RadioButton5);
  Next();
  ASSERT_EQ(Page(), 8);
  EXPECT_FALSE(Form7->isVisible());
  Click(form_->Label41);
  EXPECT_TRUE(Form8->isVisible());
  Previous();
  ASSERT_EQ(Page(), 7);
  Click(form_->Label19);
  EXPECT_TRUE(qmtest::WaitFor([&] { return loads == 2; }));
  EXPECT_TRUE(view->url().toString().endsWith("/convfile.htm"));
}

// "123456789" is the standard CRC-32 check input, and its value comes back as eight upper-case hex
// digits. A missing path and a folder both give an empty string.
TEST(FileCRC32TextTest, NamesTheFileByItsCRCOrNothing) {
  const std::string folder = qmtest::MakeTempDir("crc") + "/";
  qmtest::WriteFileBytes(folder + "digits", "123456789");
  EXPECT_EQ(FileCRC32Text(folder + "digits"), "CBF43926");
  EXPECT_EQ(FileCRC32Text(folder + "missing"), "");
  EXPECT_EQ(FileCRC32Text(folder), "");
}

// The first learning parses the teaching file and caches the parse in TeachingParse. Other clicks
// on the same bytes reuse that parse yet learn a different path. Rewriting the file with other
// text forces a new parse.
TEST_F(WizardPagesTest, LearningReusesTheParseUntilThePageTextChanges) {
  const std::string folder = qmtest::MakeTempDir("learn") + "/";
  const std::string file = folder + "teaching_doc.html";
  qmtest::WriteFileBytes(file, kListPage);
  TWizardState& state = form_->State();
  state.TeachingDocumentFile = file;
  // The click ranges come from OffsetsOf on page, so page must be the text the file holds, or the
  // offsets miss the runs.
  auto set = [&](const std::string& first, const std::string& second, const std::string& page) {
    const auto a = OffsetsOf(page, first);
    const auto b = OffsetsOf(page, second);
    state.FirstClick = {a.first, a.second};
    state.SecondClick = {b.first, b.second};
  };
  set("Alpha topic", "Beta topic", kListPage);
  TTagsCollection titles;
  ASSERT_TRUE(form_->LearnFromClickedElements(titles));
  ASSERT_FALSE(titles.empty());
  const TDocumentParsing* parse = state.TeachingParse.get();
  set("12", "3", kListPage);
  TTagsCollection replies;
  ASSERT_TRUE(form_->LearnFromClickedElements(replies));
  // The same pointer shows no reparse happened while the file's text stayed the same.
  EXPECT_EQ(state.TeachingParse.get(), parse);
  EXPECT_NE(TagsCollectionCRC(replies), TagsCollectionCRC(titles));

  // Offsets of no run: nothing is learned.
  state.FirstClick = {1, 2};
  // The failed learning shows a modal box, and answering it in advance keeps the call from
  // blocking.
  AnswerNextModal();
  TTagsCollection none;
  EXPECT_FALSE(form_->LearnFromClickedElements(none));

  const std::string changed = "<html><body><p>One</p><p>Two</p></body></html>\n";
  qmtest::WriteFileBytes(file, changed);
  set("One", "Two", changed);
  TTagsCollection fresh;
  ASSERT_TRUE(form_->LearnFromClickedElements(fresh));
  EXPECT_EQ(state.TeachingParse->PageText, PageTextFromBytes(changed));
}

}  // namespace
}  // namespace wiztest
