// Lists whose columns share the list's width, in the windows that hold them,
// filled while the list is shown and while it is hidden.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "recognition/structure/resource_structure_file.h"
#include "tests/ui/info_fields_fixture.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/resource_pages.h"
#include "ui/processing/processing_window.h"
#include "ui/site_search/other_resources_searching_unit.h"
#include "ui/views/topic_list_views.h"
#include "ui/wizard_windows/presentation_window.h"
#include "wizards/resource_addition_wizard.h"

namespace {

using uitest::ThreeFields;

// Rows of the three fields.
std::vector<TDocumentItem> Items() {
  TDocumentItem item;
  item.InfoFieldStrings = {{"Alpha topic", "A"}, {"Ann", "B"}, {"12", "C"}};
  return {item, item};
}

std::vector<int> Widths(const QTreeWidget* list) {
  std::vector<int> widths;
  for (int i = 0; i < list->columnCount(); ++i) widths.push_back(list->columnWidth(i));
  return widths;
}

// The widths fill the list's inner width as it is now, the wide column
// with at least half of it.
bool FillTheWidth(const QTreeWidget* list, int wide) {
  int total = 0;
  for (int width : Widths(list)) total += width;
  return total == list->viewport()->width() && 2 * list->columnWidth(wide) >= list->viewport()->width();
}

class ListColumnWidthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    // Resources of two topics with a title and two counts each.
    for (const char* id : {"RES1", "RES2"}) {
      uitest::MakeResource({id, id, 0, 0, 0});
      ASSERT_TRUE(WriteResourceStructure(uitest::ResourceFolder(id) + "Resource.sstr2", ThreeFields()));
      TTopicsInputOutput store(uitest::ResourceFolder(id));
      for (const char* key : {"1", "2"}) {
        TResourceTopic topic = uitest::MakeTopic(key, TopicFlagNew);
        topic.DocumentItem.InfoFieldStrings = Items().front().InfoFieldStrings;
        store.AddTopic(-1, topic);
      }
    }
    uitest::StartMainWindow();
    Form4 = new TForm4();
  }
  void TearDown() override {
    CloseWindows();
    qmtest::DeleteForms(Form4);
    uitest::StopMainWindow();
  }
  // Each case has windows whose lists were never shown.
  void MakeWindows() {
    CloseWindows();
    Form3 = new TForm3();
    Form8 = new TForm8();  // the wizard's own
    OtherResourcesSearchingForm = new TOtherResourcesSearchingForm();
  }
  void CloseWindows() {
    if (Form3 && Form3->isVisible()) Form3->done(QDialog::Rejected);
    qmtest::DeleteForms(OtherResourcesSearchingForm, Form8, Form3);
  }
};

struct ListCase {
  const char* window;
  // Fills the list with the list in sight or out of it; returns the list.
  std::function<QTreeWidget*(bool inSight)> fill;
  std::function<void()> reveal;
  int wide;
};

void ShowFirst(QWidget* widget) {
  ASSERT_TRUE(uitest::WaitUntil([widget] { return widget->isVisible(); }));
}

QTreeWidget* FillItems(QTreeWidget* list) {
  QApplication::processEvents();
  FillItemsListView(Items(), ThreeFields(), list, 0, nullptr);
  return list;
}

TEST_F(ListColumnWidthsTest, ColumnsShareTheWidthTheListHasWhenItShows) {
  const std::vector<ListCase> cases = {
      {"wizard, the list after a field was added",
       [](bool inSight) {
         Form3->show();
         if (inSight) {
           Form3->PageControl1->setCurrentIndex(3);
           ShowFirst(Form3->ListView3);
         }
         return FillItems(Form3->ListView3);
       },
       [] { Form3->PageControl1->setCurrentIndex(3); }, 0},
      {"current resource presentation",
       [](bool inSight) {
         if (inSight) {
           Form8->show();
           ShowFirst(Form8->ListView1);
         }
         return FillItems(Form8->ListView1);
       },
       [] { Form8->show(); }, 0},
      {"other resources of the site, the candidate's topics",
       [](bool inSight) {
         OtherResourcesSearchingForm->show();
         // The candidates and their topics are among the details.
         if (OtherResourcesSearchingForm->Panel3->isHidden()) OtherResourcesSearchingForm->Label19Click();
         if (inSight) {
           OtherResourcesSearchingForm->Panel4->show();
           ShowFirst(OtherResourcesSearchingForm->ListView1);
         }
         return FillItems(OtherResourcesSearchingForm->ListView1);
       },
       [] { OtherResourcesSearchingForm->Panel4->show(); }, 0},
      {"main window, a resource's topics",
       [](bool inSight) -> QTreeWidget* {
         // The first showing opened the first resource's page in sight; the
         // second one opens behind the Latest Topics page.
         // Their topics are read in a worker.
         const auto filled = [] { return !Form1->TopicListFilling(); };
         if (inSight) {
           uitest::WaitUntil(filled);
           return Form1->FindTopicsPage("RES1")->ListView2;
         }
         Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
         Form1->VirtualStringTree1->setCurrentItem(Form1->VirtualStringTree1->topLevelItem(0)->child(1));
         uitest::WaitUntil([] { return Form1->FindTopicsPage("RES2") != nullptr; });
         uitest::WaitUntil(filled);
         TGenericPage* page = Form1->FindTopicsPage("RES2");
         return page ? page->ListView2 : nullptr;
       },
       [] { Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage1); }, 0},
  };
  for (const ListCase& c : cases) {
    for (const bool hidden : {false, true}) {
      SCOPED_TRACE(std::string(c.window) + (hidden ? ", hidden then shown" : ", shown"));
      MakeWindows();
      QTreeWidget* list = c.fill(!hidden);
      ASSERT_NE(list, nullptr);
      ASSERT_GT(list->columnCount(), 1);
      if (hidden) {
        ASSERT_FALSE(list->isVisible());
        c.reveal();
      }
      // Widths of the width the list has once it has settled in sight.
      uitest::WaitUntil([&] { return list->isVisible() && FillTheWidth(list, c.wide); });
      EXPECT_TRUE(FillTheWidth(list, c.wide)) << "inner width " << list->viewport()->width() << ", widths "
                                              << ::testing::PrintToString(Widths(list));
    }
  }
}

}  // namespace
