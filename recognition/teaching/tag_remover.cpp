#include "recognition/teaching/tag_remover.h"

#include <utility>

#include "platform/ascii.h"

TagRemover::TagRemover(std::string_view text, std::string tagName)
    : HtmlTransformBase(text, std::string()), tagName_(std::move(tagName)) {
  parser_.OnStartTag = htmltransform::SimpleHtmlParser::StartTagHandler::Bind<&TagRemover::StartTag>(this);
  parser_.OnEndTag = htmltransform::SimpleHtmlParser::EndTagHandler::Bind<&TagRemover::EndTag>(this);
}

std::string TagRemover::Transform() {
  inside_ = false;
  return HtmlTransformBase::Transform();
}

void TagRemover::StartTag(Str name, size_t after, const TAttributes& attributes) {
  if (inside_) {
    // The tokenizer reports «</script >» as a start tag named "/script"; it
    // still ends the element, or the text up to the next element of that
    // name would be taken for its content.
    const std::string_view written = name.View(Text());
    if (written.size() > 1 && written[0] == '/' && NameIs(Str{name.begin + 1, name.end}, tagName_)) {
      CloseElements(written.substr(1), name.begin, after - 1);
    }
    return;
  }
  if (NameIs(name, tagName_) && RawContent()) {
    RemoveRawElement(name, after);
    return;
  }
  if (NameIs(name, tagName_)) inside_ = true;
  RecordTag(name, after, attributes);
}

bool TagRemover::RawContent() const {
  return qm::AsciiEqualI(tagName_, "script") || qm::AsciiEqualI(tagName_, "style");
}

// A browser ends a script at the first «</script», whatever '<' or quote its
// text holds; the tokenizer would read «if(a<b)» as a tag that swallows the
// end tag, and the page up to the next script would go with it. Without a
// whole end tag the element stays, as an unclosed one does.
void TagRemover::RemoveRawElement(Str name, size_t after) {
  const std::string endMark = "</" + tagName_;
  const size_t end = qm::AsciiFindI(Text(), endMark, after);
  const size_t close = end == std::string_view::npos ? end : Text().find('>', end + endMark.size());
  if (close == std::string_view::npos) {
    parser_.SkipTo(Text().size());
    return;
  }
  RecordChange(&Nothing, name.begin - 1, close + 1);
  parser_.SkipTo(close + 1);
}

void TagRemover::EndTag(Str name, Str) { CloseElements(name.View(Text()), name.begin - 1, name.end); }

void TagRemover::CloseElements(std::string_view name, size_t slash, size_t close) {
  for (long index = MostRecentOpenTag(name); index >= 0; index = MostRecentOpenTag(name)) {
    CloseTag(static_cast<size_t>(index), slash);
    const Tag& tag = RecordedTag(static_cast<size_t>(index));
    if (!NameIs(tag.Name, tagName_)) continue;
    inside_ = false;
    // The start tag's '<' stands just before its name.
    RecordChange(&Nothing, tag.Name.begin - 1, close + 1);
  }
}

std::string RemoveScriptElements(const std::string& pageText) {
  return TagRemover(pageText, "script").Transform();
}
