/*
 * Checks the most-recently-used combo box helpers against an editable QComboBox. AddToMruComboBox
 * puts a new text in front, caps the list and writes every item under the "Lists" section as the
 * given prefix plus "_" and an index. LoadMruComboBox rebuilds the items from those keys. The
 * tests also pin that the typed edit text survives both calls, that a case-insensitive duplicate
 * is not moved, and that an empty text writes nothing.
 */
#include "ui/mru_combo_box.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "store/settings.h"

namespace {

using Texts = std::vector<std::string>;

// Copies the item texts in index order, so a whole list can be compared with one EXPECT_EQ.
Texts Items(const QComboBox& box) {
  Texts items;
  for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
  return items;
}

class MruComboBoxTest : public ::testing::Test {
 protected:
  // Removing the stored settings file first means keys written by an earlier test cannot satisfy
  // these reads. The box must be editable, or setEditText has no line edit to hold typed text.
  void SetUp() override {
    std::filesystem::remove(qm::ConfigFolderPath() + "Quillmere Veln.conf");
    box_.setEditable(true);
  }
  QComboBox box_;
};

// With 15 items present, adding one more still leaves 15: "neu" in front, t1 to t14 after it, and
// t15 dropped. Keys run from _0 to _14 and no _15 is written, so the default "none" comes back.
TEST_F(MruComboBoxTest, AddInsertsInFrontKeepsFifteenAndStoresThem) {
  for (int i = 1; i <= 15; ++i) box_.addItem(QString("t%1").arg(i));
  box_.setEditText("typed");
  AddToMruComboBox(&box_, "neu", "F14CB1");
  Texts expected{"neu"};
  for (int i = 1; i <= 14; ++i) expected.push_back("t" + std::to_string(i));
  EXPECT_EQ(Items(box_), expected);
  EXPECT_EQ(box_.currentText().toStdString(), "typed");
  EXPECT_EQ(ReadSubkeyString("Lists", "F14CB1_0", ""), "neu");
  EXPECT_EQ(ReadSubkeyString("Lists", "F14CB1_14", ""), "t14");
  EXPECT_EQ(ReadSubkeyString("Lists", "F14CB1_15", "none"), "none");
}

// "BETA" matches "Beta" when case is ignored, so nothing is added or moved. The list is still
// written out with the stored spelling "Beta", not the typed one.
TEST_F(MruComboBoxTest, AddOfPresentTextInOtherCaseKeepsOrderAndRewrites) {
  box_.addItems({"Alpha", "Beta"});
  box_.setEditText("BETA");
  AddToMruComboBox(&box_, "BETA", "L");
  EXPECT_EQ(Items(box_), (Texts{"Alpha", "Beta"}));
  EXPECT_EQ(box_.currentText().toStdString(), "BETA");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_0", ""), "Alpha");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_1", ""), "Beta");
}

// An empty text returns before any write, so the stale _2 key survives and a later load picks it
// up as a third item.
TEST_F(MruComboBoxTest, AddingAnEmptyTextChangesNothing) {
  WriteSubkeyString("Lists", "L_0", "a");
  WriteSubkeyString("Lists", "L_1", "b");
  WriteSubkeyString("Lists", "L_2", "stale");
  box_.addItems({"a", "b"});
  AddToMruComboBox(&box_, "", "L");
  EXPECT_EQ(Items(box_), (Texts{"a", "b"}));
  EXPECT_EQ(ReadSubkeyString("Lists", "L_0", ""), "a");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_1", ""), "b");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_2", ""), "stale");
  LoadMruComboBox(&box_, "L");
  EXPECT_EQ(Items(box_), (Texts{"a", "b", "stale"}));
}

TEST_F(MruComboBoxTest, AddToAnEmptyBoxKeepsTypedText) {
  box_.setEditText("typed");
  AddToMruComboBox(&box_, "first", "L");
  EXPECT_EQ(Items(box_), Texts{"first"});
  EXPECT_EQ(box_.currentText().toStdString(), "typed");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_0", ""), "first");
}

// Keys _0, _1 and _3 exist but _2 does not. The load still yields all three, so it skips the gap
// instead of stopping there, and it replaces "old" rather than appending. The non-ASCII text
// round-trips unchanged.
TEST_F(MruComboBoxTest, LoadReplacesItemsWithoutGapsAndKeepsTypedText) {
  WriteSubkeyString("Lists", "L_0", "e0");
  WriteSubkeyString("Lists", "L_1", "Grüße");
  WriteSubkeyString("Lists", "L_3", "e3");
  box_.addItems({"old"});
  box_.setEditText("typed");
  LoadMruComboBox(&box_, "L");
  EXPECT_EQ(Items(box_), (Texts{"e0", "Grüße", "e3"}));
  EXPECT_EQ(box_.currentText().toStdString(), "typed");
}

}  // namespace
