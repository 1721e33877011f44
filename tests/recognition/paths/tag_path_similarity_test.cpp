/*
 * Checks the tag-path comparer against hand-worked totals and against the literal namespace, which
 * recomputes every score by copying paths and erasing what it matches. Scores build up in layers:
 * link points (CompareURLWithPattern) feed tag points, tag points feed run scores
 * (CompareTagRuns), and run scores feed path totals (CompareTagsCollections and TTagPathComparer).
 * Seeded random paths compare both sides many times over ties, repeated attributes and links.
 * Other tests cover similarity keys, unchanged inputs and clamping at the 32-bit limits.
 */
#include "recognition/paths/tag_path_similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "store/char_set.h"
#include "store/url_helpers.h"

namespace {

// Position is always 0 here; no score in the literal namespace reads it.
TTagProperties Tag(std::string name, std::vector<TTagAttribute> attributes = {}) {
  return TTagProperties{std::move(name), 0, std::move(attributes)};
}

TTagsCollection Names(std::initializer_list<const char*> names) {
  TTagsCollection path;
  for (const char* name : names) path.push_back(Tag(name));
  return path;
}

// The rules written out step by step, on copies and by erasing, as slowly as
// they read. The comparer must give the very same numbers.
namespace literal {

// Link points: each pair of path words at the same index that agree ignoring case, or whose
// pattern word is ##VAR##, adds 4, and a whole path equal ignoring case adds 15. Each link
// parameter, from last to first, takes the first free pattern parameter of the same name for 10,
// or costs 10 if none is left. Only names are compared. For example, topic.php?t=5 against
// TOPIC.PHP?T=EQUAL gives 4 + 15 + 10 = 29.
int64_t URLPoints(const std::string& link, const std::string& pattern) {
  URLPartsVector u, t;
  SplitURLIntoParts(link, u);
  SplitURLIntoParts(pattern, t);
  // Both splits hold the path first, so neither being empty also keeps u.size() - 1 below from
  // wrapping.
  if (u.empty() || t.empty()) return 0;
  std::vector<std::string> wordsU, sepsU, wordsT, sepsT;
  SplitByCharSet(u[0].first, TCharSet("/"), wordsU, sepsU);
  SplitByCharSet(t[0].first, TCharSet("/"), wordsT, sepsT);
  int64_t points = 0;
  for (size_t i = 0; i < wordsU.size() && i < wordsT.size(); ++i)
    if (qm::AsciiEqualI(wordsT[i], wordsU[i]) || wordsT[i] == "##VAR##") points += 4;
  if (qm::AsciiEqualI(u[0].first, t[0].first)) points += 15;
  URLPartsVector left(t.begin() + 1, t.end());
  int64_t alone = 0;
  for (size_t k = u.size() - 1; k >= 1; --k) {
    bool paired = false;
    for (size_t j = 0; j < left.size(); ++j) {
      if (!qm::AsciiEqualI(left[j].first, u[k].first)) continue;
      // Erasing the partner lets each pattern parameter pair only once, so a repeated link name
      // pays 10 for its second copy.
      left.erase(left.begin() + j);
      points += 10;
      paired = true;
      break;
    }
    if (!paired) ++alone;
  }
  return points - 10 * alone;
}

// Tag points: each example attribute, from last to first, takes the first free page attribute of
// the same name ignoring case. An href pair adds ten times the link points, with the page value as
// link and the example value as pattern. Any other pair adds 5 when the values are equal ignoring
// case or the example value is exactly ##VAR##; a pair with other values still uses up the page
// attribute. Each page attribute left free costs 1.
int64_t TagPoints(const TTagProperties& r, const TTagProperties& t) {
  std::vector<TTagAttribute> mine = r.Attributes, theirs = t.Attributes;
  int64_t points = 0;
  for (auto a = mine.rbegin(); a != mine.rend(); ++a) {
    for (auto b = theirs.begin(); b != theirs.end(); ++b) {
      if (!qm::AsciiEqualI(a->Name, b->Name)) continue;
      if (qm::AsciiEqualI(a->Name, "href"))
        points += 10 * URLPoints(b->Value, a->Value);
      else if (a->Value == "##VAR##" || qm::AsciiEqualI(a->Value, b->Value))
        points += 5;
      theirs.erase(b);
      break;
    }
  }
  return points - static_cast<int64_t>(theirs.size());
}

// Run search: finds the first start in s where all of r follows in order with names equal ignoring
// case, and returns false for an empty r or no such start. After each matched tag the running sum
// of tag points is added, so of k matched tags the j-th from 0 counts k - j times. Points from
// starts that broke off part way stay in the score.
bool Runs(const TTagsCollection& s, const TTagsCollection& r, size_t& begin, int64_t& score) {
  score = 0;
  for (size_t start = 0; start < s.size(); ++start) {
    size_t matched = 0;
    int64_t running = 0;
    while (matched < r.size() && start + matched < s.size()) {
      if (!qm::AsciiEqualI(r[matched].TagName, s[start + matched].TagName)) break;
      running += TagPoints(r[matched], s[start + matched]);
      ++matched;
      score += running;
    }
    if (!r.empty() && matched == r.size()) {
      begin = start;
      return true;
    }
  }
  return false;
}

// Path total: greedily takes the longest window of the working example that also appears in the
// working page and in both untouched paths. It adds 10 times the window length squared plus its
// run score, erases the window from both working copies, and starts again from the full remaining
// length. A length that no window fits shrinks by one. At the end the total is cut by the share of
// the longer path that the shorter one lacks.
int32_t Compare(const TTagsCollection& example, const TTagsCollection& page) {
  TTagsCollection we = example, wp = page;
  int64_t total = 0;
  size_t length = we.size();
  while (length > 0) {
    bool have = false;
    size_t chosenI = 0, chosenS = 0;
    // The first candidate is kept even if it scores under this floor; later ones replace it at an
    // equal or higher score, so the latest start wins ties.
    int64_t chosenScore = 0, best = -100000;
    for (size_t i = 0; i + length <= we.size(); ++i) {
      const TTagsCollection run(we.begin() + i, we.begin() + i + length);
      size_t s = 0, ignored = 0;
      int64_t score = 0, ignoredScore = 0;
      // The working page gives the window's place. The other two searches only demand the run in
      // the unchanged paths, and their outputs are dropped.
      if (!Runs(wp, run, s, score) || !Runs(page, run, ignored, ignoredScore) ||
          !Runs(example, run, ignored, ignoredScore))
        continue;
      if (!have) {
        have = true;
        chosenI = i, chosenS = s, chosenScore = score;
      }
      if (score >= best) {
        chosenI = i, chosenS = s, chosenScore = score;
        best = score;
      }
    }
    if (!have) {
      --length;
      continue;
    }
    total += 10 * static_cast<int64_t>(length * length) + chosenScore;
    we.erase(we.begin() + chosenI, we.begin() + chosenI + length);
    wp.erase(wp.begin() + chosenS, wp.begin() + chosenS + length);
    length = we.size();
  }
  const size_t e = example.size(), p = page.size(), m = std::max(e, p);
  // Three tags against a page of four, sharing one run of 3, give 90 - 90 * 1/4 = 67.5, which the
  // cast cuts to 67. The m == 0 guard covers two empty paths.
  const double penalty = m == 0 ? 0.0 : total * (std::fabs(double(e) - double(p)) / double(m));
  return static_cast<int32_t>(total - penalty);
}

}  // namespace literal

TEST(TagPathSimilarity, WorkedTotals) {
  const TTagsCollection td_tr_table = Names({"td", "tr", "table"});
  const struct {
    const char* what;
    TTagsCollection example, page;
    int32_t score;
  } cases[] = {
      {"two empty paths", {}, {}, 0},
      {"empty example", {}, td_tr_table, 0},
      {"nothing in common", Names({"b"}), td_tr_table, 0},
      {"equal, one tag", Names({"td"}), Names({"TD"}), 10},
      {"equal, three tags", td_tr_table, td_tr_table, 90},
      {"one run of three, penalty 90/4", td_tr_table, Names({"td", "tr", "table", "div"}), 67},
      {"penalty truncates toward zero", Names({"td", "tr"}), Names({"td", "tr", "x"}), 26},
      // The latest of two equal candidates [a,b] and [b,a] is consumed; the
      // earliest would leave [b,a] unmatched and give 60.
      {"latest start wins a tie", Names({"a", "b", "b", "a"}), Names({"a", "b", "a", "b"}), 80},
      // A run must also stand in the unchanged paths: once [b,b] is consumed
      // the working paths are both [a,c], which the example never holds in a
      // row, so [a] and [c] count singly (40 + 10 + 10, not 40 + 40).
      {"runs joined by removal", Names({"a", "b", "b", "c"}), Names({"b", "b", "a", "c"}), 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareTagsCollections(c.example, c.page), c.score) << c.what;
    EXPECT_EQ(literal::Compare(c.example, c.page), c.score) << c.what;
  }
}

TEST(TagPathSimilarity, RunScoresKeepPointsOfFailedAttempts) {
  const TTagsCollection run = {Tag("span", {{"class", "x"}}), Tag("div")};
  const TTagsCollection searched = {Tag("span", {{"class", "x"}}), Tag("p"), Tag("span", {{"class", "x"}}),
                                    Tag("div")};
  size_t begin = 0, end = 0;
  int32_t score = 0;
  ASSERT_TRUE(CompareTagRuns(searched, run, begin, end, score));
  // Start 0 matches span for 5, then breaks on p; start 2 matches span and div for 5 + 5. That
  // gives 15, and end is one past the last matched tag.
  EXPECT_EQ(begin, 2u);
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(score, 15);

  ASSERT_TRUE(CompareTagRuns(run, run, begin, end, score));
  EXPECT_EQ(score, 10);
  EXPECT_EQ(begin, 0u);

  // An empty run, or a run longer than the path, is never found.
  EXPECT_FALSE(CompareTagRuns(searched, {}, begin, end, score));
  EXPECT_FALSE(CompareTagRuns(Names({"span"}), run, begin, end, score));
}

// One tag found at once: the run's score is the pair's tag points.
TEST(TagPathSimilarity, TagPoints) {
  const struct {
    const char* what;
    TTagProperties example, page;
    int32_t points;
  } cases[] = {
      {"unpartnered page attributes cost one each", Tag("td"),
       Tag("td", {{"a", "1"}, {"b", "2"}, {"c", "3"}}), -3},
      {"unpartnered example attributes cost nothing", Tag("td", {{"a", "1"}, {"b", "2"}, {"c", "3"}}),
       Tag("td"), 0},
      {"equal value, names and value ignoring case", Tag("td", {{"CLASS", "Row1"}}),
       Tag("td", {{"class", "row1"}}), 5},
      {"different value", Tag("td", {{"class", "row1"}}), Tag("td", {{"class", "row2"}}), 0},
      {"marker matches any value", Tag("td", {{"class", "##VAR##"}}), Tag("td", {{"class", "row2"}}), 5},
      {"lower-case marker is a plain value", Tag("td", {{"class", "##var##"}}),
       Tag("td", {{"class", "row2"}}), 0},
      {"lower-case marker against itself", Tag("td", {{"class", "##var##"}}),
       Tag("td", {{"class", "##VAR##"}}), 5},
      {"href weighs ten times the link points", Tag("a", {{"href", "/t/##VAR##/"}}),
       Tag("a", {{"HREF", "/t/123/"}}), 120},
      {"href with an empty pattern", Tag("a", {{"href", ""}}), Tag("a", {{"href", "/t/1"}}), 0},
      {"a page attribute pairs only once", Tag("td", {{"class", "x"}, {"class", "x"}}),
       Tag("td", {{"class", "x"}, {"id", "7"}}), 4},
      // From the last example attribute on: class=y takes the page's first
      // class (x), class=x the second (y); pairing in order would give 10.
      {"last example attribute pairs first", Tag("td", {{"class", "x"}, {"class", "y"}}),
       Tag("td", {{"class", "x"}, {"class", "y"}}), 0},
  };
  // For example, two class=x against class=x, id=7 gives 5 for the last class, nothing for the
  // first because no class is left for it, and -1 for the free id.
  for (const auto& c : cases) {
    size_t begin = 0, end = 0;
    int32_t score = 0;
    ASSERT_TRUE(CompareTagRuns({c.page}, {c.example}, begin, end, score)) << c.what;
    EXPECT_EQ(score, c.points) << c.what;
    EXPECT_EQ(literal::TagPoints(c.example, c.page), c.points) << c.what;
  }
}

TEST(TagPathSimilarity, LinkAgainstPattern) {
  const struct {
    const char* link;
    const char* pattern;
    int32_t points;
  } cases[] = {
      {"/t/123/", "/t/##VAR##/", 12},
      {"topic.php?t=5&sid=1", "topic.php?t=VAR", 19},
      {"topic.php?t=5", "TOPIC.PHP?T=EQUAL", 4 + 15 + 10},
      {"topic.php?t=5", "topic.php?t=VAR&f=EQUAL", 29},  // pattern parameters alone cost nothing
      {"", "topic.php?t=VAR", 0},
      {"topic.php?t=5", "", 0},
      {"/a/b/c", "/a/b", 12},   // words beyond the shorter list are not looked at
      {"/a//b", "/a/x/b", 12},  // an empty word between two slashes
      {"f.php?a=1&a=2", "f.php?a=VAR", 4 + 15 + 10 - 10},
      {"x=1", "x=2", 0 + 10},  // no "?": the whole link is scanned for parameters
  };
  // /t/123/ against /t/##VAR##/ gets 12 from word points alone because the paths differ.
  // topic.php?t=5&sid=1 against topic.php?t=VAR gives 4 + 15 + 10 - 10 = 19.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareURLWithPattern(c.link, c.pattern), c.points) << c.link << " ~ " << c.pattern;
    EXPECT_EQ(literal::URLPoints(c.link, c.pattern), c.points) << c.link << " ~ " << c.pattern;
  }
}

