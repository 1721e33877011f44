/*
 * Builds the attributes for the transformations' tokenizer and instantiates that tokenizer here
 * once, as the header's extern template declaration expects.
 */
#include "recognition/teaching/html_transform_parser.h"

namespace htmltransform {

void AdjacentEqualsPairing::BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                                            std::vector<shparser::TAttribute>& attributes) {
  // Starting at 1 and stopping before the last token keeps both neighbours in range; fewer than
  // three tokens give nothing.
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    if (tokens[i].View(text) == "=") attributes.push_back(shparser::TAttribute{tokens[i - 1], tokens[i + 1]});
  }
}

}  // namespace htmltransform

template class shparser::BasicSimpleHtmlParser<htmltransform::AdjacentEqualsPairing>;
