#include "ui/views/topic_list_views.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>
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

// Pours an amount into the columns up to what each still wants, evenly:
// a column that wants less than an even part takes what it wants and
// leaves the rest to the others. Returns what is left.
int ShareOut(std::vector<int>& widths, const std::vector<std::pair<int, int>>& wants, int amount) {
  std::vector<std::pair<int, int>> sorted = wants;  // want, column
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < sorted.size() && amount > 0; ++k) {
    const int part = amount / static_cast<int>(sorted.size() - k);
    const int given = std::min(sorted[k].first, part);
    if (given <= 0) continue;
    widths[sorted[k].second] += given;
    amount -= given;
  }
  return amount;
}

// Draws a caption too long for its section cut with "...", which the
// platform's styles do not all do for a header.
class TElidingHeaderStyle : public QProxyStyle {
 public:
  explicit TElidingHeaderStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) {
    setParent(owner);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != CE_HeaderLabel || !header) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionHeader label(*header);
    int room = label.rect.width();
    if (!label.icon.isNull()) room -= pixelMetric(PM_SmallIconSize, option, widget) + 2;
    label.text = label.fontMetrics.elidedText(label.text, Qt::ElideRight, std::max(room, 0));
    QProxyStyle::drawControl(element, &label, painter, widget);
  }
};

// A caption its section cuts shows whole on hover, whoever set the width.
class TCaptionTips : public QObject {
 public:
  explicit TCaptionTips(QHeaderView* header) : QObject(header), Header_(header) {
    header->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != Header_->viewport() || event->type() != QEvent::ToolTip)
      return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int section = Header_->logicalIndexAt(help->pos());
    if (section < 0 || !CaptionCut(Header_, section)) return QObject::eventFilter(watched, event);
    const QString caption =
        Header_->model()->headerData(section, Header_->orientation(), Qt::DisplayRole).toString();
    const QRect place(Header_->sectionViewportPosition(section), 0, Header_->sectionSize(section),
                      Header_->viewport()->height());
    QToolTip::showText(help->globalPos(), caption, Header_->viewport(), place);
    return true;
  }

 private:
  QHeaderView* Header_;
};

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
    connect(model, &QAbstractItemModel::rowsInserted, this, &TColumnShares::RowsCame);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TColumnShares::NeedsChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &TColumnShares::NeedsChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &TColumnShares::CellsChanged);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnShares::NeedsChanged);
  }
  void SetRule(int wideColumn, ColumnRoom room, int fittedColumn) {
    WideColumn_ = wideColumn;
    Room_ = std::move(room);
    FittedColumn_ = fittedColumn;
    Columns_.clear();
  }
  void Apply() {
    // The columns fill the room as given; none takes up what is left.
    List_->header()->setStretchLastSection(false);
    const int columns = List_->columnCount();
    if (columns <= 0) return;
    if (static_cast<int>(Columns_.size()) != columns) MeasureAll();
    const int room = std::max(Room_(List_->viewport()->width()), 0);
    const int least = List_->header()->minimumSectionSize();
    const bool titled = WideColumn_ >= 0 && WideColumn_ < columns;
    std::vector<int> widths(columns, 0);
    std::vector<std::pair<int, int>> texts, numberCaptions;
    int left = room;
    // Numbers whole whatever else gives way.
    for (int i = 0; i < columns; ++i) {
      if (i == WideColumn_) continue;
      const TColumn& column = Columns_[i];
      if (column.Numeric) {
        widths[i] = std::max(column.Content, least);
        left -= widths[i];
        if (column.Caption > widths[i]) numberCaptions.emplace_back(column.Caption - widths[i], i);
      } else {
        const int indent = i == FittedColumn_ ? Indentation(i) : 0;
        texts.emplace_back(std::max({column.Content + indent, column.Caption, least}), i);
      }
    }
    // The title keeps half the room; the other texts (dates, names) come
    // before what the numbers' captions need beyond their numbers, and
    // what is left goes to the title.
    const int title = titled ? (columns == 1 ? room : room / 2) : 0;
    left -= title;
    left = ShareOut(widths, texts, left);
    left = ShareOut(widths, numberCaptions, left);
    for (const auto& [want, i] : texts) widths[i] = std::max(widths[i], std::min(want, least));
    if (titled) {
      int others = 0;
      for (int i = 0; i < columns; ++i)
        if (i != WideColumn_) others += widths[i];
      widths[WideColumn_] = std::max(room - others, least);
    } else if (left > 0) {
      for (int i = 0; i < columns; ++i) widths[i] += left / columns;
    }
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
  // What a column needs: its caption, and the widest of its texts (for a
  // column of numbers alone, its widest number).
  struct TColumn {
    int Caption = 0;
    int Content = 0;
    bool Numeric = false;
    bool Any = false;  // a text came
    // The texts of the greatest length met so far, each in each font
    // measured once, as the rows of a list mostly repeat them.
    int Length = 0;
    std::set<std::pair<QString, bool>> Measured;
  };
  // So many distinct texts of one length are enough to know a column's
  // widest: a long list is not measured row by row.
  static constexpr size_t kMeasuredTexts = 64;
  // The fitted column's texts (the resources' names) are all measured.
  static constexpr size_t kMeasuredFitted = 1024;
  static constexpr int kTextRowsMeasured = 1000;

  // Measured again once the rows that came meanwhile are all in.
  void NeedsChanged() {
    Columns_.clear();
    PostApply();
  }

  // Rows added are measured alone: a list filled in slices is not walked
  // again for each.
  void RowsCame(const QModelIndex& parent, int first, int last) {
    if (!Columns_.empty() && !parent.isValid()) MeasureRows(first, last);
    PostApply();
  }

  // A row changed in place (a count, a topic read) is measured alone.
  void CellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (Columns_.empty() || topLeft.parent().isValid()) return;
    const std::vector<std::pair<int, bool>> before = Contents();
    MeasureCells(topLeft.row(), bottomRight.row(), std::max(topLeft.column(), 0),
                 std::min(bottomRight.column() + 1, static_cast<int>(Columns_.size())));
    if (Contents() != before) PostApply();
  }

  std::vector<std::pair<int, bool>> Contents() const {
    std::vector<std::pair<int, bool>> contents;
    contents.reserve(Columns_.size());
    for (const TColumn& column : Columns_) contents.emplace_back(column.Content, column.Numeric);
    return contents;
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

  void MeasureAll() {
    const int columns = List_->columnCount();
    Columns_.assign(columns, TColumn());
    for (int i = 0; i < columns; ++i) Columns_[i].Caption = List_->header()->sectionSizeHint(i);
    MeasureRows(0, List_->topLevelItemCount() - 1);
  }

  void MeasureRows(int first, int last) {
    MeasureCells(first, last, 0, static_cast<int>(Columns_.size()));
    for (TColumn& column : Columns_) column.Numeric = column.Any && column.Numeric;
  }

  // The title takes what is left whatever its texts need: not measured.
  void MeasureCells(int first, int last, int fromColumn, int toColumn) {
    // A column of texts is measured on some of a long list's rows: its
    // width is not bound to the widest one, as a number's is.
    const int stride = std::max(1, List_->topLevelItemCount() / kTextRowsMeasured);
    for (int row = first; row <= last; ++row) {
      const QTreeWidgetItem* item = List_->topLevelItem(row);
      if (!item) continue;
      for (int i = fromColumn; i < toColumn; ++i) {
        if (i == WideColumn_) continue;
        TColumn& column = Columns_[i];
        if (column.Any && !column.Numeric && i != FittedColumn_ && row % stride != 0) continue;
        const QString text = item->text(i);
        if (text.isEmpty()) continue;
        const bool number = IsNumber(text);
        if (!column.Any) column.Numeric = number;
        column.Any = true;
        if (!number && column.Numeric) {
          // Its numbers were no column of numbers: the texts are measured anew.
          column.Numeric = false;
          column.Length = 0;
          column.Measured.clear();
        }
        const bool fitted = i == FittedColumn_;
        if (!fitted && text.size() < column.Length) continue;
        if (!fitted && text.size() > column.Length) {
          column.Length = static_cast<int>(text.size());
          column.Measured.clear();
        }
        if (column.Measured.size() >= (fitted ? kMeasuredFitted : kMeasuredTexts) ||
            !column.Measured.emplace(text, item->font(i).bold()).second)
          continue;
        column.Content =
            std::max(column.Content, List_->sizeHintForIndex(List_->model()->index(row, i)).width());
      }
    }
  }

  // Room for the tree's lines before a first column's texts.
  int Indentation(int column) const {
    return List_->rootIsDecorated() && List_->header()->visualIndex(column) == 0 ? List_->indentation() : 0;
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

  QTreeWidget* List_;
  int WideColumn_ = -1;
  int FittedColumn_ = -1;
  ColumnRoom Room_;
  // Empty until measured for the rows and captions the list holds.
  std::vector<TColumn> Columns_;
  bool ApplyPosted_ = false;
  bool Ended_ = false;
};

}  // namespace

