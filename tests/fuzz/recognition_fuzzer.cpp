// Recognises arbitrary bytes as a page, as a synchronisation does: the
// parsing object, a title and a field taught on two of its strings, and a
// tabled field. The page is either recognised or refused; run-fuzzers.sh
// runs it under a memory limit, so a page that takes more memory than the
// limits allow fails the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    TDocumentParsing document(PageLinesFromBytes(text));
    const auto& strings = document.TextStrings;
    for (const TTextStringFromDocument& s : strings) {
      FUZZ_CHECK(!s.Text.empty() && s.Start >= 0 && s.End >= s.Start);
      FUZZ_CHECK(static_cast<size_t>(s.End) < document.PageText.size());
    }
    TInformationExtraction structure;
    structure.StandardFields.resize(2);
    if (!strings.empty()) {
      structure.StandardFields[0].ExamplePaths = {strings.front().TagPath};
      structure.StandardFields[1].ExamplePaths = {strings[strings.size() / 2].TagPath,
                                                  strings.back().TagPath};
    }
    structure.TabledFields.resize(1);
    structure.TabledFields[0].Coefficient = {1, 0};
    std::vector<TDocumentItem> items;
    document.ExtractDocumentItems(structure, items, nullptr);
    FUZZ_CHECK(items.size() == document.Titles.size());
    std::vector<TTabledCoefficient> learned;
    document.DetermineTabledCoefficients(learned);
  } catch (const TRecognitionRefused&) {
  }
  return 0;
}
