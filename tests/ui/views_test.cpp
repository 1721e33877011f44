/*
 * Tests three view helpers. GetResourceDisplayName reads the name from a resource's
 * Properties.xml. NewChangedTopicsText words the counts using a LangForm swapped in for the test.
 * ShadeAlternateListRow colours tree rows by their position against the list palette's base
 * colour.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "platform/paths.h"
#include "store/resource_properties.h"
#include "ui/lang_unit.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

namespace {

TEST(GetResourceDisplayNameTest, ReadsTheNameAndCreatesNothingForAMissingResource) {
  const std::string folder = qm::ResourcesFolderPath() + "RESNAME1/";
  std::filesystem::create_directories(folder);
  {
    // The scope ends the properties object before GetResourceDisplayName reads the same file.
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum \xC3\xA4 one"));
  }
  EXPECT_EQ(GetResourceDisplayName("RESNAME1"), "Forum \xC3\xA4 one");

  EXPECT_EQ(GetResourceDisplayName("RESMISSING"), "");
  // Looking up a missing resource returns an empty name and must not create its folder.
  EXPECT_FALSE(std::filesystem::exists(qm::ResourcesFolderPath() + "RESMISSING"));
}

struct CountsCase {
  int32_t newTopics;
  int32_t changedTopics;
  const char* text;
};

TEST(NewChangedTopicsTextTest, WordsTheCounts) {
  TLangForm form;
  // The global LangForm is saved and restored afterwards; the loop uses only EXPECT, so the
  // restore is always reached.
  TLangForm* const previous = LangForm;
  LangForm = &form;
  // Counts of zero or below are left out: {-1, 5} gives only "changed topics: 5", and {-1, 0}
  // gives the no-topics text.
  for (const CountsCase& c :
       {CountsCase{0, 0, "no new or changed topics"}, CountsCase{-1, 0, "no new or changed topics"},
        CountsCase{0, -3, "no new or changed topics"}, CountsCase{2, 0, "new topics: 2"},
        CountsCase{0, 5, "changed topics: 5"}, CountsCase{-1, 5, "changed topics: 5"},
        CountsCase{2, 5, "new topics: 2, changed topics: 5"}}) {
    EXPECT_EQ(NewChangedTopicsText(c.newTopics, c.changedTopics).toStdString(), c.text)
        << c.newTopics << " " << c.changedTopics;
  }
  LangForm = previous;
}

struct ShadeCase {
  QColor base;
  QColor even;
};

class ShadeAlternateListRowTest : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ShadeAlternateListRowTest, ShadesEvenRowsAndResetsOddOnes) {
  QTreeWidget list;
  list.setColumnCount(2);
  QPalette palette = list.palette();
  palette.setColor(QPalette::Base, GetParam().base);
  list.setPalette(palette);
  for (int i = 0; i < 3; ++i) list.addTopLevelItem(new QTreeWidgetItem(QStringList{"a", "b"}));
  // Rows 0 and 2 are shaded and row 1 keeps the base colour, in both columns. For the white base,
  // row 0 gets (235, 245, 240).
  for (int i = 0; i < 3; ++i) ShadeAlternateListRow(&list, list.topLevelItem(i));
  for (int column = 0; column < 2; ++column) {
    EXPECT_EQ(list.topLevelItem(0)->background(column).color(), GetParam().even);
    EXPECT_EQ(list.topLevelItem(1)->background(column).color(), GetParam().base);
    EXPECT_EQ(list.topLevelItem(2)->background(column).color(), GetParam().even);
  }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, ShadeAlternateListRowTest,
                         ::testing::Values(ShadeCase{QColor(255, 255, 255), QColor(235, 245, 240)},
                                           // A dark background stops at black instead of wrapping to white.
                                           ShadeCase{QColor(10, 5, 30), QColor(0, 0, 15)}));

}  // namespace
