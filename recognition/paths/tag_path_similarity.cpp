#include "recognition/paths/tag_path_similarity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/ascii.h"

namespace {

constexpr std::string_view kVariableMarker = "##VAR##";
constexpr size_t kNotFound = static_cast<size_t>(-1);
// Beyond this many (example tag, page tag) pairs the tag points are not
// cached: hostile paths thousands of tags deep would need too much memory.
constexpr size_t kMaxCachedPairs = size_t{1} << 16;
// Likewise for the points kept across the paths of a page (8 bytes each).
constexpr size_t kMaxSharedPairs = size_t{1} << 19;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t product;
  if (__builtin_mul_overflow(a, b, &product))
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return product;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t TruncateToInt32(double value) {
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // truncates toward zero
}

// The next "/"-separated word of a link's path; a delimiter ends a word even
// when it is empty, and a trailing "/" leaves no empty last word.
std::string_view NextPathWord(std::string_view path, size_t& pos) {
  const size_t slash = path.find('/', pos);
  const size_t end = slash == std::string_view::npos ? path.size() : slash;
  const std::string_view word = path.substr(pos, end - pos);
  pos = slash == std::string_view::npos ? path.size() : slash + 1;
  return word;
}

std::string_view LinkPath(std::string_view link) { return link.substr(0, link.find('?')); }

// A link without "?" is scanned for parameters as a whole, as the split of
// link patterns does.
std::string_view LinkQuery(std::string_view link) {
  const size_t question = link.find('?');
  return question == std::string_view::npos ? link : link.substr(question + 1);
}

// Names of the "&"-separated pieces that hold "=", in order.
void ParameterNames(std::string_view query, std::vector<std::string_view>& names) {
  names.clear();
  size_t pos = 0;
  while (true) {
    const size_t amp = query.find('&', pos);
    const std::string_view piece =
        query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) names.push_back(piece.substr(0, eq));
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
}

struct TLinkScratch {
  std::vector<std::string_view> pageNames;
  std::vector<uint8_t> patternUsed;
  std::vector<uint8_t> attributeUsed;
  // The last pattern read, with its path, its path's words and its
  // parameter names as views of it: a pattern meets many links in a row.
  bool patternRead = false;
  std::string pattern;
  std::string_view patternPath;
  std::vector<std::string_view> patternWords;
  std::vector<std::string_view> patternNames;
};

bool SameNameI(std::string_view a, std::string_view b) {
  return a.size() == b.size() && qm::AsciiEqualI(a, b);
}

void ReadPattern(std::string_view pattern, TLinkScratch& scratch) {
  if (scratch.patternRead && pattern == scratch.pattern) return;
  scratch.pattern.assign(pattern);
  const std::string_view copy = scratch.pattern;
  scratch.patternPath = LinkPath(copy);
  scratch.patternWords.clear();
  for (size_t pos = 0; pos < scratch.patternPath.size();)
    scratch.patternWords.push_back(NextPathWord(scratch.patternPath, pos));
  ParameterNames(LinkQuery(copy), scratch.patternNames);
  scratch.patternRead = true;
}

int64_t LinkPoints(std::string_view link, std::string_view pattern, TLinkScratch& scratch) {
  if (link.empty() || pattern.empty()) return 0;
  ReadPattern(pattern, scratch);
  const std::string_view linkPath = LinkPath(link);

  int64_t points = 0;
  size_t linkPos = 0;
  for (size_t w = 0; linkPos < linkPath.size() && w < scratch.patternWords.size(); ++w) {
    const std::string_view linkWord = NextPathWord(linkPath, linkPos);
    const std::string_view patternWord = scratch.patternWords[w];
    if (patternWord == kVariableMarker || SameNameI(patternWord, linkWord)) points += 4;
  }
  if (SameNameI(linkPath, scratch.patternPath)) points += 15;

  ParameterNames(LinkQuery(link), scratch.pageNames);
  scratch.patternUsed.assign(scratch.patternNames.size(), 0);
  int64_t unpartnered = 0;
  for (size_t k = scratch.pageNames.size(); k-- > 0;) {
    bool partnered = false;
    for (size_t j = 0; j < scratch.patternNames.size(); ++j) {
      if (scratch.patternUsed[j] || !SameNameI(scratch.patternNames[j], scratch.pageNames[k])) continue;
      scratch.patternUsed[j] = 1;
      partnered = true;
      break;
    }
    points += partnered ? 10 : 0;
    unpartnered += partnered ? 0 : 1;
  }
  return points - 10 * unpartnered;
}

// Each example attribute pairs with the first page attribute of its name still
// free; page attributes left without partner cost a point each.
int64_t TagPoints(const TTagProperties& example, const TTagProperties& page, TLinkScratch& scratch) {
  const std::vector<TTagAttribute>& pageAttributes = page.Attributes;
  std::vector<uint8_t>& used = scratch.attributeUsed;
  used.assign(pageAttributes.size(), 0);
  int64_t points = 0;
  int64_t partnered = 0;
  for (size_t a = example.Attributes.size(); a-- > 0;) {
    const TTagAttribute& wanted = example.Attributes[a];
    for (size_t k = 0; k < pageAttributes.size(); ++k) {
      if (used[k] || !SameNameI(wanted.Name, pageAttributes[k].Name)) continue;
      if (SameNameI(wanted.Name, "href"))
        points = SaturatingAdd(points, 10 * LinkPoints(pageAttributes[k].Value, wanted.Value, scratch));
      else if (wanted.Value == kVariableMarker || SameNameI(wanted.Value, pageAttributes[k].Value))
        points += 5;
      used[k] = 1;
      ++partnered;
      break;
    }
  }
  return points - (static_cast<int64_t>(pageAttributes.size()) - partnered);
}

TLinkScratch& ThreadScratch() {
  thread_local TLinkScratch scratch;
  return scratch;
}

}  // namespace

