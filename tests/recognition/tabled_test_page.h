#pragma once
// A small page parsed for the tabled-field tests: its lines, its text strings
// and a coefficient determination over the same lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/paths/text_strings_parsing.h"
#include "store/page_lines.h"

namespace qmtest {

struct TabledTestPage {
  explicit TabledTestPage(std::string_view html) : lines(PageLinesFromBytes(html)) {
    TTextStringsParsing().Parse(lines, strings);
    determination = std::make_unique<TTabledCoefficientDetermination>(&lines);
  }

  // The first text string with exactly this text, after the given one if any.
  const TTextStringFromDocument& String(std::string_view text, int32_t after = -1) const {
    for (const auto& s : strings)
      if (s.Text == text && s.Start > after) return s;
    ADD_FAILURE() << "no text string \"" << text << "\"";
    static const TTextStringFromDocument none;
    return none;
  }

  std::vector<std::string> lines;
  std::vector<TTextStringFromDocument> strings;
  std::unique_ptr<TTabledCoefficientDetermination> determination;
};

// Three rows of title, reply count and view count.
inline constexpr std::string_view kThreeRowTable =
    "<html><body><table>\n"
    "<tr><td><a href=\"t?id=1\">Title one</a></td><td>11</td><td>101</td></tr>\n"
    "<tr><td><a href=\"t?id=2\">Title two</a></td><td>12</td><td>102</td></tr>\n"
    "<tr><td><a href=\"t?id=3\">Title three</a></td><td>13</td><td>103</td></tr>\n"
    "</table></body></html>\n";

}  // namespace qmtest
