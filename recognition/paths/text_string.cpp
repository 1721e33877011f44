/*
 * Builds the tag paths of a page's text strings. TPagePaths keeps one node per path tag, with a
 * parent link and a depth. It builds a node's innermost-first collection on first request, under a
 * mutex, and keeps it per node. A TTagPath reads either that shared collection or a collection of
 * its own, and switches to its own on the first write through Own.
 */
#include "recognition/paths/text_string.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {

// Tags of one page mostly meet their own copies: names equal byte for byte
// need no folding.
bool EqualI(const std::string& a, const std::string& b) { return a == b || qm::AsciiEqualI(a, b); }

}  // namespace

bool SameTagProperties(const TTagProperties& a, const TTagProperties& b) {
  if (a.Position != b.Position || !EqualI(a.TagName, b.TagName)) return false;
  // Only the attributes both tags have are compared, so tags with [x] and [x, y] match when x
  // matches.
  const size_t shared = std::min(a.Attributes.size(), b.Attributes.size());
  for (size_t i = 0; i < shared; ++i) {
    if (a.Attributes[i].Value != b.Attributes[i].Value || !EqualI(a.Attributes[i].Name, b.Attributes[i].Name))
      return false;
  }
  return true;
}

int32_t TPagePaths::Add(int32_t element, int32_t parent) {
  // A node without a parent has depth 1, and each child adds one.
  const int32_t depth = parent < 0 ? 1 : Node(parent).Depth + 1;
  nodes_.push_back(TNode{element, parent, depth});
  return static_cast<int32_t>(nodes_.size() - 1);
}

void TPagePaths::Trim() {
  // Shrinks only when the spare room passes an eighth of the size: 100 nodes in room for 128 leave
  // 28 spare, more than 12.
  if (nodes_.capacity() - nodes_.size() > nodes_.size() / 8) nodes_.shrink_to_fit();
}

TTagProperties TPagePaths::Tag(int32_t node) const {
  const std::string_view text = Text();
  TTagProperties tag;
  tag.TagName = std::string(Name(node));
  tag.Position = Position(node);
  tag.Attributes.reserve(static_cast<size_t>(AttributesEnd(node) - AttributesBegin(node)));
  for (const shparser::TAttribute* a = AttributesBegin(node); a != AttributesEnd(node); ++a)
    tag.Attributes.push_back({a->name.ToString(text), a->value.ToString(text)});
  return tag;
}

const TTagsCollection& TPagePaths::Collection(int32_t node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each entry holds a unique_ptr, so a returned collection keeps its address when the map
  // rehashes.
  std::unique_ptr<const TTagsCollection>& made = collections_[node];
  if (!made) {
    TTagsCollection tags;
    tags.reserve(static_cast<size_t>(Node(node).Depth));
    // Walks the parent links outwards, giving Depth entries, innermost first.
    for (int32_t n = node; n >= 0; n = Node(n).Parent) tags.push_back(Tag(n));
    made = std::make_unique<const TTagsCollection>(std::move(tags));
  }
  return *made;
}

TTagPath::TTagPath(TTagsCollection tags) : own_(std::make_unique<TTagsCollection>(std::move(tags))) {}

TTagPath::TTagPath(std::initializer_list<TTagProperties> tags)
    : own_(std::make_unique<TTagsCollection>(tags)) {}

TTagPath::TTagPath(std::shared_ptr<const TPagePaths> paths, int32_t node) {
  if (paths && node >= 0) {
    paths_ = std::move(paths);
    node_ = node;
  }
}

TTagPath::TTagPath(const TTagPath& other)
    : own_(other.own_ ? std::make_unique<TTagsCollection>(*other.own_) : nullptr),
      paths_(other.paths_),
      node_(other.node_) {}

TTagPath& TTagPath::operator=(const TTagPath& other) {
  if (this != &other) *this = TTagPath(other);
  return *this;
}

const TTagsCollection& TTagPath::Tags() const {
  static const TTagsCollection kEmpty;
  // A shared path wins over an own one; an empty path returns the static empty collection.
  return paths_ ? paths_->Collection(node_) : own_ ? *own_ : kEmpty;
}

TTagsCollection& TTagPath::Own() {
  if (paths_) {
    // The copy is taken before paths_ is reset, because the collection lives in the page's nodes.
    own_ = std::make_unique<TTagsCollection>(paths_->Collection(node_));
    paths_.reset();
    node_ = -1;
  } else if (!own_) {
    own_ = std::make_unique<TTagsCollection>();
  }
  return *own_;
}
