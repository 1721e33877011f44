#include "recognition/teaching/tag_remover.h"

#include <utility>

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
  if (NameIs(name, tagName_)) inside_ = true;
  RecordTag(name, after, attributes);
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
