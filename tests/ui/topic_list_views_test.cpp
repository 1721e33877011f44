#include "ui/views/topic_list_views.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "common/language_state.h"
#include "platform/language.h"
#include "store/settings.h"
#include "tests/ui/info_fields_fixture.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/lang_unit.h"

namespace {

std::vector<int> Widths(const QTreeWidget& list) {
  std::vector<int> widths;
  for (int i = 0; i < list.columnCount(); ++i) widths.push_back(list.columnWidth(i));
  return widths;
}

std::vector<std::string> Captions(QTreeWidget& list) {
  std::vector<std::string> captions;
  for (int i = 0; i < list.columnCount(); ++i) captions.push_back(list.headerItem()->text(i).toStdString());
  return captions;
}

// A list whose inner width is exactly that many pixels.
void SetInnerWidth(QTreeWidget& list, int width) {
  list.show();
  list.resize(width + list.width() - list.viewport()->width(), 300);
}

using uitest::Standard;
using uitest::ThreeFields;

TEST(TopicListColumnsTest, CountCaptionsAndFields) {
  QTreeWidget list;
  SetListViewColumnCount(&list, 0);
  EXPECT_EQ(list.columnCount(), 0);
  SetListViewColumnCount(&list, -2);
  EXPECT_EQ(list.columnCount(), 0);
  SetListViewColumnCount(&list, 5);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"", "", "", "", ""}));
  SetInfoFieldColumnCaptions(&list, ThreeFields());
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Title", "Author", "Replies", "", ""}));
  SetListViewColumnCount(&list, 2);
  SetInfoFieldColumnCaptions(&list, ThreeFields());
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Title", "Author"}));
}

// No language loaded while it lives, nor after it, whatever the test's outcome.
struct TNoLanguage {
  TNoLanguage() { qmtest::ResetLanguageState(); }
  ~TNoLanguage() { qmtest::ResetLanguageState(); }
};

// The message texts of the test, made before any language.
class TestLangForm : private TNoLanguage, public TLangForm {
 public:
  TestLangForm() { LangForm = this; }
  ~TestLangForm() override { LangForm = nullptr; }
};

TEST(TopicListColumnsTest, TheWizardsOwnFieldNamesReadInTheLanguageLoaded) {
  const TestLangForm langForm;
  struct Row {
    std::string stored, german;
  };
  const std::vector<Row> rows = {
      {"Topic", "Thema"},          // the wizard's names, given in English
      {"Replies", "Antworten"},    //
      {"Views", "Ansichten"},      //
      {"Thema", "Thema"},          // a name the user gave stays as given
      {"Antworten", "Antworten"},  // named by the wizard in German
      {"views", "views"},          // only the wizard's own spelling
  };

  TInformationExtraction structure;
  std::vector<std::string> stored, german;
  for (const Row& row : rows) {
    structure.StandardFields.push_back(Standard(row.stored, "td"));
    stored.push_back(row.stored);
    german.push_back(row.german);
  }
  QTreeWidget list;
  SetListViewColumnCount(&list, static_cast<int>(rows.size()));
  SetInfoFieldColumnCaptions(&list, structure);
  EXPECT_EQ(Captions(list), stored);
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  SetInfoFieldColumnCaptions(&list, structure);
  EXPECT_EQ(Captions(list), german);
}

TEST(TopicListColumnsTest, BuildGivesTheWideFieldThreeShares) {
  QTreeWidget list;
  SetInnerWidth(list, 500);
  const TInformationExtraction structure = ThreeFields();
  struct Row {
    std::string wideID;
    std::vector<int> widths;
  };
  for (const Row& row : {Row{"", {270, 90, 90}}, Row{structure.TabledFields[0].GetID(), {90, 90, 270}},
                         Row{"no such field", {90, 90, 90}}}) {
    SCOPED_TRACE(row.wideID);
    BuildInfoFieldColumns(structure, &list, row.wideID);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Title", "Author", "Replies"}));
    EXPECT_EQ(Widths(list), row.widths);
  }
  BuildInfoFieldColumns(TInformationExtraction{}, &list, "");
  EXPECT_EQ(list.columnCount(), 0);
}