namespace {

// Gathers small pieces of a key and appends them to it in few calls: a page
// has many tags, each of a dozen pieces.
class TKeyWriter {
 public:
  explicit TKeyWriter(std::string& key) : key_(key) {}
  ~TKeyWriter() { Flush(); }
  TKeyWriter(const TKeyWriter&) = delete;
  TKeyWriter& operator=(const TKeyWriter&) = delete;

  void Bytes(const char* bytes, size_t size) {
    if (size == 0) return;  // an empty view may have no data at all
    if (size > sizeof buffer_ - used_) {
      Flush();
      if (size > sizeof buffer_) {
        key_.append(bytes, size);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes, size);
    used_ += size;
  }
  void Number(uint32_t value) { Bytes(reinterpret_cast<const char*>(&value), sizeof value); }
  // Length-prefixed, so that no two different tags give one key.
  void Field(std::string_view bytes) {
    Number(static_cast<uint32_t>(bytes.size()));
    Bytes(bytes.data(), bytes.size());
  }
  void Flush() {
    key_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string& key_;
  char buffer_[256];
  size_t used_ = 0;
};

}  // namespace

void AppendTagSimilarityKey(std::string_view name, const TTagAttributeViews& attributes, std::string& key) {
  TKeyWriter writer(key);
  writer.Field(name);
  TLinkScratch& scratch = ThreadScratch();
  for (const auto& [attributeName, value] : attributes) {
    writer.Field(attributeName);
    if (!SameNameI(attributeName, "href")) {
      writer.Bytes("v", 1);
      writer.Field(value);
      continue;
    }
    // A link is read by LinkPoints only: its path and its parameter names.
    if (value.empty()) {
      writer.Bytes("e", 1);
      continue;
    }
    writer.Bytes("l", 1);
    writer.Field(LinkPath(value));
    ParameterNames(LinkQuery(value), scratch.pageNames);
    writer.Number(static_cast<uint32_t>(scratch.pageNames.size()));
    for (std::string_view parameter : scratch.pageNames) writer.Field(parameter);
  }
}

void AppendTagSimilarityKey(const TTagProperties& tag, std::string& key) {
  TTagAttributeViews attributes;
  for (const TTagAttribute& a : tag.Attributes) attributes.emplace_back(a.Name, a.Value);
  AppendTagSimilarityKey(tag.TagName, attributes, key);
}

int32_t CompareURLWithPattern(std::string_view pageLink, std::string_view pattern) {
  return ClampToInt32(LinkPoints(pageLink, pattern, ThreadScratch()));
}

bool CompareTagRuns(const TTagsCollection& searched, const TTagsCollection& run, size_t& begin, size_t& end,
                    int32_t& score) {
  TLinkScratch& scratch = ThreadScratch();
  int64_t total = 0;
  for (size_t start = 0; start < searched.size(); ++start) {
    size_t matched = 0;
    int64_t running = 0;
    while (matched < run.size() && start + matched < searched.size()) {
      const TTagProperties& tag = searched[start + matched];
      if (!qm::AsciiEqualI(run[matched].TagName, tag.TagName)) break;
      running = SaturatingAdd(running, TagPoints(run[matched], tag, scratch));
      ++matched;
      total = SaturatingAdd(total, running);
    }
    if (!run.empty() && matched == run.size()) {
      begin = start;
      end = start + run.size();
      score = ClampToInt32(total);
      return true;
    }
  }
  score = ClampToInt32(total);
  return false;
}

int32_t CompareTagsCollections(const TTagsCollection& example, const TTagsCollection& page) {
  thread_local TTagPathComparer comparer;
  return comparer.Compare(example, page);
}

namespace {

// First start in [0, count) where the run's names follow one another.
template <typename NameAt>
size_t FindRun(const int32_t* run, size_t length, size_t count, NameAt nameAt) {
  for (size_t start = 0; start + length <= count; ++start) {
    size_t m = 0;
    while (m < length && nameAt(start + m) == run[m]) ++m;
    if (m == length) return start;
  }
  return kNotFound;
}

bool Consecutive(const std::vector<int32_t>& indices, size_t from, size_t length) {
  return static_cast<size_t>(indices[from + length - 1] - indices[from]) == length - 1;
}

}  // namespace

// Names are numbered through a small open-addressing table keyed by a hash
// of the lower-cased name, kept between calls.
int32_t TTagPathComparer::Compare(const TTagsCollection& example, const TTagsCollection& page) {
  const size_t e = example.size();
  const size_t count = e + page.size();
  const auto nameOf = [&](size_t k) -> const std::string& {
    return k < e ? example[k].TagName : page[k - e].TagName;
  };
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  nameSlots_.assign(slots, -1);
  ownNames_.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const std::string& name = nameOf(k);
    uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(qm::AsciiToLower(c))) * 1099511628211ull;
    for (size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      const int32_t holder = nameSlots_[slot];
      if (holder < 0) {
        nameSlots_[slot] = static_cast<int32_t>(k);
        ownNames_[k] = static_cast<int32_t>(k);
        break;
      }
      if (qm::AsciiEqualI(nameOf(holder), name)) {
        ownNames_[k] = ownNames_[holder];
        break;
      }
    }
  }
  return Compare(example, ownNames_.data(), page, ownNames_.data() + e);
}

