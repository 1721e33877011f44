#pragma once
// Columns of the lists that show topics: one per information field.
#include <QString>

class QTreeWidget;
struct TInformationExtraction;

// Removes every column, then adds empty ones until there are n (none for 0
// or less).
void SetListViewColumnCount(QTreeWidget* list, int n);

// Column i gets the name of field i (standard fields, then tabled ones) for
// every i below both the column count and the number of fields.
void SetInfoFieldColumnCaptions(QTreeWidget* list, const TInformationExtraction& structure);

// w := (client width - reserve) / (columns + 2); the wide column gets 3w,
// every other column w. `reserve` is the width the main window keeps for its
// collapsed resources panel where that panel takes width from the list.
void SetTopicsColumnWidths(QTreeWidget* list, int wideIndex, int reserve);