// Random paths over few names and values, so that runs, ties, links and
// repeated attributes occur often.
class RandomPaths {
 public:
  // A fixed seed replays the same paths, so a failing round number can be reproduced.
  explicit RandomPaths(uint32_t seed) : random_(seed) {}

  TTagsCollection Path(size_t maxLength) {
    TTagsCollection path(Pick(maxLength + 1));
    for (TTagProperties& tag : path) tag = RandomTag();
    return path;
  }

  // A page path that shares runs with the example: tags kept, renamed,
  // re-valued, dropped or inserted.
  TTagsCollection Mutated(const TTagsCollection& example) {
    TTagsCollection page;
    for (const TTagProperties& tag : example) {
      // Each example tag has a 1 in 8 chance to be dropped, to be replaced by a random tag, to be
      // followed by one, or to be preceded by one. The other half are kept, and a third of those
      // get new random attributes.
      switch (Pick(8)) {
        case 0:
          break;
        case 1:
          page.push_back(RandomTag());
          break;
        case 2:
          page.push_back(tag), page.push_back(RandomTag());
          break;
        case 3:
          page.push_back(RandomTag()), page.push_back(tag);
          break;
        default:
          page.push_back(tag);
          if (Pick(3) == 0) page.back().Attributes = RandomTag().Attributes;
      }
    }
    return page;
  }

