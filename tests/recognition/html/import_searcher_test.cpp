#include "recognition/html/import_searcher.h"

#include <gtest/gtest.h>

#include <string>

namespace shparser {
namespace {

std::string Find(std::string_view text) {
  return FindImportStatement(text, Str{0, text.size()}).ToString(text);
}

TEST(FindImportStatementTest, FindsTheUrlOfTheFirstImport) {
  const struct {
    const char* text;
    const char* url;
  } cases[] = {
      {"@import url(a.css);", "a.css"},
      {"@import 'b.css';", "b.css"},
      {"@IMPORT (c.css)", "c.css"},
      {"x { } @Import url( \"d.css\" );", "d.css"},
      {"@import\turl(e.css)", "e.css"},
      {"", ""},
      {"no statement here", ""},
      // Empty parentheses and unterminated URLs give nothing.
      {"@import url()", ""},
      {"@import (c.css", ""},
      {"@import 'b.css", ""},
      // Seven characters or fewer from the '@' to the end: not looked at.
      {"@import", ""},
      {"@import'", ""},
      // The character right after the word is passed over: a quote there is
      // lost and the closing one is taken for an opening one.
      {"@import\"d.css\"", ""},
      {"@import\"d.css\" \"e.css\"", " "},
      // After the first "@import" no further one is looked for, but its quote
      // is still found by the first one's search.
      {"@import foo; @import 'x.css';", "x.css"},
      {"@import a; b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.text), c.url) << "text: " << c.text;
}

TEST(FindImportStatementTest, SearchesOnlyItsRange) {
  const std::string text = "xx@import 'a.css'yy";
  EXPECT_EQ(FindImportStatement(text, Str{2, 17}).ToString(text), "a.css");
  EXPECT_EQ(FindImportStatement(text, Str{2, 15}).ToString(text), "");
  EXPECT_EQ(FindImportStatement(text, Str{3, 19}).ToString(text), "");
  EXPECT_EQ(FindImportStatement(text, Str{}).ToString(text), "");
}

}  // namespace
}  // namespace shparser
