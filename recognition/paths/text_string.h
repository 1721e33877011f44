#pragma once
// One text string of a page with the path of tags around it, and the two
// comparisons the recognition makes on them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recognition/html/flat_html_doc.h"
#include "store/tag_path.h"

// The tags of one page's paths: each element of the page that encloses text
// once, as its node in the page's flat tree, with a link to the tag around it.
// A string's path is one node and the chain above it, so the paths of a page
// take memory in proportion to its elements, not to its strings times their
// depth, and a tag's strings are read from the page text only when asked.
class TPagePaths {
 public:
  struct TNode {
    int32_t Element;  // in the page's flat tree
    int32_t Parent;   // the next tag outwards, -1 for the outermost
    int32_t Depth;    // tags on the path of this node, itself included
  };

  explicit TPagePaths(std::shared_ptr<const shparser::FlatHtmlDoc> page) : page_(std::move(page)) {}

  int32_t Add(int32_t element, int32_t parent);
  // Gives back the room that doubling left past the last node, once all are added.
  void Trim();
  const TNode& Node(int32_t node) const { return nodes_[static_cast<size_t>(node)]; }
  size_t Size() const { return nodes_.size(); }

  // The node's tag, as written in the page.
  std::string_view Name(int32_t node) const { return Element(node).name.View(Text()); }
  int32_t Position(int32_t node) const {  // of the tag's '<'
    return static_cast<int32_t>(Element(node).name.begin) - 1;
  }
  const shparser::TAttribute* AttributesBegin(int32_t node) const {
    return page_->AttributesBegin(Element(node).attributes_begin);
  }
  const shparser::TAttribute* AttributesEnd(int32_t node) const {
    return page_->AttributesBegin(Element(node).attributes_end);
  }
  std::string_view Text() const { return page_->Text(); }
  const shparser::FlatHtmlDoc* Page() const { return page_.get(); }
  TTagProperties Tag(int32_t node) const;

  // The path of the node as a collection, innermost first; made once per
  // node on first request and kept with the page. Safe from several threads.
  const TTagsCollection& Collection(int32_t node) const;

 private:
  const shparser::FlatHtmlDoc::Node& Element(int32_t node) const {
    return page_->Nodes()[static_cast<size_t>(Node(node).Element)];
  }

  std::shared_ptr<const shparser::FlatHtmlDoc> page_;
  std::vector<TNode> nodes_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<int32_t, std::unique_ptr<const TTagsCollection>> collections_;
};

// A text string's tag path. Read, it is a TTagsCollection, innermost tag
// first; written through (a non-const element, push_back), it becomes the
// string's own collection. A parsed page's strings share their page's nodes
// until then.
class TTagPath {
 public:
  TTagPath() = default;
  TTagPath(TTagsCollection tags);  // NOLINT: a collection is a path
  TTagPath(std::initializer_list<TTagProperties> tags);
  TTagPath(std::shared_ptr<const TPagePaths> paths, int32_t node);
  TTagPath(const TTagPath& other);
  TTagPath(TTagPath&&) noexcept = default;
  TTagPath& operator=(const TTagPath& other);
  TTagPath& operator=(TTagPath&&) noexcept = default;
  ~TTagPath() = default;

  operator const TTagsCollection&() const { return Tags(); }  // NOLINT: read as a collection
  const TTagsCollection& Tags() const;

  size_t size() const {
    return paths_ ? static_cast<size_t>(paths_->Node(node_).Depth) : own_ ? own_->size() : 0;
  }
  bool empty() const { return size() == 0; }
  const TTagProperties& operator[](size_t i) const { return Tags()[i]; }
  const TTagProperties& front() const { return Tags().front(); }
  const TTagProperties& back() const { return Tags().back(); }
  TTagsCollection::const_iterator begin() const { return Tags().begin(); }
  TTagsCollection::const_iterator end() const { return Tags().end(); }

  // The string's own collection, copied from the page's nodes first.
  TTagsCollection& Own();
  TTagProperties& operator[](size_t i) { return Own()[i]; }
  TTagProperties& front() { return Own().front(); }
  TTagProperties& back() { return Own().back(); }
  TTagsCollection::iterator begin() { return Own().begin(); }
  TTagsCollection::iterator end() { return Own().end(); }
  void push_back(const TTagProperties& tag) { Own().push_back(tag); }
  void push_back(TTagProperties&& tag) { Own().push_back(std::move(tag)); }

  // The page's nodes and the innermost tag's node while the path is shared;
  // null and -1 once it is the string's own (or for an empty parsed path).
  const TPagePaths* Paths() const { return paths_.get(); }
  int32_t Node() const { return node_; }

 private:
  // Null while the path is shared or empty: a page's strings carry a
  // pointer here, not an empty collection each.
  std::unique_ptr<TTagsCollection> own_;
  std::shared_ptr<const TPagePaths> paths_;
  int32_t node_ = -1;
};

struct TTextStringFromDocument {
  std::string Text;   // the run with white space normalised; never empty
  int32_t Start = 0;  // offset of the raw run's first byte in the page text
  int32_t End = 0;    // offset of the raw run's last byte (inclusive)
  TTagPath TagPath;   // innermost tag first
};

// Duplicates are told apart by text and place only; the paths are not compared.
inline bool operator==(const TTextStringFromDocument& a, const TTextStringFromDocument& b) {
  return a.Start == b.Start && a.End == b.End && a.Text == b.Text;
}
inline bool operator!=(const TTextStringFromDocument& a, const TTextStringFromDocument& b) {
  return !(a == b);
}

// Whether two tags of two paths are the same tag of the page: names equal
// ignoring ASCII case, equal positions, and the attributes both have (the
// first n, n the shorter count) equal pairwise, names ignoring case and values
// byte for byte.
bool SameTagProperties(const TTagProperties& a, const TTagProperties& b);
