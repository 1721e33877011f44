#include "ui/views/topic_list_views.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "common/language_state.h"
#include "platform/language.h"
#include "store/settings.h"
#include "tests/ui/column_widths_check.h"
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
      {"Views", "Aufrufe"},        //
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
  // The lists of shown topics and of the wizards' and editors' samples alike.
  QTreeWidget list, built;
  SetListViewColumnCount(&list, static_cast<int>(rows.size()));
  SetInfoFieldColumnCaptions(&list, structure);
  EXPECT_EQ(Captions(list), stored);
  BuildInfoFieldColumns(structure, &built, "");
  EXPECT_EQ(Captions(built), stored);
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  SetInfoFieldColumnCaptions(&list, structure);
  EXPECT_EQ(Captions(list), german);
  BuildInfoFieldColumns(structure, &built, "");
  EXPECT_EQ(Captions(built), german);
  // What is stored keeps its names.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(structure.StandardFields[i].Name, stored[i]);
}

// Without rows the columns beside the title are as wide as their captions;
// the wide field, the title or another, takes the rest: at least half, so
// the widest. Without a wide field the captions share the whole width.
TEST(TopicListColumnsTest, BuildGivesTheWideFieldTheRestAndAtLeastHalf) {
  QTreeWidget list;
  SetInnerWidth(list, 500);
  const TInformationExtraction structure = ThreeFields();
  struct Row {
    std::string wideID;
    int wide;
  };
  for (const Row& row : {Row{"", 0}, Row{structure.TabledFields[0].GetID(), 2}, Row{"no such field", -1}}) {
    SCOPED_TRACE(row.wideID);
    BuildInfoFieldColumns(structure, &list, row.wideID);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Title", "Author", "Replies"}));
    const std::vector<int> widths = Widths(list);
    int total = 0;
    for (int i = 0; i < 3; ++i) {
      total += widths[i];
      const int caption = std::max(list.header()->sectionSizeHint(i), list.header()->minimumSectionSize());
      if (i != row.wide) {
        EXPECT_GE(widths[i], caption) << i;
      }
      if (row.wide >= 0 && i != row.wide) {
        EXPECT_EQ(widths[i], caption) << i;
      }
    }
    if (row.wide >= 0) {
      EXPECT_GE(2 * widths[row.wide], 500);
      EXPECT_EQ(total, 500);
    } else {
      EXPECT_LE(total, 500);
      EXPECT_GE(total, 500 - 2);
    }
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
  const auto total = [&] {
    int sum = 0;
    for (int width : Widths(list)) sum += width;
    return sum;
  };
  SetTopicsColumnWidths(&list, 0);
  EXPECT_EQ(total(), 600);
  EXPECT_GE(list.columnWidth(0), 300);

  uitest::StartMainWindow();
  WriteBoolSetting("MyResourcePanelHintShow", false);
  Form1->Label3Click();
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->UnderlyingPanel2Width() == 20; }));
  const int reserve = Form1->UnderlyingPanel2Tag();
  ASSERT_GT(reserve, 0);
  Form1->Variant21->trigger();  // pager on the left
  SetTopicsColumnWidths(&list, 1);
  EXPECT_EQ(total(), 600);
  EXPECT_GE(list.columnWidth(1), 300);
  Form1->Variant11->trigger();  // pager on top
  SetTopicsColumnWidths(&list, 1);
  EXPECT_EQ(total(), 600 - reserve);
  EXPECT_GE(2 * list.columnWidth(1), 600 - reserve);
}

// A fitted column (the resource names of Latest Topics) is as wide as its
// longest text needs where the title's half leaves room for it, and no
// wider than that room; the title takes the rest.
TEST_F(TopicListWidthsTest, AFittedColumnTakesWhatItsTextsNeedBesideTheTitlesHalf) {
  struct Row {
    const char* what;
    QString name;
    int columns;
    bool whole;
  };
  const QString longName = QString("A forum of many words ").repeated(6);
  for (const Row& row : {Row{"short name, few columns", "Forum", 3, true},
                         Row{"name of a forum, many columns", "Forum of the second site", 9, true},
                         Row{"name past half", longName, 5, false}}) {
    SCOPED_TRACE(row.what);
    QTreeWidget list;
    SetInnerWidth(list, 900);
    SetListViewColumnCount(&list, row.columns);
    auto* item = new QTreeWidgetItem(&list);
    item->setText(0, row.name);
    new QTreeWidgetItem(&list, QStringList{"X"});
    SetTopicsColumnWidths(&list, 1, 0);
    const int inner = list.viewport()->width();
    const int need = list.sizeHintForIndex(list.model()->index(0, 0)).width() + list.indentation();
    const int fitted = list.columnWidth(0);
    EXPECT_EQ(fitted >= need, row.whole) << fitted << " for " << need;
    EXPECT_GE(fitted,
              std::min(QFontMetrics(list.font()).horizontalAdvance(row.name), inner / 2 - 40 * row.columns));
    EXPECT_LE(fitted, inner / 2);
    EXPECT_GE(2 * list.columnWidth(1), inner);
    int total = 0;
    for (int width : Widths(list)) total += width;
    EXPECT_EQ(total, inner);
  }
}

