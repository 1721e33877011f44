/*
 * Draws texts whose marked parts are bold with the markers left out, and shows a tree node's whole
 * text as a hint. ParseHighlightMarkers turns each opening and closing marker into 1-based
 * positions. DrawHighlightedText first passes the text through NormalizeAmpersands, so a kept
 * mnemonic sits inside the bold part, then draws plain and bold pieces left to right along one
 * advancing x. THighlightedItemDelegate lets the style draw the item without its text, then draws
 * the text this way. Hints act only on trees marked by EnableTreeNodeHints, which
 * TreeWithNodeHints checks before ShowTreeNodeHint changes anything.
 */
#include "ui/search/highlighting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTreeWidget>
#include <string>

namespace {

// Held in UTF-32 so that found positions count characters rather than UTF-16 units.
const std::u32string kOpen = U"<h2g8nofaji>";
const std::u32string kClose = U"</h2g8nofaji>";
// The lengths of kOpen and kClose in characters; the positions in HighlightingPair are computed
// from them.
constexpr int kOpenLength = 12;
constexpr int kCloseLength = 13;
constexpr int kTextIndent = 2;
// Dynamic property set by EnableTreeNodeHints; a tree without it gets no node hints.
const char* const kHintsProperty = "qmTreeNodeHints";

// 0-based, end exclusive; an end at or before the start gives an empty string instead of a wrapped
// length.
QString Piece(const std::u32string& text, size_t from, size_t to) {
  return QString::fromStdU32String(text.substr(from, to > from ? to - from : 0));
}

// The text rectangle the style gives an item drawn in that rectangle.
QRect ItemTextRect(const QWidget* view, const QRect& itemRect, const QString& text, const QFont& font) {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.rect = itemRect;
  option.text = text;
  option.font = font;
  option.fontMetrics = QFontMetrics(font);
  option.features = QStyleOptionViewItem::HasDisplay;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  return view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
}

}  // namespace

bool ParseHighlightMarkers(const QString& text, HPVector& pairs) {
  pairs.clear();
  const std::u32string t = text.toStdU32String();
  size_t p = 0;
  for (;;) {
    // Each closing marker is searched for from its opening marker on, so an opening marker met
    // before it becomes marked text; an opening marker with no closing one after it ends the
    // search.
    const size_t open = t.find(kOpen, p);
    if (open == std::u32string::npos) break;
    const size_t close = t.find(kClose, open);
    if (close == std::u32string::npos) break;
    // Example: "ab", marker, "cd", closing marker: open is index 2, so o is 3 and MarkStart 15;
    // close is index 16, so MarkEnd is 17 and CloseEnd 30; the marked characters are 15 and 16.
    const int o = static_cast<int>(open) + 1;
    const int c = static_cast<int>(close) + 1;
    pairs.push_back({o + kOpenLength, c, o, c + kCloseLength});
    p = close;
  }
  // False, with pairs empty, when no complete pair is found.
  return !pairs.empty();
}

QString NormalizeAmpersands(const QString& text, bool keepMnemonic) {
  const std::u32string t = text.toStdU32String();
  std::u32string out;
  out.reserve(t.size() + 1);
  // A run is a stretch of consecutive "&"s; it is settled at the character that ends it.
  bool inRun = false;
  int run = 0;
  size_t mark = 0;  // 1-based insertion point of the kept mnemonic; 0 none
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    const bool last = i + 1 == t.size();
    if (!inRun) {
      if (c == U'&') {
        inRun = true;
        run = 1;
        // A lone "&" as the very last character only leaves an insertion point at the end of the
        // output.
        if (last) mark = out.size() + 1;
      } else {
        out += c;
      }
      continue;
    }
    if (c == U'&' && !last) {
      ++run;
      continue;
    }
    // The even part of a run stays as literal pairs; an odd run's single "&" is dropped and
    // remembered. Example: "&&&F" appends "&&", then "F", and marks the place before "F".
    out.append(static_cast<size_t>(run - run % 2), U'&');
    out += c;
    // Before an opening marker the mark moves past the whole marker, so the mnemonic lands on the
    // first marked character; a later odd run replaces an earlier mark, which keeps only the last.
    if (run % 2 == 1) mark = t.compare(i, kOpen.size(), kOpen) == 0 ? out.size() + kOpenLength : out.size();
    inRun = false;
  }
  // mark counts 1-based the character it goes before, hence index mark - 1, at most the end.
  // Example: "&File" gives mark 1 and comes back as "&File"; without keepMnemonic it gives "File".
  if (keepMnemonic && mark > 0) out.insert(std::min(mark - 1, out.size()), 1, U'&');
  return QString::fromStdU32String(out);
}