 private:
  // Uniform in 0..n-1; every caller passes an n of at least 1.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // Names and attribute names come in both cases and include an empty name, and values include
  // ##VAR## and its lower-case spelling. An href name in either case takes a link, so the case
  // rules and link points are all reached. Each tag gets 0 to 3 attributes.
  TTagProperties RandomTag() {
    static const char* kNames[] = {"div", "DIV", "td", "tr", "a", "span", "table", "b", ""};
    static const char* kAttributeNames[] = {"class", "CLASS", "id", "href", "Href", "width"};
    static const char* kValues[] = {"x", "X", "y", "", "##VAR##", "##var##", "row1"};
    static const char* kLinks[] = {"topic.php?t=12",
                                   "topic.php?t=VAR",
                                   "/t/##VAR##/",
                                   "/t/12/",
                                   "f.php?f=2&t=1",
                                   "f.php?t=VAR&f=EQUAL",
                                   "",
                                   "?x=VAR",
                                   "a//b/"};
    TTagProperties tag = Tag(kNames[Pick(std::size(kNames))]);
    for (size_t n = Pick(4); n > 0; --n) {
      const std::string name = kAttributeNames[Pick(std::size(kAttributeNames))];
      const bool link = qm::AsciiEqualI(name, "href");
      tag.Attributes.push_back(
          {name, link ? kLinks[Pick(std::size(kLinks))] : kValues[Pick(std::size(kValues))]});
    }
    return tag;
  }

