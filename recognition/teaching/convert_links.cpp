#include "recognition/teaching/convert_links.h"

#include <utility>

#include "platform/ascii.h"
#include "store/url_helpers.h"

namespace {

// Attributes whose value is an address the teaching page must still reach.
constexpr std::string_view kAddressAttributes[] = {"src",      "background", "usemap",
                                                   "codebase", "longdesc",   "action"};

using TChanges = HtmlTransformBase::TChanges;

// A value with a scheme of its own ("http:", "javascript:", "mailto:") is kept
// as written; only the others are resolved against the page URL.
bool HasOwnScheme(std::string_view value) { return SchemeLength(value) > 0; }

bool IsBlankRun(std::string_view run) {
  for (const char c : run) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

std::string ChangedText(const TChanges& change, const HtmlTransformBase& owner) {
  return std::string(owner.Text().substr(change.Start, change.End - change.Start));
}

// "first,last": the offsets of the named range's first and last byte.
std::string PositionPair(const TChanges& change, const HtmlTransformBase&) {
  return std::to_string(change.RangeBegin) + "," + std::to_string(change.RangeEnd - 1);
}

std::string InsertedHref(const TChanges& change, const HtmlTransformBase& owner) {
  return " href='" + PositionPair(change, owner) + "'";
}

std::string WrappedRun(const TChanges& change, const HtmlTransformBase& owner) {
  return "<a href='" + PositionPair(change, owner) + "'>" + ChangedText(change, owner) + "</a>";
}

// A quoted value keeps its quotes; an unquoted one becomes an empty quoted one.
std::string EmptiedValue(const TChanges& change, const HtmlTransformBase& owner) {
  const char before = owner.Text()[change.Start - 1];
  return before == '"' || before == '\'' ? std::string() : std::string("''");
}

// "" when the value cannot be resolved against the page URL.
std::string MadeAbsolute(const TChanges& change, const HtmlTransformBase& owner) {
  std::string value = ChangedText(change, owner);
  if (HasOwnScheme(value)) return value;
  return CombineURL(owner.PageURL(), value);
}

}  // namespace

ConvertLinks::ConvertLinks(std::string_view pageText, std::string pageURL)
    : HtmlTransformBase(pageText, std::move(pageURL)) {
  using Parser = htmltransform::SimpleHtmlParser;
  parser_.OnStartTag = Parser::StartTagHandler::Bind<&ConvertLinks::StartTag>(this);
  parser_.OnEndTag = Parser::EndTagHandler::Bind<&ConvertLinks::EndTag>(this);
  parser_.OnText = Parser::TextHandler::Bind<&ConvertLinks::TextRun>(this);
}

std::string ConvertLinks::Transform() {
  anchorIndex_ = -1;
  anchorText_ = Str{};
  insideStyle_ = false;
  insideScript_ = false;
  return HtmlTransformBase::Transform();
}

void ConvertLinks::StartTag(Str name, size_t after, const TAttributes& attributes) {
  // What the tokenizer finds in a script's text is script, not markup: an
  // anchor there names no text string of the page, and a change would edit
  // the script.
  if (InsideStyle(name.begin) || InsideScript(name.begin - 1)) return;
  if (NameIs(name, "script")) {
    insideScript_ = true;
    // The script ends at the first «</script» whatever the tokenizer makes of
    // its text: a '<' in «i<n» opens a tag that swallows the end tag, and the
    // rest of the page would never become clickable. An end already found
    // beyond this start tag is still the first one; searching again would
    // make a page of many unclosed scripts quadratic.
    if (scriptEnd_ < after) {
      const size_t end = qm::AsciiFindI(Text(), "</script", after);
      scriptEnd_ = end == std::string_view::npos ? Text().size() : end;
    }
  } else if (NameIs(name, "style")) {
    insideStyle_ = true;
    // As a script: a '<' in the style must not keep the rest of the page
    // from becoming clickable.
    const size_t end = qm::AsciiFindI(Text(), "</style", after);
    styleEnd_ = end == std::string_view::npos ? Text().size() : end;
  } else if (NameIs(name, "a")) {
    if (anchorIndex_ >= 0 && anchorText_.NonEmpty()) {
      CloseTag(static_cast<size_t>(anchorIndex_), name.begin - 1);
      RecordAnchorRewrite(static_cast<size_t>(anchorIndex_), anchorText_);
    }
    anchorIndex_ = static_cast<long>(TagCount());
    anchorText_ = Str{};
  } else if (NameIs(name, "link")) {
    if (const TAttribute* href = FindAttribute(attributes, "href")) RecordMadeAbsolute(href->value);
  } else if (NameIs(name, "base")) {
    RemoveBaseAttributes(attributes);
  }
  RecordTag(name, after, attributes);
  for (const TAttribute& attribute : attributes) {
    for (const std::string_view address : kAddressAttributes) {
      if (NameIs(attribute.name, address)) {
        RecordMadeAbsolute(attribute.value);
        break;
      }
    }
  }
}

void ConvertLinks::EndTag(Str name, Str) {
  if (InsideScript(name.begin - 2)) return;
  const long found = MostRecentOpenTag(name.View(Text()));
  if (found < 0) return;
  const size_t index = static_cast<size_t>(found);
  CloseTag(index, name.begin - 1);
  const Tag& tag = RecordedTag(index);
  if (InsideStyle(name.begin)) {
    if (!NameIs(tag.Name, "style")) return;
    insideStyle_ = false;
  }
  if (NameIs(tag.Name, "a")) {
    if (!anchorText_.NonEmpty()) anchorText_ = Str{tag.Content.begin, tag.Content.begin + 1};
    RecordAnchorRewrite(index, anchorText_);
    anchorIndex_ = -1;
    anchorText_ = Str{};
  } else if (NameIs(tag.Name, "script")) {
    insideScript_ = false;
  } else if (NameIs(tag.Name, "span") || NameIs(tag.Name, "div")) {
    RecordEmptiedValue(tag.Attributes, "onclick");
  } else if (NameIs(tag.Name, "style")) {
    const Str url = htmltransform::FindImportStatement(Text(), tag.Content);
    if (url.NonEmpty()) RecordMadeAbsolute(url);
  }
}

void ConvertLinks::TextRun(Str tagName, Str run) {
  if (InsideScript(run.begin) || InsideStyle(run.begin)) return;
  if (IsBlankRun(run.View(Text()))) return;
  if (NameIs(tagName, "style") || NameIs(tagName, "script") || NameIs(tagName, "title")) return;
  if (anchorIndex_ >= 0) {
    anchorText_ = run;
    return;
  }
  RecordChange(&WrappedRun, run.begin, run.end, run.begin, run.end);
}

bool ConvertLinks::InsideStyle(size_t position) {
  if (insideStyle_ && position >= styleEnd_) insideStyle_ = false;
  return insideStyle_;
}

bool ConvertLinks::InsideScript(size_t position) {
  if (insideScript_ && position >= scriptEnd_) insideScript_ = false;
  return insideScript_;
}

void ConvertLinks::RecordAnchorRewrite(size_t tagIndex, Str anchorText) {
  const Tag& tag = RecordedTag(tagIndex);
  if (const TAttribute* href = FindAttribute(tag.Attributes, "href")) {
    if (!SwallowsTagEnd(href->value))
      RecordChange(&PositionPair, href->value.begin, href->value.end, anchorText.begin, anchorText.end);
  } else {
    // Just before the '>' that ends the anchor's start tag.
    const size_t close = tag.Content.begin - 1;
    RecordChange(&InsertedHref, close, close, anchorText.begin, anchorText.end);
  }
  RecordEmptiedValue(tag.Attributes, "onclick");
  RecordEmptiedValue(tag.Attributes, "target");
}

void ConvertLinks::RecordMadeAbsolute(Str value) {
  if (!SwallowsTagEnd(value)) RecordChange(&MadeAbsolute, value.begin, value.end);
}

void ConvertLinks::RecordEmptiedValue(const TAttributes& attributes, std::string_view name) {
  const TAttribute* attribute = FindAttribute(attributes, name);
  if (attribute && !SwallowsTagEnd(attribute->value)) {
    RecordChange(&EmptiedValue, attribute->value.begin, attribute->value.end);
  }
}

void ConvertLinks::RemoveBaseAttributes(const TAttributes& attributes) {
  const TAttribute* target = FindAttribute(attributes, "target");
  if (target && !SwallowsTagEnd(target->value)) {
    RecordChange(&HtmlTransformBase::Nothing, target->value.begin, target->value.end);
  }
  const TAttribute* href = FindAttribute(attributes, "href");
  if (href && !SwallowsTagEnd(href->value)) {
    size_t end = href->value.end;
    const char before = Text()[href->value.begin - 1];
    if ((before == '"' || before == '\'') && end < Text().size() && Text()[end] == before) ++end;
    RecordChange(&HtmlTransformBase::Nothing, href->name.begin, end);
  }
}

bool ConvertLinks::SwallowsTagEnd(Str value) const {
  const std::string_view text = Text();
  const char before = text[value.begin - 1];
  return text[value.begin] == '>' && before != '"' && before != '\'';
}