// German captions, four-digit counts and dates, on a list wide enough for
// all and on narrow ones: every number whole, the title at least half and
// the widest, a caption that does not fit cut with its whole text on hover,
// the numbers' captions first, the dates before the numbers' captions; in
// the lists of topics, of Latest Topics and of the wizards alike. Rows that
// come after the widths were set are measured too.
TEST_F(TopicListWidthsTest, NumbersWholeTheTitleKeepsHalfAndCutCaptionsShowOnHover) {
  struct Row {
    const char* what;
    QStringList captions;
    std::vector<QStringList> rows;
    int wide;
    std::function<void(QTreeWidget*)> size;
  };
  const QStringList topicCaptions{"Thema", "Autor", "Antworten", "Aufrufe", "Letzter Beitrag"};
  const std::vector<QStringList> topicRows{{"Ein Thema", "Ann", "12", "1234", "16.12.2026"},
                                           {"Noch eins", "Bo", "4096", "9.876", "15.12.2026"}};
  const QStringList dateCaptions{"Thema", "Antworten", "Aufrufe", "Letzter Beitrag"};
  const std::vector<QStringList> dateRows{{"Ein Thema", "12", "1234", "Mon Dec 04, 2023 10:15 am"},
                                          {"Noch eins", "4096", "9", "Wed Dec 06, 2023 11:58 pm"}};
  const auto structure = [](const QStringList& captions) {
    TInformationExtraction fields;
    for (const QString& caption : captions)
      fields.StandardFields.push_back(uitest::Standard(caption.toStdString(), "a"));
    return fields;
  };
  const TInformationExtraction german = structure(topicCaptions), dated = structure(dateCaptions);
  const std::vector<Row> rows = {
      {"a resource's topics", topicCaptions, topicRows, 0,
       [](QTreeWidget* list) { SetTopicsColumnWidths(list, 0); }},
      {"Latest Topics",
       QStringList{"Ressource"} + topicCaptions,
       {QStringList{"Forum"} + topicRows[0], QStringList{"Ein anderes Forum"} + topicRows[1]},
       1,
       [](QTreeWidget* list) { SetTopicsColumnWidths(list, 1, 0); }},
      {"a wizard's list", topicCaptions, topicRows, 0,
       [&](QTreeWidget* list) { BuildInfoFieldColumns(german, list, ""); }},
      {"a wizard's list with dates", dateCaptions, dateRows, 0,
       [&](QTreeWidget* list) { BuildInfoFieldColumns(dated, list, ""); }},
  };
  for (const Row& row : rows) {
    for (const int inner : {700, 420}) {
      for (const bool rowsLater : {false, true}) {
        SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(inner) + " px" +
                     (rowsLater ? ", rows after the widths" : ""));
        QTreeWidget list;
        list.setSortingEnabled(true);
        SetInnerWidth(list, inner);
        SetListViewColumnCount(&list, static_cast<int>(row.captions.size()));
        list.setHeaderLabels(row.captions);
        const auto fill = [&] {
          for (const QStringList& texts : row.rows) {
            auto* item = new QTreeWidgetItem(&list, texts);
            item->setFont(2, [&] {
              QFont bold = list.font();
              bold.setBold(true);
              return bold;
            }());
          }
        };
        if (!rowsLater) fill();
        row.size(&list);
        if (rowsLater) fill();
        // Beside the faults of any list: a text's caption or a date is cut
        // only once every number's caption is, and none where all fit.
        const auto faults = [&] {
          std::vector<std::string> found = uitest::ColumnFaults(&list, row.wide);
          bool numberCaptionGotRoom = false, textCut = false;
          for (int i = 0; i < list.columnCount(); ++i) {
            if (i == row.wide) continue;
            int need = 0;
            bool number = true;
            for (int r = 0; r < list.topLevelItemCount(); ++r) {
              need = std::max(need, list.sizeHintForIndex(list.model()->index(r, i)).width());
              number = number && uitest::LooksLikeNumber(list.topLevelItem(r)->text(i));
            }
            if (number && list.columnWidth(i) > std::max(need, list.header()->minimumSectionSize()))
              numberCaptionGotRoom = true;
            if (!number && (!uitest::CaptionWhole(&list, i) || list.columnWidth(i) < need)) textCut = true;
          }
          if (textCut && numberCaptionGotRoom)
            found.emplace_back("a text is cut while a number's caption is not");
          if (textCut && inner == 700) found.emplace_back("a text is cut where all fit");
          return found;
        };
        uitest::WaitUntil([&] { return faults().empty(); });
        EXPECT_EQ(faults(), std::vector<std::string>{});
        // The columns fill the list, no strip is left.
        int total = 0;
        for (int i = 0; i < list.columnCount(); ++i) total += list.columnWidth(i);
        EXPECT_EQ(total, list.viewport()->width());
      }
    }
  }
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
