#pragma once
// Texts whose marked parts, between "<h2g8nofaji>" and "</h2g8nofaji>", are
// drawn bold with the markers hidden, and the hints of tree views that show a
// node's whole text, without markers, when the node cuts it.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

class QPainter;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// One marked part; 1-based character positions: the first marked character,
// the closing marker (one past the last marked character), the opening
// marker, the first character after the closing marker.
struct HighlightingPair {
  int MarkStart = 0;
  int MarkEnd = 0;
  int OpenStart = 0;
  int CloseEnd = 0;
  bool operator==(const HighlightingPair& o) const {
    return MarkStart == o.MarkStart && MarkEnd == o.MarkEnd && OpenStart == o.OpenStart &&
           CloseEnd == o.CloseEnd;
  }
};
using HPVector = std::vector<HighlightingPair>;

// Single line, vertically centred, left, clipped, "&" prefixes shown.
constexpr int kHighlightTextFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;

bool ParseHighlightMarkers(const QString& text, HPVector& pairs);
// Pairs of "&" stay; of the single mnemonic "&"s only the last is kept (with
// keepMnemonic), directly before its character, behind an opening marker
// that would otherwise separate them.
QString NormalizeAmpersands(const QString& text, bool keepMnemonic);
// The text as drawn, without the mnemonic's underline.
QString StripAmpersandPrefixes(const QString& text);
QString RepeatText(const QString& text, int count);
int TextRectWidth(const QFont& font, const QString& text, int flags);
// The node's text rectangle in the tree's viewport.
QRect NodeTextRect(const QTreeWidgetItem* node);
QPoint NodeTextScreenPoint(const QTreeWidgetItem* node);

// What is drawn on and with: the painter, its font, and the current text and
// background colours the drawing starts from.
struct THighlightCanvas {
  QPainter* Painter = nullptr;
  QFont Font;
  QColor FontColor;
  QColor BrushColor;
  QPalette Palette;
  const QWidget* Widget = nullptr;  // for the style's focus rectangle
};
struct THighlightColors {
  QColor Text;
  QColor Background;
};
// The colours of a node by its state.
THighlightColors ChooseHighlightColors(const THighlightCanvas& canvas, bool selected, bool focused,
                                       bool highlightWhenSelected);
void DrawHighlightedText(const QString& text, const THighlightCanvas& canvas, bool selected, bool focused,
                         const QRect& rect, bool fillAfterColors, bool highlightWhenSelected, bool focusRect);

// Draws a tree's nodes with their marked parts bold.
class THighlightedItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What the application's hint hook gets and may change.
struct THintInfo {
  QWidget* Control = nullptr;  // the control under the cursor
  QPoint CursorPos;            // in its coordinates
  QPoint HintPos;              // screen position of the hint
};
// For a tree view with hints on: the node's text without markers, over the
// node, shown only when the node cuts it. Others stay unchanged.
void ShowTreeNodeHint(QString& hintText, bool& canShow, THintInfo& info);
void ActivateTreeNodeHint(QTreeWidget* tree, int x, int y);
void EnableTreeNodeHints(QTreeWidget* tree);
// The tree whose hints are on that owns the widget (the tree or its viewport).
QTreeWidget* TreeWithNodeHints(QWidget* widget);
