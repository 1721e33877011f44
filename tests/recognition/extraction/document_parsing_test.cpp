#include "recognition/extraction/document_parsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"

namespace {

TTagProperties Tag(std::string name, std::vector<TTagAttribute> attributes = {}) {
  return TTagProperties{std::move(name), 0, std::move(attributes)};
}

std::vector<std::string> Texts(const RetrievedStringsVector& strings) {
  std::vector<std::string> texts;
  for (const TRetrievedTextString& s : strings) texts.push_back(s.TextString.Text);
  return texts;
}

const TTextStringFromDocument& StringWithText(const TDocumentParsing& document, const std::string& text) {
  for (const TTextStringFromDocument& s : document.TextStrings)
    if (s.Text == text) return s;
  ADD_FAILURE() << "no text string " << text;
  static const TTextStringFromDocument none;
  return none;
}

// A topic list: two topic rows with a title link and a reply count, a header
// row before them and a footer link after.
const std::vector<std::string> kTopicList = {
    "<table class=\"list\">",
    "<tr><th>Topic</th><th>Replies</th></tr>",
    "<tr><td class=\"title\"><a href=\"topic.php?t=11\">First topic</a></td><td class=\"n\">3</td></tr>",
    "<tr><td class=\"title\"><a href=\"topic.php?t=12\">Second topic</a></td><td class=\"n\">7</td></tr>",
    "</table>",
    "<p><a href=\"index.php\">Back</a></p>",
};

TTagsCollection TitlePath() {
  return {Tag("a", {{"href", "topic.php?t=VAR"}}), Tag("td", {{"class", "title"}}), Tag("tr"),
          Tag("table", {{"class", "list"}})};
}

TTagsCollection CountPath() {
  return {Tag("td", {{"class", "n"}}), Tag("tr"), Tag("table", {{"class", "list"}})};
}

TEST(DocumentParsing, ConstructionKeepsTheLinesAndTheirOffsets) {
  std::vector<int32_t> stages;
  static std::vector<int32_t>* seen = nullptr;
  seen = &stages;
  const TDocumentParsing document(kTopicList, [](int32_t stage, int32_t) { seen->push_back(stage); });
  EXPECT_EQ(document.Lines, kTopicList);
  EXPECT_EQ(document.PageText, JoinPageLines(kTopicList));
  EXPECT_TRUE(document.Titles.empty());
  EXPECT_EQ(document.ProgressStage, 0);
  EXPECT_EQ(document.ProgressValue, 0);
  EXPECT_EQ(document.ProcessedPaths, 0);
  EXPECT_EQ(document.TotalPaths, 0);
  ASSERT_EQ(document.TextStrings.size(), 7u);
  for (const TTextStringFromDocument& s : document.TextStrings)
    EXPECT_EQ(document.PageText.substr(s.Start, s.End - s.Start + 1), s.Text);
  // Only the parser reports while the document is built.
  ASSERT_FALSE(stages.empty());
  for (int32_t stage : stages) EXPECT_EQ(stage, 2);
}

// A thread's pages follow one another in the memory of the one before: a
// page after a longer or a shorter one keeps nothing of it.
TEST(DocumentParsing, PagesAfterOtherPagesKeepNothingOfThem) {
  std::vector<std::string> longer = kTopicList;
  for (int i = 0; i < 50; ++i)
    longer.push_back("<div class=\"row\"><b>line " + std::to_string(i) + " of a longer page</b></div>");
  const std::vector<std::vector<std::string>> pages = {longer, kTopicList, {"<p>x</p>"}, longer, {}};
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<std::string>& lines : pages) {
      const TDocumentParsing document(lines);
      EXPECT_EQ(document.Lines, lines);
      EXPECT_EQ(document.PageText, JoinPageLines(lines));
      for (const TTextStringFromDocument& s : document.TextStrings)
        ASSERT_EQ(document.PageText.substr(s.Start, s.End - s.Start + 1), s.Text);
    }
  }
}

