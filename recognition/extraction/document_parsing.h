#pragma once
// One page under recognition: parsed once into its text strings with their
// tag paths, it then finds for each learned example path the series of
// strings that resemble that path best.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recognition/paths/tag_name_table.h"
#include "recognition/paths/tag_path_similarity.h"
#include "recognition/paths/text_string.h"
#include "recognition/paths/text_strings_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "store/tag_path.h"

// A copy of a text string and its rank against one example path.
using TTextStringAndItsRank = std::pair<TTextStringFromDocument, int32_t>;

namespace qm {

// A text that many retrieved strings hold at once, shared instead of copied
// into each: an example path's link may be long (a structure, also one from
// an imported archive, can hold a link of 64 KiB), and a path retrieves a
// string of every row.
class TSharedText {
 public:
  TSharedText() = default;
  explicit TSharedText(std::string text);
  const std::string& Text() const;
  operator const std::string&() const { return Text(); }
  friend bool operator==(const TSharedText& a, std::string_view b) { return a.Text() == b; }
  friend bool operator!=(const TSharedText& a, std::string_view b) { return a.Text() != b; }
  friend std::ostream& operator<<(std::ostream& out, const TSharedText& text);

 private:
  std::shared_ptr<const std::string> text_;  // null for ""
};

}  // namespace qm

struct TRetrievedTextString {
  TTextStringFromDocument TextString;
  qm::TSharedText Link;       // the link of the example path that retrieved it ("" when it has none)
  std::string ExamplePathID;  // TagsCollectionCRC of that example path
  int32_t Rank = 0;
};

using RetrievedStringsVector = std::vector<TRetrievedTextString>;

// Orders of the rankings and of a field's strings.
bool TextStringRankGreater(const TTextStringAndItsRank& a, const TTextStringAndItsRank& b);
bool RetrievedTextStringPositionLess(const TRetrievedTextString& a, const TRetrievedTextString& b);
bool RetrievedTextStringEqual(const TRetrievedTextString& a, const TRetrievedTextString& b);

// The href value, as stored, of the innermost "a" tag that has one; "a" tags
// without href are passed over. False and "" when no tag yields a link.
bool GetTagsCollectionLink(const TTagsCollection& path, std::string& link);
// The same on a text string's path, without making a collection of it.
bool GetTagsCollectionLink(const TTagPath& path, std::string& link);

class TTabledCoefficientDetermination;

class TDocumentParsing {
 public:
  // Retrieval modes.
  static constexpr uint8_t kTitleMode = 1;
  static constexpr uint8_t kFieldMode = 2;

  explicit TDocumentParsing(const std::vector<std::string>& lines);
  TDocumentParsing(const std::vector<std::string>& lines, TProgressFunction progress);
  // A parse that reports to the closure (when set) and looks at the stop
  // check (StopCheck, kept for the extraction) from its start.
  TDocumentParsing(const std::vector<std::string>& lines, TProgressClosure progress,
                   std::function<bool()> stop);
  template <typename T>
  TDocumentParsing(const std::vector<std::string>& lines, T* object, void (T::*method)(int32_t, int32_t)) {
    ProgressClosure = [object, method](int32_t stage, int32_t value) { (object->*method)(stage, value); };
    ParseLines(lines);
  }
  TDocumentParsing(const TDocumentParsing&) = default;
  TDocumentParsing(TDocumentParsing&&) = default;
  TDocumentParsing& operator=(const TDocumentParsing&) = default;
  TDocumentParsing& operator=(TDocumentParsing&&) = default;
  // Hands the memory of the lines and the page text to the thread's next page.
  ~TDocumentParsing();

  // Title strings of the last title retrieval, in ascending order of Start.
  std::vector<TTextStringFromDocument> Titles;
  // The lines joined with CR LF after each: every offset counts bytes of it.
  std::string PageText;
  uint8_t ProgressStage = 0;
  int32_t ProgressValue = 0;
  TProgressFunction ProgressFunction = nullptr;
  TProgressClosure ProgressClosure;
  int32_t ProcessedPaths = 0;
  int32_t TotalPaths = 0;
  std::vector<std::string> Lines;
  // Looked at every few thousand tags and nodes of the parse, between
  // example paths, every few thousand strings ranked and every few thousand
  // rows put together: once it holds, the parse or the extraction throws
  // TRecognitionStopped (recognition/html/recognition_limits.h) and leaves
  // no strings or items. A worker sets it to its own stop, so the program's
  // end does not wait for a large page.
  std::function<bool()> StopCheck;
  // Every text string of the page, in document order.
  std::vector<TTextStringFromDocument> TextStrings;

  // Throws TRecognitionRefused (recognition/html/recognition_limits.h) for a
  // page past the recognition's limits or when memory runs out, and
  // TRecognitionStopped once StopCheck holds; the document then holds no
  // text strings.
  void ParseLines(const std::vector<std::string>& lines);

  // Calls the progress function, else the closure, with the stage and value.
  void NotifyProgress();

  // Ranks TextStrings[first, last) against the example path, highest rank
  // first and, among equal ranks, in document order. In field mode strings
  // starting before the End of the first title are not ranked.
  void RankTextStrings(const TTagsCollection& examplePath, std::vector<TTextStringAndItsRank>& ranking,
                       uint8_t mode, size_t first, size_t last);

  // Every ranked string that shares the highest rank, however low it is; then
  // one path more is counted as processed and the progress reported.
  void RetrieveByExamplePath(const TTagsCollection& examplePath, RetrievedStringsVector& out, uint8_t mode,
                             size_t first, size_t last);

