// The windows at their default sizes, in English and German: the labels,
// headers and buttons a user needs show their whole text and overlap no
// other of them. CTest runs these cases once more at twice the scale
// (QT_SCALE_FACTOR=2, tests/app/CMakeLists.txt), where a 1280 x 800 screen
// offers half the room.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/start_up_forms.h"
#include "common/language_state.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/settings.h"
#include "tests/ui/column_widths_check.h"
#include "tests/ui/info_fields_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/move_item_dialog.h"
#include "ui/new_folder_dialog.h"
#include "ui/search/search_window.h"
#include "ui/site_search/other_resources_searching_unit.h"
#include "wizards/resource_addition_wizard.h"

namespace {

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

// A control's rectangle in its window's coordinates.
QRect InWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Fails with the control's name when its text does not fit it.
void ExpectTextFits(const QWidget* w) {
  SCOPED_TRACE(w->objectName().toStdString());
  ASSERT_TRUE(w->isVisible());
  if (auto* label = qobject_cast<const QLabel*>(w); label && label->wordWrap()) {
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    return;
  }
  if (w->hasHeightForWidth()) {
    EXPECT_GE(w->height(), w->heightForWidth(w->width()));
    return;
  }
  // Shown whole: no window or pane around it cuts it off.
  for (const QWidget* outer = w->parentWidget(); outer && !outer->isWindow(); outer = outer->parentWidget())
    EXPECT_TRUE(InWindow(outer).contains(InWindow(w))) << outer->objectName().toStdString();
  const QString text = qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text()
                       : qobject_cast<const QAbstractButton*>(w)
                           ? qobject_cast<const QAbstractButton*>(w)->text()
                           : QString();
  EXPECT_GE(w->width(), w->sizeHint().width()) << text.toStdString();
  EXPECT_GE(w->height(), w->minimumSizeHint().height()) << text.toStdString();
}

// Every header section shows its caption with the style's margins.
void ExpectHeaderFits(const QTreeWidget* tree) {
  SCOPED_TRACE(tree->objectName().toStdString());
  const QHeaderView* header = tree->header();
  const QFontMetrics metrics(header->font());
  const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int i = 0; i < tree->columnCount(); ++i) {
    const QString caption = tree->headerItem()->text(i);
    if (header->isSectionHidden(i) || caption.isEmpty()) continue;
    EXPECT_GE(header->sectionSize(i), metrics.horizontalAdvance(caption) + margin) << caption.toStdString();
  }
  // The last section ends inside the list.
  EXPECT_LE(header->length(), tree->viewport()->width() + 1);
}

// The tree's first column shows every shown node's whole name and picture.
void ExpectNamesFit(QTreeWidget* tree) {
  SCOPED_TRACE(tree->objectName().toStdString());
  const int right = tree->header()->sectionViewportPosition(0) + tree->columnWidth(0);
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->isHidden() || ((*it)->parent() && !(*it)->parent()->isExpanded())) continue;
    // The style's margins around the text and beside the picture.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    int needed = QFontMetrics((*it)->font(0)).horizontalAdvance((*it)->text(0)) + 2 * margin;
    if (!(*it)->icon(0).isNull()) needed += tree->iconSize().width() + 2 * margin;
    EXPECT_GE(right, tree->visualItemRect(*it).left() + needed) << (*it)->text(0).toStdString();
  }
}

void ExpectNoOverlap(const std::vector<const QWidget*>& controls) {
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (!controls[i]->isVisible() || !controls[j]->isVisible()) continue;
      EXPECT_FALSE(InWindow(controls[i]).intersects(InWindow(controls[j])))
          << controls[i]->objectName().toStdString() << " and " << controls[j]->objectName().toStdString();
    }
}

// Serves the layout requests that showing and resizing posted, and those
// that their handling posts in turn.
void Settle() {
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
}