// A stop check is looked at all through the parse, the tree's build and
// the strings' collection, every few thousand tags and nodes: once it
// holds, the parse throws TRecognitionStopped there; one that never holds
// changes nothing. A parse on the same thread after a
// stopped one gives what a parse in one go gives (a stopped tree leaves
// none of its open elements to the next).
TEST(DocumentParsing, AStopCheckCutsTheParseOfALargePage) {
  constexpr int kRows = 20000;
  std::vector<std::string> lines = {"<html><body><table class=\"list\">"};
  for (int i = 1; i <= kRows; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back("<tr><td class=\"t\"><a href=\"topic.php?t=" + n + "\">Topic " + n +
                    "</a></td><td class=\"a\">user" + n + "</td><td class=\"r\">" + n + "</td></tr>");
  }
  lines.push_back("</table></body></html>");
  // Each string with its place and its path's tags, positions included.
  auto paths = [](const TDocumentParsing& page) {
    std::vector<std::string> all;
    for (const TTextStringFromDocument& s : page.TextStrings) {
      std::string line = s.Text + "@" + std::to_string(s.Start) + "-" + std::to_string(s.End) + " " +
                         TagsCollectionSignature(s.TagPath.Tags());
      for (const TTagProperties& tag : s.TagPath) line += " " + std::to_string(tag.Position);
      all.push_back(std::move(line));
    }
    return all;
  };
  const auto plain = paths(TDocumentParsing(lines));
  ASSERT_EQ(plain.size(), static_cast<size_t>(3 * kRows));

  int looks = 0;
  EXPECT_EQ(paths(TDocumentParsing(lines, nullptr,
                                   [&] {
                                     ++looks;
                                     return false;
                                   })),
            plain);
  const int all = looks;
  // Ten tags and about nine nodes a row: within the build and the
  // collection, not only between them.
  EXPECT_GE(all, 2 * 9 * kRows / 4096);

  for (const int stopAt : {1, 2, all / 4, all / 2, 3 * all / 4, all}) {
    SCOPED_TRACE("stopped at look " + std::to_string(stopAt) + " of " + std::to_string(all));
    looks = 0;
    EXPECT_THROW(TDocumentParsing(lines, nullptr, [&] { return ++looks >= stopAt; }), TRecognitionStopped);
    EXPECT_EQ(looks, stopAt);
    EXPECT_EQ(paths(TDocumentParsing(lines)), plain);
  }
}

// The count of '<' that refuses a page is exact, wherever the '<' fall in
// the text.
TEST(DocumentParsing, RefusesPagesOfOneTagMoreThanThePageLimit) {
  namespace limits = recognition_limits;
  auto refusal = [](size_t tags) -> std::string {
    // Lines of odd lengths, so that the tags fall at every offset of a word.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < tags; ++i) {
      line += "<b>";
      if (line.size() > 3 * (i % 97) + 5) lines.push_back(std::move(line)), line.clear();
    }
    lines.push_back(line + "x");
    try {
      const TDocumentParsing document(lines);
    } catch (const TRecognitionRefused& refused) {
      return refused.what();
    }
    return "";
  };
  const std::string tooMany = "The page has more than " + std::to_string(limits::kMaxPageTags) + " tags.";
  EXPECT_NE(refusal(limits::kMaxPageTags), tooMany);
  EXPECT_EQ(refusal(limits::kMaxPageTags + 1), tooMany);
}

TEST(DocumentParsing, TitleSeriesAndFieldSeries) {
  TDocumentParsing document(kTopicList);
  RetrievedStringsVector titles, counts;
  document.TotalPaths = 2;
  document.RetrieveFieldStrings({TitlePath()}, titles, TDocumentParsing::kTitleMode);
  ASSERT_EQ(Texts(titles), (std::vector<std::string>{"First topic", "Second topic"}));
  EXPECT_EQ(titles[0].Link, "topic.php?t=VAR");
  EXPECT_EQ(titles[0].ExamplePathID, TagsCollectionCRC(TitlePath()));
  EXPECT_EQ(titles[0].Rank, titles[1].Rank);
  ASSERT_EQ(document.Titles.size(), 2u);
  EXPECT_EQ(document.Titles[1].Text, "Second topic");

  document.RetrieveFieldStrings({CountPath()}, counts, TDocumentParsing::kFieldMode);
  EXPECT_EQ(Texts(counts), (std::vector<std::string>{"3", "7"}));
  EXPECT_EQ(counts[0].Link, "");
  EXPECT_TRUE(document.Titles.size() == 2u) << "field mode leaves the titles alone";
}

