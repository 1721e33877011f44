// How topic rows and resource counts read: the selected row of a topic list
// as drawn, and the colours of new, changed and counted items on a light and
// on a dark palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTreeWidget>
#include <map>

#include "tests/ui/resources_fixture.h"
#include "ui/main_window/resource_pages.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

namespace {

// Builds a dark palette: greys for window, base and button, light grey text, and a blue highlight
// with white selected text. IsDarkPalette must accept it, and the dark cases below start from it
// and replace only Base and Text.
QPalette DarkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
  palette.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
  palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
  palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
  palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
  palette.setColor(QPalette::Highlight, QColor(0x3d, 0x6e, 0xa8));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// Only Base and Text are set, to white and black; every other role keeps QPalette's defaults.
// IsDarkPalette must reject this palette.
QPalette LightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  return palette;
}

// The strongest contrast any pixel of the rectangle has against the
// rectangle's most frequent colour (its background).
double StrongestContrast(const QImage& image, const QRect& rect) {
  // Counts each pixel colour inside the rectangle. QRect's right() and bottom() are the last
  // column and row inside it, so both loops run up to and including them.
  std::map<QRgb, int> counts;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
  // The background is the most frequent colour. Only a strictly larger count replaces it, so on a
  // tie the colour that comes first in QRgb order is kept.
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) {
      most = count;
      background = colour;
    }
  // Starts at 1, the ratio of a colour against itself. A one-colour rectangle therefore returns 1
  // and fails the 3.0 checks below.
  double strongest = 1;
  for (const auto& [colour, count] : counts)
    strongest = std::max(strongest, ContrastRatio(QColor(colour), QColor(background)));
  return strongest;
}

// For new, changed and read topics alike, fills a page's list with three rows and selects the
// middle one. It then grabs the drawn viewport and measures contrast in each of two cells of that
// row and of the row above it.
TEST(TopicRowsLook, TheSelectedRowsTextStandsOutFromItsBackground) {
  for (uint8_t flags : {TopicFlagNew, TopicFlagChanged, TopicFlagRead}) {
    SCOPED_TRACE(static_cast<int>(flags));
    // The page as the main window makes it, with its form's look of the list.
    TGenericPage page("RES1");
    QTreeWidget* list = page.ListView2;
    SetListViewColumnCount(list, 2);
    for (const char* key : {"1", "2", "3"}) {
      TResourceTopic topic = uitest::MakeTopic(key, flags);
      topic.DocumentItem.InfoFieldStrings.push_back({"WWWWWW", "0A1B2C3D"});
      AddTopicItem(topic, list, 0);
    }
    page.resize(500, 200);
    page.show();
    SetTopicsColumnWidths(list, 0);
    SelectListItem(list->topLevelItem(1));
    ASSERT_TRUE(list->topLevelItem(1)->isSelected());
    const QImage image = list->viewport()->grab().toImage();
    for (int column = 0; column < 2; ++column) {
      SCOPED_TRACE(column);
      // The cell is the selected row's rectangle cut to the column's span. It is then narrowed by
      // 1 px at the left and top and 2 px at the right and bottom, which keeps the edge pixels out
      // of the count.
      const QRect cell = list->visualItemRect(list->topLevelItem(1))
                             .intersected(QRect(list->header()->sectionViewportPosition(column), 0,
                                                list->columnWidth(column), image.height()))
                             .adjusted(1, 1, -2, -2);
      ASSERT_FALSE(cell.isEmpty());
      // Antialiased glyphs reach the text colour in their stems.
      EXPECT_GE(StrongestContrast(image, cell), 3.0);
      // An unselected row for comparison: the measure itself tells text.
      const QRect plain = cell.translated(0, -list->visualItemRect(list->topLevelItem(0)).height());
      EXPECT_GE(StrongestContrast(image, plain), 3.0);
    }
  }
}

