/*
 * Tests the highlighting helpers: how paired markers are parsed into position tuples, how
 * ampersands are handled, how colours follow selection and focus, and how marked text is drawn
 * onto an image and by the tree delegate. Drawing is judged by counting dark pixels. Marked parts
 * are drawn bold and darken more than the same text drawn plain, while hidden markers add nothing.
 * The tree hint tests use a real, shown QTreeWidget: hints are turned on with EnableTreeNodeHints,
 * and ShowTreeNodeHint is called the way a hint request calls it.
 */
#include "ui/search/highlighting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include "ui/search/search_matching.h"

namespace {

// The opening marker is 12 characters long and the closing one 13; the positions in the table rest
// on these lengths.
const QString kOpen = "<h2g8nofaji>";
const QString kClose = "</h2g8nofaji>";

TEST(ParseHighlightMarkersTest, Table) {
  struct Case {
    QString text;
    HPVector expected;
  };
  // Each tuple counts from 1: the first marked character, the start of the closing marker, the
  // start of the opening marker, and the first position after the closing marker. For
  // "ab"+open+"cd"+close+"ef", the opening marker spans 3..14, "cd" starts at 15, and the closing
  // marker starts at 17 and ends at 29, giving {15, 17, 3, 30}. An unclosed marker gives no pair,
  // and the leading character of the last case shifts each position by one.
  const Case cases[] = {
      {"ab" + kOpen + "cd" + kClose + "ef", {{15, 17, 3, 30}}},
      {"plain", {}},
      {"x" + kOpen + "y", {}},
      {kOpen + "a" + kClose + kOpen + "b" + kClose, {{13, 14, 1, 27}, {39, 40, 27, 53}}},
      {kOpen + "a" + kClose + kOpen + "open", {{13, 14, 1, 27}}},
      // Positions count characters: the emoji is one.
      {QString::fromUtf8("\xF0\x9F\x98\x80") + kOpen + "a" + kClose, {{14, 15, 2, 28}}},
  };
  for (const Case& c : cases) {
    // The vector starts with a stray entry, so the test shows that the parser replaces its
    // contents rather than appending to them.
    HPVector pairs{{9, 9, 9, 9}};
    EXPECT_EQ(ParseHighlightMarkers(c.text, pairs), !c.expected.empty()) << c.text.toStdString();
    EXPECT_EQ(pairs, c.expected) << c.text.toStdString();
  }
}

TEST(AmpersandsTest, Table) {
  struct Case {
    QString text;
    QString kept;      // NormalizeAmpersands with the mnemonic kept
    QString stripped;  // StripAmpersandPrefixes
  };
  // By the table, a doubled ampersand stays doubled when kept and becomes one when stripped, a
  // lone or trailing ampersand is dropped when stripped, and an ampersand in front of an opening
  // marker moves inside it, before the marked letter.
  const Case cases[] = {
      {"AT&&T", "AT&&T", "AT&T"},
      {"A&B&C", "AB&C", "ABC"},
      {"&" + kOpen + "x" + kClose, kOpen + "&x" + kClose, kOpen + "x" + kClose},
      {"end&", "end&", "end"},
      {"a&&&b", "a&&&b", "a&b"},
      {"none", "none", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeAmpersands(c.text, true), c.kept) << c.text.toStdString();
    EXPECT_EQ(StripAmpersandPrefixes(c.text), c.stripped) << c.text.toStdString();
  }
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", 0), "");
}

// A pixel counts as ink when its lightness is below 128, that is, darker than mid-grey.
int CountInk(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixelColor(x, y).lightness() < 128;
  return ink;
}

// How many pixels the text's drawing darkened.
int Ink(const QString& text, bool selected = false, bool focused = false, QColor* background = nullptr) {
  // On a white image with a black font, glyph pixels are the ones that count as ink; 400 by 24
  // leaves room for the longest text tested.
  QImage image(400, 24, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  THighlightCanvas canvas;
  canvas.Painter = &painter;
  canvas.Font = QApplication::font();
  canvas.FontColor = Qt::black;
  canvas.BrushColor = Qt::white;
  canvas.Palette = QApplication::palette();
  DrawHighlightedText(text, canvas, selected, focused, QRect(0, 0, 400, 24), false, false, false);
  painter.end();
  // The pixel at (3, 1) is sampled as the background colour the drawing filled in.
  if (background) *background = image.pixelColor(3, 1);
  return CountInk(image);
}

TEST(DrawHighlightedTextTest, MarkedPartsBoldMarkersHidden) {
  const int plain = Ink("abcdef");
  ASSERT_GT(plain, 0);
  // Pieces drawn one after another may round differently from one run.
  EXPECT_NEAR(Ink("ab" + kOpen + kClose + "cdef"), plain, 8);
  // The margin of 10 pixels shows that the marked "cd" was drawn heavier, not merely the same.
  EXPECT_GT(Ink("ab" + kOpen + "cd" + kClose + "ef"), plain + 10);
  // An unclosed marker is text.
  EXPECT_GT(Ink("x" + kOpen + "y"), Ink("xy"));
  // "&&" shows one ampersand; a single one only underlines.
  EXPECT_GT(Ink("AT&&T"), Ink("ATT"));
  // Four ampersands show two, so they give more ink than "AT&&T", which shows one.
  EXPECT_LT(Ink("AT&&T"), Ink("AT&&&&T"));
  EXPECT_GT(Ink("A&BC"), Ink("ABC"));
  // A single ampersand underlines the B. That adds some ink over "ABC", but less than the visible
  // ampersand in "A&&BC".
  EXPECT_LT(Ink("A&BC"), Ink("A&&BC"));
}

TEST(DrawHighlightedTextTest, ColoursBySelectionAndFocus) {
  THighlightCanvas canvas;
  canvas.FontColor = Qt::black;
  canvas.BrushColor = Qt::white;
  canvas.Palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
  canvas.Palette.setColor(QPalette::Button, QColor(4, 5, 6));
  canvas.Palette.setColor(QPalette::HighlightedText, QColor(7, 8, 9));
  canvas.Palette.setColor(QPalette::Highlight, QColor(10, 11, 12));
  struct Case {
    bool selected, focused, highlightWhenSelected;
    QColor text, background;
  };
  // Unselected rows keep the canvas's font and brush colours whatever the focus. A selected row
  // takes the window-text and button colours, unless it is focused or highlightWhenSelected is
  // set; then it takes the highlight pair.
  const Case cases[] = {
      {false, false, false, Qt::black, Qt::white},
      {true, false, false, QColor(1, 2, 3), QColor(4, 5, 6)},
      {true, false, true, QColor(7, 8, 9), QColor(10, 11, 12)},
      {true, true, false, QColor(7, 8, 9), QColor(10, 11, 12)},
      {false, true, false, Qt::black, Qt::white},
  };
  for (const Case& c : cases) {
    const THighlightColors colors =
        ChooseHighlightColors(canvas, c.selected, c.focused, c.highlightWhenSelected);
    EXPECT_EQ(colors.Text, c.text) << c.selected << c.focused << c.highlightWhenSelected;
    EXPECT_EQ(colors.Background, c.background) << c.selected << c.focused << c.highlightWhenSelected;
  }
  // The same choice is checked through drawing: a selected row without focus is filled with the
  // application's button colour, and with focus with its highlight colour.
  QColor background;
  Ink("text", true, false, &background);
  EXPECT_EQ(background, QApplication::palette().color(QPalette::Button));
  Ink("text", true, true, &background);
  EXPECT_EQ(background, QApplication::palette().color(QPalette::Highlight));
}

// Only the item's own rectangle is grabbed, so the count covers that row alone.
int TreeInk(const QString& text) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.setItemDelegate(new THighlightedItemDelegate(&tree));
  tree.resize(300, 100);
  auto* item = new QTreeWidgetItem(&tree, QStringList{text});
  tree.show();
  const QImage image = tree.viewport()->grab(tree.visualItemRect(item)).toImage();
  return CountInk(image);
}

TEST(DrawHighlightedTextTest, TreeDelegateDrawsMarkedNodes) {
  const int plain = TreeInk("abcdef");
  ASSERT_GT(plain, 0);
  EXPECT_GT(TreeInk("ab" + kOpen + "cd" + kClose + "ef"), plain + 10);
  // An empty pair of markers at the front must not change the drawn row beyond rounding.
  EXPECT_NEAR(TreeInk(kOpen + kClose + "abcdef"), plain, 8);
}

TEST(TreeNodeHintTest, ShownOnlyWhenCut) {
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.resize(200, 120);
  auto* shortNode = new QTreeWidgetItem(&tree, QStringList{"a" + kOpen + "b" + kClose});
  auto* longNode = new QTreeWidgetItem(&tree, QStringList{RepeatText("x&&", 60) + kOpen + "y" + kClose});
  tree.show();
  // The lambda seeds the text with "unchanged" and canShow with true, so the results show what
  // ShowTreeNodeHint changed.
  const auto hint = [&](QTreeWidgetItem* node, QString* text, QPoint* at) {
    THintInfo info{tree.viewport(), tree.visualItemRect(node).center(), {}};
    bool canShow = true;
    *text = "unchanged";
    ShowTreeNodeHint(*text, canShow, info);
    *at = info.HintPos;
    return canShow;
  };
  QString text;
  QPoint at;
  EXPECT_TRUE(hint(shortNode, &text, &at));
  EXPECT_EQ(text, "unchanged");  // hints are not on yet

  EnableTreeNodeHints(&tree);
  // A node whose text fits gets canShow set to false, yet its text is still filled in, with the
  // markers removed.
  EXPECT_FALSE(hint(shortNode, &text, &at));
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(hint(longNode, &text, &at));
  // Sixty copies of "x&&" are too wide for 200 pixels; the hint shows each doubled ampersand as
  // one and drops the markers.
  EXPECT_EQ(text, RepeatText("x&", 60) + "y");
  // The hint is placed at the top-left of the node's text in screen coordinates, and both helpers
  // give that same point.
  EXPECT_EQ(at, NodeTextScreenPoint(longNode));
  EXPECT_EQ(at, tree.viewport()->mapToGlobal(NodeTextRect(longNode).topLeft()));

  // A point below every row hits no node, so canShow and the text stay as they were given.
  THintInfo below{tree.viewport(), QPoint(5, 110), {}};
  bool canShow = true;
  text = "unchanged";
  ShowTreeNodeHint(text, canShow, below);
  EXPECT_TRUE(canShow);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
