#include "store/page_charset.h"

#include <string_view>

#include "platform/ascii.h"
#include "store/page_lines.h"

namespace {

bool StartsWithI(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && qm::AsciiEqualI(text.substr(0, prefix.size()), prefix);
}

}  // namespace

int DetectPageCharset(const std::string& fileName) {
  const auto lines = LoadPageLines(fileName);
  if (!lines) return 0;
  static constexpr std::string_view kCharset = "charset=";
  for (const std::string& line : *lines) {
    const size_t at = qm::AsciiFindI(line, kCharset);
    if (at == std::string::npos) continue;
    // Nothing is skipped before the value: a quoted one, as in a form's
    // accept-charset="utf-8", decides nothing, and a page whose text is
    // UTF-8 reads right in mode 0 anyway.
    const std::string_view value = std::string_view(line).substr(at + kCharset.size());
    if (StartsWithI(value, "utf-8")) return 1;
    if (StartsWithI(value, "koi8-r")) return 2;
  }
  return 0;
}

std::string ExtractPageTitle(const std::string& fileName) {
  const auto lines = LoadPageLines(fileName);
  if (!lines) return {};
  static constexpr std::string_view kOpen = "<title>";
  static constexpr std::string_view kClose = "</title>";
  for (size_t i = 0; i < lines->size(); ++i) {
    const size_t open = qm::AsciiFindI((*lines)[i], kOpen);
    if (open == std::string::npos) continue;
    std::string collected = (*lines)[i].substr(open + kOpen.size());
    size_t close = qm::AsciiFindI(collected, kClose);
    for (size_t next = i + 1; close == std::string::npos && next < lines->size(); ++next) {
      // Only the join with the new line can complete a "</title>".
      const size_t from = collected.size() >= kClose.size() ? collected.size() - kClose.size() + 1 : 0;
      collected += (*lines)[next];
      close = qm::AsciiFindI(collected, kClose, from);
    }
    if (close != std::string::npos) return collected.substr(0, close);
    // A later "<title>" would collect a tail of this same text, which holds
    // no "</title>" either.
    return {};
  }
  return {};
}