// When nothing resembles the example path, the strings sharing the highest
// rank still form the series, however low that rank is.
TEST(DocumentParsing, SeriesOfTheHighestRankHoweverLow) {
  std::string attributes;
  for (int k = 0; k < 20; ++k) attributes += " a" + std::to_string(k) + "=1";
  const std::vector<std::string> lines = {"<b" + attributes + ">one</b><b" + attributes + ">two</b>",
                                          "<b" + attributes + " z=1>three</b>"};
  TDocumentParsing document(lines);
  RetrievedStringsVector series;
  document.TotalPaths = 1;
  document.RetrieveByExamplePath({Tag("b")}, series, TDocumentParsing::kTitleMode, 0,
                                 document.TextStrings.size());
  ASSERT_EQ(Texts(series), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(series[0].Rank, 10 - 20);

  std::vector<TTextStringAndItsRank> ranking;
  document.RankTextStrings({Tag("b")}, ranking, TDocumentParsing::kTitleMode, 0, document.TextStrings.size());
  ASSERT_EQ(ranking.size(), 3u);
  EXPECT_EQ(ranking[0].first.Text, "one");  // equal ranks keep document order
  EXPECT_EQ(ranking[2].first.Text, "three");
  EXPECT_EQ(ranking[2].second, 10 - 21);
}

// In field mode strings before the End of the first title are not ranked, so
// they neither join a series nor decide its rank; a string starting right at
// that End is ranked.
TEST(DocumentParsing, FieldModeRanksFromTheFirstTitlesEnd) {
  const std::vector<std::string> lines = {"<td class=n>early</td><td>plain</td><td>late</td>"};
  TDocumentParsing document(lines);
  const TTextStringFromDocument& early = StringWithText(document, "early");
  const TTextStringFromDocument& plain = StringWithText(document, "plain");
  const TTagsCollection example = {Tag("td", {{"class", "n"}})};
  document.TotalPaths = 10;

  RetrievedStringsVector series;
  document.RetrieveByExamplePath(example, series, TDocumentParsing::kFieldMode, 0,
                                 document.TextStrings.size());
  EXPECT_EQ(Texts(series), std::vector<std::string>{"early"}) << "no titles: every string is ranked";

  document.Titles = {TTextStringFromDocument{"title", 0, plain.Start, {}}};
  document.RetrieveByExamplePath(example, series, TDocumentParsing::kFieldMode, 0,
                                 document.TextStrings.size());
  EXPECT_EQ(Texts(series), (std::vector<std::string>{"plain", "late"}));

  document.Titles = {TTextStringFromDocument{"title", 0, plain.Start + 1, {}}};
  document.RetrieveByExamplePath(example, series, TDocumentParsing::kFieldMode, 0,
                                 document.TextStrings.size());
  EXPECT_EQ(Texts(series), std::vector<std::string>{"late"});

  document.Titles = {TTextStringFromDocument{"title", 0, early.Start, {}}};
  document.RetrieveByExamplePath(example, series, TDocumentParsing::kTitleMode, 0,
                                 document.TextStrings.size());
  EXPECT_EQ(Texts(series), std::vector<std::string>{"early"}) << "title mode has no bound";
}

// Ranking a whole page shares work between the strings (tag points of the
// outer tags they share, the rank of a string whose path is the one before
// it, the rank of paths whose tags score alike): every rank must still be what comparing the two paths alone
// gives, also after a string's path was lengthened in place.
TEST(DocumentParsing, EveryRankIsThatOfTheTwoPathsAlone) {
  QM_REQUIRE_SHARED_PAGES();
  for (const char* page : {"phpbb2_subsilver_ftowa", "discuz72_hipda", "hfr_topics"}) {
    SCOPED_TRACE(page);
    const auto lines = LoadPageLines(qmtest::SharedPagesDir() + "/" + page + ".html");
    ASSERT_TRUE(lines);
    TDocumentParsing document(*lines);
    const size_t count = document.TextStrings.size();
    ASSERT_GT(count, 100u);
    // A path shorter than the page's own paths, with another case and a
    // shuffled attribute, beside some of the page's own paths.
    TTagsCollection odd = document.TextStrings[count / 2].TagPath;
    odd.resize(odd.size() / 2 + 1);
    for (TTagProperties& tag : odd) {
      for (char& c : tag.TagName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::reverse(tag.Attributes.begin(), tag.Attributes.end());
    }
    // And a learned path, whose variable values make many of the page's
    // paths score alike.
    TTagsCollection learned;
    document.GeneralizeTagPaths(document.TextStrings[count / 3].TagPath,
                                document.TextStrings[count / 3 + 10].TagPath, learned);
    const std::vector<TTagsCollection> examples = {document.TextStrings[count / 3].TagPath,
                                                   document.TextStrings[count - 1].TagPath, odd, learned};
    auto expectLiteralRanks = [&] {
      for (const TTagsCollection& example : examples) {
        std::vector<TTextStringAndItsRank> ranking;
        document.RankTextStrings(example, ranking, TDocumentParsing::kTitleMode, 0, count);
        ASSERT_EQ(ranking.size(), count);
        for (const auto& [string, rank] : ranking)
          ASSERT_EQ(rank, CompareTagsCollections(example, string.TagPath))
              << string.Text << " at " << string.Start;
      }
    };
    expectLiteralRanks();
    // An outer tag of one string only gets another attribute and another case.
    TTagProperties& outer = document.TextStrings[count / 4].TagPath.back();
    outer.Attributes.push_back({"class", "edited"});
    outer.TagName = "X" + outer.TagName;
    document.TextStrings[count / 4].TagPath.push_back(outer);
    expectLiteralRanks();
  }
}

// Paths deeper than a comparison reads, under outer tags that differ, with
// rows whose values and links vary: every rank is still that of the two paths
// alone, compared as far as the recognition compares them.
TEST(DocumentParsing, EveryRankOfADeepPageIsThatOfTheTwoPathsAlone) {
  std::vector<std::string> lines = {"<html><body>"};
  for (int group = 0; group < 3; ++group) {
    std::string open, close;
    for (int k = 0; k < 66 + 5 * group; ++k) {
      const std::string name = k % 3 == 0 ? "span" : "div";
      open += "<" + name + " class=\"g" + std::to_string(k < 20 ? group : k % 2) + "\">";
      close = "</" + name + ">" + close;
    }
    lines.push_back(open);
    for (int row = 0; row < 12; ++row) {
      const std::string n = std::to_string(row);
      lines.push_back("<p class=\"r" + std::to_string(row % 3) + "\" id=\"p" + n + "\"><a href=\"t.php?t=" +
                      n + (row % 2 ? "&amp;s=1" : "") + "\">title " + n + "</a><b>" + n + "</b></p>");
    }
    lines.push_back(close);
  }
  lines.push_back("</body></html>");
  TDocumentParsing document(lines);
  const size_t count = document.TextStrings.size();
  ASSERT_EQ(count, 72u);
  ASSERT_GT(document.TextStrings[0].TagPath.size(), recognition_limits::kMaxComparedTags);
  TTagsCollection learned;
  document.GeneralizeTagPaths(StringWithText(document, "title 1").TagPath,
                              StringWithText(document, "title 2").TagPath, learned);
  TTagsCollection shallow = StringWithText(document, "7").TagPath;
  shallow.resize(5);
  TTagPathComparer literal;
  literal.LimitTags(recognition_limits::kMaxComparedTags);
  const std::vector<TTagsCollection> examples = {learned, StringWithText(document, "title 4").TagPath,
                                                 shallow};
  for (const TTagsCollection& example : examples) {
    std::vector<TTextStringAndItsRank> ranking;
    document.RankTextStrings(example, ranking, TDocumentParsing::kTitleMode, 0, count);
    ASSERT_EQ(ranking.size(), count);
    for (const auto& [string, rank] : ranking)
      ASSERT_EQ(rank, literal.Compare(example, string.TagPath)) << string.Text << " at " << string.Start;
  }
}

// The work limit holds for one extraction, or one ranking asked for outside
// of one: a page ranked again and again, as the wizard does while teaching,
// is not refused at last.
TEST(DocumentParsing, EachRankingOutsideAnExtractionHasAWorkLimitOfItsOwn) {
  const size_t strings = 400000;
  std::string page = "<b>title</b>";
  for (size_t k = 1; k < strings; ++k) page += "<i>x</i>";
  TDocumentParsing document(PageLinesFromBytes(page));
  ASSERT_EQ(document.TextStrings.size(), strings);
  const TTagsCollection example = {Tag("b")};
  RetrievedStringsVector series;
  // Each ranked string counts 256 steps: together the rankings pass the limit.
  const uint64_t rounds = recognition_limits::kMaxRankingSteps / (256 * strings) + 2;
  for (uint64_t round = 0; round < rounds; ++round) {
    document.RetrieveByExamplePath(example, series, TDocumentParsing::kTitleMode, 0, strings);
    ASSERT_EQ(Texts(series), std::vector<std::string>{"title"}) << "round " << round;
  }
  document.RetrieveFieldStrings({example}, series, TDocumentParsing::kTitleMode);
  EXPECT_EQ(Texts(series), std::vector<std::string>{"title"});
  std::vector<TTextStringAndItsRank> ranking;
  document.RankTextStrings(example, ranking, TDocumentParsing::kTitleMode, 0, strings);
  EXPECT_EQ(ranking.size(), strings);
}

// A string in the series of two example paths occurs once, in document order,
// with the link and ID of the earlier path; equal texts at other offsets stay.
TEST(DocumentParsing, FieldStringsAreTheUnionInDocumentOrder) {
  const std::vector<std::string> lines = {
      "<div><a href=\"t.php?t=1\">same</a></div>",
      "<div><a href=\"t.php?t=2\">same</a></div>",
      "<span><a href=\"t.php?t=3\">other</a></span>",
  };
  TDocumentParsing document(lines);
  const TTagsCollection divPath = {Tag("a", {{"href", "t.php?t=VAR"}}), Tag("div")};
  const TTagsCollection anyLink = {Tag("a", {{"href", "t.php?t=EQUAL"}})};
  const TTagsCollection spanPath = {Tag("a", {{"href", "t.php?t=VAR"}}), Tag("span")};
  document.TotalPaths = 3;

  RetrievedStringsVector out;
  document.RetrieveFieldStrings({spanPath, anyLink, divPath}, out, TDocumentParsing::kTitleMode);
  ASSERT_EQ(Texts(out), (std::vector<std::string>{"same", "same", "other"}));
  EXPECT_LT(out[0].TextString.Start, out[1].TextString.Start);
  // anyLink ranks all three alike, so it retrieved the div strings too, and
  // its entries stay because it comes before divPath.
  for (const TRetrievedTextString& s : out) {
    const bool fromSpan = s.TextString.Text == "other";
    EXPECT_EQ(s.ExamplePathID, TagsCollectionCRC(fromSpan ? spanPath : anyLink)) << s.TextString.Text;
    EXPECT_EQ(s.Link, fromSpan ? "t.php?t=VAR" : "t.php?t=EQUAL") << s.TextString.Text;
  }
  ASSERT_EQ(document.Titles.size(), 3u);
  EXPECT_EQ(document.Titles[2].Text, "other");

  // Title mode replaces the titles, even by nothing.
  document.RetrieveFieldStrings({}, out, TDocumentParsing::kTitleMode);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(document.Titles.empty());
}

// A path's link is held once, however many strings the path retrieved: a
// structure may hold a link of 64 KiB, and a page thousands of rows.
TEST(DocumentParsing, RetrievedStringsShareTheirPathsLink) {
  std::vector<std::string> lines = {"<table class=\"list\">"};
  for (int i = 0; i < 50; ++i)
    lines.push_back("<tr><td class=\"title\"><a href=\"topic.php?t=" + std::to_string(i) + "\">Topic " +
                    std::to_string(i) + "</a></td></tr>");
  lines.push_back("</table>");
  TDocumentParsing document(lines);
  const std::string longLink = "topic.php?t=VAR&s=" + std::string(64 * 1024, 's');
  TTagsCollection path = TitlePath();
  path[0] = Tag("a", {{"href", longLink}});
  document.TotalPaths = 2;
  RetrievedStringsVector byPath, byField;
  document.RetrieveByExamplePath(path, byPath, TDocumentParsing::kTitleMode, 0, document.TextStrings.size());
  document.RetrieveFieldStrings({path}, byField, TDocumentParsing::kTitleMode);
  for (const RetrievedStringsVector* out : {&byPath, &byField}) {
    ASSERT_EQ(out->size(), 50u);
    const std::string& first = out->front().Link;
    EXPECT_EQ(first, longLink);
    for (const TRetrievedTextString& s : *out)
      EXPECT_EQ(static_cast<const std::string&>(s.Link).data(), first.data()) << s.TextString.Text;
  }
}

class ProgressRecorder {
 public:
  void Report(int32_t stage, int32_t value) {
    if (stage == 3) values.push_back(value);
  }
  std::vector<int32_t> values;
};

TEST(DocumentParsing, ProgressOverTheExamplePathsOfAnEmptyPage) {
  const struct {
    int32_t total;
    std::vector<int32_t> values;
  } cases[] = {{3, {33, 66, 100}}, {4, {25, 50, 75, 100}}, {0, {100, 100}}, {1, {100, 100}}};
  for (const auto& c : cases) {
    ProgressRecorder recorder;
    TDocumentParsing document({}, &recorder, &ProgressRecorder::Report);
    EXPECT_TRUE(document.TextStrings.empty());
    document.ProgressStage = 3;
    document.TotalPaths = c.total;
    const size_t paths = c.values.size();
    RetrievedStringsVector out;
    for (size_t k = 0; k < paths; ++k) {
      document.RetrieveByExamplePath({Tag("td")}, out, TDocumentParsing::kTitleMode, 0, 0);
      EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(recorder.values, c.values) << "total " << c.total;
    EXPECT_EQ(document.ProcessedPaths, static_cast<int32_t>(paths));
  }

  // A counter a caller left below zero must not make the next step divide by zero.
  TDocumentParsing document({});
  document.ProcessedPaths = -1;
  RetrievedStringsVector out;
  document.RetrieveByExamplePath({Tag("td")}, out, TDocumentParsing::kTitleMode, 0, 0);
  EXPECT_EQ(document.ProgressValue, 0);
}

TEST(DocumentParsing, ProgressGoesToTheFunctionOrTheClosure) {
  static std::vector<int32_t> functionValues;
  functionValues.clear();
  TDocumentParsing withFunction({}, [](int32_t stage, int32_t value) {
    if (stage == 3) functionValues.push_back(value);
  });
  withFunction.ProgressStage = 3;
  withFunction.ProgressValue = 42;
  withFunction.NotifyProgress();
  EXPECT_EQ(functionValues, std::vector<int32_t>{42});

  ProgressRecorder recorder;
  TDocumentParsing withClosure({"<b>x</b>"}, &recorder, &ProgressRecorder::Report);
  withClosure.ProgressStage = 3;
  withClosure.ProgressValue = 7;
  withClosure.NotifyProgress();
  EXPECT_EQ(recorder.values, std::vector<int32_t>{7});

  TDocumentParsing silent({"<b>x</b>"});
  silent.NotifyProgress();  // no callback: nothing happens
}

TEST(DocumentParsing, TagsCollectionLink) {
  const struct {
    const char* what;
    TTagsCollection path;
    bool found;
    const char* link;
  } cases[] = {
      {"no tags", {}, false, ""},
      {"innermost link", {Tag("b"), Tag("a", {{"href", "in"}}), Tag("a", {{"href", "out"}})}, true, "in"},
      {"any case", {Tag("A", {{"class", "x"}, {"HREF", "t.php?a=1&amp;b=2"}})}, true, "t.php?a=1&amp;b=2"},
      {"a without href skipped", {Tag("a", {{"name", "x"}}), Tag("a", {{"href", "out"}})}, true, "out"},
      {"first href of the tag", {Tag("a", {{"href", "1"}, {"href", "2"}})}, true, "1"},
      {"empty href", {Tag("a", {{"href", ""}}), Tag("a", {{"href", "out"}})}, true, ""},
      {"href on another tag", {Tag("link", {{"href", "x"}}), Tag("abbr", {{"href", "y"}})}, false, ""},
  };
  for (const auto& c : cases) {
    std::string link = "stale";
    EXPECT_EQ(GetTagsCollectionLink(c.path, link), c.found) << c.what;
    EXPECT_EQ(link, c.link) << c.what;
  }
}

}  // namespace
