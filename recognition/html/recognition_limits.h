#pragma once
// How much of one page the recognition keeps and compares. A page from the
// Internet can be made to exhaust memory or time; past any of these figures
// the recognition of that page stops with TRecognitionRefused, which the
// synchronisation reports as the failure of that one resource. The forum
// pages we know stay far below each of them (a few thousand tags, about a
// thousand text strings, paths under 30 tags).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace recognition_limits {

// '<' characters of the page text: every element record starts or ends at
// one, so this bounds the records and the tree.
inline constexpr size_t kMaxPageTags = size_t{1} << 20;
// Attributes of all tags of the page, and tokens (names, '=', values) of one tag.
inline constexpr size_t kMaxPageAttributes = size_t{1} << 21;
inline constexpr size_t kMaxTagTokens = size_t{1} << 16;
// Text strings of the page.
inline constexpr size_t kMaxTextStrings = size_t{1} << 19;
// Tags in one text string's path.
inline constexpr size_t kMaxPathTags = 1024;
// Innermost tags of a path that take part in a similarity comparison: a
// comparison costs about the cube of the length, and the tags near the text
// are the ones that tell series apart.
inline constexpr size_t kMaxComparedTags = 64;
// Elementary steps (a string ranked, a pair of tags or attributes looked at)
// that the rankings of one extraction may take: a few seconds of work.
inline constexpr uint64_t kMaxRankingSteps = uint64_t{1} << 31;

}  // namespace recognition_limits

// The page cannot be recognised within the limits above, or memory ran out
// while it was; the message says which.
class TRecognitionRefused : public std::runtime_error {
 public:
  explicit TRecognitionRefused(const std::string& what) : std::runtime_error(what) {}
};

// The recognition was told to stop (its stop check held): the page has no
// result, as if it had never been recognised.
class TRecognitionStopped : public std::runtime_error {
 public:
  TRecognitionStopped() : std::runtime_error("The recognition of the page was stopped.") {}
};
