#include "recognition/extraction/document_parsing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/html/thread_kept.h"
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

namespace {

bool TagLink(const TTagProperties& tag, std::string& link) {
  if (!qm::AsciiEqualI(tag.TagName, "a")) return false;
  for (const TTagAttribute& attribute : tag.Attributes) {
    if (!qm::AsciiEqualI(attribute.Name, "href")) continue;
    link = attribute.Value;
    return true;
  }
  return false;
}

}  // namespace

bool GetTagsCollectionLink(const TTagsCollection& path, std::string& link) {
  for (const TTagProperties& tag : path)
    if (TagLink(tag, link)) return true;
  link.clear();
  return false;
}

bool GetTagsCollectionLink(const TTagPath& path, std::string& link) {
  const TPagePaths* paths = path.Paths();
  if (!paths) return GetTagsCollectionLink(path.Tags(), link);
  for (int32_t n = path.Node(); n >= 0; n = paths->Node(n).Parent) {
    if (!qm::AsciiEqualI(paths->Name(n), "a")) continue;
    for (const shparser::TAttribute* a = paths->AttributesBegin(n); a != paths->AttributesEnd(n); ++a) {
      if (!qm::AsciiEqualI(a->name.View(paths->Text()), "href")) continue;
      link = a->value.ToString(paths->Text());
      return true;
    }
  }
  link.clear();
  return false;
}

namespace {

// The lines and the page text of the thread's last page, handed back when
// its parsing went (bytes of text or lines kept at most: kThreadKeptBytes).
size_t LinesBytes(const std::vector<std::string>& lines);

struct TKeptPage {
  std::vector<std::string> lines;
  std::string text;
  size_t Bytes() const { return LinesBytes(lines) + text.capacity(); }
};

// The '<' of a text, eight bytes at a time: a byte-wise count widens every
// byte's match to a 64-bit sum.
size_t CountOpens(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kPairs = 0x00FF00FF00FF00FFull;
  const char* p = text.data();
  size_t n = text.size();
  size_t total = 0;
  while (n >= 8) {
    // Matches per byte lane, over at most 255 words so that no lane overflows.
    uint64_t lanes = 0;
    const size_t words = std::min<size_t>(n / 8, 255);
    for (size_t w = 0; w < words; ++w, p += 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      x ^= kOnes * static_cast<unsigned char>('<');
      // A lane's top bit is set where its byte is not zero, that is not '<'.
      const uint64_t nonZero = ((x & kLow7) + kLow7) | x;
      lanes += (~nonZero >> 7) & kOnes;
    }
    n -= words * 8;
    const uint64_t pairs = (lanes & kPairs) + ((lanes >> 8) & kPairs);
    total += static_cast<size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; n > 0; --n, ++p) total += *p == '<';
  return total;
}

size_t LinesBytes(const std::vector<std::string>& lines) {
  size_t bytes = lines.capacity() * sizeof(std::string);
  for (const std::string& line : lines) bytes += line.capacity();
  return bytes;
}

}  // namespace

TDocumentParsing::TDocumentParsing(const std::vector<std::string>& lines) { ParseLines(lines); }

TDocumentParsing::~TDocumentParsing() {
  TKeptPage* keptPage = TThreadKept<TKeptPage>::Get();
  if (!keptPage) return;
  TKeptPage& kept = *keptPage;
  if (PageText.capacity() <= kThreadKeptBytes && PageText.capacity() > kept.text.capacity()) {
    PageText.clear();
    PageText.swap(kept.text);
  }
  if (Lines.size() > kept.lines.size() && LinesBytes(Lines) <= kThreadKeptBytes) Lines.swap(kept.lines);
}

TDocumentParsing::TDocumentParsing(const std::vector<std::string>& lines, TProgressFunction progress)
    : ProgressFunction(progress) {
  ParseLines(lines);
}

TDocumentParsing::TDocumentParsing(const std::vector<std::string>& lines, TProgressClosure progress,
                                   std::function<bool()> stop)
    : ProgressClosure(std::move(progress)), StopCheck(std::move(stop)) {
  ParseLines(lines);
}

