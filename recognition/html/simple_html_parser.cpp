#include "recognition/html/simple_html_parser.h"

namespace shparser {

void NameValuePairing::BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                                       std::vector<TAttribute>& attributes) {
  const size_t count = tokens.size();
  size_t i = 0;
  while (i < count) {
    // Filled field by field, as the tokens were stored (see PushToken).
    if (count - i >= 3 && tokens[i + 1].View(text) == "=") {
      TAttribute& attribute = attributes.emplace_back();
      attribute.name.begin = tokens[i].begin;
      attribute.name.end = tokens[i].end;
      attribute.value.begin = tokens[i + 2].begin;
      attribute.value.end = tokens[i + 2].end;
      i += 3;
      continue;
    }
    const std::string_view lone = tokens[i].View(text);
    if (lone != "=" && lone != "/") {
      TAttribute& attribute = attributes.emplace_back();
      attribute.name.begin = tokens[i].begin;
      attribute.name.end = tokens[i].end;
    }
    ++i;
  }
}

template class BasicSimpleHtmlParser<NameValuePairing>;

}  // namespace shparser
