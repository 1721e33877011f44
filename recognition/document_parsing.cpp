/*
 * Ranks a page's text strings against example tag paths and retrieves the best-ranked ones as
 * series. Parsing copies the lines, extracts TextStrings and interns each string's tag path into
 * one flat array of name numbers, pathNames_, with pathNamesBegin_ marking where each string's run
 * starts. Rank scores a range of strings against one example path and sorts them by rank.
 * RankTextStrings copies that order out. RetrieveByExamplePath keeps the top rank only and reports
 * progress. RetrieveFieldStrings unions several paths' series in position order; in title mode it
 * stores them as Titles, which bound every later field ranking.
 */
#include "recognition/document_parsing.h"

#include <algorithm>
#include <limits>

#include "platform/ascii.h"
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

// Takes the href of the first "a" tag in path order that has one; an "a" without href is passed
// over. With no match, link is emptied, so no earlier value survives.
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
  Lines = lines;
  PageText = JoinPageLines(Lines);
  TextStrings.clear();
  {
    // The function callback wins when both are set, as in NotifyProgress.
    TTextStringsParsing parser = ProgressFunction  ? TTextStringsParsing(ProgressFunction)
                                 : ProgressClosure ? TTextStringsParsing(ProgressClosure)
                                                   : TTextStringsParsing();
    parser.Parse(Lines, TextStrings);
  }
  // Titles came from the previous lines' strings and would point into a page that is gone.
  Titles.clear();
  InternTagNames();
}

void TDocumentParsing::NotifyProgress() {
  if (ProgressFunction)
    ProgressFunction(ProgressStage, ProgressValue);
  else if (ProgressClosure)
    ProgressClosure(ProgressStage, ProgressValue);
}

void TDocumentParsing::InternTagNames() {
  pathNames_.clear();
  pathNamesBegin_.clear();
  // String i's names are pathNames_[pathNamesBegin_[i]] up to pathNamesBegin_[i + 1]; paths of 3
  // and 2 tags give begins 0, 3, 5.
  std::vector<int32_t> names;
  for (const TTextStringFromDocument& string : TextStrings) {
    pathNamesBegin_.push_back(pathNames_.size());
    tagNames_.InternPath(string.TagPath, names);
    pathNames_.insert(pathNames_.end(), names.begin(), names.end());
  }
  pathNamesBegin_.push_back(pathNames_.size());
}

void TDocumentParsing::Rank(const TTagsCollection& examplePath, uint8_t mode, size_t first, size_t last) {
  // TextStrings is public; names interned for another list would be wrong.
  if (pathNamesBegin_.size() != TextStrings.size() + 1 || pathNamesBegin_.back() != pathNames_.size())
    InternTagNames();
  tagNames_.InternPath(examplePath, exampleNames_);

  ranked_.clear();
  int64_t lowerBound = -1;
  // In field mode, strings starting before the first title's End are left unranked.
  if (mode == kFieldMode && !Titles.empty()) lowerBound = Titles.front().End;
  last = std::min(last, TextStrings.size());
  for (size_t i = first; i < last; ++i) {
    const TTextStringFromDocument& string = TextStrings[i];
    if (string.Start < lowerBound) continue;
    const int32_t* names = pathNames_.data() + pathNamesBegin_[i];
    // A run whose length no longer matches its path means the strings changed since interning. The
    // whole array is rebuilt and the pointer taken again, since pathNames_ may have moved.
    if (pathNamesBegin_[i + 1] - pathNamesBegin_[i] != string.TagPath.size()) {
      InternTagNames();
      names = pathNames_.data() + pathNamesBegin_[i];
    }
    ranked_.emplace_back(i, comparer_.Compare(examplePath, exampleNames_.data(), string.TagPath, names));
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
  // An empty ranking gives top 0 and leaves out empty.
  const int32_t top = ranked_.empty() ? 0 : ranked_.front().second;
  for (const auto& [index, rank] : ranked_) {
    if (rank != top) break;  // ranked_ is sorted, the top ranks come first
    out.push_back(TRetrievedTextString{TextStrings[index], link, id, rank});
  }

  // Saturates instead of overflowing. With TotalPaths 4, the first path gives 1 * 100 / 4 = 25.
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
    // Each path ranks all strings and keeps only its top rank; the series are appended and sorted
    // afterwards.
    RetrieveByExamplePath(examplePath, series, mode, 0, TextStrings.size());
    out.insert(out.end(), std::make_move_iterator(series.begin()), std::make_move_iterator(series.end()));
  }
  // Stable, so that of a string several paths retrieved, the entry of the
  // earliest path stays, with its link and ID.
  std::stable_sort(out.begin(), out.end(), RetrievedTextStringPositionLess);
  // std::unique only drops adjacent duplicates, which the sort by Start brings together, unless
  // unequal strings with the same Start lie between them.
  out.erase(std::unique(out.begin(), out.end(), RetrievedTextStringEqual), out.end());
  // Only title mode replaces Titles, the bound that later field-mode rankings use.
  if (mode != kTitleMode) return;
  Titles.clear();
  Titles.reserve(out.size());
  for (const TRetrievedTextString& retrieved : out) Titles.push_back(retrieved.TextString);
}
