#pragma once
// The element tree of one page. Start tags are paired with end tags of the
// same name (ignoring case, counting nested ones); an unclosed element holds
// everything up to the end of its parent, stray end tags are ignored, void
// names and declarations are leaves. Optional end tags of HTML are unknown to
// it on purpose: the learned tag paths depend on this nesting.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/html/shparser_str.h"
#include "recognition/html/simple_html_parser.h"

namespace shparser {

// One node. Trees may be as deep as a page has unclosed elements, so copying
// and destroying walk the tree with an explicit stack instead of recursing.
class HtmlElement {
 public:
  enum Kind { kRoot = 0, kTag = 1, kText = 2, kComment = 3 };

  explicit HtmlElement(Kind k = kRoot) : kind(k) {}
  HtmlElement(const HtmlElement& other);
  HtmlElement(HtmlElement&& other) noexcept = default;
  HtmlElement& operator=(const HtmlElement& other);
  HtmlElement& operator=(HtmlElement&& other) noexcept = default;
  ~HtmlElement();

  // Tag: the name as written; declaration: all between '<' and '>'.
  Str name;
  // Name of the closing end tag; unset when none closes the element.
  Str end_name;
  // Text: the run; comment: the content.
  Str content;
  std::vector<TAttribute> attributes;
  std::vector<HtmlElement> children;
  Kind kind;

 private:
  HtmlElement CopyWithoutChildren() const;
};

class HtmlDoc {
 public:
  // One event of the tokenizer, in the order reported.
  struct Element {
    enum Kind { kStartTag = 0, kEndTag = 1, kText = 2, kComment = 3 };
    Str name;   // tags (an end tag's without '/'); unset for text and comment
    Str range;  // start tag: name to just after '>'; text: run; comment: content
    std::vector<TAttribute> attributes;
    Kind kind;
  };

  // Copies the text; every range of the document points into that copy, as
  // offsets, so a copied document stays valid on its own.
  explicit HtmlDoc(std::string page_text);
  virtual ~HtmlDoc() = default;
  HtmlDoc(const HtmlDoc&) = default;
  HtmlDoc(HtmlDoc&&) = default;
  HtmlDoc& operator=(const HtmlDoc&) = default;
  HtmlDoc& operator=(HtmlDoc&&) = default;

  const HtmlElement& Root() const { return root_; }
  // The document's own text; a tag element's '<' stands at name.begin - 1.
  std::string_view Text() const { return text_; }
  const std::vector<Element>& Elements() const { return elements_; }

  // AREA, BASE, BASEFONT, BR, COL, FRAME, HR, IMG, INPUT, ISINDEX, LINK, META,
  // PARAM, ignoring case.
  static bool IsVoidElement(std::string_view name);

 private:
  HtmlElement root_;
  std::string text_;
  std::vector<Element> elements_;
};

}  // namespace shparser
