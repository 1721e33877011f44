#include "ui/views/topic_list_views.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "recognition/charset/proper_charset.h"
#include "store/text_helpers.h"
#include "ui/app_hint_unit.h"
#include "ui/download_failure_text.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"

namespace {

// The dynamic property that holds a component's tag text.
constexpr char kTagTextProperty[] = "TagText";

// The captions of the fields in column order.
std::vector<std::string> FieldNames(const TInformationExtraction& structure) {
  std::vector<std::string> names;
  names.reserve(structure.StandardFields.size() + structure.TabledFields.size());
  for (const auto& field : structure.StandardFields) names.push_back(field.Name);
  for (const auto& field : structure.TabledFields) names.push_back(field.Name);
  return names;
}

// Relative luminance of a colour in sRGB.
double Luminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// A field keeps the name the wizard gave it in the language of its day; the
// wizard's English names read in the language of today.
QString ShownFieldCaption(const std::string& name) {
  const QString caption = QString::fromStdString(name);
  return LangForm ? LangForm->ShownFieldName(caption) : caption;
}

// What text needs against its background to be read with ease.
constexpr double kReadableContrast = 4.5;

}  // namespace

void SetListViewColumnCount(QTreeWidget* list, int n) {
  list->setColumnCount(0);
  const int count = std::max(n, 0);
  list->setColumnCount(count);
  list->setHeaderLabels(QStringList(count, QString()));
}

void SetInfoFieldColumnCaptions(QTreeWidget* list, const TInformationExtraction& structure) {
  const std::vector<std::string> names = FieldNames(structure);
  QTreeWidgetItem* header = list->headerItem();
  for (int i = 0; i < list->columnCount() && i < static_cast<int>(names.size()); ++i)
    header->setText(i, ShownFieldCaption(names[i]));
}

