#pragma once
// A check box whose text wraps to the width it is given, as a word-wrapped
// label does, for an option whose explanation is longer than a window is
// wide.
#include <QCheckBox>

namespace qm {

class TWrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TWrappingCheckBox(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  // The width of the box and the gap before the text.
  int Indent() const;
  QRect TextRect(int width) const;
};

}  // namespace qm
