/*
 * Checks TTextStringsParsing, which reports each run of text between tags as a
 * TTextStringFromDocument. Each entry holds the text with its whitespace normalised, the inclusive
 * byte offsets of the whole run, and the path of enclosing tags innermost first. Each tag in that
 * path carries the offset of its '<' and its attributes. The cases fix which tags enter a path,
 * offsets in lines joined with CR LF, appending to the output, equality, copies of paths, progress
 * reports, very deep nesting and real pages.
 */
#include "recognition/paths/text_strings_parsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "recognition/paths/text_string.h"
#include "store/page_lines.h"
#include "store/text_helpers.h"
#include "tests/common/test_support.h"

namespace {

// Uses a fresh parser per call and returns its strings.
std::vector<TTextStringFromDocument> ParseText(const std::string& text) {
  std::vector<TTextStringFromDocument> strings;
  TTextStringsParsing().ParseText(text, strings);
  return strings;
}

// A path written as "name@position[attr=value attr=value] ...", innermost first.
std::string Describe(const TTagsCollection& path) {
  std::string s;
  for (const TTagProperties& tag : path) {
    if (!s.empty()) s += ' ';
    s += tag.TagName + "@" + std::to_string(tag.Position) + "[";
    for (size_t i = 0; i < tag.Attributes.size(); ++i) {
      if (i > 0) s += ' ';
      s += tag.Attributes[i].Name + "=" + tag.Attributes[i].Value;
    }
    s += "]";
  }
  return s;
}

TEST(TextStringsParsing, TextPlacesAndTagPaths) {
  const struct {
    const char* page;
    const char* text;
    int32_t start, end;
    const char* path;
  } cases[] = {
      {"<td>  Hello   world </td>", "Hello   world", 4, 19, "td@0[]"},
      {"<a href=u>T</a>", "T", 10, 10, "a@0[href=u]"},
      // unclosed elements stay out of the path, closed ancestors stay in
      {"<table><tr><td>x</table>", "x", 15, 15, "table@0[]"},
      // a void element does not enclose what follows it
      {"<div><br>x</div>", "x", 9, 9, "div@0[]"},
      // the name as the start tag spells it
      {"<TD>x</td>", "x", 4, 4, "TD@0[]"},
      // an empty-named tag enters the path though nothing closes it
      {"< b>x<br>", "x", 4, 4, "@0[b=]"},
      {"<p><input disabled value=''>y</p>", "y", 28, 28, "p@0[]"},
      {"<div class=\"a b\" data-x><span id='s' hidden>z</span></div>", "z", 44, 44,
       "span@24[id=s hidden=] div@0[class=a b data-x=]"},
      // references stay as written, in text and in values
      {"<a title='&amp;'>&lt;&#233;&gt;</a>", "&lt;&#233;&gt;", 17, 30, "a@0[title=&amp;]"},
      // bytes of 128 and more are text, a non-breaking space included
      {"<b>\xA0\xC3\xA9t\xE9\x80</b>", "\xA0\xC3\xA9t\xE9\x80", 3, 8, "b@0[]"},
      {"<b>\t caf\xC3\xA9 \r\n</b>", "caf\xC3\xA9", 3, 12, "b@0[]"},
      {"<b>\x01x\x1Fy\x7F</b>", "x y\x7F", 3, 7, "b@0[]"},
  };
  // Start and End take in the whitespace around the text up to the tags, while Text is trimmed:
  // <td>  Hello   world </td> gives 4 and 19. The cases show each byte below 32 inside the text
  // becoming one space, while 127 and bytes of 128 and up stay text. An attribute without a value
  // gets an empty one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto strings = ParseText(c.page);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].Text, c.text);
    EXPECT_EQ(strings[0].Start, c.start);
    EXPECT_EQ(strings[0].End, c.end);
    EXPECT_EQ(Describe(strings[0].TagPath), c.path);
  }
}

