#include "recognition/html/flat_html_doc.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "recognition/html/html_doc.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/html/thread_kept.h"

namespace shparser {

namespace {

constexpr uint32_t kNone = static_cast<uint32_t>(-1);

// About how many nodes the text makes, from its bytes alone: a '<' opens a
// tag or comment unless it starts an end tag ("</"), and ends a text run
// unless a tag's '>' comes right before it. Markup inside comments and
// values, '>' in text and the like make it a little off either way. The
// sum is kept in sixteen byte-sized lanes that the compiler holds in one
// vector register, emptied before they can wrap.
size_t EstimateNodes(std::string_view text) {
  const char* const p = text.data();
  const size_t size = text.size();
  auto weight = [&](size_t i) {
    if (p[i] != '<') return 0;
    return 2 - (i + 1 < size && p[i + 1] == '/') - (i > 0 && p[i - 1] == '>');
  };
  if (size < 2) return size == 1 ? weight(0) : 0;
  size_t total = weight(0) + weight(size - 1);
  // Inner bytes have both neighbours.
  for (size_t i = 1, n = size - 2; n > 0;) {
    const size_t m = std::min(n, size_t{127} * 16);
    uint8_t lanes[16] = {};
    size_t j = 0;
    for (; j + 16 <= m; j += 16)
      for (size_t k = 0; k < 16; ++k) {
        const size_t at = i + j + k;
        const int w = (p[at] == '<') * (2 - (p[at + 1] == '/') - (p[at - 1] == '>'));
        lanes[k] = static_cast<uint8_t>(lanes[k] + w);
      }
    for (uint8_t lane : lanes) total += lane;
    for (; j < m; ++j) total += weight(i + j);
    i += m;
    n -= m;
  }
  return total;
}

// Eight bytes with ASCII capitals made small, all at once.
uint64_t LowerAscii8(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const uint64_t low7 = x & kLow7;
  const uint64_t atLeastA = low7 + 0x3f3f3f3f3f3f3f3full;  // high bit set from 'A' (0x41)
  const uint64_t pastZ = low7 + 0x2525252525252525ull;     // high bit set from '[' (0x5b)
  return x | (((atLeastA & ~pastZ & ~x) & kHigh) >> 2);
}

// The tag names of one page, told apart ignoring ASCII case: each distinct
// name gets a number, so that pairing tags compares numbers. A name's key is
// its bytes made small, eight at a time; names up to eight bytes are equal
// exactly when their keys are, longer ones are compared in full as well.
class TTagNames {
 public:
  struct Name {
    Str32 first;   // where the name first stood
    uint32_t top;  // the latest start tag of the name not yet paired, or kNone
    bool leaf;     // a void element or a declaration: it never encloses anything
  };

  void Reset(std::string_view text) {
    text_ = text;
    names_.clear();
    // A page of countless names (random bytes) leaves no large table behind.
    if (slots_.size() > kKeptSlots) {
      std::vector<Slot>().swap(slots_);
      std::vector<Name>().swap(names_);
    }
    slots_.assign(std::max(slots_.size(), kFirstSlots), Slot{});
  }

  Name& operator[](uint32_t id) { return names_[id]; }

  // Most names are short and known by the first slot looked at; the rest
  // take the full way.
  uint32_t Intern(Str32 name) {
    const uint32_t size = name.end - name.begin;
    if (size > 8 || size_t{name.begin} + 8 > text_.size()) return Find(name);
    uint64_t key = 0;
    std::memcpy(&key, text_.data() + name.begin, 8);
    key = LowerAscii8(key) & KeyMask(size);
    const Slot& slot = slots_[Spread(key, size) & (slots_.size() - 1)];
    return slot.key == key && slot.size == size ? slot.id : Find(name);
  }

  std::vector<Name>& Names() { return names_; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t size = kNone;  // no name is this long, so an empty slot matches none
    uint32_t id = kNone;
  };
  static constexpr size_t kFirstSlots = 256;
  static constexpr size_t kKeptSlots = 4096;

