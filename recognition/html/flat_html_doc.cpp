#include "recognition/html/flat_html_doc.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "recognition/html/html_doc.h"

namespace shparser {

namespace {

// Records are fewer than the bytes of the text, which is shorter than
// FlatHtmlDoc::kMaxText: their indices fit 32 bits.
constexpr uint32_t kNoMatch = static_cast<uint32_t>(-1);

struct NameHashI {
  size_t operator()(std::string_view name) const {
    size_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(qm::AsciiToLower(c))) * 1099511628211ull;
    return h;
  }
};

struct NameEqualI {
  bool operator()(std::string_view a, std::string_view b) const { return qm::AsciiEqualI(a, b); }
};

}  // namespace

// Each thread keeps the memory of its last tree for its next page instead of
// asking the allocator again (and the system for fresh pages), up to what a
// large page needs: at most this many bytes per buffer.
constexpr size_t kKeptBytes = size_t{32} << 20;

namespace {

// Set once the thread's scratch is gone, so that a tree destroyed later in
// the thread's exit does not hand its nodes to it.
bool& ScratchGone() {
  thread_local bool gone = false;
  return gone;
}

struct TBuildScratch {
  std::vector<TAttribute> attributes;
  // The nodes and the text of the thread's last tree, handed back when it
  // went: the next page's tree is built in memory already mapped, not in
  // fresh pages.
  std::vector<FlatHtmlDoc::Node> nodes;
  std::string text;

  TBuildScratch() = default;
  TBuildScratch(const TBuildScratch&) = delete;
  TBuildScratch& operator=(const TBuildScratch&) = delete;
  ~TBuildScratch() { ScratchGone() = true; }
};

TBuildScratch& ThreadScratch() {
  thread_local TBuildScratch scratch;
  return scratch;
}

}  // namespace

FlatHtmlDoc::FlatHtmlDoc(std::string&& page_text, bool keepRecords, const Limits* limits)
    : text_(std::move(page_text)) {
  Build(keepRecords, limits);
}

FlatHtmlDoc::FlatHtmlDoc(const std::string& page_text, bool keepRecords, const Limits* limits) {
  if (!ScratchGone() && page_text.size() < kMaxText) {
    std::string& kept = ThreadScratch().text;
    if (kept.capacity() >= page_text.size()) text_.swap(kept);
  }
  text_.assign(page_text);
  Build(keepRecords, limits);
}

std::string FlatHtmlDoc::KeptText() {
  std::string text;
  if (!ScratchGone()) text.swap(ThreadScratch().text);
  text.clear();
  return text;
}

