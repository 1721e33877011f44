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
    : flat_(document ? std::move(document) : std::make_shared<const shparser::FlatHtmlDoc>(std::string())) {}

const shparser::HtmlDoc& TTabledCoefficientDetermination::Document() const {
  std::call_once(documentMade_, [this] {
    if (!document_) document_ = std::make_shared<const shparser::HtmlDoc>(std::string(flat_->Text()));
    // The tree is made from the flat tree: its elements in document order
    // are the flat tree's nodes.
    std::vector<const HtmlElement*> pending{&document_->Root()};
    while (!pending.empty()) {
      const HtmlElement* element = pending.back();
      pending.pop_back();
      if (element->kind != HtmlElement::kRoot) elements_.push_back(element);
      for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
        pending.push_back(&*child);
    }
  });
  return *document_;
}

int32_t TTabledCoefficientDetermination::FindNode(std::string_view name, int32_t position) const {
  using Node = shparser::FlatHtmlDoc::Node;
  // Every node starts at its '<' but a text run, which starts after a '>':
  // in document order the starts ascend.
  auto start = [](const Node& node) -> int64_t {
    if (node.kind == Node::kTag) return static_cast<int64_t>(node.name.begin) - 1;
    return static_cast<int64_t>(node.content.begin) - (node.kind == Node::kComment ? 4 : 0);
  };
  const std::vector<Node>& nodes = flat_->Nodes();
  auto it = std::lower_bound(nodes.begin(), nodes.end(), position,
                             [&](const Node& node, int32_t p) { return start(node) < p; });
  if (it == nodes.end() || it->kind != Node::kTag || start(*it) != position ||
      !qm::AsciiEqualI(it->name.View(flat_->Text()), name))
    return -1;
  return static_cast<int32_t>(it - nodes.begin());
}

int32_t TTabledCoefficientDetermination::SameNameRank(int32_t node) const {
  using Node = shparser::FlatHtmlDoc::Node;
  const std::vector<Node>& nodes = flat_->Nodes();
  std::call_once(ranksMade_, [&] {
    ranked_ = std::make_unique<std::atomic<uint8_t>[]>(nodes.size() + 1);
    // Each rank is written when its parent's children are ranked, before it is read.
    ranks_.reset(new int32_t[nodes.size()]);
  });
  const int32_t parent = nodes[static_cast<size_t>(node)].parent;
  // Slot 0 stands for the children of the root (parent -1).
  const size_t first = parent < 0 ? 0 : static_cast<size_t>(parent) + 1;
  if (!ranked_[first].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(ranksMutex_);
    if (!ranked_[first].load(std::memory_order_relaxed)) {
      RankChildren(parent);
      ranked_[first].store(1, std::memory_order_release);
    }
  }
  return ranks_[static_cast<size_t>(node)];
}

