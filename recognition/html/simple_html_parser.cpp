#include "recognition/html/simple_html_parser.h"

namespace shparser {

void NameValuePairing::BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                                       std::vector<TAttribute>& attributes) {
  const size_t count = tokens.size();
  size_t i = 0;
  while (i < count) {
    if (count - i >= 3 && tokens[i + 1].View(text) == "=") {
      attributes.push_back(TAttribute{tokens[i], tokens[i + 2]});
      i += 3;
      continue;
    }
    const std::string_view lone = tokens[i].View(text);
    if (lone != "=" && lone != "/") attributes.push_back(TAttribute{tokens[i], Str{}});
    ++i;
  }
}

template class BasicSimpleHtmlParser<NameValuePairing>;

}  // namespace shparser