void TTagPathComparer::BeginExample(const TTagsCollection& example, size_t tagCount) {
  sharedExample_ = nullptr;
  const size_t exampleSize = std::min(example.size(), maxTags_);
  classExample_ = &example;
  classExampleSize_ = exampleSize;
  classes_.assign(tagCount, -1);
  classIds_.Clear();
  const size_t entries = exampleSize * tagCount;
  if (tagCount != 0 && entries / tagCount != exampleSize) return;
  if (entries > kMaxSharedPairs) return;
  if (sharedPoints_.size() < entries) {
    // Exactly as large as needed, the old table given back first: its
    // entries are of earlier examples, and growing by half would hold both.
    std::vector<int32_t>().swap(sharedPoints_);
    sharedPoints_.resize(entries, kUnknown);
  } else {
    std::fill(sharedPoints_.begin(), sharedPoints_.begin() + static_cast<std::ptrdiff_t>(entries), kUnknown);
  }
  sharedExample_ = &example;
  sharedExampleSize_ = exampleSize;
}

int32_t TTagPathComparer::PointsClass(int32_t pageTag, const TTagProperties& tag, int32_t name,
                                      const int32_t* exampleNames) {
  int32_t& entry = classes_[static_cast<size_t>(pageTag)];
  if (entry >= 0) return entry;
  // The name and the points against each example tag of that name: the
  // comparison reads a tag's points only where the names are equal.
  classKey_.assign(1, name);
  for (size_t x = 0; x < classExampleSize_; ++x)
    if (exampleNames[x] == name) classKey_.push_back(SharedPoints(static_cast<int32_t>(x), pageTag, tag));
  const int32_t number = classIds_.Number(classKey_.data(), classKey_.size());
  entry = number;
  return number;
}

