#include "recognition/extraction/tabled_coefficient_determination.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "store/page_lines.h"

using shparser::HtmlElement;

namespace {

int32_t PositionOf(const HtmlElement& element) {
  return static_cast<int32_t>(element.name.begin) - 1;  // the '<' before the name
}

std::shared_ptr<const shparser::FlatHtmlDoc> FlatOf(const shparser::HtmlDoc* document) {
  return std::make_shared<const shparser::FlatHtmlDoc>(document ? std::string(document->Text())
                                                                : std::string());
}

}  // namespace

TTabledCoefficientDetermination::TTabledCoefficientDetermination(const std::vector<std::string>* lines)
    : TTabledCoefficientDetermination(
          std::make_shared<const shparser::FlatHtmlDoc>(lines ? JoinPageLines(*lines) : std::string())) {}

TTabledCoefficientDetermination::TTabledCoefficientDetermination(
    std::shared_ptr<const shparser::HtmlDoc> document)
    : TTabledCoefficientDetermination(FlatOf(document.get())) {
  if (document) document_ = std::move(document);
}

TTabledCoefficientDetermination::TTabledCoefficientDetermination(
    std::shared_ptr<const shparser::FlatHtmlDoc> document)
    : flat_(document ? std::move(document) : std::make_shared<const shparser::FlatHtmlDoc>(std::string())) {
  IndexElements();
}

std::string_view TTabledCoefficientDetermination::NameOf(const Node& node) const {
  return node.name.View(flat_->Text());
}

const shparser::HtmlDoc& TTabledCoefficientDetermination::Document() const {
  std::call_once(documentMade_, [this] {
    if (!document_) document_ = std::make_shared<const shparser::HtmlDoc>(std::string(flat_->Text()));
    // The tree holds the flat tree's elements in the same order.
    std::vector<const HtmlElement*> pending{&document_->Root()};
    while (!pending.empty()) {
      const HtmlElement* element = pending.back();
      pending.pop_back();
      if (element->kind == HtmlElement::kTag) elements_.push_back(element);
      for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
        pending.push_back(&*child);
    }
  });
  return *document_;
}

void TTabledCoefficientDetermination::IndexElements() {
  // Names folded to numbers once, so that ranking siblings by name costs a
  // lookup per element instead of a comparison per pair. Names mostly recur
  // as written, so they are looked up as written first and folded only the
  // first time a spelling is met.
  const std::string_view text = flat_->Text();
  std::unordered_map<std::string, int32_t> folded;
  std::unordered_map<std::string_view, int32_t> spelled;
  std::string key;
  auto nameId = [&](std::string_view name) {
    if (auto it = spelled.find(name); it != spelled.end()) return it->second;
    key.assign(name);
    for (char& c : key) c = qm::AsciiToLower(c);
    const int32_t id = folded.emplace(key, static_cast<int32_t>(folded.size())).first->second;
    spelled.emplace(name, id);
    return id;
  };
  const std::vector<shparser::FlatHtmlDoc::Node>& flat = flat_->Nodes();
  const size_t count = flat.size();
  std::vector<int32_t> nodeOf(count, -1);  // flat node -> tag node
  std::vector<int32_t> tagsBefore(count + 1, 0);
  std::vector<int32_t> names(count, -1);
  for (size_t i = 0; i < count; ++i) {
    tagsBefore[i] = static_cast<int32_t>(nodes_.size());
    const shparser::FlatHtmlDoc::Node& f = flat[i];
    if (f.kind != shparser::FlatHtmlDoc::Node::kTag) continue;
    names[i] = nameId(f.name.View(text));
    // Only tags have children, so the parent of a node is a tag node.
    const int32_t parent = f.parent < 0 ? -1 : nodeOf[static_cast<size_t>(f.parent)];
    nodeOf[i] = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({f.name, static_cast<int32_t>(f.name.begin) - 1, parent, 0, 0});
  }
  tagsBefore[count] = static_cast<int32_t>(nodes_.size());
  // Each element's children, counted by name: a child's own children follow
  // it, so the next sibling starts where its subtree ends.
  std::vector<int32_t> counts(folded.size(), 0);
  std::vector<int32_t> touched;
  auto rankChildren = [&](size_t first, size_t end) {
    for (size_t c = first; c < end; c = static_cast<size_t>(flat[c].end)) {
      if (names[c] < 0) continue;
      const size_t name = static_cast<size_t>(names[c]);
      if (counts[name] == 0) touched.push_back(names[c]);
      nodes_[static_cast<size_t>(nodeOf[c])].sameNameRank = counts[name]++;
    }
    for (const int32_t name : touched) counts[static_cast<size_t>(name)] = 0;
    touched.clear();
  };
  rankChildren(0, count);
  for (size_t i = 0; i < count; ++i) {
    if (nodeOf[i] < 0) continue;
    nodes_[static_cast<size_t>(nodeOf[i])].subtreeEnd = tagsBefore[static_cast<size_t>(flat[i].end)];
    rankChildren(i + 1, static_cast<size_t>(flat[i].end));
  }
  // The tree holds its elements in the order of their start tags, so the
  // positions ascend; FindNode relies on that.
}

