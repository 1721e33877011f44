#pragma once
// TForm8, "Current Resource Presentation": the topics the Resource Addition Wizard
// recognises, in a read-only list above the other windows, owned by the
// wizard. Each cell is drawn as the wizard's column emphasis says.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <functional>

#include "ui_PresentationWindow.h"

// What a cell is drawn with; the emphasis may change both. The cell is drawn
// the default way afterwards, with them.
struct TCellStyle {
  QFont Font;
  QColor Color;
};
using TColumnEmphasis =
    std::function<void(QTreeWidget* listView, QTreeWidgetItem* row, int column, TCellStyle& style)>;

class TForm8 : public QDialog, public Ui::TForm8 {
  Q_OBJECT

 public:
  explicit TForm8(QWidget* parent = nullptr);
  ~TForm8() override;

  // Set by the wizard; none draws every cell plainly.
  void SetColumnEmphasis(TColumnEmphasis emphasis) { ColumnEmphasis_ = std::move(emphasis); }

  // Makes the window the wizard's own: it stays above it and goes with it.
  void SetOwnerWizard(QWidget* wizard);

  void ListView1CustomDrawItem(QTreeWidgetItem* row, TCellStyle& style);
  void ListView1CustomDrawSubItem(QTreeWidgetItem* row, int column, TCellStyle& style);
  void ToolButton1Click();

 private:
  TColumnEmphasis ColumnEmphasis_;
};

extern TForm8* Form8;
