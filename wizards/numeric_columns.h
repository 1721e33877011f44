#pragma once
// Finds the columns of recognised topics that hold whole numbers on every
// row: the one with the smallest mean counts the replies and, when there are
// exactly two, the other one the views.
#include <string>
#include <vector>

#include "store/document_item.h"

// Both IDs are "" when not found. The rows are a copy: their texts are
// cleaned for the test only.
void DetectNumericColumns(std::vector<TDocumentItem> rows, std::string& replyColumnID,
                          std::string& viewColumnID);