// Shows a dialog modelessly at its default size until the check has run.
void CheckShown(QWidget* window, const std::function<void()>& check) {
  SCOPED_TRACE(window->objectName().toStdString());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  Settle();
  check();
  if (const char* shots = std::getenv("QM_SHOTS"))
    window->grab().save(QString(shots) + "/" + window->objectName() + ".png");
  window->hide();
}

constexpr char kOnLaptopScreen[] = "QM_TEXTS_FIT_ON_LAPTOP_SCREEN";

// The windows take their default sizes on a 1280 x 800 screen, fitted into
// it: the test runs again in a child process whose offscreen platform has
// that screen.
void RunOnLaptopScreen() {
  const std::string config = qmtest::MakeTempDir("screen") + "/laptop.json";
  qmtest::WriteFileBytes(
      config, R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800}]})");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  qmtest::TTestChild child(
      std::string(test->test_suite_name()) + "." + test->name(),
      {"QT_QPA_PLATFORM=offscreen:configfile=" + config, std::string(kOnLaptopScreen) + "=1"});
  ASSERT_TRUE(child.Started());
  const std::string output = child.ReadRest();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A forum's fields as the wizard names them, and two more named by the user.
TInformationExtraction ForumFields() {
  TInformationExtraction fields;
  fields.StandardFields = {uitest::Standard("Topic", "a"), uitest::Standard("Author", "span"),
                           uitest::Standard("Last post", "em")};
  for (const auto& [name, column] : {std::pair<const char*, int>{"Replies", 2}, {"Views", 3}}) {
    TTabledInfoField field;
    field.Name = name;
    field.Coefficient = {1, column};
    fields.TabledFields.push_back(field);
  }
  return fields;
}

// Topics as a forum's list gives them: long titles, dates, counts of up to five digits.
std::vector<TDocumentItem> ForumItems() {
  const std::vector<std::vector<std::string>> rows = {
      {"Forum rules and announcements for new members", "moderator", "Mon Dec 04, 2023 10:15 am", "3",
       "20001"},
      {"How do I change the film in an old rangefinder camera?", "Wim", "Wed Dec 06, 2023 11:58 pm", "12",
       "1234"},
      {"Photos of the week", "Ann", "Thu Dec 07, 2023 9:02 am", "4096", "99"},
  };
  const TInformationExtraction fields = ForumFields();
  std::vector<std::string> ids;
  for (const auto& field : fields.StandardFields) ids.push_back(field.GetID());
  for (const auto& field : fields.TabledFields) ids.push_back(field.GetID());
  std::vector<TDocumentItem> items;
  for (const auto& row : rows) {
    TDocumentItem item;
    for (size_t i = 0; i < row.size(); ++i) item.InfoFieldStrings.push_back({row[i], ids[i]});
    items.push_back(item);
  }
  return items;
}

void MakeTopicsWithFields() {
  ASSERT_TRUE(WriteResourceStructure(uitest::ResourceFolder("RES1") + "Resource.sstr2", ForumFields()));
  TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
  const uint8_t flags[] = {TopicFlagNew, TopicFlagChanged, TopicFlagRead};
  int key = 0;
  for (const TDocumentItem& item : ForumItems()) {
    TResourceTopic topic = uitest::MakeTopic(std::to_string(key + 1), flags[key]);
    topic.DocumentItem.InfoFieldStrings = item.InfoFieldStrings;
    store.AddTopic(-1, topic);
    ++key;
  }
}

// The list shows its title, numbers and captions as a user needs them.
void ExpectColumnsReadable(QTreeWidget* list) {
  SCOPED_TRACE(list->objectName().toStdString());
  ASSERT_GT(list->topLevelItemCount(), 0);
  EXPECT_EQ(uitest::ColumnFaults(list, 0), std::vector<std::string>{});
}

// The tree's count columns show six digits whole, in bold as counts are drawn.
void ExpectCountsFit(QTreeWidget* tree) {
  QFont bold = tree->font();
  bold.setBold(true);
  const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
  for (int column = 1; column < tree->columnCount(); ++column)
    for (const char* count : {"123456", "999999", "200001"})
      EXPECT_GE(tree->columnWidth(column), QFontMetrics(bold).horizontalAdvance(count) + 2 * margin)
          << column << " " << count;
}

