/*
 * Checks MakeURLPattern on pairs of links against the pattern each pair must give. The cases show
 * that parameters equal in both links become EQUAL and differing ones VAR, listed from the last
 * parameter to the first. A differing path word becomes ##VAR##, a wholly different path becomes
 * ##VAR##, and an empty second link gives an empty pattern.
 */
#include "recognition/paths/link_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkPattern, MakeURLPattern) {
  const struct {
    const char* a;
    const char* b;
    const char* pattern;
  } cases[] = {
      {"topic.php?t=12", "topic.php?t=12", "topic.php?t=EQUAL"},
      {"topic.php?t=12", "topic.php?t=345", "topic.php?t=VAR"},
      {"topic.php?f=2&t=12", "topic.php?f=2&t=345", "topic.php?t=VAR&f=EQUAL"},
      {"topic.php?a=1&b=2", "topic.php?a=1&b=2", "topic.php?b=EQUAL&a=EQUAL"},  // last to first
      {"topic.php?T=1", "topic.php?t=1", "topic.php?T=EQUAL"},
      {"topic.php?T=1", "topic.php?t=2", "topic.php?t=VAR"},
      {"p.php?x=1", "p.php?x=", "p.php?x="},
      {"p.php?x", "p.php?x", "p.php"},
      {"/t/12/", "/t/345/", "/t/##VAR##/"},
      {"a.php", "b.php", "##VAR##"},
      {"A.php", "a.PHP", "A.php"},
      {"/x/y/z", "/x/y", "/x/y/"},
      {"/x/y", "/x/y/z", "/x/y"},
      {"/t/12?s=1", "/u/12?s=2", "/##VAR##/12?s=VAR"},
      {"t.php?t=1&sid=9", "t.php?t=2", "t.php?t=VAR"},
      {"t.php?t=1", "t.php?t=2&sid=9", "t.php?t=VAR&sid=VAR"},
      {"t.php?t=1&t=2", "t.php?t=2&t=3", "t.php?t=VAR&t=EQUAL"},
      {"topic.php?t=1", "", ""},
      {"", "p.php?x=1", "?x=VAR"},
      {"", "", ""},
  };
  // Each failure names both links.
  for (const auto& c : cases) EXPECT_EQ(MakeURLPattern(c.a, c.b), c.pattern) << c.a << " + " << c.b;
}

}  // namespace
