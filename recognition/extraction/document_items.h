#pragma once
// Turning the strings a page's standard fields retrieved into its topics: one
// item per title string, each with exactly one entry per standard field.
#include <functional>
#include <string>
#include <vector>

#include "recognition/extraction/document_parsing.h"
#include "store/document_item.h"

// Per item, parallel to its standard-field entries: the ID of the example
// path that found the title, then of the path that found each further field's
// string ("" when the item has none).
using TSimilarityVectorCRCs = std::vector<std::string>;

// fieldStrings[j] holds standard field j's strings in position order (entry 0
// the titles) and fieldIDs[j] that field's ID. Item i gets title i, its link
// ("&amp;" made "&") and, for each further field, the first of its strings
// that lies after the title's End and, unless the title is the last, ends
// before the next title's Start; an entry with empty text and ID otherwise.
// Replaces items; appends one list to exampleIDs, when given, per item.
// `stop` is looked at every few thousand items: once it holds,
// TRecognitionStopped is thrown.
void AssembleDocumentItems(const std::vector<RetrievedStringsVector>& fieldStrings,
                           const std::vector<std::string>& fieldIDs, std::vector<TDocumentItem>& items,
                           std::vector<TSimilarityVectorCRCs>* exampleIDs,
                           const std::function<bool()>& stop = nullptr);
