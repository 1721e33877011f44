#include "recognition/html/flat_html_doc.h"

#include <algorithm>
#include <type_traits>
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

// The records and matches live only while a tree is built: each thread keeps
// their memory for its next page instead of asking the allocator again (and
// the system for fresh pages), up to what a large page needs: at most this
// many bytes per buffer.
constexpr size_t kKeptBytes = size_t{32} << 20;

namespace {

// Set once the thread's scratch is gone, so that a tree destroyed later in
// the thread's exit does not hand its nodes to it.
bool& ScratchGone() {
  thread_local bool gone = false;
  return gone;
}

struct TBuildScratch {
  std::vector<FlatHtmlDoc::Record> records;
  std::vector<uint32_t> matches;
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

void FlatHtmlDoc::Build(bool keepRecords, const Limits* limits) {
  if (text_.size() >= kMaxText) {
    overflowed_ = true;
    return;
  }
  TBuildScratch& scratch = ThreadScratch();
  if (!keepRecords) records_.swap(scratch.records);
  matches_.swap(scratch.matches);
  nodes_.swap(scratch.nodes);
  nodes_.clear();
  // Attributes gather in the memory of the thread's last tree, as nodes do.
  attributes_.swap(scratch.attributes);
  attributes_.clear();
  records_.clear();
  // Every record but a text run starts at a '<' and a run ends at one: the
  // count of '<' plus a share for the runs mostly avoids a chain of
  // doublings, which on large pages thrash the allocator.
  const size_t opens = static_cast<size_t>(std::count(text_.begin(), text_.end(), '<'));
  records_.reserve(opens + opens / 2 + 1);
  SimpleHtmlParser parser(text_);
  parser.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&FlatHtmlDoc::AddStartTag>(this);
  parser.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&FlatHtmlDoc::AddEndTag>(this);
  parser.OnText = SimpleHtmlParser::TextHandler::Bind<&FlatHtmlDoc::AddText>(this);
  parser.OnComment = SimpleHtmlParser::CommentHandler::Bind<&FlatHtmlDoc::AddComment>(this);
  if (limits) {
    parser.LimitTagTokens(limits->tagTokens);
    maxAttributes_ = limits->attributes;
  }
  parser.Parse();
  overflowed_ = overflowed_ || parser.DroppedTokens();

  PairTags();
  BuildNodes();
  auto keep = [](auto& from, auto& to) {
    from.clear();
    if (from.capacity() * sizeof(from[0]) <= kKeptBytes) from.swap(to);
    std::decay_t<decltype(from)>().swap(from);
  };
  keep(matches_, scratch.matches);
  if (!keepRecords) keep(records_, scratch.records);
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