namespace {

// Widths that come from a list's width are set again as the list shows and
// as its width settles or changes: a hidden list takes no part in its
// layout, and its first layouts after showing still move it. The user's
// first drag of a column's edge ends it.
class TColumnShares : public QObject {
 public:
  explicit TColumnShares(QTreeWidget* list) : QObject(list), List_(list) {
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->header()->viewport()->installEventFilter(this);
    // Rows and captions that come or change after the rule was given (a
    // fill in slices, another language) change what the columns need.
    QAbstractItemModel* model = list->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, &TColumnShares::NeedsChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &TColumnShares::NeedsChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &TColumnShares::CellsChanged);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnShares::NeedsChanged);
  }
  void SetRule(int wideColumn, ColumnShare share, int fittedColumn) {
    WideColumn_ = wideColumn;
    Share_ = std::move(share);
    FittedColumn_ = fittedColumn;
    Needs_.clear();
  }
  void Apply() {
    // The columns share the width as given; none takes up what is left.
    List_->header()->setStretchLastSection(false);
    const int columns = List_->columnCount();
    const int width = List_->viewport()->width();
    int w = Share_(width, columns);
    const bool fits = FittedColumn_ >= 0 && FittedColumn_ < columns;
    std::vector<int> widths(std::max(columns, 0), w);
    if (fits) {
      // Only a column whose texts need more than a share takes more.
      const int fitted = std::min(FittedWidth(), std::max(width / 3, w));
      if (fitted > w) {
        w = Share_(width - fitted, columns - 1);
        widths.assign(columns, w);
      }
      widths[FittedColumn_] = std::max(fitted, widths[FittedColumn_]);
    }
    if (WideColumn_ >= 0 && WideColumn_ < columns && (!fits || WideColumn_ != FittedColumn_))
      widths[WideColumn_] = 3 * w;
    // No caption and no number is cut: what the others need more than
    // their share the wide column gives, down to what its own caption needs.
    if (static_cast<int>(Needs_.size()) != columns) Needs_ = Needs();
    int taken = 0;
    for (int i = 0; i < columns; ++i)
      if (i != WideColumn_ && Needs_[i] > widths[i]) {
        taken += Needs_[i] - widths[i];
        widths[i] = Needs_[i];
      }
    if (WideColumn_ >= 0 && WideColumn_ < columns)
      widths[WideColumn_] = std::max(widths[WideColumn_] - taken, Needs_[WideColumn_]);
    for (int i = 0; i < columns; ++i) List_->setColumnWidth(i, widths[i]);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == List_->header()->viewport()) {
      if (event->type() == QEvent::MouseButtonPress) {
        List_->removeEventFilter(this);
        List_->viewport()->removeEventFilter(this);
        watched->removeEventFilter(this);
        disconnect(List_->model(), nullptr, this, nullptr);
        Ended_ = true;
        // Out of the list's children at once: a new rule makes a new watch.
        setParent(nullptr);
        deleteLater();
      }
    } else if (((watched == List_ && event->type() == QEvent::Show) ||
                // The list's inner width follows its own only after the list has handled its resize.
                (watched == List_->viewport() && event->type() == QEvent::Resize)) &&
               List_->isVisible()) {
      Apply();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Measured again once the rows that came meanwhile are all in.
  void NeedsChanged() {
    Needs_.clear();
    PostApply();
  }

  // A row changed in place (a count, a topic read) is measured alone: a
  // long list is not walked for each.
  void CellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (Needs_.empty() || topLeft.parent().isValid()) return;
    const int columns = std::min(bottomRight.column() + 1, static_cast<int>(Needs_.size()));
    bool grew = false;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
      for (int i = std::max(topLeft.column(), 0); i < columns; ++i) {
        if (!Numeric_[i]) continue;
        const QModelIndex index = List_->model()->index(row, i);
        if (!IsNumber(index.data().toString())) continue;
        const int need = List_->sizeHintForIndex(index).width();
        if (need > Needs_[i]) {
          Needs_[i] = need;
          grew = true;
        }
      }
    if (grew) PostApply();
  }

  void PostApply() {
    if (ApplyPosted_) return;
    ApplyPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          ApplyPosted_ = false;
          // Not after the user's drag ended the rule: the list may be gone by then.
          if (!Ended_ && List_->isVisible()) Apply();
        },
        Qt::QueuedConnection);
  }

  // What each column's caption needs, and for a column that holds only
  // numbers its widest number; each distinct number of the greatest length
  // in each font is measured, as digits need not be equally wide.
  std::vector<int> Needs() {
    const int columns = List_->columnCount();
    std::vector<int> needs(columns);
    for (int i = 0; i < columns; ++i) needs[i] = List_->header()->sectionSizeHint(i);
    struct TLongest {
      bool Numeric = true;
      int Length = 0;
      std::set<std::pair<QString, bool>> Texts;
      std::vector<int> Rows;
    };
    std::vector<TLongest> longest(columns);
    const int rows = List_->topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
      const QTreeWidgetItem* item = List_->topLevelItem(row);
      for (int i = 0; i < columns; ++i) {
        TLongest& column = longest[i];
        if (!column.Numeric) continue;
        const QString text = item->text(i);
        if (text.isEmpty()) continue;
        if (!IsNumber(text)) {
          column.Numeric = false;
          continue;
        }
        if (text.size() < column.Length) continue;
        if (text.size() > column.Length) {
          column.Length = static_cast<int>(text.size());
          column.Texts.clear();
          column.Rows.clear();
        }
        if (column.Texts.emplace(text, item->font(i).bold()).second) column.Rows.push_back(row);
      }
    }
    Numeric_.assign(columns, false);
    for (int i = 0; i < columns; ++i) {
      Numeric_[i] = longest[i].Numeric;
      if (longest[i].Numeric)
        for (int row : longest[i].Rows)
          needs[i] = std::max(needs[i], List_->sizeHintForIndex(List_->model()->index(row, i)).width());
    }
    return needs;
  }

  // A count as lists show them: digits, perhaps grouped.
  static bool IsNumber(const QString& text) {
    bool digit = false;
    for (const QChar c : text) {
      if (c.isDigit())
        digit = true;
      else if (c != QLatin1Char(',') && c != QLatin1Char('.') && c != QLatin1Char(' ') && c != QChar(0xA0) &&
               c != QLatin1Char('\''))
        return false;
    }
    return digit;
  }

  // What the fitted column's caption and rows need; each distinct text in
  // each font is measured once, as the rows of a list mostly repeat them.
  int FittedWidth() const {
    int need = List_->header()->sectionSizeHint(FittedColumn_);
    std::set<std::pair<QString, bool>> measured;
    for (int row = 0; row < List_->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = List_->topLevelItem(row);
      if (!measured.emplace(item->text(FittedColumn_), item->font(FittedColumn_).bold()).second) continue;
      need = std::max(need, List_->sizeHintForIndex(List_->model()->index(row, FittedColumn_)).width());
    }
    if (List_->rootIsDecorated() && List_->header()->visualIndex(FittedColumn_) == 0)
      need += List_->indentation();
    return need;
  }

  QTreeWidget* List_;
  int WideColumn_ = -1;
  int FittedColumn_ = -1;
  ColumnShare Share_;
  // Empty until measured for the rows and captions the list holds.
  std::vector<int> Needs_;
  // Which columns held only numbers when measured.
  std::vector<bool> Numeric_;
  bool ApplyPosted_ = false;
  bool Ended_ = false;
};

}  // namespace

void ShareColumnWidths(QTreeWidget* list, int wideColumn, ColumnShare share, int fittedColumn) {
  TColumnShares* shares = nullptr;
  for (QObject* child : list->children())
    if (auto* found = dynamic_cast<TColumnShares*>(child)) shares = found;
  if (!shares) shares = new TColumnShares(list);
  shares->SetRule(wideColumn, std::move(share), fittedColumn);
  shares->Apply();
}

void SetTopicsColumnWidths(QTreeWidget* list, int wideColumn, int fittedColumn) {
  ShareColumnWidths(
      list, wideColumn,
      [](int width, int columns) {
        int reserve = 0;
        if (Form1 && Form1->AdvOfficePager2TopOrBottom()) reserve = Form1->UnderlyingPanel2Tag();
        return (width - reserve) / (columns + 2);
      },
      fittedColumn);
}

