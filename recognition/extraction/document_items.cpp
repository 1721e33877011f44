#include "recognition/extraction/document_items.h"

#include "recognition/html/recognition_limits.h"
#include "store/text_helpers.h"

void AssembleDocumentItems(const std::vector<RetrievedStringsVector>& fieldStrings,
                           const std::vector<std::string>& fieldIDs, std::vector<TDocumentItem>& items,
                           std::vector<TSimilarityVectorCRCs>* exampleIDs,
                           const std::function<bool()>& stop) {
  items.clear();
  if (fieldStrings.empty()) return;
  const RetrievedStringsVector& titles = fieldStrings[0];
  items.reserve(titles.size());

  // Titles and every field's strings ascend by position, so one cursor per
  // field walks its list once over the whole page: the first string after a
  // title's End can only lie further on for the next title.
  std::vector<size_t> cursor(fieldStrings.size(), 0);
  std::string link;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (stop && (i & 0xFFF) == 0xFFF && stop()) throw TRecognitionStopped();
    const TTextStringFromDocument& title = titles[i].TextString;
    const bool last = i + 1 == titles.size();
    const int32_t nextStart = last ? -1 : titles[i + 1].TextString.Start;

    TDocumentItem item;
    GetTagsCollectionLink(title.TagPath, link);
    item.URL = ReplaceAllText(link, "&amp;", "&");
    item.InfoFieldStrings.reserve(fieldStrings.size());
    item.InfoFieldStrings.push_back({title.Text, fieldIDs[0]});
    TSimilarityVectorCRCs ids;
    if (exampleIDs) ids.push_back(titles[i].ExamplePathID);

    for (size_t j = 1; j < fieldStrings.size(); ++j) {
      const RetrievedStringsVector& strings = fieldStrings[j];
      size_t& k = cursor[j];
      while (k < strings.size() && strings[k].TextString.Start <= title.End) ++k;
      // A text string ends at or after its Start, so once one starts at or
      // after the next title, none further on ends before it.
      const TRetrievedTextString* found = nullptr;
      for (size_t m = k; m < strings.size(); ++m) {
        const TTextStringFromDocument& s = strings[m].TextString;
        if (last || s.End < nextStart) {
          found = &strings[m];
          break;
        }
        if (s.Start >= nextStart) break;
      }
      if (found) {
        item.InfoFieldStrings.push_back({found->TextString.Text, fieldIDs[j]});
        if (exampleIDs) ids.push_back(found->ExamplePathID);
      } else {
        item.InfoFieldStrings.emplace_back();
        if (exampleIDs) ids.emplace_back();
      }
    }
    items.push_back(std::move(item));
    if (exampleIDs) exampleIDs->push_back(std::move(ids));
  }
}