  static size_t Spread(uint64_t key, uint32_t size) {
    return static_cast<size_t>(((key ^ size) * 0x9e3779b97f4a7c15ull) >> 32);
  }

  static uint64_t KeyMask(uint32_t size) {
    return size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
  }

  uint32_t Find(Str32 name) {
    const char* const text = text_.data();
    const uint32_t size = name.end - name.begin;
    uint64_t key = 0;
    if (size <= 8) {
      // Bytes past the name, read when the text goes on, are masked off.
      const bool whole = size_t{name.begin} + 8 <= text_.size();
      std::memcpy(&key, text + name.begin, whole ? 8 : size);
      key = LowerAscii8(key) & KeyMask(size);
    } else {
      for (uint32_t i = 0; i < size; i += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, text + name.begin + i, std::min<uint32_t>(8, size - i));
        key = (key ^ LowerAscii8(chunk)) * 0x9e3779b97f4a7c15ull + i;
      }
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = Spread(key, size) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id == kNone) {
        slot = Slot{key, size, static_cast<uint32_t>(names_.size())};
        names_.push_back(Name{name, kNone, IsLeaf(name)});
        if (names_.size() * 2 > slots_.size()) Grow();
        return static_cast<uint32_t>(names_.size() - 1);
      }
      if (slot.key == key && slot.size == size &&
          (size <= 8 || qm::AsciiEqualI(names_[slot.id].first.View(text_), name.View(text_))))
        return slot.id;
    }
  }

  bool IsLeaf(Str32 name) const {
    const std::string_view view = name.View(text_);
    return HtmlDoc::IsVoidElement(view) || (!view.empty() && view[0] == '!');
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kNone) continue;
      size_t at = Spread(slot.key, slot.size) & mask;
      while (slots_[at].id != kNone) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::string_view text_;
  std::vector<Slot> slots_;
  std::vector<Name> names_;
};

}  // namespace

namespace {

// Each thread keeps the memory of its last tree and of the building scratch
// for its next page.
constexpr size_t kKeptBytes = kThreadKeptBytes;

struct TBuildScratch {
  std::vector<TAttribute> attributes;
  // The nodes and the text of the thread's last tree, handed back when it
  // went: the next page's tree is built in memory already mapped, not in
  // fresh pages.
  std::vector<FlatHtmlDoc::Node> nodes;
  std::string text;
  TTagNames names;
  std::vector<std::pair<uint32_t, uint32_t>> open;  // (node, name) of the open elements
  size_t Bytes() const {
    return attributes.capacity() * sizeof(TAttribute) + nodes.capacity() * sizeof(FlatHtmlDoc::Node) +
           text.capacity() + open.capacity() * sizeof(open[0]);
  }
};

using TKeptScratch = TThreadKept<TBuildScratch>;

}  // namespace

// Builds the nodes as the tokenizer reports the tags. A start tag opens an
// element, unless it is a leaf; the element's end is the end tag that pairs
// with it in plain bracket matching per name (the matching rule's counter
// of same-name tags) or, when that comes later or never, the end of the
// element around it. So an end tag pairs with the latest unpaired start tag
// of its name; when that element is still open it closes, and with it every
// element opened inside it; otherwise it only pairs. Elements open at the
// end of the page close there. Everything lies in arrays: no depth reaches
// the call stack and the page is read once.
struct FlatHtmlDoc::Builder {
  FlatHtmlDoc& doc;
  TTagNames& names;
  std::vector<std::pair<uint32_t, uint32_t>>& open;
  bool keepRecords;
  size_t maxAttributes;
  const std::function<bool()>* stop;
  size_t firstAttribute = 0;
  uint32_t untilLook = kLookEvery;

  // Tags between two looks at the stop: a few hundred microseconds of work.
  static constexpr uint32_t kLookEvery = 4096;