void BuildInfoFieldColumns(const TInformationExtraction& structure, QTreeWidget* list,
                           std::string wideFieldID) {
  list->setColumnCount(0);
  std::vector<std::pair<std::string, std::string>> fields;  // name, ID
  fields.reserve(structure.StandardFields.size() + structure.TabledFields.size());
  for (const auto& field : structure.StandardFields) fields.emplace_back(field.Name, field.GetID());
  for (const auto& field : structure.TabledFields) fields.emplace_back(field.Name, field.GetID());
  if (fields.empty()) return;
  if (wideFieldID.empty()) wideFieldID = fields.front().second;
  const int n = static_cast<int>(fields.size());
  SetListViewColumnCount(list, n);
  int wide = -1;
  for (int i = 0; i < n; ++i) {
    list->headerItem()->setText(i, ShownFieldCaption(fields[i].first));
    if (wide < 0 && fields[i].second == wideFieldID) wide = i;
  }
  // The shares fill the list's width: a share less 10 left a strip empty
  // while the columns beside the title were cut.
  ShareColumnWidths(list, wide, [](int width, int columns) { return width / (columns + 2); });
}

void FillTopicsListView(QTreeWidget* list, const std::vector<TDocumentItem>& items, int charsetMode) {
  const TProperCharset charset(static_cast<unsigned char>(charsetMode));
  list->setUpdatesEnabled(false);
  list->clear();
  QList<QTreeWidgetItem*> rows;
  for (const TDocumentItem& item : items) {
    QStringList texts;
    for (const auto& field : item.InfoFieldStrings)
      texts << QString::fromStdString(charset.Convert(field.Text));
    rows << new QTreeWidgetItem(texts);
  }
  list->addTopLevelItems(rows);
  list->setUpdatesEnabled(true);
}

QString UnnamedColumnCaption(int columnIndex) {
  return LangForm->Edit144->text() + QString::number(columnIndex + 1) + ">";
}

void ShowResourceAccessError(const qm::TDownloadCause& cause) {
  ShowAppHint(ResourceAccessErrorText(cause), false);
}

bool ComponentTagTextEquals(const QObject* component, const std::string& text) {
  const QVariant tag = component->property(kTagTextProperty);
  return tag.isValid() && tag.toByteArray() == QByteArray::fromStdString(text);
}

void SetComponentTagText(QObject* component, const std::string& text) {
  component->setProperty(kTagTextProperty, QByteArray::fromStdString(text));
}

QTreeWidgetItem* FindParentTreeNode(QTreeWidgetItem* node) { return node ? node->parent() : nullptr; }

QString FitTextWithEllipsis(const QString& text, const QFont& font, int maxWidth) {
  const QFontMetrics metrics(font);
  return QString::fromStdString(::FitTextWithEllipsis(
      text.toStdString(),
      [&metrics](const std::string& candidate) {
        return metrics.horizontalAdvance(QString::fromStdString(candidate));
      },
      maxWidth));
}

QString NewChangedTopicsText(int32_t newTopics, int32_t changedTopics) {
  if (newTopics <= 0 && changedTopics <= 0) return LangForm->Edit43->text();
  QString text;
  if (newTopics > 0) text = LangForm->Edit41->text() + QString::number(newTopics);
  if (changedTopics > 0) {
    if (!text.isEmpty()) text += ", ";
    text += LangForm->Edit42->text() + QString::number(changedTopics);
  }
  return text;
}

void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item) {
  if (list && item) ShadeAlternateListRow(list, item, list->indexOfTopLevelItem(item));
}

void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item, int row) {
  if (!list || !item) return;
  QColor color = list->palette().color(QPalette::Base);
  if (row % 2 == 0) {
    // A dark window background would wrap to a bright shade; it stops at 0.
    color.setRgb(std::max(color.red() - 20, 0), std::max(color.green() - 10, 0),
                 std::max(color.blue() - 15, 0));
  }
  for (int column = 0; column < list->columnCount(); ++column) item->setBackground(column, color);
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette) {
  return Luminance(palette.color(QPalette::Base)) < Luminance(palette.color(QPalette::Text));
}

QColor ReadableTextColour(const QColor& colour, const QPalette& palette) {
  if (!IsDarkPalette(palette)) return colour;
  if (colour == QColor(Qt::black)) return palette.color(QPalette::Text);
  const QColor base = palette.color(QPalette::Base);
  QColor lighter = colour.toHsl();
  // The hue stays, so a dark blue still reads as blue.
  while (ContrastRatio(lighter, base) < kReadableContrast && lighter.lightness() < 255)
    lighter.setHsl(lighter.hslHue(), lighter.hslSaturation(), std::min(lighter.lightness() + 8, 255));
  return lighter.toRgb();
}

void TGridLinesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  painter->save();
  painter->setPen(option.palette.color(QPalette::Midlight));
  const QRect& r = option.rect;
  painter->drawLine(r.topRight(), r.bottomRight());
  painter->drawLine(r.bottomLeft(), r.bottomRight());
  painter->restore();
}