int32_t TTagPathComparer::Compare(const TTagsCollection& example, const int32_t* exampleNames,
                                  const TTagsCollection& page, const int32_t* pageNames,
                                  const int32_t* pageTags) {
  pageTags_ = &example == sharedExample_ ? pageTags : nullptr;
  const int32_t score = Compare(example, exampleNames, page, pageNames);
  pageTags_ = nullptr;
  return score;
}

int64_t TTagPathComparer::TagPointsCounted(const TTagProperties& example, const TTagProperties& page) {
  steps_ += 1 + static_cast<uint64_t>(example.Attributes.size()) * page.Attributes.size();
  return TagPoints(example, page, ThreadScratch());
}

int64_t TTagPathComparer::SharedPoints(int32_t exampleTag, int32_t pageTag, const TTagProperties& tag) {
  const TTagProperties& example = (*classExample_)[static_cast<size_t>(exampleTag)];
  if (!sharedExample_) return TagPointsCounted(example, tag);
  int32_t& entry =
      sharedPoints_[static_cast<size_t>(pageTag) * sharedExampleSize_ + static_cast<size_t>(exampleTag)];
  if (entry != kUnknown) return entry;
  const int64_t points = TagPointsCounted(example, tag);
  if (points == static_cast<int32_t>(points)) entry = static_cast<int32_t>(points);
  return points;
}

int64_t TTagPathComparer::Points(int32_t exampleTag, int32_t pageTag) {
  if (pageTags_) return SharedPoints(exampleTag, pageTags_[pageTag], *page_[pageTag]);
  const size_t pageCount = pageSize_;
  const TTagProperties& example = (*example_)[static_cast<size_t>(exampleTag)];
  if (exampleSize_ * pageCount > kMaxCachedPairs) return TagPointsCounted(example, *page_[pageTag]);
  const size_t slot = static_cast<size_t>(exampleTag) * pageCount + static_cast<size_t>(pageTag);
  if (pointsStamp_[slot] != stamp_) {
    points_[slot] = TagPointsCounted(example, *page_[pageTag]);
    pointsStamp_[slot] = stamp_;
  }
  return points_[slot];
}

// No run longer than the longest common run of names of the two working paths
// can be found in the working page path, so the passes for longer runs would
// end without a candidate: they are skipped at once.
size_t TTagPathComparer::LongestCommonRun() {
  const size_t pageCount = workPage_.size();
  const size_t exampleCount = workExample_.size();
  steps_ += static_cast<uint64_t>(exampleCount) * pageCount;
  size_t longest = 0;
  if (masks_) {
    // Paths without a name in common, as most of a page's against an
    // example, end here.
    if (!anyMatch_) return 0;
    // A run of length n from example tag i stands at page position j while
    // bit j of the matches of tag i + k shifted down by k holds for each k < n.
    runFrom_.resize(exampleCount);
    for (size_t i = 0; i < exampleCount; ++i) {
      uint64_t starts = workMatches_[i];
      size_t length = 0;
      while (starts != 0) {
        ++length;
        if (i + length == exampleCount) break;
        starts &= workMatches_[i + length] >> length;
      }
      runFrom_[i] = static_cast<uint8_t>(length);
      longest = std::max(longest, length);
    }
    return longest;
  }
  commonRow_.assign(pageCount + 1, 0);
  // No run is longer than the shorter path.
  const size_t most = std::min(pageCount, exampleCount);
  const int32_t* pageNames = workPageNames_.data();
  int32_t* row = commonRow_.data();
  for (const int32_t name : workExampleNames_) {
    if (longest == most) break;
    int32_t diagonal = 0;
    for (size_t j = 1; j <= pageCount; ++j) {
      const int32_t above = row[j];
      row[j] = name == pageNames[j - 1] ? diagonal + 1 : 0;
      longest = std::max(longest, static_cast<size_t>(row[j]));
      diagonal = above;
    }
  }
  return longest;
}

size_t TTagPathComparer::FindInWorkingPage(size_t i, size_t length) {
  if (masks_) {
    if (runFrom_[i] < length) return kNotFound;
    uint64_t starts = workMatches_[i];
    for (size_t k = 1; k < length; ++k) starts &= workMatches_[i + k] >> k;
    return static_cast<size_t>(__builtin_ctzll(starts));
  }
  return FindRun(workExampleNames_.data() + i, length, workPage_.size(),
                 [&](size_t k) { return workPageNames_[k]; });
}

