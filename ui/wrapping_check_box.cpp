/*
 * Sizes and draws a check box whose label wraps. Indent takes the indicator width plus label
 * spacing from the style, and TextRect lays the text out word-wrapped in the rest of a width. The
 * size hints and heightForWidth all come from these two. Layouts ask heightForWidth because the
 * constructor turns it on in the size policy. paintEvent draws the text in the same rectangle
 * TextRect measures, so painted and measured heights agree.
 */
#include "ui/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace qm {

namespace {

// Shared by measuring and painting, so both wrap the text at the same points.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
// The width a line of the text takes before it wraps, in average characters.
constexpr int kPreferredLineCharacters = 60;

}  // namespace

TWrappingCheckBox::TWrappingCheckBox(QWidget* parent) : QCheckBox(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int TWrappingCheckBox::Indent() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect TWrappingCheckBox::TextRect(int width) const {
  const int indent = Indent();
  // The huge height lets the bounding rect grow to every wrapped line; a width no larger than the
  // indent still gets 1 pixel.
  return fontMetrics().boundingRect(QRect(indent, 0, std::max(width - indent, 1), 100000), kTextFlags,
                                    text());
}

bool TWrappingCheckBox::hasHeightForWidth() const { return true; }

int TWrappingCheckBox::heightForWidth(int width) const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const int box = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
  // The extra 2 leave a pixel above and below; paint moves the text down 1 to match. A 13-pixel
  // box beside two 15-pixel lines gives 32.
  return std::max(box, TextRect(width).height()) + 2;
}

QSize TWrappingCheckBox::sizeHint() const {
  // With an indent of 20 and an average character of 7, the hint is 20 + 420 = 440 wide.
  const int width = Indent() + fontMetrics().averageCharWidth() * kPreferredLineCharacters;
  return {width, heightForWidth(width)};
}

QSize TWrappingCheckBox::minimumSizeHint() const {
  // The longest word stays whole.
  int word = 0;
  // Words split only on spaces; an empty text leaves just the indent.
  for (const QString& part : text().split(' ', Qt::SkipEmptyParts))
    word = std::max(word, fontMetrics().horizontalAdvance(part));
  const int width = Indent() + word;
  return {width, heightForWidth(width)};
}

void TWrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The box stands beside the first line.
  QStyleOptionButton box = option;
  // A rect one line tall lets the style place the indicator level with the first line.
  box.rect = QRect(0, 0, width(), fontMetrics().height() + 2);
  box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
  const QRect text = TextRect(width()).translated(0, 1);
  painter.drawItemText(text, kTextFlags, option.palette, isEnabled(), this->text(), QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = text.adjusted(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// A click anywhere in the widget, wrapped lines included, toggles the box.
bool TWrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace qm