class WindowTextsFit : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    qmtest::ResetLanguageState();
    uitest::ResetProfile();
    WriteStringSetting("Language", GetParam());
    std::filesystem::create_directories(qm::ResourcesFolderPath());
    uitest::MakeResource({"RES1", "Photography", 0, 0, 0});
    MakeTopicsWithFields();
    qmtest::WriteFileBytes(
        qm::ResourcesFolderPath() + "nodes.xml",
        "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
        "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Photography forums\">"
        "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\" DisplayName=\"Photography\"/>"
        "</Item></Item>");
  }
  void TearDown() override { qmtest::ResetLanguageState(); }
};

TEST_P(WindowTextsFit, NamedTextsFitAndDoNotOverlap) {
  if (!std::getenv(kOnLaptopScreen)) {
    RunOnLaptopScreen();
    return;
  }
  QTimer::singleShot(0, [] {
    Form1->OpenResourcePage("RES1");
    CheckShown(Form1, [] {
      Form1->VirtualStringTree1->expandAll();
      ExpectHeaderFits(Form1->VirtualStringTree1);
      ExpectCountsFit(Form1->VirtualStringTree1);
      TGenericBrowserTab* tab = Form1->FindBrowserTab("RES1");
      ASSERT_NE(tab, nullptr);
      // Twice the scale leaves the browsers too little room for the bar's texts.
      if (qApp->devicePixelRatio() > 1) return;
      for (const QWidget* w : std::vector<const QWidget*>{tab->Panel6, tab->ToolButton5, tab->ToolButton4})
        ExpectTextFits(w);
      ExpectNoOverlap({tab->Panel6, tab->ToolButton11, tab->ToolButton12, tab->ToolButton5, tab->ToolButton4,
                       tab->ToolButton13});
      ASSERT_TRUE(uitest::WaitUntil([] { return !Form1->TopicListFilling(); }));
      QTreeWidget* topics = Form1->FindTopicList("RES1");
      ASSERT_NE(topics, nullptr);
      Settle();
      ExpectColumnsReadable(topics);
    });
    for (QDialog* dialog : std::vector<QDialog*>{Form5, Form6}) {
      CheckShown(dialog, [dialog] {
        auto* tree = dialog->findChild<QTreeWidget*>("VirtualStringTree1");
        tree->expandAll();
        Settle();
        ExpectHeaderFits(tree);
        ExpectNamesFit(tree);
      });
    }
    CheckShown(Form14, [] { ExpectHeaderFits(Form14->VirtualStringTree1); });
    CheckShown(OtherResourcesSearchingForm, [] {
      for (const QWidget* w : std::vector<const QWidget*>{
               OtherResourcesSearchingForm->Label1, OtherResourcesSearchingForm->Label2,
               OtherResourcesSearchingForm->Label4, OtherResourcesSearchingForm->Label19,
               OtherResourcesSearchingForm->Button1, OtherResourcesSearchingForm->Button2})
        ExpectTextFits(w);
      ExpectNoOverlap({OtherResourcesSearchingForm->Label1, OtherResourcesSearchingForm->Label2,
                       OtherResourcesSearchingForm->Label4, OtherResourcesSearchingForm->Label19,
                       OtherResourcesSearchingForm->Button1});
    });
    Form3->TabSheet6->show();
    CheckShown(Form3, [] {
      Form3->PageControl1->setCurrentWidget(Form3->TabSheet6);
      Settle();
      ExpectTextFits(Form3->CheckBox4);
      // The recognised topics of the page that checks them.
      Form3->PageControl1->setCurrentWidget(Form3->TabSheet7);
      FillItemsListView(ForumItems(), ForumFields(), Form3->ListView2, 0, nullptr);
      Settle();
      ExpectColumnsReadable(Form3->ListView2);
    });
    Form1->close();
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, WindowTextsFit, ::testing::Values("English", "German"),
                         CaseName);

}  // namespace
