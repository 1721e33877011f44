#include "recognition/extraction/document_parsing.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/ascii.h"
#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"

bool TextStringRankGreater(const TTextStringAndItsRank& a, const TTextStringAndItsRank& b) {
  return a.second > b.second;
}

bool RetrievedTextStringPositionLess(const TRetrievedTextString& a, const TRetrievedTextString& b) {
  return a.TextString.Start < b.TextString.Start;
}

bool RetrievedTextStringEqual(const TRetrievedTextString& a, const TRetrievedTextString& b) {
  return a.TextString == b.TextString;
}

bool GetTagsCollectionLink(const TTagsCollection& path, std::string& link) {
  for (const TTagProperties& tag : path) {
    if (!qm::AsciiEqualI(tag.TagName, "a")) continue;
    for (const TTagAttribute& attribute : tag.Attributes) {
      if (!qm::AsciiEqualI(attribute.Name, "href")) continue;
      link = attribute.Value;
      return true;
    }
  }
  link.clear();
  return false;
}

TDocumentParsing::TDocumentParsing(const std::vector<std::string>& lines) { ParseLines(lines); }

TDocumentParsing::TDocumentParsing(const std::vector<std::string>& lines, TProgressFunction progress)
    : ProgressFunction(progress) {
  ParseLines(lines);
}

void TDocumentParsing::ParseLines(const std::vector<std::string>& lines) {
  namespace limits = recognition_limits;
  comparer_.LimitTags(limits::kMaxComparedTags);
  try {
    Lines = lines;
    PageText = JoinPageLines(Lines);
    TextStrings.clear();
    tree_.reset();
    determination_.reset();
    Titles.clear();
    if (static_cast<size_t>(std::count(PageText.begin(), PageText.end(), '<')) > limits::kMaxPageTags)
      throw TRecognitionRefused("The page has more than " + std::to_string(limits::kMaxPageTags) + " tags.");
    {
      TTextStringsParsing parser = ProgressFunction  ? TTextStringsParsing(ProgressFunction)
                                   : ProgressClosure ? TTextStringsParsing(ProgressClosure)
                                                     : TTextStringsParsing();
      parser.ParseTextWithinLimits(PageText, TextStrings);
      tree_ = parser.Document();
    }
    InternTagNames(true);
  } catch (...) {
    // A refused page leaves no half of itself behind.
    TextStrings.clear();
    TextStrings.shrink_to_fit();
    tree_.reset();
    InternTagNames(true);
    RethrowAsRefusal();
  }
}

void TDocumentParsing::RethrowAsRefusal() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    throw TRecognitionRefused("There is not enough memory to recognise the page.");
  }
}

void TDocumentParsing::CountRankingSteps() const {
  if (comparer_.Steps() - stepsAtStart_ > recognition_limits::kMaxRankingSteps)
    throw TRecognitionRefused("The page takes too long to recognise.");
}

const TTabledCoefficientDetermination& TDocumentParsing::Determination() {
  if (!determination_) determination_ = std::make_shared<const TTabledCoefficientDetermination>(tree_);
  return *determination_;
}

void TDocumentParsing::NotifyProgress() {
  if (ProgressFunction)
    ProgressFunction(ProgressStage, ProgressValue);
  else if (ProgressClosure)
    ProgressClosure(ProgressStage, ProgressValue);
}

namespace {

bool SameBytes(const TTagProperties& a, const TTagProperties& b, bool parsed) {
  if (a.Position != b.Position || a.TagName != b.TagName || a.Attributes.size() != b.Attributes.size())
    return false;
  if (parsed) return true;
  for (size_t k = 0; k < a.Attributes.size(); ++k)
    if (a.Attributes[k].Name != b.Attributes[k].Name || a.Attributes[k].Value != b.Attributes[k].Value)
      return false;
  return true;
}

}  // namespace

void TDocumentParsing::InternTagNames(bool parsed) {
  pathNames_.clear();
  pathNamesBegin_.clear();
  pathTags_.clear();
  samePathAsPrevious_.assign(TextStrings.size(), 0);
  tagCount_ = 0;
  // Strings follow one another in the page, so a string mostly lies in the
  // same outer elements as the one before it: those tags keep their numbers
  // and names, and only the tags past the first difference are interned.
  for (size_t i = 0; i < TextStrings.size(); ++i) {
    const TTagsCollection& path = TextStrings[i].TagPath;
    const size_t begin = pathNames_.size();
    pathNamesBegin_.push_back(begin);
    pathNames_.resize(begin + path.size());
    pathTags_.resize(begin + path.size());
    size_t shared = 0;
    if (i > 0) {
      const TTagsCollection& previous = TextStrings[i - 1].TagPath;
      const size_t previousBegin = pathNamesBegin_[i - 1];
      const size_t most = std::min(path.size(), previous.size());
      while (shared < most &&
             SameBytes(path[path.size() - 1 - shared], previous[previous.size() - 1 - shared], parsed)) {
        const size_t from = previousBegin + previous.size() - 1 - shared;
        pathNames_[begin + path.size() - 1 - shared] = pathNames_[from];
        pathTags_[begin + path.size() - 1 - shared] = pathTags_[from];
        ++shared;
      }
      samePathAsPrevious_[i] = shared == path.size() && shared == previous.size();
    }
    for (size_t k = shared; k < path.size(); ++k) {
      const size_t at = begin + path.size() - 1 - k;
      pathNames_[at] = tagNames_.Intern(path[path.size() - 1 - k].TagName);
      pathTags_[at] = tagCount_++;
    }
  }
  pathNamesBegin_.push_back(pathNames_.size());
}

