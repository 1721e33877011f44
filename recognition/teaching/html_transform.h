#pragma once
// Rewrites an HTML text without building a tree: the handlers of a derived
// transformation record changes (a range of the text and a function that
// produces its replacement) while the text is tokenized once; Transform then
// rebuilds the text from the untouched pieces and the replacements.
//
// Nothing is copied: the tokenizer, the changes and the recorded tags hold
// positions in the caller's text, which must outlive the object unchanged.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recognition/teaching/html_transform_parser.h"

class HtmlTransformBase {
 public:
  using Str = htmltransform::Str;
  using TAttribute = shparser::TAttribute;
  using TAttributes = std::vector<TAttribute>;

  struct TChanges;
  // Runs during the rebuild, after the whole text was tokenized.
  using ReplacementProducer = std::string (*)(const TChanges& change, const HtmlTransformBase& owner);

  struct TChanges {
    ReplacementProducer Replacement = nullptr;
    const HtmlTransformBase* UserData = nullptr;  // the transformation that recorded it
    size_t Start = 0;                             // first replaced position
    size_t End = 0;                               // after the last one; End == Start inserts before Start
    // Passed through to the producer (the text whose offsets a link names).
    size_t RangeBegin = 0;
    size_t RangeEnd = 0;
  };

  // A start tag a handler chose to record. Its content end stays unset while
  // the element is open.
  struct Tag {
    Str Name;
    Str Content;
    TAttributes Attributes;

    bool IsOpen() const { return Content.end == Str::kUnset; }
  };

  // Holds for an attribute whose name equals the given one ignoring case.
  class EqAttrNameI {
   public:
    EqAttrNameI(std::string_view text, std::string_view name) : text_(text), name_(name) {}
    bool operator()(const TAttribute& attribute) const { return name_(attribute.name.View(text_)); }

   private:
    std::string_view text_;
    htmltransform::EqAnsiStringI name_;
  };

  HtmlTransformBase(std::string_view text, std::string pageURL);
  virtual ~HtmlTransformBase();
  HtmlTransformBase(const HtmlTransformBase&) = delete;
  HtmlTransformBase& operator=(const HtmlTransformBase&) = delete;

  // Tokenizes the whole text, then rebuilds it. Called once per object.
  virtual std::string Transform();

  std::string_view Text() const { return text_; }
  const std::string& PageURL() const { return pageURL_; }

  // The changes applied in text order: ascending start, then the shorter
  // range first, so an insertion comes before a replacement at its place.
  static bool ChangesOrder(const TChanges& a, const TChanges& b);

 protected:
  void RecordChange(ReplacementProducer producer, size_t start, size_t end, size_t rangeBegin = 0,
                    size_t rangeEnd = 0);

  // Records a start tag and returns its index, which never changes.
  size_t RecordTag(Str name, size_t contentBegin, const TAttributes& attributes);
  const Tag& RecordedTag(size_t index) const { return tags_[index]; }
  size_t TagCount() const { return tags_.size(); }
  // The most recently recorded open tag of that name (ignoring case), or -1.
  long MostRecentOpenTag(std::string_view name);
  void CloseTag(size_t index, size_t contentEnd) { tags_[index].Content.end = contentEnd; }

  // The first attribute of the list with that name, or null.
  const TAttribute* FindAttribute(const TAttributes& attributes, std::string_view name) const;
  bool NameIs(Str name, std::string_view expected) const {
    return htmltransform::EqAnsiStringI(expected)(name.View(text_));
  }

  // The producer of a deletion.
  static std::string Nothing(const TChanges& change, const HtmlTransformBase& owner);

  htmltransform::SimpleHtmlParser parser_;

 private:
  std::string_view text_;
  std::vector<TChanges> changes_;
  std::vector<Tag> tags_;
  // Indexes of recorded tags by folded name, oldest first; closed ones are
  // dropped when met, so finding the open tag of an end tag stays cheap on
  // pages full of elements that are never closed.
  std::unordered_map<std::string, std::vector<size_t>> openTags_;
  std::string result_;
  std::string pageURL_;
};
