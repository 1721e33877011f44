#include "recognition/html/html_doc.h"

#include <algorithm>
#include <utility>

#include "platform/ascii.h"
#include "recognition/html/flat_html_doc.h"

namespace shparser {

namespace {

constexpr std::string_view kVoidElements[] = {"AREA", "BASE",  "BASEFONT", "BR",   "COL",  "FRAME", "HR",
                                              "IMG",  "INPUT", "ISINDEX",  "LINK", "META", "PARAM"};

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

// Built from the flat tree, so that both always hold the same elements.
HtmlDoc::HtmlDoc(std::string page_text) : root_(HtmlElement::kRoot) {
  FlatHtmlDoc flat(std::move(page_text), true);
  const std::vector<TAttribute>& attributes = flat.Attributes();
  auto attributesOf = [&](uint32_t begin, uint32_t end) {
    return std::vector<TAttribute>(attributes.begin() + begin, attributes.begin() + end);
  };
  elements_.reserve(flat.Records().size());
  for (const FlatHtmlDoc::Record& r : flat.Records())
    elements_.push_back(Element{r.name, r.range, attributesOf(r.attributes_begin, r.attributes_end),
                                static_cast<Element::Kind>(r.kind)});

  // The open elements, innermost last: a node's parent is always among them,
  // and an element gets no sibling while it is open, so its place stays put.
  struct Open {
    int32_t node;
    HtmlElement* element;
  };
  std::vector<Open> open{{-1, &root_}};
  const std::vector<FlatHtmlDoc::Node>& nodes = flat.Nodes();
  // Each list of children is made as large as it becomes, so none grows.
  std::vector<uint32_t> children(nodes.size() + 1, 0);  // [0]: the root's
  for (const FlatHtmlDoc::Node& node : nodes)
    ++children[static_cast<size_t>(static_cast<int64_t>(node.parent) + 1)];
  root_.children.reserve(children[0]);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const FlatHtmlDoc::Node& node = nodes[i];
    while (open.back().node != node.parent) open.pop_back();
    HtmlElement& element =
        open.back().element->children.emplace_back(static_cast<HtmlElement::Kind>(node.kind));
    element.name = node.name;
    element.end_name = node.end_name;
    element.content = node.content;
    element.attributes = attributesOf(node.attributes_begin, node.attributes_end);
    if (node.end > static_cast<int32_t>(i) + 1) {
      element.children.reserve(children[i + 1]);
      open.push_back({static_cast<int32_t>(i), &element});
    }
  }
  text_ = flat.TakeText();
}

bool HtmlDoc::IsVoidElement(std::string_view name) {
  // Asked for every start tag of a page: most names differ in length from all.
  for (std::string_view v : kVoidElements)
    if (v.size() == name.size() && EqAnsiStringI(v)(name)) return true;
  return false;
}

}  // namespace shparser