  // The union of the series of one field's example paths, each string once,
  // in document order; where several paths retrieved a string, the earliest
  // path's entry stays. Title mode also replaces Titles.
  void RetrieveFieldStrings(const std::vector<TTagsCollection>& examplePaths, RetrievedStringsVector& out,
                            uint8_t mode);

  // The learned example path of two clicked strings' paths: tags of the same
  // name level by level, positions 0, differing values as "##VAR##" and links
  // as link patterns.
  void GeneralizeTagPaths(const TTagsCollection& first, const TTagsCollection& second, TTagsCollection& out);

  // Extraction of the page's topics with a learned structure, and learning
  // and attaching of tabled fields (document_items_extraction.cpp).
  // exampleIDs, when given, receives one list per item (TSimilarityVectorCRCs).
  // An extraction past the limits of the rankings' work, or short of memory,
  // throws TRecognitionRefused, and so do the tabled fields' two operations
  // short of memory; items are then left empty.
  void ExtractDocumentItems(const TInformationExtraction& structure, std::vector<TDocumentItem>& items,
                            std::vector<std::vector<std::string>>* exampleIDs);
  void RetrieveSeries(const TInformationExtraction& structure, std::vector<TDocumentItem>& items,
                      std::vector<std::vector<std::string>>* exampleIDs);
  void DetermineTabledCoefficients(std::vector<TTabledCoefficient>& learned);
  void AttachTabledFields(const std::vector<TTabledCoefficient>& learned, std::vector<TDocumentItem>& items);
  static int32_t FindTabledCoefficient(const std::vector<TTabledCoefficient>& learned, size_t index);

 private:
  // Numbers the nodes of the page's paths by name, by content and by path
  // content, once per page.
  void NumberPaths();
  int32_t RankOf(const TTagsCollection& examplePath, const TTagPath& path);
  // The class of a node's path against the example being ranked, as the
  // number of the first path of the class met: paths of one class score alike.
  int32_t PathClass(int32_t node);
  void ExtractWithinLimits(const TInformationExtraction& structure, std::vector<TDocumentItem>& items,
                           std::vector<std::vector<std::string>>* exampleIDs);
  // Hands back the memory of the rankings; the page's numbering stays.
  void ReleaseRankingScratch();
  // Built on first use over the tree the text strings came from.
  const TTabledCoefficientDetermination& Determination();
  // Indices of the ranked strings with their ranks, in document order.
  void Rank(const TTagsCollection& examplePath, uint8_t mode, size_t first, size_t last);
  // Indices of the strings of the highest rank, in document order, into top_.
  void TopRanked(const TTagsCollection& examplePath, uint8_t mode, size_t first, size_t last);
  // One example path more counted as processed, and the progress reported.
  void PathProcessed();
  // Within a catch block: a failed allocation becomes TRecognitionRefused,
  // anything else goes on as it is.
  [[noreturn]] static void RethrowAsRefusal();
  // Throws once the comparisons and ranked strings since stepsAtStart_ pass
  // their limit.
  void CountRankingSteps() const;
  // Throws TRecognitionStopped once StopCheck holds.
  void LookAtStop() const;
  // The rankings of one extraction share its budget; a ranking asked for
  // outside of one has a budget of its own, however often the page was
  // ranked before.
  void BeginRanking() {
    if (!extracting_) stepsAtStart_ = RankingSteps();
  }
  // A ranked string counts for its rank's lookup, its share of the sorts and
  // its copy in the series.
  uint64_t RankingSteps() const { return comparer_.Steps() + 256 * rankedStrings_; }

  // The element tree of the parsed text, kept for the tabled fields.
  std::shared_ptr<const shparser::FlatHtmlDoc> tree_;
  std::shared_ptr<const TTabledCoefficientDetermination> determination_;
  TTagNameTable tagNames_;
  // The parsed strings' shared paths and, per node, its interned name, the
  // number of its content (equal for tags equal byte for byte but for their
  // position) and of its path's content.
  std::shared_ptr<const TPagePaths> paths_;
  std::vector<int32_t> nodeNames_;
  std::vector<int32_t> nodeContents_;
  std::vector<int32_t> nodePaths_;
  std::vector<TTagProperties> contentTags_;  // a tag of each content number
  size_t contentCount_ = 0;
  size_t pathCount_ = 0;
  // Ranks by path content against the example being ranked.
  std::vector<int32_t> ranks_;
  std::vector<uint32_t> rankStamps_;
  uint32_t rankEpoch_ = 0;
  // Classes by path content against that example, -1 until found.
  std::vector<int32_t> pathClasses_;
  TPairMap classFirsts_;  // by (outer path's class, tag's class)
  std::vector<int32_t> classWalk_;
  std::vector<const TTagProperties*> walkTags_;
  std::vector<int32_t> walkNames_;
  std::vector<int32_t> walkContents_;
  std::vector<int32_t> ownNames_;
  std::vector<int32_t> exampleNames_;
  // 32-bit indices: each string takes far more than 4 bytes, so no page
  // that fits in memory has more strings.
  std::vector<std::pair<uint32_t, int32_t>> ranked_;
  std::vector<size_t> top_;
  int32_t topRank_ = 0;
  TTagPathComparer comparer_;
  uint64_t rankedStrings_ = 0;
  uint64_t stepsAtStart_ = 0;  // RankingSteps() when the running extraction or ranking began
  bool extracting_ = false;
};
