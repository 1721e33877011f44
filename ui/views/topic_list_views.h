#pragma once
// Helpers of the lists that show topics, and small view helpers several
// windows share.
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "sync/get_document_from_url.h"

class QColor;
class QFont;
class QHeaderView;
class QObject;
class QPalette;
class QTreeWidget;
class QTreeWidgetItem;

// Columns of a list of topics or document items: one per information field,
// the standard fields first (the title among them), then the tabled fields.

// Removes every column, then adds n empty ones (none for n of 0 or less).
void SetListViewColumnCount(QTreeWidget* list, int n);
// Column i takes the name of field i, as far as both go; a field named as the
// wizard names a field itself in English (title, replies, views) shows that
// name in the language loaded.
void SetInfoFieldColumnCaptions(QTreeWidget* list, const TInformationExtraction& structure);
// The width a list's columns may fill, from the list's inner width.
using ColumnRoom = std::function<int(int width)>;
// The columns fill the room, set now and again as the list shows and as its
// width settles or changes (a hidden list has no width of its own yet),
// until the user drags a column's edge. A later call replaces the rule.
// A column that holds only numbers is as wide as its widest number; the
// wide column (the title; none when out of range) keeps at least half the
// room and takes what the others leave, so it is the widest; the other
// columns (dates, names; the fitted one, none when out of range, measured
// by all its texts, such as the resources' names) share the rest up to what
// their texts and captions need; what is left then widens the numbers'
// columns up to their captions. Captions that do not fit are cut with
// "..." and show whole on hover, those of numbers first. Rows and captions
// that come or change later are measured too.
void ShareColumnWidths(QTreeWidget* list, int wideColumn, ColumnRoom room, int fittedColumn = -1);
// Whether the section is too narrow for its caption.
bool CaptionCut(const QHeaderView* header, int section);
// The room is the list's width; a collapsed "My Resources" panel's width is
// kept free while the pager lies above or below the browsers.
void SetTopicsColumnWidths(QTreeWidget* list, int wideColumn, int fittedColumn = -1);
// One column per field with its name, read as SetInfoFieldColumnCaptions
// reads it; the field of that ID (the first field when empty) is the wide
// one. The room is the list's width.
void BuildInfoFieldColumns(const TInformationExtraction& structure, QTreeWidget* list,
                           std::string wideFieldID);
// One row per item, its field strings converted with the charset mode.
void FillTopicsListView(QTreeWidget* list, const std::vector<TDocumentItem>& items, int charsetMode);

// The caption of a column whose field has no name: "<Unnamed column N>".
QString UnnamedColumnCaption(int columnIndex);
// Tells the user in the hint window that a resource could not be reached,
// with the advice that fits the cause, and why on a line of its own where
// the cause is known.
void ShowResourceAccessError(const qm::TDownloadCause& cause = {});

// A text kept with a component (the last address a wizard's browser
// captured); no text until one is set.
bool ComponentTagTextEquals(const QObject* component, const std::string& text);
void SetComponentTagText(QObject* component, const std::string& text);

// The node's parent in its tree, or null for a top-level node.
QTreeWidgetItem* FindParentTreeNode(QTreeWidgetItem* node);

// The text, or its longest prefix with "..." that fits the width in the font.
QString FitTextWithEllipsis(const QString& text, const QFont& font, int maxWidth);

// "new topics: N", "changed topics: M", both joined by ", ", or "no new or
// changed topics" when both counts are 0 or less; texts of LangForm.
QString NewChangedTopicsText(int32_t newTopics, int32_t changedTopics);

// The contrast of two colours by their relative luminance, from 1 (the same)
// to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// A palette whose base is darker than its text (a dark desktop scheme).
bool IsDarkPalette(const QPalette& palette);
// A text colour made for a light background, as it reads on the palette's
// base: itself on a light palette; on a dark one black becomes the
// palette's text colour and any other colour is lightened until it reads.
QColor ReadableTextColour(const QColor& colour, const QPalette& palette);

// Draws a cell as the style does, then a grid line at its right and bottom
// edges; the style's own selection and text colours stay (a style sheet on
// the items would draw selected rows in its own, unreadable ones).
class TGridLinesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Shades the rows of even index: the window background with 20, 10 and 15
// taken from red, green and blue (each stopping at 0); rows of odd index get
// the window background itself. Sets every column's background of the row.
void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item);
// The same for a top-level item whose index the caller knows: finding it
// costs a walk through the rows before it.
void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item, int row);