// Example: "a&&b" stays "a&&b" after normalising and becomes "a&b"; "&File" becomes "File".
QString StripAmpersandPrefixes(const QString& text) {
  return NormalizeAmpersands(text, false).replace("&&", "&");
}

QString RepeatText(const QString& text, int count) { return count > 0 ? text.repeated(count) : QString(); }

// Measured from an empty rectangle at the origin, so only the text, font and flags decide the
// width.
int TextRectWidth(const QFont& font, const QString& text, int flags) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), flags, text).width();
}

// Empty when the node is null or in no tree; in viewport coordinates, as visualItemRect gives
// them.
QRect NodeTextRect(const QTreeWidgetItem* node) {
  QTreeWidget* tree = node ? node->treeWidget() : nullptr;
  if (!tree) return {};
  return ItemTextRect(tree, tree->visualItemRect(node), node->text(0), tree->font());
}

QPoint NodeTextScreenPoint(const QTreeWidgetItem* node) {
  QTreeWidget* tree = node ? node->treeWidget() : nullptr;
  if (!tree) return {};
  return tree->viewport()->mapToGlobal(NodeTextRect(node).topLeft());
}

// Later rules override earlier ones: the canvas colours, then window text on button when selected,
// then the highlight colours when focused or selected with highlightWhenSelected, then the canvas
// colours again when focused but not selected. So highlight colours appear only on a selected node
// that is focused or has highlightWhenSelected.
THighlightColors ChooseHighlightColors(const THighlightCanvas& canvas, bool selected, bool focused,
                                       bool highlightWhenSelected) {
  THighlightColors colors{canvas.FontColor, canvas.BrushColor};
  if (selected) colors = {canvas.Palette.color(QPalette::WindowText), canvas.Palette.color(QPalette::Button)};
  if (focused || (selected && highlightWhenSelected))
    colors = {canvas.Palette.color(QPalette::HighlightedText), canvas.Palette.color(QPalette::Highlight)};
  if (focused && !selected) colors = {canvas.FontColor, canvas.BrushColor};
  return colors;
}

void DrawHighlightedText(const QString& text, const THighlightCanvas& canvas, bool selected, bool focused,
                         const QRect& rect, bool fillAfterColors, bool highlightWhenSelected,
                         bool focusRect) {
  QPainter* painter = canvas.Painter;
  if (!painter) return;
  // The markers are parsed from this normalised text, so all positions below refer to it.
  const std::u32string t = NormalizeAmpersands(text, true).toStdU32String();
  // Without fillAfterColors the whole rectangle gets the canvas background; with it, it gets the
  // chosen state background instead.
  if (!fillAfterColors) painter->fillRect(rect, canvas.BrushColor);
  int x = rect.left() + kTextIndent;
  painter->save();
  const THighlightColors colors = ChooseHighlightColors(canvas, selected, focused, highlightWhenSelected);
  if (fillAfterColors) painter->fillRect(rect, colors.Background);
  painter->setClipRect(rect, Qt::IntersectClip);
  const auto draw = [&](const QString& piece, bool bold) {
    if (piece.isEmpty()) return;
    QFont font = canvas.Font;
    font.setBold(bold);
    const int width = TextRectWidth(font, piece, kHighlightTextFlags);
    // A piece starting past the right edge is not drawn but still advances x, which the focus
    // frame uses.
    if (x <= rect.right()) {
      // Text is drawn on its background, as an opaque brush would.
      painter->fillRect(QRect(x, rect.top(), width, rect.height()), colors.Background);
      painter->setFont(font);
      painter->setPen(colors.Text);
      // The target runs from x to the right edge, so a piece reaching past it is clipped on its
      // single line.
      painter->drawText(QRect(x, rect.top(), rect.right() - x + 1, rect.height()), kHighlightTextFlags,
                        piece);
    }
    x += width;
  };
  HPVector pairs;
  ParseHighlightMarkers(QString::fromStdU32String(t), pairs);
  size_t e = 0;  // 0-based start of what is not drawn yet
  for (const HighlightingPair& pair : pairs) {
    // Pair positions are 1-based, hence the minus one: text before the opening marker is plain,
    // the marked text bold, and drawing resumes after the closing marker.
    draw(Piece(t, e, static_cast<size_t>(pair.OpenStart) - 1), false);
    draw(Piece(t, static_cast<size_t>(pair.MarkStart) - 1, static_cast<size_t>(pair.MarkEnd) - 1), true);
    e = static_cast<size_t>(pair.CloseEnd) - 1;
  }
  // Whatever follows the last pair, or the whole text when there is none.
  if (e < t.size()) draw(Piece(t, e, t.size()), false);
  if (focusRect && focused) {
    QStyleOptionFocusRect option;
    option.rect = rect;
    // Without fillAfterColors the focus frame ends where the drawn text ends.
    if (!fillAfterColors) option.rect.setRight(std::min(rect.right(), x));
    option.palette = canvas.Palette;
    option.backgroundColor = colors.Background;
    option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QStyle* style = canvas.Widget ? canvas.Widget->style() : QApplication::style();
    // Clipping is turned off so the frame on the rectangle's edges is not cut.
    painter->setClipping(false);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &option, painter, canvas.Widget);
  }
  painter->restore();
}

void THighlightedItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QStyleOptionViewItem plain(option);
  initStyleOption(&plain, index);
  const QString text = plain.text;
  const QWidget* view = option.widget;
  // Without a view to ask the style, the text starts one pixel in from the item's left edge.
  const QRect textRect =
      view ? ItemTextRect(view, option.rect, text, plain.font) : option.rect.adjusted(1, 0, 0, 0);
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus;
  // The control's own drawing, without text, selection or focus: the
  // highlighted drawing shows those over the text only.
  plain.text.clear();
  plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  QStyle* style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, view);
  THighlightCanvas canvas;
  canvas.Painter = painter;
  canvas.Font = plain.font;
  canvas.Palette = option.palette;
  canvas.FontColor = option.palette.color(QPalette::Text);
  canvas.BrushColor = option.palette.color(QPalette::Base);
  canvas.Widget = view;
  // With fillAfterColors off the text rectangle is first filled with Base, and with
  // highlightWhenSelected off a selected item gets highlight colours only when it also has focus.
  DrawHighlightedText(text, canvas, selected, focused, textRect, false, false, true);
}

QTreeWidget* TreeWithNodeHints(QWidget* widget) {
  if (!widget) return nullptr;
  auto* tree = qobject_cast<QTreeWidget*>(widget);
  if (!tree) {
    // A child counts only when it is the tree's viewport.
    tree = qobject_cast<QTreeWidget*>(widget->parentWidget());
    if (tree && tree->viewport() != widget) tree = nullptr;
  }
  return tree && tree->property(kHintsProperty).toBool() ? tree : nullptr;
}

void ShowTreeNodeHint(QString& hintText, bool& canShow, THintInfo& info) {
  QTreeWidget* tree = TreeWithNodeHints(info.Control);
  if (!tree) return;
  // itemAt expects viewport coordinates, so a position on the tree itself is mapped into its
  // viewport.
  const QPoint at = info.Control == tree ? tree->viewport()->mapFrom(tree, info.CursorPos) : info.CursorPos;
  QTreeWidgetItem* node = tree->itemAt(at);
  if (!node) return;
  QString text = node->text(0);
  // Markers are removed before ampersands are stripped, so the hint shows the text as drawn, with
  // no bold parts.
  text.remove(QString::fromStdU32String(kOpen)).remove(QString::fromStdU32String(kClose));
  hintText = StripAmpersandPrefixes(text);
  info.HintPos = NodeTextScreenPoint(node);
  // canShow is only ever cleared: when the text ends before the viewport's right edge, the node
  // shows it whole.
  if (TextRectWidth(tree->font(), hintText, kHighlightTextFlags) + NodeTextRect(node).left() <
      tree->viewport()->rect().right())
    canShow = false;
}

// x and y are viewport coordinates; a null tree or no node there does nothing.
void ActivateTreeNodeHint(QTreeWidget* tree, int x, int y) {
  QTreeWidgetItem* node = tree ? tree->itemAt(x, y) : nullptr;
  if (!node) return;
  const QPoint local = NodeTextRect(node).topLeft();
  // A tooltip help event placed at the node's text, sent straight to the viewport.
  QHelpEvent event(QEvent::ToolTip, local, tree->viewport()->mapToGlobal(local));
  QCoreApplication::sendEvent(tree->viewport(), &event);
}

void EnableTreeNodeHints(QTreeWidget* tree) {
  if (!tree) return;
  tree->setProperty(kHintsProperty, true);
  tree->setMouseTracking(true);
  tree->viewport()->setMouseTracking(true);
}