// Eight bytes at a time: a byte-wise count widens every byte's match to a
// 64-bit sum.
size_t FlatHtmlDoc::CountOpens(std::string_view text) {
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

void FlatHtmlDoc::Build(bool keepRecords, const Limits* limits) {
  if (text_.size() >= kMaxText) {
    overflowed_ = true;
    return;
  }
  TBuildScratch& scratch = ThreadScratch();
  nodes_.swap(scratch.nodes);
  nodes_.clear();
  // Attributes gather in the memory of the thread's last tree, as nodes do.
  attributes_.swap(scratch.attributes);
  attributes_.clear();
  records_.clear();
  // Every record but a text run starts at a '<' and a run ends at one: two
  // records a '<' at most, room taken once instead of a chain of doublings
  // that leaves the records three times the room the page needs.
  const size_t opens = CountOpens(text_);
  records_.reserve(2 * opens + 1);
  SimpleHtmlParser parser(text_);
  parser.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&FlatHtmlDoc::AddStartTag>(this);
  parser.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&FlatHtmlDoc::AddEndTag>(this);
  parser.OnText = SimpleHtmlParser::TextHandler::Bind<&FlatHtmlDoc::AddText>(this);
  parser.OnComment = SimpleHtmlParser::CommentHandler::Bind<&FlatHtmlDoc::AddComment>(this);
  if (limits) {
    parser.LimitTagTokens(limits->tagTokens);
    maxAttributes_ = limits->attributes;
  }
  const size_t keptAttributes = attributes_.capacity();
  parser.Parse();
  overflowed_ = overflowed_ || parser.DroppedTokens();
  // Attributes that outgrew the kept memory doubled their way up: the tree
  // keeps them in exactly their room, taken before the nodes are.
  if (attributes_.capacity() > keptAttributes) attributes_.shrink_to_fit();

  PairTags();
  BuildNodes();
  // The records and matches live only while the tree is built. Kept for the
  // next page they would add to the peak of every later step of this one,
  // while the allocator hands their memory back about as fast.
  std::vector<uint32_t>().swap(matches_);
  if (!keepRecords) std::vector<Record>().swap(records_);
}

FlatHtmlDoc::~FlatHtmlDoc() {
  if (ScratchGone()) return;
  TBuildScratch& scratch = ThreadScratch();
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

void FlatHtmlDoc::AddStartTag(Str name, size_t after, const std::vector<TAttribute>& attributes) {
  const uint32_t begin = static_cast<uint32_t>(attributes_.size());
  if (attributes.size() <= maxAttributes_ - attributes_.size())
    attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
  else
    overflowed_ = true;
  records_.push_back(Record{name, Str{name.begin, after}, begin, static_cast<uint32_t>(attributes_.size()),
                            Record::kStartTag});
}

void FlatHtmlDoc::AddEndTag(Str name, Str) {
  records_.push_back(Record{name, Str{}, 0, 0, Record::kEndTag});
  ++endTags_;
}

void FlatHtmlDoc::AddText(Str, Str run) { records_.push_back(Record{Str{}, run, 0, 0, Record::kText}); }

void FlatHtmlDoc::AddComment(Str content) {
  records_.push_back(Record{Str{}, content, 0, 0, Record::kComment});
}

// Searching forward from each start tag with a counter of same-name tags, as
// the matching rule reads, is quadratic on pages with many unclosed elements.
// The counter rule is plain bracket matching per name, so one pass with a
// stack per name finds every start tag's match; a search bounded by `last`
// then only has to check whether that match lies before it.
void FlatHtmlDoc::PairTags() {
  // The open start tags of each name form a stack linked through matches_:
  // while a start tag is open its entry holds the one opened before it.
  matches_.assign(records_.size(), kNoMatch);
  std::unordered_map<std::string_view, uint32_t, NameHashI, NameEqualI> top;
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (r.kind == Record::kStartTag) {
      const auto [it, added] = top.try_emplace(r.name.View(text_), kNoMatch);
      matches_[i] = it->second;
      it->second = static_cast<uint32_t>(i);
    } else if (r.kind == Record::kEndTag) {
      auto it = top.find(r.name.View(text_));
      if (it == top.end() || it->second == kNoMatch) continue;
      const uint32_t open = it->second;
      it->second = matches_[open];
      matches_[open] = static_cast<uint32_t>(i);
    }
  }
  // Start tags still open at the end have no match.
  for (const auto& [name, open] : top) {
    for (uint32_t k = open; k != kNoMatch;) {
      const uint32_t below = matches_[k];
      matches_[k] = kNoMatch;
      k = below;
    }
  }
}

size_t FlatHtmlDoc::FindMatchingEndTag(size_t start, size_t last) const {
  const uint32_t m = matches_[start];
  return m != kNoMatch && m < last ? m : last;
}

// One pass over the records in order: an element's children are the records
// between its start tag and its match, so the open elements form a stack and
// the tree's depth never reaches the call stack.
void FlatHtmlDoc::BuildNodes() {
  // Every record but an end tag makes a node.
  nodes_.reserve(records_.size() - endTags_);
  struct Open {
    int32_t node;  // -1: the page itself
    size_t last;
  };
  std::vector<Open> open{{-1, records_.size()}};
  size_t i = 0;
  while (!open.empty()) {
    const Open top = open.back();
    i = AppendLeaves(i, top.last, top.node);
    if (i == top.last) {
      // Building goes on in the parent from the match, which is skipped
      // there as an end tag.
      if (top.node >= 0) nodes_[static_cast<size_t>(top.node)].end = static_cast<int32_t>(nodes_.size());
      open.pop_back();
      continue;
    }
    const size_t match = FindMatchingEndTag(i, top.last);
    AppendElement(i, match, top.last, top.node);
    open.push_back({static_cast<int32_t>(nodes_.size() - 1), match});
    ++i;
  }
}

size_t FlatHtmlDoc::AppendLeaves(size_t first, size_t last, int32_t parent) {
  for (size_t i = first; i != last; ++i) {
    const Record& record = records_[i];
    Node leaf;
    leaf.parent = parent;
    leaf.end = static_cast<int32_t>(nodes_.size() + 1);
    switch (record.kind) {
      case Record::kText:
      case Record::kComment:
        leaf.kind = record.kind == Record::kText ? Node::kText : Node::kComment;
        leaf.content = record.range;
        break;
      case Record::kEndTag:
        continue;
      case Record::kStartTag: {
        const std::string_view name = record.name.View(text_);
        leaf.kind = Node::kTag;
        if (HtmlDoc::IsVoidElement(name)) {
          leaf.name = record.name;
          leaf.attributes_begin = record.attributes_begin;
          leaf.attributes_end = record.attributes_end;
        } else if (!name.empty() && name[0] == '!') {
          leaf.name = Str32(Str{record.range.begin, record.range.end - 1u});
        } else {
          return i;
        }
        break;
      }
    }
    nodes_.push_back(leaf);
  }
  return last;
}

void FlatHtmlDoc::AppendElement(size_t start, size_t match, size_t last, int32_t parent) {
  const Record& s = records_[start];
  Node element;
  element.kind = Node::kTag;
  element.parent = parent;
  element.name = s.name;
  element.attributes_begin = s.attributes_begin;
  element.attributes_end = s.attributes_end;
  if (match != records_.size()) {
    const Str32 end_name = records_[match].name;
    if (match != last || EqAnsiStringI(s.name.View(text_))(end_name.View(text_))) element.end_name = end_name;
  }
  nodes_.push_back(element);
}

}  // namespace shparser
