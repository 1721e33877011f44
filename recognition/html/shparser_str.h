#pragma once
// The vocabulary the markup tokenizers share: ranges into the caller's text,
// white space and case-insensitive name matching.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace shparser {

// A character range {begin, end} into a text, end exclusive. Positions are
// offsets from the first character of the text, so a copy of the text keeps
// every range valid.
struct Str {
  static constexpr size_t kUnset = static_cast<size_t>(-1);

  size_t begin = kUnset;
  size_t end = kUnset;

  bool IsSet() const { return begin != kUnset && end != kUnset; }
  bool NonEmpty() const { return IsSet() && begin != end; }

  // Unset, empty and inverted ranges all read as the empty string.
  std::string_view View(std::string_view text) const {
    if (!IsSet() || begin >= end) return {};
    return text.substr(begin, end - begin);
  }
  std::string ToString(std::string_view text) const { return std::string(View(text)); }
};

// Space, tab, line feed, vertical tab, form feed and carriage return; no byte
// of 128 or more (a non-breaking space is an ordinary character).
constexpr bool IsHtmlSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Matches markup names ignoring ASCII letter case. Holds a view: the name it
// was made from must outlive it.
class EqAnsiStringI {
 public:
  explicit EqAnsiStringI(std::string_view name) : name_(name) {}
  bool operator()(std::string_view other) const { return qm::AsciiEqualI(name_, other); }

 private:
  std::string_view name_;
};

}  // namespace shparser