// Text before the first tag, runs of only whitespace or control bytes, and comments give no
// string.
TEST(TextStringsParsing, PagesWithoutStrings) {
  for (const char* page : {"", "text before any tag", "<p> \t\r\n\x0B\x0C </p>", "<p></p>",
                           "<!-- comment --><p><!--x--></p>", "<p>\x01\x02</p>"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(ParseText(page).empty());
  }
}

TEST(TextStringsParsing, OffsetsCountBytesOfTheCrLfJoinedLines) {
  // Saved with LF line ends; the text parsed has CR LF after every line.
  const std::string file =
      "<html>\n"
      "<body class=forum>\n"
      "  <a href=\"t?id=1\">First\n"
      "topic</a>\n"
      "<p>caf\xC3\xA9</p></body>\n"
      "</html>";
  const std::string dir = qmtest::MakeTempDir("lines");
  qmtest::WriteFileBytes(dir + "/page.htm", file);
  const auto lines = LoadPageLines(dir + "/page.htm");
  ASSERT_TRUE(lines.has_value());
  const std::string joined = JoinPageLines(*lines);

  std::vector<TTextStringFromDocument> strings;
  TTextStringsParsing().Parse(*lines, strings);
  ASSERT_EQ(strings.size(), 2u);

  // Each byte of the CR LF inside the link becomes one space in the text.
  EXPECT_EQ(strings[0].Text, "First  topic");
  EXPECT_EQ(joined.substr(strings[0].Start, strings[0].End - strings[0].Start + 1), "First\r\ntopic");
  EXPECT_EQ(joined.substr(strings[1].Start, strings[1].End - strings[1].Start + 1), "caf\xC3\xA9");
  // <html> and CR LF take 8 bytes, so body starts at 8. Its line takes 20 more, and the a tag
  // starts after two spaces at 30 and is 17 bytes long, so First starts at 47. First, CR LF,
  // topic, </a> and CR LF end at 64, so p starts at 65.
  EXPECT_EQ(strings[0].Start, 47);
  EXPECT_EQ(Describe(strings[0].TagPath), "a@30[href=t?id=1] body@8[class=forum] html@0[]");
  EXPECT_EQ(Describe(strings[1].TagPath), "p@65[] body@8[class=forum] html@0[]");
}

// The parser object is reused. Each parse starts from a fresh document, as the i@0 path shows, and
// appends to the vector.
TEST(TextStringsParsing, AppendsBehindStringsAlreadyThere) {
  std::vector<TTextStringFromDocument> strings(1);
  strings[0].Text = "kept";
  TTextStringsParsing parser;
  parser.ParseText("<p>a</p><p>b</p>", strings);
  parser.ParseText("<i>c</i>", strings);  // a second parse replaces the document, not the output
  ASSERT_EQ(strings.size(), 4u);
  EXPECT_EQ(strings[0].Text, "kept");
  EXPECT_EQ(strings[1].Text, "a");
  EXPECT_EQ(strings[2].Text, "b");
  EXPECT_EQ(strings[3].Text, "c");
  EXPECT_EQ(Describe(strings[3].TagPath), "i@0[]");
}

TEST(TextStringsParsing, EqualityIgnoresTagPaths) {
  const auto a = ParseText("<b>x</b>");
  auto b = ParseText("<i>x</i>");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The strings are equal though their tag paths differ; changing only Text or only End makes them
  // unequal.
  EXPECT_EQ(a[0], b[0]);
  b[0].Text = "X";
  EXPECT_NE(a[0], b[0]);
  b[0] = a[0];
  b[0].End = 4;
  EXPECT_NE(a[0], b[0]);
}

// A path written through becomes the string's own; copies never share what
// one of them writes, whether the path was the page's or already its own.
TEST(TextStringsParsing, WrittenPathsBelongToOneCopy) {
  const auto strings = ParseText("<div id=d><b>x</b></div>");
  ASSERT_EQ(strings.size(), 1u);
  TTextStringFromDocument own = strings[0];
  own.TagPath[0].TagName = "i";
  TTextStringFromDocument copy = own;
  copy.TagPath.push_back({"body", 0, {}});
  TTextStringFromDocument assigned;
  assigned = copy;
  assigned.TagPath[1].Attributes.clear();
  EXPECT_EQ(Describe(strings[0].TagPath), "b@10[] div@0[id=d]");
  EXPECT_EQ(Describe(own.TagPath), "i@10[] div@0[id=d]");
  EXPECT_EQ(Describe(copy.TagPath), "i@10[] div@0[id=d] body@0[]");
  EXPECT_EQ(Describe(assigned.TagPath), "i@10[] div@0[] body@0[]");
  const TTextStringFromDocument moved = std::move(assigned);
  EXPECT_EQ(Describe(moved.TagPath), "i@10[] div@0[] body@0[]");
  EXPECT_EQ(TTagPath().size(), 0u);
  EXPECT_TRUE(TTagPath().Tags().empty());
}

// SameTagProperties is checked both ways round. Names and attribute names are equal ignoring case,
// positions must be equal, and values must match exactly. Attributes are compared by index only up
// to the shorter list, so the same attributes in another order differ.
TEST(SameTagPropertiesTest, ComparesNamesCaselessValuesExactlyAndOnlySharedAttributes) {
  const auto tag = [](const char* name, int32_t position, std::vector<TTagAttribute> attributes) {
    TTagProperties t;
    t.TagName = name;
    t.Position = position;
    t.Attributes = std::move(attributes);
    return t;
  };
  const TTagProperties td = tag("td", 7, {{"class", "row1"}, {"width", "50%"}});
  const struct {
    TTagProperties other;
    bool same;
  } cases[] = {
      {tag("TD", 7, {{"CLASS", "row1"}, {"width", "50%"}}), true},
      {tag("td", 7, {{"class", "row1"}}), true},  // attributes beyond the shorter list are not compared
      {tag("td", 7, {}), true},
      {tag("td", 8, {{"class", "row1"}}), false},
      {tag("th", 7, {{"class", "row1"}}), false},
      {tag("td", 7, {{"class", "ROW1"}}), false},
      {tag("td", 7, {{"width", "50%"}, {"class", "row1"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameTagProperties(td, c.other), c.same) << Describe({c.other});
    EXPECT_EQ(SameTagProperties(c.other, td), c.same) << Describe({c.other});
  }
}

// Progress is recorded through both kinds of callback.
std::vector<std::pair<int32_t, int32_t>> g_reports;
// A plain function cannot capture, so its reports go to the global g_reports, which is cleared
// before each parse.
void RecordProgress(int32_t stage, int32_t value) { g_reports.emplace_back(stage, value); }

// The rule every report sequence must keep: stage 2 throughout, first value 0, last value 100,
// never decreasing, and at most 101 reports.
void ExpectProgressRule(const std::vector<std::pair<int32_t, int32_t>>& reports) {
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().second, 0);
  EXPECT_EQ(reports.back().second, 100);
  EXPECT_LT(reports.size(), 102u);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].first, 2);
    if (i > 0) {
      EXPECT_LE(reports[i - 1].second, reports[i].second);
    }
  }
}