  void LookAtStop() {
    if (--untilLook != 0) return;
    untilLook = kLookEvery;
    if (*stop && (*stop)()) throw TRecognitionStopped();
  }

  int32_t Parent() const { return open.empty() ? -1 : static_cast<int32_t>(open.back().first); }

  // Nodes are filled in place, field by field: one put together aside and
  // copied whole would wait for the stores of its parts.
  void Leaf(Node::Kind kind, Str content) {
    const int32_t end = static_cast<int32_t>(doc.nodes_.size() + 1);
    Node& node = doc.nodes_.emplace_back();
    node.kind = kind;
    node.content = content;
    node.parent = Parent();
    node.end = end;
  }

  void AddRecord(Record::Kind kind, Str name, Str range, uint32_t attributesBegin = 0,
                 uint32_t attributesEnd = 0) {
    Record& record = doc.records_.emplace_back();
    record.kind = kind;
    record.name = name;
    record.range = range;
    record.attributes_begin = attributesBegin;
    record.attributes_end = attributesEnd;
  }

  void Text(Str, Str run) {
    if (keepRecords) AddRecord(Record::kText, Str{}, run);
    Leaf(Node::kText, run);
  }

  void Comment(Str content) {
    if (keepRecords) AddRecord(Record::kComment, Str{}, content);
    Leaf(Node::kComment, content);
  }

  // The tokenizer appends each tag's attributes to the tree's own list.
  std::vector<TAttribute>& Attributes() {
    firstAttribute = doc.attributes_.size();
    return doc.attributes_;
  }

  void StartTag(Str name, size_t after, const std::vector<TAttribute>&) {
    LookAtStop();
    std::vector<TAttribute>& all = doc.attributes_;
    const uint32_t begin = static_cast<uint32_t>(firstAttribute);
    if (all.size() - begin > maxAttributes - begin) {
      // A tag past the page's limit keeps none.
      all.resize(begin);
      doc.overflowed_ = true;
    }
    const uint32_t end = static_cast<uint32_t>(all.size());
    if (keepRecords) AddRecord(Record::kStartTag, name, Str{name.begin, after}, begin, end);
    const uint32_t id = names.Intern(name);
    TTagNames::Name& named = names[id];
    const uint32_t index = static_cast<uint32_t>(doc.nodes_.size());
    Node& node = doc.nodes_.emplace_back();
    node.kind = Node::kTag;
    node.parent = Parent();
    if (named.leaf && doc.text_[name.begin] == '!') {
      // A declaration: its name is all between '<' and '>'.
      node.name = Str32(Str{name.begin, after - 1});
    } else {
      node.name = name;
      node.attributes_begin = begin;
      node.attributes_end = end;
    }
    if (named.leaf) {
      node.end = static_cast<int32_t>(index + 1);
    } else {
      // Open (end 0) and on its name's stack of unpaired start tags, which
      // is linked through the content, unused in a tag, until it pairs.
      node.content.begin = named.top;
      named.top = index;
      open.emplace_back(index, id);
    }
  }

  void EndTag(Str name, Str) {
    LookAtStop();
    if (keepRecords) AddRecord(Record::kEndTag, name, Str{});
    const uint32_t id = names.Intern(name);
    TTagNames::Name& named = names[id];
    if (named.leaf || named.top == kNone) return;
    Node& start = doc.nodes_[named.top];
    const uint32_t paired = named.top;
    named.top = start.content.begin;
    start.content = Str32();
    if (start.end != 0) return;  // closed already by an element around it
    const int32_t here = static_cast<int32_t>(doc.nodes_.size());
    for (;;) {
      const auto [index, openId] = open.back();
      open.pop_back();
      Node& element = doc.nodes_[index];
      element.end = here;
      if (openId == id) element.end_name = name;
      if (index == paired) break;
    }
  }