void TTabledCoefficientDetermination::RankChildren(int32_t parent) const {
  using Node = shparser::FlatHtmlDoc::Node;
  const std::vector<Node>& nodes = flat_->Nodes();
  const std::string_view text = flat_->Text();
  // A parent's children mostly bear a few names: those are counted in a short
  // list; names past it go to a map, so that many names stay linear.
  struct TNameCount {
    std::string_view name;
    int32_t count;
  };
  constexpr size_t kListed = 16;
  TNameCount listed[kListed];
  size_t listedCount = 0;
  std::unordered_map<std::string, int32_t> counts;  // by lower-cased name
  std::string key;
  const size_t first = parent < 0 ? 0 : static_cast<size_t>(parent) + 1;
  const size_t end = parent < 0 ? nodes.size() : static_cast<size_t>(nodes[static_cast<size_t>(parent)].end);
  // A child's own children follow it: the next sibling starts at its subtree's end.
  for (size_t c = first; c < end; c = static_cast<size_t>(nodes[c].end)) {
    ranks_[c] = -1;
    if (nodes[c].kind != Node::kTag) continue;
    const std::string_view name = nodes[c].name.View(text);
    TNameCount* found = nullptr;
    for (size_t i = 0; i < listedCount && !found; ++i)
      if (qm::AsciiEqualI(listed[i].name, name)) found = &listed[i];
    if (!found && listedCount < kListed) {
      found = &listed[listedCount++];
      *found = {name, 0};
    }
    if (found) {
      ranks_[c] = found->count++;
      continue;
    }
    key.assign(name);
    for (char& ch : key) ch = qm::AsciiToLower(ch);
    ranks_[c] = counts[key]++;
  }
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
  auto at = [](const TTagProperties& tag) { return TTagAt{tag.TagName, tag.Position}; };
  const TTagAt ancestorTag = at(titlePath[titlePath.size() - shared]);
  // A string that lies directly in the ancestor has no branch.
  if (titlePath.size() <= shared || fieldPath.size() <= shared) return FromBranches(shared, ancestorTag);
  const TTagAt titleBranch = at(titlePath[titlePath.size() - shared - 1]);
  const TTagAt fieldBranch = at(fieldPath[fieldPath.size() - shared - 1]);
  return FromBranches(shared, ancestorTag, &titleBranch, &fieldBranch);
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
  const bool ours = paths.Page() == flat_.get();
  auto at = [&](int32_t node) {
    return TTagAt{paths.Name(node), paths.Position(node), ours ? paths.Node(node).Element : -1};
  };
  if (depth(title) <= shared || depth(field) <= shared)
    return FromBranches(static_cast<size_t>(shared), at(a));
  const TTagAt titleBranch = at(up(title, shared + 1));
  const TTagAt fieldBranch = at(up(field, shared + 1));
  return FromBranches(static_cast<size_t>(shared), at(a), &titleBranch, &fieldBranch);
}

TTabledCoefficientDetermination::TTitle::TTitle(const TTabledCoefficientDetermination& determination,
                                                const TTextStringFromDocument& title,
                                                const std::vector<int32_t>* wantedDepths)
    : determination_(determination), title_(title), wantedDepths_(wantedDepths) {
  const TPagePaths* paths = title.TagPath.Paths();
  // Another page's paths name their tags by position only: those go the
  // general way.
  if (!paths || paths->Page() != determination.flat_.get()) return;
  paths_ = paths;
  const int32_t node = title.TagPath.Node();
  chain_.resize(node < 0 ? 0 : static_cast<size_t>(paths->Node(node).Depth));
  for (int32_t n = node, depth = static_cast<int32_t>(chain_.size()); n >= 0; n = paths->Node(n).Parent)
    chain_[static_cast<size_t>(--depth)].node = n;
  if (wantedDepths)
    for (size_t d = 0; d < chain_.size(); ++d)
      chain_[d].wanted = std::find(wantedDepths->begin(), wantedDepths->end(), static_cast<int32_t>(d)) !=
                         wantedDepths->end();
}

const TTabledCoefficientDetermination::TTitle::TTag& TTabledCoefficientDetermination::TTitle::BranchBelow(
    int32_t shared) {
  TTag& tag = chain_[static_cast<size_t>(shared) - 1];
  if (tag.rank != -2) return tag;
  const std::vector<shparser::FlatHtmlDoc::Node>& nodes = determination_.flat_->Nodes();
  const int32_t ancestor = paths_->Node(tag.node).Element;
  tag.branch = paths_->Node(chain_[static_cast<size_t>(shared)].node).Element;
  const bool below = tag.branch >= ancestor && tag.branch < nodes[static_cast<size_t>(ancestor)].end;
  tag.rank = below && nodes[static_cast<size_t>(tag.branch)].parent == ancestor
                 ? determination_.SameNameRank(tag.branch)
                 : -1;
  return tag;
}

