#include "recognition/html/html_doc.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"

namespace shparser {

namespace {

constexpr size_t kNoMatch = static_cast<size_t>(-1);

constexpr std::string_view kVoidElements[] = {"AREA", "BASE",  "BASEFONT", "BR",   "COL",  "FRAME", "HR",
                                              "IMG",  "INPUT", "ISINDEX",  "LINK", "META", "PARAM"};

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

// ---- HtmlElement ----

HtmlElement::HtmlElement(const HtmlElement& other) : HtmlElement(other.CopyWithoutChildren()) {
  std::vector<std::pair<const HtmlElement*, HtmlElement*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    // Each vector is filled completely before pointers into it are taken.
    to->children.reserve(from->children.size());
    for (const HtmlElement& child : from->children) to->children.push_back(child.CopyWithoutChildren());
    for (size_t i = 0; i < from->children.size(); ++i)
      if (!from->children[i].children.empty()) pending.emplace_back(&from->children[i], &to->children[i]);
  }
}

HtmlElement& HtmlElement::operator=(const HtmlElement& other) {
  if (this != &other) *this = HtmlElement(other);
  return *this;
}

HtmlElement::~HtmlElement() {
  if (children.empty()) return;
  // Detach grandchildren before their parent goes, so no destructor below
  // this one has anything left to recurse into.
  std::vector<HtmlElement> pending = std::move(children);
  while (!pending.empty()) {
    if (pending.back().children.empty()) {
      pending.pop_back();
      continue;
    }
    std::vector<HtmlElement> detached = std::move(pending.back().children);
    for (HtmlElement& e : detached) pending.push_back(std::move(e));
  }
}

HtmlElement HtmlElement::CopyWithoutChildren() const {
  HtmlElement copy(kind);
  copy.name = name;
  copy.end_name = end_name;
  copy.content = content;
  copy.attributes = attributes;
  return copy;
}

// ---- HtmlDoc ----

HtmlDoc::HtmlDoc(std::string page_text) : root_(HtmlElement::kRoot), text_(std::move(page_text)) {
  // Every event but a text run starts at a '<' and every run ends at one, so
  // twice their count bounds the records: one allocation instead of a chain
  // of doublings, which on large pages thrash the allocator.
  elements_.reserve(2 * static_cast<size_t>(std::count(text_.begin(), text_.end(), '<')));
  SimpleHtmlParser parser(text_);
  parser.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&HtmlDoc::AddStartTag>(this);
  parser.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&HtmlDoc::AddEndTag>(this);
  parser.OnText = SimpleHtmlParser::TextHandler::Bind<&HtmlDoc::AddText>(this);
  parser.OnComment = SimpleHtmlParser::CommentHandler::Bind<&HtmlDoc::AddComment>(this);
  parser.Parse();

  PairTags();
  BuildChildren(0, elements_.size(), root_);
  std::vector<size_t>().swap(matches_);
}

bool HtmlDoc::IsVoidElement(std::string_view name) {
  for (std::string_view v : kVoidElements)
    if (EqAnsiStringI(v)(name)) return true;
  return false;
}

void HtmlDoc::AddStartTag(Str name, size_t after, const std::vector<TAttribute>& attributes) {
  elements_.push_back(Element{name, Str{name.begin, after}, attributes, Element::kStartTag});
}

void HtmlDoc::AddEndTag(Str name, Str) { elements_.push_back(Element{name, Str{}, {}, Element::kEndTag}); }

void HtmlDoc::AddText(Str, Str run) { elements_.push_back(Element{Str{}, run, {}, Element::kText}); }

void HtmlDoc::AddComment(Str content) { elements_.push_back(Element{Str{}, content, {}, Element::kComment}); }

// Searching forward from each start tag with a counter of same-name tags, as
// the matching rule reads, is quadratic on pages with many unclosed elements.
// The counter rule is plain bracket matching per name, so one pass with a
// stack per name finds every start tag's match; a search bounded by `last`
// then only has to check whether that match lies before it.
void HtmlDoc::PairTags() {
  matches_.assign(elements_.size(), kNoMatch);
  std::unordered_map<std::string_view, std::vector<size_t>, NameHashI, NameEqualI> open;
  for (size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    if (e.kind == Element::kStartTag) {
      open[e.name.View(text_)].push_back(i);
    } else if (e.kind == Element::kEndTag) {
      auto it = open.find(e.name.View(text_));
      if (it == open.end() || it->second.empty()) continue;
      matches_[it->second.back()] = i;
      it->second.pop_back();
    }
  }
}

size_t HtmlDoc::FindMatchingEndTag(size_t start, size_t last) const {
  const size_t m = matches_[start];
  return m != kNoMatch && m < last ? m : last;
}

// One pass over the records in order: an element's children are the records
// between its start tag and its match, so the open elements form a stack and
// the tree's depth never reaches the call stack.
void HtmlDoc::BuildChildren(size_t first, size_t last, HtmlElement& parent) {
  struct Open {
    HtmlElement* element;  // stays put: its parent gets no child while it is open
    size_t last;
  };
  std::vector<Open> open{{&parent, last}};
  size_t i = first;
  while (!open.empty()) {
    const Open top = open.back();
    i = AppendLeafElements(i, top.last, *top.element);
    if (i == top.last) {
      // Building goes on in the parent from the match, which is skipped
      // there as an end tag.
      open.pop_back();
      continue;
    }
    const size_t match = FindMatchingEndTag(i, top.last);
    HtmlElement& element = BuildElement(i, match, top.last, *top.element);
    open.push_back({&element, match});
    ++i;
  }
}

size_t HtmlDoc::AppendLeafElements(size_t first, size_t last, HtmlElement& parent) const {
  for (size_t i = first; i != last; ++i) {
    const Element& record = elements_[i];
    switch (record.kind) {
      case Element::kText:
      case Element::kComment: {
        HtmlElement& leaf = parent.children.emplace_back(
            record.kind == Element::kText ? HtmlElement::kText : HtmlElement::kComment);
        leaf.content = record.range;
        break;
      }
      case Element::kEndTag:
        break;
      case Element::kStartTag: {
        const std::string_view name = record.name.View(text_);
        if (IsVoidElement(name)) {
          HtmlElement& leaf = parent.children.emplace_back(HtmlElement::kTag);
          leaf.name = record.name;
          leaf.attributes = record.attributes;
        } else if (!name.empty() && name[0] == '!') {
          HtmlElement& leaf = parent.children.emplace_back(HtmlElement::kTag);
          leaf.name = Str{record.range.begin, record.range.end - 1};
        } else {
          return i;
        }
        break;
      }
    }
  }
  return last;
}

HtmlElement& HtmlDoc::BuildElement(size_t start, size_t match, size_t last, HtmlElement& parent) const {
  const Element& s = elements_[start];
  HtmlElement& element = parent.children.emplace_back(HtmlElement::kTag);
  element.name = s.name;
  element.attributes = s.attributes;
  if (match != elements_.size()) {
    const Str end_name = elements_[match].name;
    if (match != last || EqAnsiStringI(s.name.View(text_))(end_name.View(text_))) element.end_name = end_name;
  }
  return element;
}

}  // namespace shparser
