/*
 * LiteralTreeBuilder rebuilds the element tree from an HtmlDoc's flat records, and DumpTree writes
 * any tree as one string, so HtmlDoc's own tree and the literal one can be compared exactly.
 * BuildChildren copies leaves into the current parent until it reaches a start tag that can hold
 * children. It then finds that tag's end with FindMatchingEndTag, recurses on the records between
 * them and resumes at the end tag. Every range stays an offset into the document's text, which
 * DumpTree must be given.
 */
#pragma once
// For tests and the fuzz target: the tree-building rule written out as it
// reads (forward search with a counter per start tag, recursion per element),
// and a text form of a tree to compare trees by.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "recognition/html/html_doc.h"

namespace shparser_test {

using shparser::HtmlDoc;
using shparser::HtmlElement;
using shparser::Str;

// Quadratic and as deep as the tree: only for inputs of moderate size.
class LiteralTreeBuilder {
 public:
  // Holds references, so the document must outlive the builder.
  explicit LiteralTreeBuilder(const HtmlDoc& doc) : doc_(doc), records_(doc.Elements()) {}

  HtmlElement Build() {
    HtmlElement root(HtmlElement::kRoot);
    BuildChildren(0, records_.size(), root);
    return root;
  }

 private:
  std::string_view Name(size_t i) const { return records_[i].name.View(doc_.Text()); }

  // Fills parent from records [first, last). Resuming at m makes the element's end tag the next
  // record, which AppendLeafElements then skips.
  void BuildChildren(size_t first, size_t last, HtmlElement& parent) {
    for (;;) {
      const size_t s = AppendLeafElements(first, last, parent);
      if (s == last) return;
      const size_t m = FindMatchingEndTag(s, last);
      HtmlElement element(HtmlElement::kTag);
      element.name = records_[s].name;
      element.attributes = records_[s].attributes;
      // The end name stays unset when no match exists anywhere (m is past all records). It also
      // stays unset when the search stopped at this range's bound, an enclosing element's end tag,
      // whose name differs from this one's, ignoring case.
      const bool unset = m == records_.size() || (m == last && !qm::AsciiEqualI(Name(m), Name(s)));
      if (!unset) element.end_name = records_[m].name;
      BuildChildren(s + 1, m, element);
      parent.children.push_back(std::move(element));
      first = m;
    }
  }

  // Returns the index of the first start tag that opens an element, or last. End tags met on the
  // way are dropped, and text and comments keep their range as content.
  size_t AppendLeafElements(size_t first, size_t last, HtmlElement& parent) {
    for (; first != last; ++first) {
      const HtmlDoc::Element& r = records_[first];
      if (r.kind == HtmlDoc::Element::kEndTag) continue;
      HtmlElement leaf(r.kind == HtmlDoc::Element::kText      ? HtmlElement::kText
                       : r.kind == HtmlDoc::Element::kComment ? HtmlElement::kComment
                                                              : HtmlElement::kTag);
      if (r.kind != HtmlDoc::Element::kStartTag) {
        leaf.content = r.range;
      } else if (HtmlDoc::IsVoidElement(Name(first))) {
        leaf.name = r.name;
        leaf.attributes = r.attributes;
      } else if (Name(first).substr(0, 1) == "!") {
        // The name is the record's range less its last character: "<! a b=c>" dumps as "! a b=c".
        leaf.name = Str{r.range.begin, r.range.end - 1};
      } else {
        return first;
      }
      parent.children.push_back(std::move(leaf));
    }
    return last;
  }

  // The count includes s itself, so an end tag of the same name closes s only when the count is 1.
  // In "<p><p></p>" the count reaches 2 and the end tag lowers it to 1, so last is returned. End
  // tags of other names are ignored.
  size_t FindMatchingEndTag(size_t s, size_t last) const {
    int counter = 0;
    for (size_t i = s; i < last; ++i) {
      if (!qm::AsciiEqualI(Name(i), Name(s))) continue;
      if (records_[i].kind == HtmlDoc::Element::kStartTag) {
        ++counter;
      } else if (records_[i].kind == HtmlDoc::Element::kEndTag) {
        if (counter == 1) return i;
        --counter;
      }
    }
    return last;
  }

  const HtmlDoc& doc_;
  const std::vector<HtmlDoc::Element>& records_;
};

// name/end(attr=value,...){children}, "text", <!comment>; siblings separated
// by a space. Iterative, so it copes with trees of any depth.
inline std::string DumpTree(const HtmlElement& root, std::string_view text) {
  std::string out;
  struct Frame {
    const HtmlElement* element;
    size_t next;
  };
  // An explicit stack of (element, next child) frames stands in for recursion; top is not used
  // after the push, which may move the storage.
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.element->children.size()) {
      // The root's frame gets no braces, so its children are written bare.
      if (stack.size() > 1) out += "}";
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += " ";
    const HtmlElement& e = top.element->children[top.next++];
    if (e.kind == HtmlElement::kText) {
      out += "\"" + e.content.ToString(text) + "\"";
    } else if (e.kind == HtmlElement::kComment) {
      out += "<!" + e.content.ToString(text) + ">";
    } else {
      out += e.name.ToString(text);
      if (e.end_name.IsSet()) out += "/" + e.end_name.ToString(text);
      for (size_t i = 0; i < e.attributes.size(); ++i) {
        out += (i ? "," : "(") + e.attributes[i].name.ToString(text);
        if (e.attributes[i].value.IsSet()) out += "=" + e.attributes[i].value.ToString(text);
      }
      if (!e.attributes.empty()) out += ")";
    }
    if (!e.children.empty()) {
      out += "{";
      stack.push_back({&e, 0});
    }
  }
  return out;
}

}  // namespace shparser_test
