#pragma once
// Helpers of the lists that show topics, and small view helpers several
// windows share.
#include <QString>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

// "new topics: N", "changed topics: M", both joined by ", ", or "no new or
// changed topics" when both counts are 0 or less; texts of LangForm.
QString NewChangedTopicsText(int32_t newTopics, int32_t changedTopics);

// Shades the rows of even index: the window background with 20, 10 and 15
// taken from red, green and blue (each stopping at 0); rows of odd index get
// the window background itself. Sets every column's background of the row.
void ShadeAlternateListRow(QTreeWidget* list, QTreeWidgetItem* item);