bool TTagPathComparer::InWholePage(size_t i, size_t length) {
  return FindRun(workExampleNames_.data() + i, length, pageSize_, [&](size_t k) { return pageNames_[k]; }) !=
         kNotFound;
}

bool TTagPathComparer::InWholeExample(size_t i, size_t length) {
  return FindRun(workExampleNames_.data() + i, length, exampleSize_,
                 [&](size_t k) { return exampleNames_[k]; }) != kNotFound;
}

void TTagPathComparer::EraseRun(size_t exampleBegin, size_t pageBegin, size_t length) {
  const auto cut = [length](auto& v, size_t begin) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(begin),
            v.begin() + static_cast<std::ptrdiff_t>(begin + length));
  };
  cut(workExample_, exampleBegin);
  cut(workExampleNames_, exampleBegin);
  cut(workPage_, pageBegin);
  if (!masks_) {
    cut(workPageNames_, pageBegin);
    return;
  }
  cut(workMatches_, exampleBegin);
  // The page positions after the run move down by its length.
  const uint64_t before = (uint64_t{1} << pageBegin) - 1;
  for (uint64_t& m : workMatches_) m = (m & before) | (length < 64 ? (m >> length) & ~before : 0);
}

// Bit sets for paths of at most 64 tags. The example's names, numbered
// densely by their interning, index a table of the example positions of each,
// kept while the example's names stay the same (a page's paths are compared
// with one example after another); other numbers are compared pair by pair.
void TTagPathComparer::BuildMasks() {
  const size_t e = exampleSize_;
  const size_t p = pageSize_;
  masks_ = e <= 64 && p <= 64;
  if (!masks_) return;
  workMatches_.resize(e);
  constexpr uint32_t kMostNames = 1 << 16;
  if (!std::equal(exampleNames_, exampleNames_ + e, maskedExample_.begin(), maskedExample_.end())) {
    for (const int32_t name : maskedExample_)
      if (static_cast<uint32_t>(name) < nameBits_.size()) nameBits_[static_cast<uint32_t>(name)] = 0;
    maskedExample_.assign(exampleNames_, exampleNames_ + e);
    denseExample_ = true;
    for (size_t i = 0; i < e && denseExample_; ++i) {
      const auto name = static_cast<uint32_t>(exampleNames_[i]);
      denseExample_ = name < kMostNames;
      if (!denseExample_) break;
      if (name >= nameBits_.size()) nameBits_.resize(name + 1, 0);
      nameBits_[name] |= uint64_t{1} << i;
    }
  }
  uint64_t any = 0;
  if (denseExample_) {
    const auto positions = [this](int32_t name) {
      return static_cast<uint32_t>(name) < nameBits_.size() ? nameBits_[static_cast<uint32_t>(name)] : 0;
    };
    for (size_t j = 0; j < p; ++j) any |= positions(pageNames_[j]);
    if (any != 0) {
      std::fill(workMatches_.begin(), workMatches_.end(), 0);
      for (size_t j = 0; j < p; ++j)
        for (uint64_t at = positions(pageNames_[j]); at != 0; at &= at - 1)
          workMatches_[static_cast<size_t>(__builtin_ctzll(at))] |= uint64_t{1} << j;
    }
  } else {
    for (size_t i = 0; i < e; ++i) {
      uint64_t matches = 0;
      for (size_t k = 0; k < p; ++k) matches |= uint64_t{pageNames_[k] == exampleNames_[i]} << k;
      workMatches_[i] = matches;
      any |= matches;
    }
  }
  // For the first pass only; later ones, after runs were erased, look for themselves.
  anyMatch_ = any != 0;
}

// The score of the search for the run in the working page path: every attempt
// before the one that found it at `found` adds what it matched.
int64_t TTagPathComparer::RunScore(size_t runBegin, size_t length, size_t found) {
  int64_t score = 0;
  steps_ += static_cast<uint64_t>(found + 1) * length;
  const auto attempt = [&](size_t start, auto sameName) {
    int64_t running = 0;
    for (size_t m = 0; m < length && sameName(runBegin + m, start + m); ++m) {
      running = SaturatingAdd(running, Points(workExample_[runBegin + m], workPage_[start + m]));
      score = SaturatingAdd(score, running);
    }
  };
  if (masks_) {
    // Only attempts whose first tag matches gather points.
    const auto sameName = [this](size_t i, size_t j) { return (workMatches_[i] >> j & 1) != 0; };
    uint64_t starts = workMatches_[runBegin] & (found == 63 ? ~uint64_t{0} : (uint64_t{2} << found) - 1);
    for (; starts != 0; starts &= starts - 1) attempt(static_cast<size_t>(__builtin_ctzll(starts)), sameName);
    return score;
  }
  const auto sameName = [this](size_t i, size_t j) { return workExampleNames_[i] == workPageNames_[j]; };
  for (size_t start = 0; start <= found; ++start) attempt(start, sameName);
  return score;
}