int32_t TTabledCoefficientDetermination::FindNode(std::string_view name, int32_t position) const {
  auto it = std::lower_bound(nodes_.begin(), nodes_.end(), position,
                             [](const Node& node, int32_t p) { return node.position < p; });
  if (it == nodes_.end() || it->position != position || !qm::AsciiEqualI(NameOf(*it), name)) return -1;
  return static_cast<int32_t>(it - nodes_.begin());
}

const HtmlElement* TTabledCoefficientDetermination::FindElement(std::string_view name,
                                                                int32_t position) const {
  const int32_t node = FindNode(name, position);
  if (node < 0) return nullptr;
  Document();
  return elements_[static_cast<size_t>(node)];
}

TTabledCoefficient TTabledCoefficientDetermination::Determine(const TTextStringFromDocument& title,
                                                              const TTextStringFromDocument& field) const {
  if (title == field) return {0, 0};
  const TTagPath& titleTags = title.TagPath;
  const TTagPath& fieldTags = field.TagPath;
  if (titleTags.Paths() && titleTags.Paths() == fieldTags.Paths())
    return DetermineShared(*titleTags.Paths(), titleTags.Node(), fieldTags.Node());
  const TTagsCollection& titlePath = titleTags;
  const TTagsCollection& fieldPath = fieldTags;

  // The shared tags counted from the outer ends, without copying them.
  const size_t most = std::min(titlePath.size(), fieldPath.size());
  size_t shared = 0;
  while (shared < most) {
    const TTagProperties& a = titlePath[titlePath.size() - 1 - shared];
    const TTagProperties& b = fieldPath[fieldPath.size() - 1 - shared];
    // Positions first: where the paths part, they differ, and an integer
    // comparison tells it before any name is folded.
    if (a.Position != b.Position || !SameTagProperties(a, b)) break;
    ++shared;
  }
  if (shared == 0) return {-1, -1};
  const TTagProperties& ancestorTag = titlePath[titlePath.size() - shared];
  // A string that lies directly in the ancestor has no branch.
  if (titlePath.size() <= shared || fieldPath.size() <= shared)
    return FromBranches(shared, ancestorTag, nullptr, nullptr);
  return FromBranches(shared, ancestorTag, &titlePath[titlePath.size() - shared - 1],
                      &fieldPath[fieldPath.size() - shared - 1]);
}