TTabledCoefficient TTabledCoefficientDetermination::TTitle::Of(const TTextStringFromDocument& field) {
  if (!paths_ || field.TagPath.Paths() != paths_ || title_ == field) {
    const TTabledCoefficient c = determination_.Determine(title_, field);
    const bool wanted = !wantedDepths_ || std::find(wantedDepths_->begin(), wantedDepths_->end(), c.second) !=
                                              wantedDepths_->end();
    return wanted ? c : TTabledCoefficient{-1, c.second};
  }
  // Up the field's path to the title's depth, then on to the first node the
  // two paths share; the node passed last is the field's branch.
  int32_t node = field.TagPath.Node();
  int32_t depth = node < 0 ? 0 : paths_->Node(node).Depth;
  const int32_t fieldDepth = depth;
  int32_t branchNode = -1;
  while (depth > static_cast<int32_t>(chain_.size())) {
    branchNode = node;
    node = paths_->Node(node).Parent;
    --depth;
  }
  while (depth > 0 && chain_[static_cast<size_t>(depth) - 1].node != node) {
    branchNode = node;
    node = paths_->Node(node).Parent;
    --depth;
  }
  const int32_t shared = depth;
  if (shared == 0) return {-1, -1};
  const TTabledCoefficient none{-1, shared - 1};
  // A string that lies directly in the ancestor has no branch.
  if (static_cast<int32_t>(chain_.size()) <= shared || fieldDepth <= shared) return none;
  if (!chain_[static_cast<size_t>(shared) - 1].wanted) return none;
  const TTag& titleBranch = BranchBelow(shared);
  if (titleBranch.rank < 0) return none;
  const std::vector<shparser::FlatHtmlDoc::Node>& nodes = determination_.flat_->Nodes();
  const int32_t fieldNode = paths_->Node(branchNode).Element;
  const shparser::FlatHtmlDoc::Node& fieldElement = nodes[static_cast<size_t>(fieldNode)];
  const int32_t ancestor = paths_->Node(node).Element;
  // The field's branch must be a direct child of the ancestor named like the
  // title's.
  if (fieldElement.parent != ancestor || fieldNode < ancestor ||
      fieldNode >= nodes[static_cast<size_t>(ancestor)].end ||
      !qm::AsciiEqualI(nodes[static_cast<size_t>(titleBranch.branch)].name.View(determination_.flat_->Text()),
                       fieldElement.name.View(determination_.flat_->Text())))
    return none;
  const int32_t fieldRank = determination_.SameNameRank(fieldNode);
  if (fieldRank < 0 || fieldRank <= titleBranch.rank) return none;
  return {fieldRank - titleBranch.rank, shared - 1};
}

TTabledCoefficient TTabledCoefficientDetermination::FromBranches(size_t shared, const TTagAt& ancestorTag,
                                                                 const TTagAt* titleBranchTag,
                                                                 const TTagAt* fieldBranchTag) const {
  const int32_t depth = static_cast<int32_t>(shared - 1);
  const TTabledCoefficient none{-1, depth};
  // A tag of this page's own paths knows its node; another is looked up.
  auto locate = [&](const TTagAt& tag, std::string_view name) {
    return tag.node >= 0 ? tag.node : FindNode(name, tag.position);
  };
  const int32_t ancestor = locate(ancestorTag, ancestorTag.name);
  if (ancestor < 0 || !titleBranchTag) return none;
  const TTagAt& titleBranch = *titleBranchTag;
  const TTagAt& fieldBranch = *fieldBranchTag;
  if (!qm::AsciiEqualI(titleBranch.name, fieldBranch.name)) return none;

  const int32_t titleNode = locate(titleBranch, titleBranch.name);
  const int32_t fieldNode = locate(fieldBranch, titleBranch.name);
  const std::vector<shparser::FlatHtmlDoc::Node>& nodes = flat_->Nodes();
  auto below = [&](int32_t node) {
    return node >= ancestor && node < nodes[static_cast<size_t>(ancestor)].end;
  };
  if (titleNode < 0 || fieldNode < 0 || !below(titleNode) || !below(fieldNode)) return none;

  // Only the ancestor's direct children are numbered, and only those named
  // like the title's branch: a branch nested deeper (under an unclosed
  // element, say) has no number.
  auto number = [&](int32_t node) {
    return nodes[static_cast<size_t>(node)].parent == ancestor ? SameNameRank(node) : -1;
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