TEST(TopicListColumnsTest, FillConvertsEveryFieldString) {
  QTreeWidget list;
  SetListViewColumnCount(&list, 2);
  list.addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
  TDocumentItem first;
  first.URL = "t?1";
  first.InfoFieldStrings = {{"Caf&eacute;", "A"}, {"12", "B"}};
  TDocumentItem second;
  second.InfoFieldStrings = {{"Plain", "A"}};
  FillTopicsListView(&list, {first, second}, 1);
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "Caf\xC3\xA9");
  EXPECT_EQ(list.topLevelItem(0)->text(1), "12");
  EXPECT_EQ(list.topLevelItem(1)->text(0), "Plain");
  EXPECT_EQ(list.columnCount(), 2);
}

TEST(TopicListColumnsTest, TagTextsAndParents) {
  QObject component;
  EXPECT_FALSE(ComponentTagTextEquals(&component, ""));
  SetComponentTagText(&component, "http://forum.example/a");
  EXPECT_TRUE(ComponentTagTextEquals(&component, "http://forum.example/a"));
  EXPECT_FALSE(ComponentTagTextEquals(&component, "http://forum.example/A"));
  SetComponentTagText(&component, "");
  EXPECT_TRUE(ComponentTagTextEquals(&component, ""));

  QTreeWidget tree;
  auto* root = new QTreeWidgetItem(&tree);
  auto* child = new QTreeWidgetItem(root);
  auto* grandchild = new QTreeWidgetItem(child);
  EXPECT_EQ(FindParentTreeNode(root), nullptr);
  EXPECT_EQ(FindParentTreeNode(grandchild), child);
}

TEST(TopicListColumnsTest, FitsTextsToAWidth) {
  const QFont font;
  const QFontMetrics metrics(font);
  const QString text = "Latest Synchronizations of the day";
  EXPECT_EQ(FitTextWithEllipsis(text, font, metrics.horizontalAdvance(text)), text);
  const QString cut = FitTextWithEllipsis(text, font, metrics.horizontalAdvance(text) - 1);
  ASSERT_TRUE(cut.endsWith("..."));
  EXPECT_TRUE(text.startsWith(cut.chopped(3)));
  EXPECT_LE(metrics.horizontalAdvance(cut), metrics.horizontalAdvance(text) - 1);
  EXPECT_EQ(FitTextWithEllipsis(text, font, 1), "...");
}

class TopicListWidthsTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::ResetProfile(); }
  void TearDown() override { uitest::StopMainWindow(); }
};

TEST_F(TopicListWidthsTest, ACollapsedPanelIsKeptFreeOnlyWithThePagerAboveOrBelow) {
  QTreeWidget list;
  SetInnerWidth(list, 600);
  SetListViewColumnCount(&list, 4);
  SetTopicsColumnWidths(&list, 0);
  EXPECT_EQ(Widths(list), (std::vector<int>{300, 100, 100, 100}));

  uitest::StartMainWindow();
  WriteBoolSetting("MyResourcePanelHintShow", false);
  Form1->Label3Click();
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
  const int reserve = Form1->UnderlyingPanel2Tag();
  ASSERT_GT(reserve, 0);
  Form1->Variant21->trigger();  // pager on the left
  SetTopicsColumnWidths(&list, 1);
  EXPECT_EQ(Widths(list), (std::vector<int>{100, 300, 100, 100}));
  Form1->Variant11->trigger();  // pager on top
  SetTopicsColumnWidths(&list, 1);
  const int w = (600 - reserve) / 6;
  EXPECT_EQ(Widths(list), (std::vector<int>{w, 3 * w, w, w}));
}

TEST_F(TopicListWidthsTest, UnnamedColumnsAndTheAccessError) {
  uitest::StartMainWindow();
  EXPECT_EQ(UnnamedColumnCaption(0), "<Unnamed column 1>");
  EXPECT_EQ(UnnamedColumnCaption(4), "<Unnamed column 5>");
  QString shown;
  bool checkBoxHidden = false;
  QTimer::singleShot(10, [&] {
    shown = AppHintForm1->Memo1->toPlainText();
    checkBoxHidden = AppHintForm1->CheckBox1->isHidden();
    AppHintForm1->ToolButton1->click();
  });
  ShowResourceAccessError();
  EXPECT_EQ(shown, LangForm->Edit56->text());
  EXPECT_TRUE(checkBoxHidden);
}

}  // namespace