void TDocumentParsing::ParseLines(const std::vector<std::string>& lines) {
  namespace limits = recognition_limits;
  comparer_.LimitTags(limits::kMaxComparedTags);
  try {
    TKeptPage* kept = TThreadKept<TKeptPage>::Get();
    if (kept && Lines.empty() && PageText.empty()) {
      // A fresh parsing takes the memory of the thread's last page.
      Lines.swap(kept->lines);
      PageText.swap(kept->text);
    }
    TextStrings.clear();
    tree_.reset();
    paths_.reset();
    nodeNames_.clear();
    determination_.reset();
    Titles.clear();
    LookAtStop();
    Lines = lines;
    JoinPageLines(Lines, PageText);
    LookAtStop();
    if (CountOpens(PageText) > limits::kMaxPageTags)
      throw TRecognitionRefused("The page has more than " + std::to_string(limits::kMaxPageTags) + " tags.");
    {
      TTextStringsParsing parser = ProgressFunction  ? TTextStringsParsing(ProgressFunction)
                                   : ProgressClosure ? TTextStringsParsing(ProgressClosure)
                                                     : TTextStringsParsing();
      parser.SetStopCheck(StopCheck);
      parser.ParseTextWithinLimits(PageText, TextStrings);
      tree_ = parser.FlatDocument();
      paths_ = parser.Paths();
    }
  } catch (...) {
    // A refused page leaves no half of itself behind.
    TextStrings.clear();
    TextStrings.shrink_to_fit();
    tree_.reset();
    paths_.reset();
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
  if (RankingSteps() - stepsAtStart_ > recognition_limits::kMaxRankingSteps)
    throw TRecognitionRefused("The page takes too long to recognise.");
}

void TDocumentParsing::LookAtStop() const {
  if (StopCheck && StopCheck()) throw TRecognitionStopped();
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

// A hash of bytes eight at a time: the tags of a page are numbered by their
// bytes, and most are a few dozen bytes long.
uint64_t HashBytes(std::string_view bytes) {
  auto mix = [](uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  };
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  const char* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  // The last bytes read as one word (overlapping the loop's when the run is
  // that long): bytes gathered one by one into a word would stall the load.
  uint64_t tail = 0;
  if (bytes.size() >= 8) {
    std::memcpy(&tail, bytes.data() + bytes.size() - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) tail |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return mix(h ^ tail);
}

// Open addressing over `slots` slots (not a power of two): the start slot of
// a hash and the next slot after one.
size_t StartSlot(uint64_t hash, size_t slots) { return static_cast<size_t>((hash >> 32) * slots >> 32); }
size_t NextSlot(size_t slot, size_t slots) { return slot + 1 == slots ? 0 : slot + 1; }

}  // namespace

void TDocumentParsing::NumberPaths() {
  const size_t count = paths_ ? paths_->Size() : 0;
  if (nodeNames_.size() == count) return;
  nodeNames_.resize(count);
  nodeContents_.resize(count);
  nodePaths_.resize(count);
  // Tags that the similarity cannot tell apart get one number, and so do
  // paths of such tags: the ranks of a path and the points of a tag hold for
  // every repetition of them, as in the rows of a topic list, whose links
  // differ only in their parameters' values.
  const std::string_view text = paths_ ? paths_->Text() : std::string_view();
  // Most tags of a page repeat byte for byte (the cells of every row): such a
  // tag takes its name and content numbers from its first copy, found by a
  // hash of its bytes from the name to the end of its last attribute, and
  // compared in full, without building its similarity key.
  auto rawBytes = [&](int32_t node) {
    const size_t begin = static_cast<size_t>(paths_->Position(node)) + 1;
    size_t end = begin + paths_->Name(node).size();
    if (paths_->AttributesBegin(node) != paths_->AttributesEnd(node)) {
      const shparser::TAttribute& last = paths_->AttributesEnd(node)[-1];
      end = std::max(end, last.value.IsSet() ? last.value.end : last.name.end);
    }
    return text.substr(begin, end - begin);
  };
  // Each table holds at most one entry a node, at most two thirds full; a
  // slot keeps the top half of its entry's hash, so that most probes of
  // another entry end without reading the page.
  struct TSlot {
    uint32_t hash;
    int32_t value;  // -1: free
  };
  const size_t slots = count + count / 2 + 1;
  // The first node of each content; their tags are made once the tables are gone.
  std::vector<int32_t> contentFirst;
  {
    std::vector<TSlot> raw(slots, TSlot{0, -1});
    // Similarity keys of the contents, one after another, and the end of each.
    std::vector<TSlot> keyed(slots, TSlot{0, -1});
    std::string keys;
    std::vector<size_t> keyEnds;
    auto keyOf = [&](int32_t content) {
      const size_t c = static_cast<size_t>(content);
      const size_t begin = c == 0 ? 0 : keyEnds[c - 1];
      return std::string_view(keys).substr(begin, keyEnds[c] - begin);
    };
    // The name numbers of names as written, most recent per slot: a page
    // spells its few names the same way over and over.
    struct TNameSlot {
      std::string_view name;
      int32_t id = -1;
    };
    std::array<TNameSlot, 64> names{};
    TTagAttributeViews attributes;
    for (size_t n = 0; n < count; ++n) {
      const int32_t node = static_cast<int32_t>(n);
      const std::string_view bytes = rawBytes(node);
      const uint64_t h = HashBytes(bytes);
      const uint32_t top = static_cast<uint32_t>(h);
      size_t slot = StartSlot(h, slots);
      while (raw[slot].value >= 0 && (raw[slot].hash != top || rawBytes(raw[slot].value) != bytes))
        slot = NextSlot(slot, slots);
      if (raw[slot].value >= 0) {
        const size_t first = static_cast<size_t>(raw[slot].value);
        nodeNames_[n] = nodeNames_[first];
        nodeContents_[n] = nodeContents_[first];
        continue;
      }
      raw[slot] = TSlot{top, node};
      const std::string_view name = paths_->Name(node);
      TNameSlot& known = names[HashBytes(name) & (names.size() - 1)];
      if (known.id < 0 || known.name != name) known = TNameSlot{name, tagNames_.Intern(name)};
      nodeNames_[n] = known.id;
      const shparser::TAttribute* a = paths_->AttributesBegin(node);
      attributes.resize(static_cast<size_t>(paths_->AttributesEnd(node) - a));
      for (auto& [attributeName, value] : attributes) {
        attributeName = a->name.View(text);
        value = a->value.View(text);
        ++a;
      }
      // Only links are read for less than their bytes: a tag without one has
      // the similarity key of its byte-for-byte copies alone, so it starts a
      // content of its own without building its key. (Copies written with
      // other spaces or quotes then number apart; the numbers only share
      // work, so the ranks stay the same.)
      const bool linked = std::any_of(attributes.begin(), attributes.end(), [](const auto& attribute) {
        return qm::AsciiEqualI(attribute.first, "href");
      });
      if (!linked) {
        nodeContents_[n] = static_cast<int32_t>(contentFirst.size());
        keyEnds.push_back(keys.size());
        contentFirst.push_back(node);
        continue;
      }
      const size_t keyBegin = keys.size();
      AppendTagSimilarityKey(name, attributes, keys);
      const std::string_view key = std::string_view(keys).substr(keyBegin);
      const uint64_t k = HashBytes(key);
      const uint32_t keyTop = static_cast<uint32_t>(k);
      size_t keySlot = StartSlot(k, slots);
      while (keyed[keySlot].value >= 0 &&
             (keyed[keySlot].hash != keyTop || keyOf(keyed[keySlot].value) != key))
        keySlot = NextSlot(keySlot, slots);
      if (keyed[keySlot].value >= 0) {
        keys.resize(keyBegin);
        nodeContents_[n] = keyed[keySlot].value;
        continue;
      }
      // The first tag of each content stands for all of them in comparisons.
      const int32_t content = static_cast<int32_t>(contentFirst.size());
      keyed[keySlot] = TSlot{keyTop, content};
      keyEnds.push_back(keys.size());
      contentFirst.push_back(node);
      nodeContents_[n] = content;
    }
  }
  // (outer path, content) -> path number; a node's parent comes before it.
  // A slot holds the first node of its key, whose key and number are read
  // from the node's numbers.
  {
    std::vector<int32_t> pathNumbers(slots, -1);
    auto pathKeyOf = [&](int32_t node) {
      const int32_t parent = paths_->Node(node).Parent;
      const int32_t outer = parent < 0 ? -1 : nodePaths_[static_cast<size_t>(parent)];
      return static_cast<uint64_t>(static_cast<uint32_t>(outer)) << 32 |
             static_cast<uint32_t>(nodeContents_[static_cast<size_t>(node)]);
    };
    int32_t pathCount = 0;
    for (size_t n = 0; n < count; ++n) {
      const int32_t node = static_cast<int32_t>(n);
      const uint64_t pathKey = pathKeyOf(node);
      // The top bits of the product depend on both halves of the key.
      size_t pathSlot = StartSlot(pathKey * 0x9E3779B97F4A7C15ull, slots);
      while (pathNumbers[pathSlot] >= 0 && pathKeyOf(pathNumbers[pathSlot]) != pathKey)
        pathSlot = NextSlot(pathSlot, slots);
      if (pathNumbers[pathSlot] < 0) {
        pathNumbers[pathSlot] = node;
        nodePaths_[n] = pathCount++;
      } else {
        nodePaths_[n] = nodePaths_[static_cast<size_t>(pathNumbers[pathSlot])];
      }
    }
    pathCount_ = static_cast<size_t>(pathCount);
  }
  std::vector<TTagProperties> tags;
  tags.reserve(contentFirst.size());
  for (const int32_t node : contentFirst) tags.push_back(paths_->Tag(node));
  contentTags_.swap(tags);
  contentCount_ = contentTags_.size();
}

int32_t TDocumentParsing::RankOf(const TTagsCollection& examplePath, const TTagPath& path) {
  const int32_t node = path.Node();
  if (!paths_ || path.Paths() != paths_.get()) {
    // A path of the string's own (or of another page): compared as it is.
    const TTagsCollection& tags = path.Tags();
    tagNames_.InternPath(tags, ownNames_);
    const int32_t rank = comparer_.Compare(examplePath, exampleNames_.data(), tags, ownNames_.data());
    CountRankingSteps();
    return rank;
  }
  const size_t slot = static_cast<size_t>(nodePaths_[static_cast<size_t>(node)]);
  if (rankStamps_[slot] == rankEpoch_) return ranks_[slot];
  // Paths that differ only in what the example never looks at (values it
  // takes as variable, attributes of tags whose names it lacks) score alike.
  const auto alike = static_cast<size_t>(PathClass(node));
  if (rankStamps_[alike] == rankEpoch_) {
    ranks_[slot] = ranks_[alike];
    rankStamps_[slot] = rankEpoch_;
    return ranks_[slot];
  }
  walkTags_.clear();
  walkNames_.clear();
  walkContents_.clear();
  for (int32_t n = node; n >= 0 && walkTags_.size() < recognition_limits::kMaxComparedTags;
       n = paths_->Node(n).Parent) {
    walkTags_.push_back(&contentTags_[static_cast<size_t>(nodeContents_[static_cast<size_t>(n)])]);
    walkNames_.push_back(nodeNames_[static_cast<size_t>(n)]);
    walkContents_.push_back(nodeContents_[static_cast<size_t>(n)]);
  }
  const int32_t rank = comparer_.Compare(examplePath, exampleNames_.data(), walkTags_.data(), path.size(),
                                         walkNames_.data(), walkContents_.data());
  CountRankingSteps();
  ranks_[slot] = rank;
  rankStamps_[slot] = rankEpoch_;
  ranks_[alike] = rank;
  rankStamps_[alike] = rankEpoch_;
  return rank;
}

int32_t TDocumentParsing::PathClass(int32_t node) {
  // Up to the nearest path already classed, then down again.
  classWalk_.clear();
  int32_t n = node;
  for (; n >= 0 && pathClasses_[static_cast<size_t>(nodePaths_[static_cast<size_t>(n)])] < 0;
       n = paths_->Node(n).Parent)
    classWalk_.push_back(n);
  int32_t outer = n < 0 ? -1 : pathClasses_[static_cast<size_t>(nodePaths_[static_cast<size_t>(n)])];
  for (size_t k = classWalk_.size(); k-- > 0;) {
    const size_t m = static_cast<size_t>(classWalk_[k]);
    const int32_t content = nodeContents_[m];
    const int32_t tagClass = comparer_.PointsClass(content, contentTags_[static_cast<size_t>(content)],
                                                   nodeNames_[m], exampleNames_.data());
    const int32_t path = nodePaths_[m];
    outer = classFirsts_.FindOrAdd(outer, tagClass, path);
    pathClasses_[static_cast<size_t>(path)] = outer;
  }
  return outer;
}

void TDocumentParsing::Rank(const TTagsCollection& examplePath, uint8_t mode, size_t first, size_t last) {
  NumberPaths();
  tagNames_.InternPath(examplePath, exampleNames_);
  comparer_.BeginExample(examplePath, contentCount_);
  if (ranks_.size() < pathCount_) {
    ranks_.resize(pathCount_);
    rankStamps_.resize(pathCount_, 0);
  }
  // Classes hold for one example only.
  pathClasses_.assign(pathCount_, -1);
  if (++rankEpoch_ == 0) {
    std::fill(rankStamps_.begin(), rankStamps_.end(), 0);
    rankEpoch_ = 1;
  }
  classFirsts_.Clear();

  ranked_.clear();
  int64_t lowerBound = -1;
  if (mode == kFieldMode && !Titles.empty()) lowerBound = Titles.front().End;
  last = std::min(last, TextStrings.size());
  // Sized once: doubling would hold two lists at once.
  ranked_.reserve(last > first ? last - first : 0);
  for (size_t i = first; i < last; ++i) {
    const TTextStringFromDocument& string = TextStrings[i];
    if (string.Start < lowerBound) continue;
    ranked_.emplace_back(static_cast<uint32_t>(i), RankOf(examplePath, string.TagPath));
    // A string ranked by its path's earlier rank is a step too: a structure
    // of very many example paths must not rank a large page for minutes.
    if ((++rankedStrings_ & 0xFFF) == 0) {
      CountRankingSteps();
      LookAtStop();
    }
  }
}

void TDocumentParsing::TopRanked(const TTagsCollection& examplePath, uint8_t mode, size_t first,
                                 size_t last) {
  Rank(examplePath, mode, first, last);
  // The series is what a stable sort by rank would put first: the strings of
  // the highest rank in document order, found in one pass instead of a sort.
  topRank_ = 0;
  if (!ranked_.empty())
    topRank_ = std::max_element(ranked_.begin(), ranked_.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
               })->second;
  top_.clear();
  // Counted first: the series stays the only copy of its size.
  top_.reserve(static_cast<size_t>(std::count_if(
      ranked_.begin(), ranked_.end(), [&](const auto& entry) { return entry.second == topRank_; })));
  for (const auto& [index, rank] : ranked_)
    if (rank == topRank_) top_.push_back(index);
}

void TDocumentParsing::PathProcessed() {
  LookAtStop();
  if (ProcessedPaths < std::numeric_limits<int32_t>::max()) ++ProcessedPaths;
  // More paths than announced (or none announced) count as all done rather
  // than dividing by zero or passing 100.
  const int64_t total = std::max<int64_t>({TotalPaths, ProcessedPaths, 1});
  ProgressValue = static_cast<int32_t>(int64_t{ProcessedPaths} * 100 / total);
  NotifyProgress();
}

void TDocumentParsing::RankTextStrings(const TTagsCollection& examplePath,
                                       std::vector<TTextStringAndItsRank>& ranking, uint8_t mode,
                                       size_t first, size_t last) {
  BeginRanking();
  Rank(examplePath, mode, first, last);
  // Stable, so that equal ranks keep document order and the same page always
  // gives the same ranking.
  std::stable_sort(ranked_.begin(), ranked_.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ranking.clear();
  ranking.reserve(ranked_.size());
  for (const auto& [index, rank] : ranked_) ranking.emplace_back(TextStrings[index], rank);
}

namespace qm {

TSharedText::TSharedText(std::string text)
    : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

const std::string& TSharedText::Text() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text) { return out << text.Text(); }

}  // namespace qm

void TDocumentParsing::RetrieveByExamplePath(const TTagsCollection& examplePath, RetrievedStringsVector& out,
                                             uint8_t mode, size_t first, size_t last) {
  BeginRanking();
  TopRanked(examplePath, mode, first, last);
  const std::string id = TagsCollectionCRC(examplePath);
  std::string text;
  GetTagsCollectionLink(examplePath, text);
  const qm::TSharedText link(std::move(text));
  out.clear();
  out.reserve(top_.size());
  for (const size_t index : top_) out.push_back(TRetrievedTextString{TextStrings[index], link, id, topRank_});
  PathProcessed();
}

void TDocumentParsing::RetrieveFieldStrings(const std::vector<TTagsCollection>& examplePaths,
                                            RetrievedStringsVector& out, uint8_t mode) {
  BeginRanking();
  out.clear();
  // The series are merged as indices and the strings copied once at the end:
  // a field's series may hold most strings of the page.
  struct TEntry {
    size_t Index;
    size_t Path;
    int32_t Rank;
  };
  const auto startLess = [this](const TEntry& a, const TEntry& b) {
    return TextStrings[a.Index].Start < TextStrings[b.Index].Start;
  };
  std::vector<TEntry> merged;
  for (size_t p = 0; p < examplePaths.size(); ++p) {
    TopRanked(examplePaths[p], mode, 0, TextStrings.size());
    PathProcessed();
    // Merged after each path, so that the union never holds a string more
    // than once however many paths a structure has. Stable, so that of a
    // string several paths retrieved, the entry of the earliest path stays.
    const size_t before = merged.size();
    if (merged.empty()) merged.reserve(top_.size());  // mostly the one path's series
    for (const size_t index : top_) merged.push_back(TEntry{index, p, topRank_});
    const auto middle = merged.begin() + static_cast<std::ptrdiff_t>(before);
    const bool sorted = std::is_sorted(middle, merged.end(), startLess);
    if (!sorted && TextStrings.size() > std::numeric_limits<uint32_t>::max()) {
      std::stable_sort(middle, merged.end(), startLess);
    } else if (!sorted) {
      // The new entries differ only in their index and come in index order:
      // sorted by (start, index) they stand as a stable sort by start puts
      // them, found without reaching into the strings while sorting. The
      // start's sign bit flipped orders it as unsigned.
      std::vector<uint64_t> keys;
      keys.reserve(top_.size());
      for (const size_t index : top_)
        keys.push_back(uint64_t{static_cast<uint32_t>(TextStrings[index].Start) ^ 0x80000000u} << 32 |
                       static_cast<uint32_t>(index));
      std::sort(keys.begin(), keys.end());
      for (size_t k = 0; k < keys.size(); ++k)
        middle[static_cast<std::ptrdiff_t>(k)].Index = static_cast<size_t>(keys[k] & 0xFFFFFFFFu);
    }
    std::inplace_merge(merged.begin(), middle, merged.end(), startLess);
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [this](const TEntry& a, const TEntry& b) {
                               return TextStrings[a.Index] == TextStrings[b.Index];
                             }),
                 merged.end());
  }
  // The copies below are the field's largest memory: the ranking's lists
  // are handed back before them.
  decltype(ranked_)().swap(ranked_);
  decltype(top_)().swap(top_);
  // Link and ID of each path that keeps an entry, computed once.
  std::vector<std::pair<qm::TSharedText, std::string>> linkAndID(examplePaths.size());
  std::vector<bool> known(examplePaths.size(), false);
  out.reserve(merged.size());
  for (const TEntry& entry : merged) {
    if (!known[entry.Path]) {
      known[entry.Path] = true;
      std::string link;
      GetTagsCollectionLink(examplePaths[entry.Path], link);
      linkAndID[entry.Path].first = qm::TSharedText(std::move(link));
      linkAndID[entry.Path].second = TagsCollectionCRC(examplePaths[entry.Path]);
    }
    out.push_back(TRetrievedTextString{TextStrings[entry.Index], linkAndID[entry.Path].first,
                                       linkAndID[entry.Path].second, entry.Rank});
  }
  if (mode != kTitleMode) return;
  Titles.clear();
  Titles.reserve(out.size());
  for (const TRetrievedTextString& retrieved : out) Titles.push_back(retrieved.TextString);
}