bool CaptionCut(const QHeaderView* header, int section) {
  return !header->isSectionHidden(section) && header->sectionSize(section) < header->sectionSizeHint(section);
}

void ShareColumnWidths(QTreeWidget* list, int wideColumn, ColumnRoom room, int fittedColumn) {
  TColumnShares* shares = nullptr;
  for (QObject* child : list->children())
    if (auto* found = dynamic_cast<TColumnShares*>(child)) shares = found;
  if (!shares) shares = new TColumnShares(list);
  QHeaderView* header = list->header();
  const QObjectList children = header->children();
  if (std::none_of(children.begin(), children.end(),
                   [](QObject* child) { return dynamic_cast<TCaptionTips*>(child) != nullptr; })) {
    new TCaptionTips(header);
    header->setStyle(new TElidingHeaderStyle(header));
    // A count of one digit needs no more; the style's own least width is
    // that of its widest letter.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    header->setMinimumSectionSize(QFontMetrics(list->font()).horizontalAdvance(QLatin1Char('0')) +
                                  2 * margin);
  }
  shares->SetRule(wideColumn, std::move(room), fittedColumn);
  shares->Apply();
}

void SetTopicsColumnWidths(QTreeWidget* list, int wideColumn, int fittedColumn) {
  ShareColumnWidths(
      list, wideColumn,
      [](int width) {
        int reserve = 0;
        if (Form1 && Form1->AdvOfficePager2TopOrBottom()) reserve = Form1->UnderlyingPanel2Tag();
        return width - reserve;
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
  ShareColumnWidths(list, wide, [](int width) { return width; });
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