  std::mt19937 random_;
};

TEST(TagPathSimilarity, SameScoresAsTheLiteralSteps) {
  RandomPaths random(20240611);
  TTagPathComparer comparer;
  // Every third round uses a longer example. Even rounds derive the page from the example so that
  // runs are shared; odd rounds use an unrelated page. One comparer object serves all rounds, so
  // nothing it keeps between calls may change a result.
  for (int round = 0; round < 6000; ++round) {
    const TTagsCollection example = random.Path(round % 3 == 0 ? 14 : 7);
    const TTagsCollection page = round % 2 == 0 ? random.Mutated(example) : random.Path(9);
    const int32_t expected = literal::Compare(example, page);
    ASSERT_EQ(CompareTagsCollections(example, page), expected) << "round " << round;
    ASSERT_EQ(comparer.Compare(example, page), expected) << "round " << round;
  }
}

// The recognition ranks each path of equal keys once: page tags with one key
// must score alike against every example tag.
TEST(TagPathSimilarity, TagsWithOneKeyScoreAlike) {
  RandomPaths random(77);
  std::map<std::string, TTagProperties> first;
  size_t shared = 0;
  // The first tag seen for each key is kept. Every later tag with that key must score the same as
  // it against each tag of a fresh path, with both compared as one-tag paths.
  for (int round = 0; round < 3000; ++round) {
    for (const TTagProperties& tag : random.Path(3)) {
      std::string key;
      AppendTagSimilarityKey(tag, key);
      const auto [it, added] = first.emplace(key, tag);
      if (added) continue;
      ++shared;
      for (const TTagProperties& example : random.Path(4))
        ASSERT_EQ(literal::Compare({example}, {tag}), literal::Compare({example}, {it->second}))
            << TagsCollectionSignature({tag}) << " and " << TagsCollectionSignature({it->second});
    }
  }
  // Ensures enough keys repeat for the check to mean something.
  EXPECT_GT(shared, 100u);
}

