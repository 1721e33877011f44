#pragma once
// The tokenizer the HTML transformations run: the recognition's state machine
// with a pairing of its own, which reports only attributes written with "=",
// so that a rewrite never touches a valueless attribute it cannot replace.
#include <string_view>
#include <vector>

#include "recognition/html/import_searcher.h"
#include "recognition/html/simple_html_parser.h"

namespace htmltransform {

using shparser::EqAnsiStringI;
using shparser::FindImportStatement;
using shparser::ImportSearcher;
using shparser::SearcherBase;
using shparser::Str;

// Every "=" token between two others makes one attribute of the token before
// and the token after it; nothing else makes an attribute. So «b = c = d»
// gives b=c and c=d, and a name without a value gives nothing.
struct AdjacentEqualsPairing {
  static void BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                              std::vector<shparser::TAttribute>& attributes);
};

using SimpleHtmlParser = shparser::BasicSimpleHtmlParser<AdjacentEqualsPairing>;

}  // namespace htmltransform

extern template class shparser::BasicSimpleHtmlParser<htmltransform::AdjacentEqualsPairing>;