TEST(TextStringsParsing, ProgressRule) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "<tr><td>" + std::to_string(i) + "</td><td><br></td></tr>";

  g_reports.clear();
  std::vector<TTextStringFromDocument> strings;
  TTextStringsParsing(&RecordProgress).ParseText("no tags here", strings);
  // With no tags, only the first and last reports come.
  EXPECT_EQ(g_reports, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {2, 100}}));

  g_reports.clear();
  TTextStringsParsing(&RecordProgress).ParseText(many, strings);
  ExpectProgressRule(g_reports);
  EXPECT_GT(g_reports.size(), 50u);  // 20000 tag elements: about one report per percent

  // A closure must report exactly what the function pointer reported for the same page.
  std::vector<std::pair<int32_t, int32_t>> closureReports;
  TTextStringsParsing(TProgressClosure([&](int32_t stage, int32_t value) {
    closureReports.emplace_back(stage, value);
  })).ParseText(many, strings);
  EXPECT_EQ(closureReports, g_reports);

  // Few tags: every step is more than a hundredth.
  g_reports.clear();
  // Three steps of a third each round down to 33 and 66, and 100 is reported once more at the end.
  TTextStringsParsing(&RecordProgress).ParseText("<p>a</p><p>b</p><p>c</p>", strings);
  EXPECT_EQ(g_reports,
            (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {2, 33}, {2, 66}, {2, 100}, {2, 100}}));
}

// Unclosed li tags never enter a path, so every li string sees only ul. The second page nests
// 100000 div tags of 5 bytes each, so x starts at 500000 and the innermost div at 499995.
TEST(TextStringsParsing, DeepTreesDoNotExhaustTheStack) {
  const int depth = 100000;
  std::string unclosed;
  for (int i = 0; i < depth; ++i) unclosed += "<li>" + std::to_string(i);
  auto strings = ParseText("<ul>" + unclosed + "</ul>");
  ASSERT_EQ(strings.size(), static_cast<size_t>(depth));
  EXPECT_EQ(strings.back().Text, std::to_string(depth - 1));
  EXPECT_EQ(Describe(strings.back().TagPath), "ul@0[]");

  std::string nested(depth * 5, ' ');
  for (int i = 0; i < depth; ++i) nested.replace(i * 5, 5, "<div>");
  nested += "x";
  for (int i = 0; i < depth; ++i) nested += "</div>";
  strings = ParseText(nested);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].Start, depth * 5);
  ASSERT_EQ(strings[0].TagPath.size(), static_cast<size_t>(depth));
  EXPECT_EQ(strings[0].TagPath.front().Position, (depth - 1) * 5);
  EXPECT_EQ(strings[0].TagPath.back().Position, 0);
}

// Every string of a real page points back into the joined text: its run
// normalises to its text and every tag of its path starts with '<' and its name.
TEST(TextStringsParsing, RealPagesPointBackIntoTheirText) {
  QM_REQUIRE_SHARED_PAGES();
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto lines = LoadPageLines(entry.path().string());
    ASSERT_TRUE(lines.has_value());
    const std::string text = JoinPageLines(*lines);
    std::vector<TTextStringFromDocument> strings;
    TTextStringsParsing().Parse(*lines, strings);
    // Each page must give more than 100 strings, and more than 5 pages must be read.
    EXPECT_GT(strings.size(), 100u);
    for (const TTextStringFromDocument& s : strings) {
      ASSERT_LE(0, s.Start);
      ASSERT_LE(s.Start, s.End);
      ASSERT_LT(static_cast<size_t>(s.End), text.size());
      ASSERT_EQ(NormalizeWhitespace(text.substr(s.Start, s.End - s.Start + 1)), s.Text);
      ASSERT_EQ(text[s.Start - 1], '>');
      for (const TTagProperties& tag : s.TagPath) {
        ASSERT_LT(tag.Position, s.Start);
        ASSERT_EQ(text.compare(tag.Position, tag.TagName.size() + 1, "<" + tag.TagName), 0);
      }
    }
    ++pages;
  }
  EXPECT_GT(pages, 5u);
}

}  // namespace