void TDocumentParsing::Rank(const TTagsCollection& examplePath, uint8_t mode, size_t first, size_t last) {
  // TextStrings is public; names interned for another list would be wrong.
  if (pathNamesBegin_.size() != TextStrings.size() + 1 || pathNamesBegin_.back() != pathNames_.size())
    InternTagNames(false);
  tagNames_.InternPath(examplePath, exampleNames_);
  comparer_.BeginExample(examplePath, static_cast<size_t>(tagCount_));

  ranked_.clear();
  int64_t lowerBound = -1;
  if (mode == kFieldMode && !Titles.empty()) lowerBound = Titles.front().End;
  last = std::min(last, TextStrings.size());
  // A string whose path is the path of the string before it gets its rank.
  size_t lastCompared = static_cast<size_t>(-1);
  int32_t lastRank = 0;
  for (size_t i = first; i < last; ++i) {
    const TTextStringFromDocument& string = TextStrings[i];
    if (string.Start < lowerBound) continue;
    if (pathNamesBegin_[i + 1] - pathNamesBegin_[i] != string.TagPath.size()) {
      InternTagNames(false);
      comparer_.BeginExample(examplePath, static_cast<size_t>(tagCount_));
      lastCompared = static_cast<size_t>(-1);
    }
    if (i == 0 || lastCompared != i - 1 || !samePathAsPrevious_[i]) {
      const size_t begin = pathNamesBegin_[i];
      lastRank = comparer_.Compare(examplePath, exampleNames_.data(), string.TagPath,
                                   pathNames_.data() + begin, pathTags_.data() + begin);
      CountRankingSteps();
    }
    lastCompared = i;
    ranked_.emplace_back(i, lastRank);
  }
  // Stable, so that equal ranks keep document order and the same page always
  // gives the same series.
  std::stable_sort(ranked_.begin(), ranked_.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
}

void TDocumentParsing::RankTextStrings(const TTagsCollection& examplePath,
                                       std::vector<TTextStringAndItsRank>& ranking, uint8_t mode,
                                       size_t first, size_t last) {
  Rank(examplePath, mode, first, last);
  ranking.clear();
  ranking.reserve(ranked_.size());
  for (const auto& [index, rank] : ranked_) ranking.emplace_back(TextStrings[index], rank);
}

void TDocumentParsing::RetrieveByExamplePath(const TTagsCollection& examplePath, RetrievedStringsVector& out,
                                             uint8_t mode, size_t first, size_t last) {
  Rank(examplePath, mode, first, last);
  const std::string id = TagsCollectionCRC(examplePath);
  std::string link;
  GetTagsCollectionLink(examplePath, link);
  out.clear();
  const int32_t top = ranked_.empty() ? 0 : ranked_.front().second;
  for (const auto& [index, rank] : ranked_) {
    if (rank != top) break;  // ranked_ is sorted, the top ranks come first
    out.push_back(TRetrievedTextString{TextStrings[index], link, id, rank});
  }

  if (ProcessedPaths < std::numeric_limits<int32_t>::max()) ++ProcessedPaths;
  // More paths than announced (or none announced) count as all done rather
  // than dividing by zero or passing 100.
  const int64_t total = std::max<int64_t>({TotalPaths, ProcessedPaths, 1});
  ProgressValue = static_cast<int32_t>(int64_t{ProcessedPaths} * 100 / total);
  NotifyProgress();
}

void TDocumentParsing::RetrieveFieldStrings(const std::vector<TTagsCollection>& examplePaths,
                                            RetrievedStringsVector& out, uint8_t mode) {
  out.clear();
  RetrievedStringsVector series;
  for (const TTagsCollection& examplePath : examplePaths) {
    RetrieveByExamplePath(examplePath, series, mode, 0, TextStrings.size());
    out.insert(out.end(), std::make_move_iterator(series.begin()), std::make_move_iterator(series.end()));
  }
  // Stable, so that of a string several paths retrieved, the entry of the
  // earliest path stays, with its link and ID.
  std::stable_sort(out.begin(), out.end(), RetrievedTextStringPositionLess);
  out.erase(std::unique(out.begin(), out.end(), RetrievedTextStringEqual), out.end());
  if (mode != kTitleMode) return;
  Titles.clear();
  Titles.reserve(out.size());
  for (const TRetrievedTextString& retrieved : out) Titles.push_back(retrieved.TextString);
}