// On a light palette, new and read topics draw in black and changed ones in the dark blue (1, 0,
// 128).
TEST(TopicRowsLook, ALightPaletteKeepsBlackAndTheDarkBlue) {
  const QPalette light = LightPalette();
  TResourceTopic topic = uitest::MakeTopic("1", TopicFlagNew);
  EXPECT_EQ(CustomDrawTopicItem(&topic, light).Colour, QColor(0, 0, 0));
  topic.TopicFlags = TopicFlagChanged;
  EXPECT_EQ(CustomDrawTopicItem(&topic, light).Colour, QColor(1, 0, 128));
  topic.TopicFlags = TopicFlagRead;
  EXPECT_EQ(CustomDrawTopicItem(&topic, light).Colour, QColor(0, 0, 0));
}

struct DarkCase {
  const char* name;
  QColor base;
  QColor text;
};

TEST(TopicRowsLook, OnDarkPalettesNewChangedAndCountedItemsRead) {
  // Four dark bases, from black up to mid grey 0x55, each with its own text colour. Every palette
  // must count as dark before any colour is checked.
  for (const DarkCase& c : {DarkCase{"grey", QColor(0x1e, 0x1e, 0x1e), QColor(0xe0, 0xe0, 0xe0)},
                            DarkCase{"black", QColor(0, 0, 0), QColor(255, 255, 255)},
                            DarkCase{"navy", QColor(0x10, 0x18, 0x40), QColor(0xd0, 0xd0, 0xd0)},
                            DarkCase{"mid grey", QColor(0x55, 0x55, 0x55), QColor(255, 255, 255)}}) {
    SCOPED_TRACE(c.name);
    QPalette dark = DarkPalette();
    dark.setColor(QPalette::Base, c.base);
    dark.setColor(QPalette::Text, c.text);
    ASSERT_TRUE(IsDarkPalette(dark));

    // The rows as a topic list on that palette draws them.
    QTreeWidget list;
    list.setPalette(dark);
    list.setColumnCount(1);
    for (uint8_t flags : {TopicFlagNew, TopicFlagChanged, TopicFlagRead}) {
      SCOPED_TRACE(static_cast<int>(flags));
      // The foreground brush that AddTopicItem stores in column 0 is the colour the row is drawn
      // with. It must reach 4.5:1 against the base.
      TTopicListItem* row = AddTopicItem(uitest::MakeTopic("k", flags), &list, 0);
      const QColor drawn = row->data(0, Qt::ForegroundRole).value<QBrush>().color();
      EXPECT_GE(ContrastRatio(drawn, c.base), 4.5) << drawn.name().toStdString();
      if (flags == TopicFlagChanged) {
        // Still a blue: blue leads the other two.
        EXPECT_GT(drawn.blue(), drawn.red());
        EXPECT_GT(drawn.blue(), drawn.green());
      } else {
        EXPECT_EQ(drawn, c.text);
      }
    }

    // The resources tree's count of changed topics.
    QTreeWidget tree;
    tree.setPalette(dark);
    tree.setColumnCount(3);
    // A resource node with counts "1" and "2". Its column 2 foreground must read against the base
    // and stay blue, with blue above red.
    auto* node = AddResourcesTreeNode(&tree, nullptr, "RES1", kResourceNode, "Forum");
    node->SetCounts("1", "2");
    const QColor counts = node->foreground(2).color();
    EXPECT_GE(ContrastRatio(counts, c.base), 4.5) << counts.name().toStdString();
    EXPECT_GT(counts.blue(), counts.red());
  }
}

TEST(TopicRowsLook, ContrastRatioBounds) {
  // The ratio is the same in either order. It is 21 for black on white and 1 for a colour against
  // itself.
  EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(QColor(1, 0, 128), QColor(1, 0, 128)), 1.0);
  EXPECT_FALSE(IsDarkPalette(LightPalette()));
  EXPECT_TRUE(IsDarkPalette(DarkPalette()));
}

}  // namespace