// Paths of one page share their nodes, one per element: the tags two paths
// share from their outer ends are the chain above their nearest common node.
TTabledCoefficient TTabledCoefficientDetermination::DetermineShared(const TPagePaths& paths, int32_t title,
                                                                    int32_t field) const {
  auto depth = [&](int32_t node) { return node < 0 ? 0 : paths.Node(node).Depth; };
  auto up = [&](int32_t node, int32_t toDepth) {
    while (depth(node) > toDepth) node = paths.Node(node).Parent;
    return node;
  };
  int32_t a = up(title, depth(field));
  int32_t b = up(field, depth(title));
  while (a != b) {
    a = paths.Node(a).Parent;
    b = paths.Node(b).Parent;
  }
  const int32_t shared = depth(a);
  if (shared == 0) return {-1, -1};
  const TTagProperties& ancestorTag = paths.Node(a).Tag;
  if (depth(title) <= shared || depth(field) <= shared)
    return FromBranches(static_cast<size_t>(shared), ancestorTag, nullptr, nullptr);
  return FromBranches(static_cast<size_t>(shared), ancestorTag, &paths.Node(up(title, shared + 1)).Tag,
                      &paths.Node(up(field, shared + 1)).Tag);
}

TTabledCoefficient TTabledCoefficientDetermination::FromBranches(size_t shared,
                                                                 const TTagProperties& ancestorTag,
                                                                 const TTagProperties* titleBranchTag,
                                                                 const TTagProperties* fieldBranchTag) const {
  const int32_t depth = static_cast<int32_t>(shared - 1);
  const TTabledCoefficient none{-1, depth};
  const int32_t ancestor = FindNode(ancestorTag.TagName, ancestorTag.Position);
  if (ancestor < 0 || !titleBranchTag) return none;
  const TTagProperties& titleBranch = *titleBranchTag;
  const TTagProperties& fieldBranch = *fieldBranchTag;
  if (!qm::AsciiEqualI(titleBranch.TagName, fieldBranch.TagName)) return none;

  const int32_t titleNode = FindNode(titleBranch.TagName, titleBranch.Position);
  const int32_t fieldNode = FindNode(titleBranch.TagName, fieldBranch.Position);
  auto below = [&](int32_t node) { return node >= ancestor && node < nodes_[ancestor].subtreeEnd; };
  if (titleNode < 0 || fieldNode < 0 || !below(titleNode) || !below(fieldNode)) return none;

  // Only the ancestor's direct children are numbered, and only those named
  // like the title's branch: a branch nested deeper (under an unclosed
  // element, say) has no number.
  auto number = [&](int32_t node) {
    return nodes_[node].parent == ancestor ? nodes_[node].sameNameRank : -1;
  };
  const int32_t ti = number(titleNode);
  const int32_t fi = number(fieldNode);
  if (ti < 0 || fi < 0 || fi <= ti) return none;
  return {fi - ti, depth};
}

bool GetCommonTagsCollection(const TTagsCollection& a, const TTagsCollection& b, TTagsCollection& shared) {
  shared.clear();
  const size_t most = std::min(a.size(), b.size());
  for (size_t i = 0; i < most; ++i) {
    const TTagProperties& tag = a[a.size() - 1 - i];
    if (!SameTagProperties(tag, b[b.size() - 1 - i])) break;
    shared.push_back(tag);
  }
  std::reverse(shared.begin(), shared.end());
  return !shared.empty();
}

TTabledCoefficient MakeTabledCoefficient(int32_t first, const TTagsCollection& shared) {
  return {first, static_cast<int32_t>(shared.size()) - 1};
}

const HtmlElement* FindHtmlElement(const HtmlElement& from, std::string_view text, std::string_view name,
                                   int32_t position) {
  // Depth first, each element before its children, without recursion: the
  // tree can be as deep as the page has unclosed elements.
  std::vector<const HtmlElement*> pending{&from};
  while (!pending.empty()) {
    const HtmlElement* element = pending.back();
    pending.pop_back();
    if (element->kind == HtmlElement::kTag && PositionOf(*element) == position &&
        qm::AsciiEqualI(element->name.View(text), name))
      return element;
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
      pending.push_back(&*child);
  }
  return nullptr;
}

const HtmlElement* FindHtmlElement(const TTabledCoefficientDetermination& determination,
                                   std::string_view name, int32_t position) {
  return determination.FindElement(name, position);
}