int32_t TTagPathComparer::Compare(const TTagsCollection& example, const int32_t* exampleNames,
                                  const TTagsCollection& page, const int32_t* pageNames) {
  ownPageTags_.clear();
  for (const TTagProperties& tag : page) ownPageTags_.push_back(&tag);
  return Compare(example, exampleNames, ownPageTags_.data(), ownPageTags_.size(), pageNames);
}

int32_t TTagPathComparer::Compare(const TTagsCollection& example, const int32_t* exampleNames,
                                  const TTagProperties* const* pageTags, size_t pageSize,
                                  const int32_t* pageNames, const int32_t* pageTagNumbers) {
  pageTags_ = &example == sharedExample_ ? pageTagNumbers : nullptr;
  const int32_t score = Compare(example, exampleNames, pageTags, pageSize, pageNames);
  pageTags_ = nullptr;
  return score;
}

int32_t TTagPathComparer::Compare(const TTagsCollection& example, const int32_t* exampleNames,
                                  const TTagProperties* const* pageTags, size_t pageSize,
                                  const int32_t* pageNames) {
  example_ = &example;
  page_ = pageTags;
  exampleNames_ = exampleNames;
  pageNames_ = pageNames;
  const size_t e = std::min(example.size(), maxTags_);
  const size_t p = std::min(pageSize, maxTags_);
  exampleSize_ = e;
  pageSize_ = p;
  workExample_.resize(e);
  std::iota(workExample_.begin(), workExample_.end(), 0);
  workPage_.resize(p);
  std::iota(workPage_.begin(), workPage_.end(), 0);
  workExampleNames_.assign(exampleNames, exampleNames + e);
  if (e * p <= kMaxCachedPairs && pointsStamp_.size() < e * p) {
    pointsStamp_.resize(e * p, 0);
    points_.resize(e * p);
  }
  if (++stamp_ == 0) {
    std::fill(pointsStamp_.begin(), pointsStamp_.end(), 0);
    stamp_ = 1;
  }
  BuildMasks();
  // Bit sets stand for the page's names, else they are compared one by one.
  if (!masks_) workPageNames_.assign(pageNames, pageNames + p);

  int64_t total = 0;
  size_t length = e;
  size_t common = kNotFound;
  while (length > 0) {
    if (common == kNotFound) common = LongestCommonRun();
    if (common == 0) break;
    length = std::min(length, common);

    bool chosen = false;
    size_t chosenExample = 0;
    size_t chosenPage = 0;
    int64_t chosenScore = 0;
    int64_t best = -100000;
    for (size_t i = 0; i + length <= workExample_.size(); ++i) {
      steps_ += workPage_.size();
      const size_t found = FindInWorkingPage(i, length);
      if (found == kNotFound) continue;
      if (!Consecutive(workPage_, found, length) && !InWholePage(i, length)) continue;
      if (!Consecutive(workExample_, i, length) && !InWholeExample(i, length)) continue;
      const int64_t score = RunScore(i, length, found);
      if (!chosen || score >= best) {
        // The first candidate stays chosen while no score reaches the floor.
        chosen = true;
        chosenExample = i;
        chosenPage = found;
        chosenScore = score;
      }
      if (score >= best) best = score;
    }
    if (!chosen) {
      --length;
      continue;
    }
    const int64_t runPoints = SaturatingMul(SaturatingMul(10, static_cast<int64_t>(length)), length);
    total = SaturatingAdd(total, SaturatingAdd(runPoints, chosenScore));
    EraseRun(chosenExample, chosenPage, length);
    length = workExample_.size();
    common = kNotFound;
  }

  const size_t longer = std::max(e, p);
  if (longer == 0) return ClampToInt32(total);
  const double share = static_cast<double>(e > p ? e - p : p - e) / static_cast<double>(longer);
  const double penalty = static_cast<double>(total) * share;
  return TruncateToInt32(static_cast<double>(total) - penalty);
}
