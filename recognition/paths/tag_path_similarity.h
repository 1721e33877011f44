#pragma once
// How much the tag path of a page's text string resembles a learned example
// path. These numbers decide which strings form a series: two strings tie only
// when every rule gives them the same points, so every rule counts to the
// point. Points are summed in 64 bits (saturating) and only the results are
// clamped to 32 bits, so that paths thousands of tags deep cannot overflow.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recognition/paths/tag_name_table.h"
#include "store/tag_path.h"

// The example path is the pattern, the page path the candidate; the order
// matters. Longest shared runs of tags are consumed first, each worth 10·L²
// plus the points its search gathered, and the total shrinks by the share by
// which the two lengths differ.
int32_t CompareTagsCollections(const TTagsCollection& example, const TTagsCollection& page);

// Looks for run (tags of an example path) in searched, matching tag names
// ignoring case, from the first start position on. Failed attempts keep the
// points they gathered, and within an attempt the running total is added after
// every tag. On success [begin, end) is the match in searched.
bool CompareTagRuns(const TTagsCollection& searched, const TTagsCollection& run, size_t& begin, size_t& end,
                    int32_t& score);

// Points of a page link against a link pattern: 4 per equal path word (or
// "##VAR##"), 15 for equal paths, 10 per parameter name the pattern shares
// and -10 per page parameter it lacks. 0 when either is empty.
int32_t CompareURLWithPattern(std::string_view pageLink, std::string_view pattern);

// Appends to key what the similarity reads of a page's tag: its name, its
// attributes' names and values, of a link only its path and parameter names.
// Tags with equal keys get equal points against every example tag, wherever
// they stand.
void AppendTagSimilarityKey(const TTagProperties& tag, std::string& key);
// The same for a tag read from the page: (name, value) of each attribute.
using TTagAttributeViews = std::vector<std::pair<std::string_view, std::string_view>>;
void AppendTagSimilarityKey(std::string_view name, const TTagAttributeViews& attributes, std::string& key);

// CompareTagsCollections for many calls: keeps its buffers between calls, and
// takes tag names already interned (equal numbers exactly for names equal
// ignoring ASCII case), so a page's paths are interned once. Scores are the
// same as CompareTagsCollections gives. One comparer per thread.
class TTagPathComparer {
 public:
  int32_t Compare(const TTagsCollection& example, const int32_t* exampleNames, const TTagsCollection& page,
                  const int32_t* pageNames);

  // Many page paths against one example path. A page's tags are numbered so
  // that equal numbers stand for tags equal byte for byte (the same element
  // met again in the next string's path), numbers below tagCount; the points
  // of such a tag against each example tag are then computed once for all
  // the paths, until the next BeginExample.
  void BeginExample(const TTagsCollection& example, size_t tagCount);
  int32_t Compare(const TTagsCollection& example, const int32_t* exampleNames, const TTagsCollection& page,
                  const int32_t* pageNames, const int32_t* pageTags);

  // The same with the page path given as its tags, innermost first, as a
  // page's shared paths are walked; pageTagNumbers as above.
  int32_t Compare(const TTagsCollection& example, const int32_t* exampleNames,
                  const TTagProperties* const* pageTags, size_t pageSize, const int32_t* pageNames,
                  const int32_t* pageTagNumbers);

  // A number for a page tag (by its number as above, given with its name
  // and the example's interned names) such that tags of one number have
  // equal names and equal points against every tag of the example: paths
  // whose tags have equal numbers one by one, in equal count, score alike.
  // Numbers are dense from 0, until the next BeginExample.
  int32_t PointsClass(int32_t pageTag, const TTagProperties& tag, int32_t name, const int32_t* exampleNames);

  // Interns the names of the two paths itself.
  int32_t Compare(const TTagsCollection& example, const TTagsCollection& page);

  // Compares only the innermost count tags of either path from now on, as
  // if a longer path ended there; unlimited by default.
  void LimitTags(size_t count) { maxTags_ = count; }

  // Tags and attribute pairs looked at by every comparison so far: the
  // measure of work that the page limits bound.
  uint64_t Steps() const { return steps_; }

 private:
  int32_t Compare(const TTagsCollection& example, const int32_t* exampleNames,
                  const TTagProperties* const* pageTags, size_t pageSize, const int32_t* pageNames);
  int64_t Points(int32_t exampleTag, int32_t pageTag);
  int64_t TagPointsCounted(const TTagProperties& example, const TTagProperties& page);
  // The points of a page tag by its number, through the table of the example.
  int64_t SharedPoints(int32_t exampleTag, int32_t pageTag, const TTagProperties& tag);
  size_t LongestCommonRun();
  // Where the example's working run [i, i + length) first stands in the
  // working page path; kNotFound when nowhere.
  size_t FindInWorkingPage(size_t i, size_t length);
  // Whether the names of that run stand in a row in the whole page path, or
  // in the whole example path.
  bool InWholePage(size_t i, size_t length);
  bool InWholeExample(size_t i, size_t length);
  void EraseRun(size_t exampleBegin, size_t pageBegin, size_t length);
  void BuildMasks();
  int64_t RunScore(size_t runBegin, size_t length, size_t found);

  const TTagsCollection* example_ = nullptr;
  const TTagProperties* const* page_ = nullptr;  // the page path's tags, innermost first
  const int32_t* exampleNames_ = nullptr;
  const int32_t* pageNames_ = nullptr;
  size_t exampleSize_ = 0;  // tags compared, at most kMaxComparedTags
  size_t pageSize_ = 0;
  size_t maxTags_ = static_cast<size_t>(-1);
  uint64_t steps_ = 0;

  std::vector<int32_t> workExample_;  // indices into the example path still left
  std::vector<int32_t> workPage_;     // indices into the page path still left
  // The names of the tags still left, beside the indices.
  std::vector<int32_t> workExampleNames_;
  std::vector<int32_t> workPageNames_;
  std::vector<int32_t> commonRow_;
  // Paths of at most 64 tags are searched as bit sets: per working example
  // tag, the working page positions of its name.
  bool masks_ = false;
  bool anyMatch_ = false;  // some name of the example stands in the page path
  std::vector<uint64_t> workMatches_;
  std::vector<uint8_t> runFrom_;        // the longest run from each working example tag
  std::vector<uint64_t> nameBits_;      // by name number: its positions in maskedExample_
  std::vector<int32_t> maskedExample_;  // the names nameBits_ holds
  bool denseExample_ = false;           // nameBits_ holds all of them
  std::vector<int64_t> points_;         // tag points by (example tag, page tag)
  std::vector<uint32_t> pointsStamp_;   // which entries of points_ this call filled
  uint32_t stamp_ = 0;

  // Points by (example tag, page tag number) across the paths of one example.
  const TTagsCollection* sharedExample_ = nullptr;
  const int32_t* pageTags_ = nullptr;
  size_t sharedExampleSize_ = 0;
  // By page tag number first: a path's inner tags, numbered one after
  // another, lie side by side. kUnknown where not yet computed; points
  // beyond 32 bits, which only absurd links reach, are not kept.
  static constexpr int32_t kUnknown = std::numeric_limits<int32_t>::min();
  std::vector<int32_t> sharedPoints_;

  // Points classes by page tag number, of classExample_; -1 where not yet
  // found.
  const TTagsCollection* classExample_ = nullptr;
  size_t classExampleSize_ = 0;
  std::vector<int32_t> classes_;
  TSequenceNumbers classIds_;
  std::vector<int64_t> classKey_;

  std::vector<int32_t> ownNames_;
  std::vector<const TTagProperties*> ownPageTags_;
  std::vector<int32_t> nameSlots_;
};