TEST(TagPathSimilarity, InputsStayUnchanged) {
  const TTagsCollection example = {Tag("a", {{"href", "t.php?t=1"}}), Tag("td"), Tag("tr")};
  const TTagsCollection page = {Tag("a", {{"href", "t.php?t=2"}}), Tag("td"), Tag("tr"), Tag("table")};
  const TTagsCollection exampleCopy = example, pageCopy = page;
  CompareTagsCollections(example, page);
  EXPECT_EQ(TagsCollectionSignature(example), TagsCollectionSignature(exampleCopy));
  EXPECT_EQ(TagsCollectionSignature(page), TagsCollectionSignature(pageCopy));
}

// A hostile page: a thousand nested links with long paths or many parameters.
// The sums pass 32 bits by far and must clamp instead of wrapping.
TEST(TagPathSimilarity, DeepPathsClampInsteadOfOverflowing) {
  std::string longPath;
  for (int k = 0; k < 1000; ++k) longPath += "/w";
  const TTagsCollection deep(1000, Tag("a", {{"href", longPath}}));
  EXPECT_EQ(CompareTagsCollections(deep, deep), std::numeric_limits<int32_t>::max());

  std::string manyParameters = "p?";
  for (int k = 0; k < 1000; ++k) manyParameters += "x=1&";
  const TTagsCollection costlyPage(1000, Tag("a", {{"href", manyParameters}}));
  const TTagsCollection plain(1000, Tag("a", {{"href", "p"}}));
  EXPECT_EQ(CompareTagsCollections(plain, costlyPage), std::numeric_limits<int32_t>::min());

  size_t begin = 0, end = 0;
  int32_t score = 0;
  ASSERT_TRUE(CompareTagRuns(costlyPage, plain, begin, end, score));
  EXPECT_EQ(score, std::numeric_limits<int32_t>::min());
  // The thousand x parameters find no partner in the bare pattern p and cost 10 each, while the
  // equal word and the equal path add 4 and 15.
  EXPECT_EQ(CompareURLWithPattern(manyParameters, "p"), -10000 + 4 + 15);
}

}  // namespace
