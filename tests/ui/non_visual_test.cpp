/*
 * Builds the non-visual module after resetting the language state and checks both image lists. The
 * first holds 19 pictures of 16 pixels and the second 6 of 25, each with a non-null icon. An index
 * one past the end, or -1, yields a null pixmap.
 */
#include <gtest/gtest.h>

#include "common/language_state.h"
#include "ui/non_visual_unit.h"

namespace {

TEST(NonVisual, ImageListsHoldEveryPictureAtItsSize) {
  qmtest::ResetLanguageState();
  TNonVisual module;
  struct Case {
    const TImageList& list;
    int count;
    int size;
  };
  for (const Case& c : {Case{module.ImageList1, 19, 16}, Case{module.ImageList2, 6, 25}}) {
    ASSERT_EQ(c.list.Count(), c.count);
    for (int i = 0; i < c.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.list.Pixmap(i).size(), QSize(c.size, c.size));
      EXPECT_FALSE(c.list.Icon(i).isNull());
    }
    EXPECT_TRUE(c.list.Pixmap(c.count).isNull());
    EXPECT_TRUE(c.list.Pixmap(-1).isNull());
  }
  // The running and waiting marks of the synchronisation queue differ.
  EXPECT_NE(module.ImageList1.Pixmap(12).toImage(), module.ImageList1.Pixmap(13).toImage());
}

}  // namespace
