#include "platform/ascii.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/paths/link_pattern.h"

void TDocumentParsing::GeneralizeTagPaths(const TTagsCollection& first, const TTagsCollection& second,
                                          TTagsCollection& out) {
  // Built aside: out may be one of the inputs.
  TTagsCollection generalized;
  // A level whose names differ is left out, and the next level is still
  // compared at the same index in both paths.
  for (size_t level = 0; level < first.size() && level < second.size(); ++level) {
    const TTagProperties& a = first[level];
    const TTagProperties& b = second[level];
    if (!qm::AsciiEqualI(a.TagName, b.TagName)) continue;
    TTagProperties tag{a.TagName, 0, {}};
    for (const TTagAttribute& x : a.Attributes) {
      for (const TTagAttribute& y : b.Attributes) {
        if (!qm::AsciiEqualI(x.Name, y.Name)) continue;
        if (qm::AsciiEqualI(x.Name, "href"))
          tag.Attributes.push_back({x.Name, MakeURLPattern(x.Value, y.Value)});
        else
          tag.Attributes.push_back({x.Name, qm::AsciiEqualI(x.Value, y.Value) ? x.Value : "##VAR##"});
      }
    }
    generalized.push_back(std::move(tag));
  }
  out = std::move(generalized);
}
