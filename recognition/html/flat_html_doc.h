#pragma once
// The element tree of one page as one array of nodes in document order, each
// with a link to its parent and the end of its subtree, and the attributes of
// all tags in one more array: the tree HtmlDoc builds, without an allocation
// per element. HtmlDoc is made from it, so the two never differ.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/html/shparser_str.h"
#include "recognition/html/simple_html_parser.h"

namespace shparser {

// A Str in half the room: the tree holds a few ranges per element, and a
// page's offsets fit 32 bits (a longer text makes no tree, FlatHtmlDoc).
struct Str32 {
  static constexpr uint32_t kUnset = static_cast<uint32_t>(-1);

  uint32_t begin = kUnset;
  uint32_t end = kUnset;

  Str32() = default;
  Str32(Str s) : begin(Narrow(s.begin)), end(Narrow(s.end)) {}    // NOLINT: the same range
  operator Str() const { return Str{Widen(begin), Widen(end)}; }  // NOLINT: the same range

  bool IsSet() const { return begin != kUnset && end != kUnset; }
  std::string_view View(std::string_view text) const { return Str(*this).View(text); }
  std::string ToString(std::string_view text) const { return Str(*this).ToString(text); }

 private:
  static uint32_t Narrow(size_t p) { return p == Str::kUnset ? kUnset : static_cast<uint32_t>(p); }
  static size_t Widen(uint32_t p) { return p == kUnset ? Str::kUnset : p; }
};

class FlatHtmlDoc {
 public:
  // Texts this long or longer make an empty tree that Overflowed().
  static constexpr size_t kMaxText = Str32::kUnset;

  // One event of the tokenizer, in the order reported.
  struct Record {
    enum Kind : uint8_t { kStartTag = 0, kEndTag = 1, kText = 2, kComment = 3 };
    Str32 name;   // tags (an end tag's without '/'); unset for text and comment
    Str32 range;  // start tag: name to just after '>'; text: run; comment: content
    uint32_t attributes_begin = 0;
    uint32_t attributes_end = 0;
    Kind kind;
  };

  struct Node {
    enum Kind : uint8_t { kTag = 1, kText = 2, kComment = 3 };  // as HtmlElement's
    Str32 name;      // tag: the name as written; declaration: all between '<' and '>'
    Str32 end_name;  // name of the closing end tag; unset when none closes the element
    Str32 content;   // text: the run; comment: the content
    uint32_t attributes_begin = 0;
    uint32_t attributes_end = 0;
    int32_t parent = -1;  // the enclosing node, -1 at the top of the page
    int32_t end = 0;      // one past the last node of the subtree
    Kind kind;
  };

  // What one page may hold; past it the tree is cut short and Overflowed().
  struct Limits {
    size_t tagTokens;   // names, '=' and values of one tag
    size_t attributes;  // of all tags
    // Looked at every few thousand tags: once it holds, the build throws
    // TRecognitionStopped (recognition_limits.h) and makes no tree, so a
    // large page's parse does not hold up the program's end.
    std::function<bool()> stop;
  };

  // keepRecords: the tokenizer's events are kept for Records(); otherwise
  // the tree is built from them as they come and Records() stays empty.
  explicit FlatHtmlDoc(std::string&& page_text, bool keepRecords = false, const Limits* limits = nullptr);
  // Copies the text into the memory of the thread's last tree text, when
  // that is large enough: a page that others keep a copy of costs no fresh
  // page-sized allocation.
  explicit FlatHtmlDoc(const std::string& page_text, bool keepRecords = false,
                       const Limits* limits = nullptr);
  FlatHtmlDoc(const FlatHtmlDoc&) = default;
  FlatHtmlDoc& operator=(const FlatHtmlDoc&) = default;
  // Hands the node, attribute and text memory to the thread's next tree.
  ~FlatHtmlDoc();
  bool Overflowed() const { return overflowed_; }

  std::string_view Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }
  const std::vector<Node>& Nodes() const { return nodes_; }
  const std::vector<Record>& Records() const { return records_; }
  const std::vector<TAttribute>& Attributes() const { return attributes_; }
  const TAttribute* AttributesBegin(uint32_t begin) const { return attributes_.data() + begin; }

 private:
  struct Builder;

  void Build(bool keepRecords, const Limits* limits);
  // The memory of the nodes, attributes and text to the thread's next tree.
  void HandBack();

  std::string text_;
  std::vector<Record> records_;
  std::vector<TAttribute> attributes_;
  std::vector<Node> nodes_;
  bool overflowed_ = false;
};

}  // namespace shparser
