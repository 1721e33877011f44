/*
 * Builds the presentation window and routes each cell's drawing through the wizard's column
 * emphasis. The delegate takes a cell's font and text colour from the default style and passes
 * them to the column 0 handler or the other-column handler. Both handlers call the emphasis when
 * one is set. The delegate then writes back what it returns, and the style draws the cell with it.
 */
#include "ui/wizard_windows/presentation_window.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/form_language.h"

TForm8* Form8 = nullptr;

namespace {

constexpr Qt::WindowFlags kOnTopWindow = Qt::Window | Qt::WindowStaysOnTopHint;

// Hands every cell to the form's draw handlers before the default drawing.
class TEmphasisDelegate : public QStyledItemDelegate {
 public:
  TEmphasisDelegate(TForm8* form) : QStyledItemDelegate(form->ListView1), Form_(form) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Every cell of a row finds the row's item through column 0; an index with no item keeps the
    // default style.
    QTreeWidgetItem* row = Form_->ListView1->itemFromIndex(index.siblingAtColumn(0));
    if (!row) return;
    TCellStyle style{option->font, option->palette.color(QPalette::Text)};
    if (index.column() == 0)
      Form_->ListView1CustomDrawItem(row, style);
    else
      Form_->ListView1CustomDrawSubItem(row, index.column(), style);
    option->font = style.Font;
    option->palette.setColor(QPalette::Text, style.Color);
  }

 private:
  TForm8* Form_;
};

}  // namespace

TForm8::TForm8(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(kOnTopWindow);
  // The wizard gives the list its columns.
  ListView1->setColumnCount(0);
  // The delegate's parent is the list, so the list owns it.
  ListView1->setItemDelegate(new TEmphasisDelegate(this));
  connect(ToolButton1, &QToolButton::clicked, this, &TForm8::ToolButton1Click);
  // The wizard is made before this window; it owns it from the start.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->objectName() == "Form3") SetOwnerWizard(window);
  LinkFormToLanguage(this);
}

TForm8::~TForm8() = default;

// Passing the on-top window flags keeps it a separate window above the wizard rather than a child
// widget inside it.
void TForm8::SetOwnerWizard(QWidget* wizard) { setParent(wizard, kOnTopWindow); }

void TForm8::ListView1CustomDrawItem(QTreeWidgetItem* row, TCellStyle& style) {
  if (ColumnEmphasis_) ColumnEmphasis_(ListView1, row, 0, style);
}

void TForm8::ListView1CustomDrawSubItem(QTreeWidgetItem* row, int column, TCellStyle& style) {
  if (ColumnEmphasis_) ColumnEmphasis_(ListView1, row, column, style);
}

void TForm8::ToolButton1Click() { close(); }
