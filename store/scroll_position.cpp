/*
 * Converts a TScrollPosition to and from its "setter:pixels" text; for example, SetOverBody with
 * 120 pixels becomes "SetOverBody:120". Reading accepts only the two setter names followed by an
 * int32 decimal and gives the empty position for anything else.
 */
#include "store/scroll_position.h"

#include "store/decimal_text.h"

namespace {
constexpr std::string_view kDocElement = "SetOverDocElement";
constexpr std::string_view kBody = "SetOverBody";
}  // namespace

std::string ScrollPositionToText(const TScrollPosition& position) {
  std::string_view name;
  switch (position.Setter()) {
    case TScrollPosition::SetOverDocElement:
      name = kDocElement;
      break;
    case TScrollPosition::SetOverBody:
      name = kBody;
      break;
    case TScrollPosition::none:
      return std::string();
  }
  std::string text(name);
  text += ':';
  text += std::to_string(position.Pixels());
  return text;
}

TScrollPosition ScrollPositionFromText(std::string_view text) {
  const size_t colon = text.find(':');
  // Splitting at the first colon puts any further colons in the number part.
  if (colon == std::string_view::npos) return {};
  const std::string_view name = text.substr(0, colon);
  const std::string_view number = text.substr(colon + 1);
  // Both halves must be non-empty, so ":5" and "SetOverBody:" give no position.
  if (name.empty() || number.empty()) return {};
  TScrollPosition::TSetter setter;
  if (name == kDocElement)
    setter = TScrollPosition::SetOverDocElement;
  else if (name == kBody)
    setter = TScrollPosition::SetOverBody;
  else
    return {};
  int32_t pixels = 0;
  if (!TryDecimalToInt32(number, pixels)) return {};
  return TScrollPosition(pixels, setter);
}