  void Finish() {
    const int32_t here = static_cast<int32_t>(doc.nodes_.size());
    for (const auto& entry : open) doc.nodes_[entry.first].end = here;
    open.clear();
    for (TTagNames::Name& named : names.Names()) {
      for (uint32_t k = named.top; k != kNone;) {
        Str32& link = doc.nodes_[k].content;
        k = link.begin;
        link = Str32();
      }
    }
  }
};

FlatHtmlDoc::FlatHtmlDoc(std::string&& page_text, bool keepRecords, const Limits* limits)
    : text_(std::move(page_text)) {
  Build(keepRecords, limits);
}

FlatHtmlDoc::FlatHtmlDoc(const std::string& page_text, bool keepRecords, const Limits* limits) {
  TBuildScratch* scratch = TKeptScratch::Get();
  if (scratch && page_text.size() < kMaxText && scratch->text.capacity() >= page_text.size())
    text_.swap(scratch->text);
  text_.assign(page_text);
  Build(keepRecords, limits);
}

void FlatHtmlDoc::Build(bool keepRecords, const Limits* limits) {
  if (text_.size() >= kMaxText) {
    overflowed_ = true;
    return;
  }
  TBuildScratch own;  // only in the thread's exit, once its scratch is gone
  TBuildScratch* kept = TKeptScratch::Get();
  TBuildScratch& scratch = kept ? *kept : own;
  nodes_.swap(scratch.nodes);
  nodes_.clear();
  // Attributes gather in the memory of the thread's last tree, as nodes do.
  attributes_.swap(scratch.attributes);
  attributes_.clear();
  const size_t keptAttributes = attributes_.capacity();
  // Room for the nodes estimated and a share more: no chain of doublings,
  // which on large pages thrash the allocator, and little room unused.
  const size_t estimate = EstimateNodes(text_);
  nodes_.reserve(estimate + estimate / 64 + 16);
  if (keepRecords) records_.reserve(estimate + estimate / 2 + 16);
  scratch.names.Reset(text_);
  static const std::function<bool()> kNoStop;
  Builder builder{*this,
                  scratch.names,
                  scratch.open,
                  keepRecords,
                  limits ? limits->attributes : static_cast<size_t>(-1),
                  limits ? &limits->stop : &kNoStop};
  SimpleHtmlParser parser(text_);
  if (limits) parser.LimitTagTokens(limits->tagTokens);
  try {
    parser.ParseInto(builder);
  } catch (...) {
    // A stopped build leaves no open element to the thread's next page.
    scratch.open.clear();
    HandBack();
    throw;
  }
  builder.Finish();
  overflowed_ = overflowed_ || parser.DroppedTokens();
  // Attributes that outgrew the kept memory doubled on the way: the room
  // past the last would stay taken for the whole page.
  if (attributes_.capacity() > keptAttributes &&
      attributes_.capacity() - attributes_.size() > attributes_.size() / 8)
    attributes_.shrink_to_fit();
  if (scratch.open.capacity() * sizeof(scratch.open[0]) > kKeptBytes)
    decltype(scratch.open)().swap(scratch.open);
}

FlatHtmlDoc::~FlatHtmlDoc() { HandBack(); }

void FlatHtmlDoc::HandBack() {
  TBuildScratch* kept = TKeptScratch::Get();
  if (!kept) return;
  TBuildScratch& scratch = *kept;
  if (nodes_.capacity() <= kKeptBytes / sizeof(Node) && scratch.nodes.capacity() < nodes_.capacity()) {
    nodes_.clear();
    nodes_.swap(scratch.nodes);
  }
  if (attributes_.capacity() <= kKeptBytes / sizeof(TAttribute) &&
      scratch.attributes.capacity() < attributes_.capacity()) {
    attributes_.clear();
    attributes_.swap(scratch.attributes);
  }
  if (text_.capacity() <= kKeptBytes && scratch.text.capacity() < text_.capacity()) {
    text_.clear();
    text_.swap(scratch.text);
  }
}

}  // namespace shparser
