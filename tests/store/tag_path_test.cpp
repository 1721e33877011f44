/*
 * Checks the signature and the CRC of a tag path. The signature lists each tag's name with its
 * attributes in order, copied without escaping. The CRC ignores tag positions but not the case of
 * names, and it must come out the same in every thread.
 */
#include "store/tag_path.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TTagProperties Tag(std::string name, int32_t position, std::vector<TTagAttribute> attributes = {}) {
  return TTagProperties{std::move(name), position, std::move(attributes)};
}

TEST(TagPath, Signature) {
  const std::pair<TTagsCollection, std::string> cases[] = {
      {{}, "<>"},
      {{Tag("td", 5)}, "<td[]>"},
      {{Tag("A", 10, {{"href", "x.php?t=1"}, {"CLASS", "Title"}}),
        Tag("TD", 3, {{"width", "50%"}, {"nowrap", ""}})},
       "<A[href=x.php?t=1,CLASS=Title],TD[width=50%,nowrap=]>"},
      {{Tag("a", 0, {{"title", "a,b]c>d"}}), Tag("b", 0)}, "<a[title=a,b]c>d],b[]>"},
  };
  // The commas, brackets and angle bracket inside the title value are copied into the signature
  // unchanged.
  for (const auto& [path, signature] : cases) EXPECT_EQ(TagsCollectionSignature(path), signature);
}

TEST(TagPath, PositionsDoNotEnterTheCRC) {
  const TTagsCollection a = {Tag("td", 5, {{"class", "row1"}}), Tag("tr", 1)};
  const TTagsCollection b = {Tag("td", 905, {{"class", "row1"}}), Tag("tr", 801)};
  EXPECT_EQ(TagsCollectionCRC(a), TagsCollectionCRC(b));
  // Changing only the case of a tag name changes the CRC, so names are taken exactly as written.
  EXPECT_NE(TagsCollectionCRC(a), TagsCollectionCRC({Tag("TD", 5, {{"class", "row1"}}), Tag("tr", 1)}));
  // Even an empty path has a fixed CRC.
  EXPECT_EQ(TagsCollectionCRC({}), "F34B76AB");
}

// Field IDs stored with every topic are these texts: a change here breaks
// every stored resource.
TEST(TagPath, GoldenCRC) {
  const TTagsCollection path = {
      Tag("a", 812, {{"href", "viewtopic.php?t=##VAR##"}, {"class", "topictitle"}}),
      Tag("td", 780, {{"class", "row1"}}),
      Tag("tr", 770),
      Tag("table", 100, {{"class", "forumline"}, {"width", "100%"}}),
  };
  EXPECT_EQ(TagsCollectionCRC(path), "6148FEEC");
}

TEST(TagPath, SameCRCInEveryThread) {
  const TTagsCollection path = {Tag("span", 1, {{"id", "##VAR##"}})};
  const std::string expected = TagsCollectionCRC(path);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  // Four threads compute the CRC repeatedly at the same time, and each result must equal the one
  // computed alone, so concurrent calls must not disturb one another.
  for (std::string& result : results)
    threads.emplace_back([&path, &result] {
      for (int i = 0; i < 200; ++i) result = TagsCollectionCRC(path);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
