// Tokenizes arbitrary bytes and builds their element tree, checking what every
// caller relies on: ranges lie inside the text and are ordered, events come in
// document order, and the tree equals the one the matching rule gives when
// applied literally.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "recognition/html/html_doc.h"
#include "recognition/html/import_searcher.h"
#include "recognition/html/simple_html_parser.h"
#include "recognition/html_tree_reference.h"

namespace {

using shparser::HtmlDoc;
using shparser::HtmlElement;
using shparser::SimpleHtmlParser;
using shparser::Str;
using shparser::TAttribute;

// The literal rule is quadratic and recursive: compare only on inputs whose
// record count keeps both in bounds.
constexpr size_t kLiteralCompareLimit = 3000;

// Receives the tokenizer's callbacks, checks each event's ranges against the text, and checks that
// events cover disjoint, increasing spans. events and texts_and_comments are later compared with
// the built tree.
class EventChecker {
 public:
  explicit EventChecker(std::string_view text) : text_(text) {}

  size_t events = 0;
  size_t texts_and_comments = 0;

  // In "<a x=1>" the name is [1,2) and after is 7, one past ">". The attribute name is [3,4) and
  // its value is [5,6). The event spans [0,7).
  void StartTag(Str name, size_t after, const std::vector<TAttribute>& attributes) {
    CheckOrdered(name);
    FUZZ_CHECK(name.begin >= 1 && text_[name.begin - 1] == '<');
    FUZZ_CHECK(after > name.end && after <= text_.size() && text_[after - 1] == '>');
    for (const TAttribute& a : attributes) {
      CheckOrdered(a.name);
      FUZZ_CHECK(a.name.begin >= name.end && a.name.end < after);
      if (!a.value.IsSet()) continue;
      CheckOrdered(a.value);
      FUZZ_CHECK(a.value.begin > a.name.end && a.value.end < after);
    }
    Advance(name.begin - 1, after);
  }

  void EndTag(Str name, Str last_run) {
    CheckOrdered(name);
    // The name must follow "</" directly and end at ">". A text run the parser reports with the
    // end tag must finish before the name.
    FUZZ_CHECK(name.begin >= 2 && text_.substr(name.begin - 2, 2) == "</");
    FUZZ_CHECK(name.end < text_.size() && text_[name.end] == '>');
    if (last_run.IsSet()) {
      FUZZ_CHECK(last_run.NonEmpty());
      CheckOrdered(last_run);
      FUZZ_CHECK(last_run.end < name.begin);
    }
    Advance(name.begin - 2, name.end + 1);
  }

  void Text(Str tag_name, Str run) {
    FUZZ_CHECK(run.NonEmpty());
    CheckOrdered(run);
    // Every reported run is directly followed by "<", so the event spans from the run's start to
    // just before that "<".
    FUZZ_CHECK(run.end < text_.size() && text_[run.end] == '<');
    // The latest tag's name; inverted or half unset after a comment.
    if (tag_name.begin != Str::kUnset) FUZZ_CHECK(tag_name.begin <= run.begin);
    if (tag_name.end != Str::kUnset) FUZZ_CHECK(tag_name.end < run.begin);
    Advance(run.begin, run.end);
    ++texts_and_comments;
  }

  void Comment(Str content) {
    // «<!--->» gives content that ends one before it begins.
    FUZZ_CHECK(content.IsSet() && content.begin >= 4 && content.end + 1 >= content.begin);
    FUZZ_CHECK(text_.substr(content.begin - 4, 4) == "<!--");
    FUZZ_CHECK(content.end + 3 <= text_.size() && text_.substr(content.end, 3) == "-->");
    Advance(content.begin - 4, content.end + 3);
    ++texts_and_comments;
  }

 private:
  void CheckOrdered(Str s) const { FUZZ_CHECK(s.IsSet() && s.begin <= s.end && s.end <= text_.size()); }

  // Each event covers [begin, end) of the text, after the previous event.
  void Advance(size_t begin, size_t end) {
    // An event may start exactly where the previous one ended, but never earlier, and it may not
    // be empty.
    FUZZ_CHECK(begin >= previous_end_ && end > begin && end <= text_.size());
    previous_end_ = end;
    ++events;
  }

  std::string_view text_;
  size_t previous_end_ = 0;
};

// Every node's ranges lie in the text; siblings and children follow their
// predecessors in the text.
size_t CheckTree(const HtmlDoc& doc) {
  // Walks the tree with an explicit stack rather than recursion, since inputs can nest deeply. It
  // returns the number of text and comment nodes, which must equal the number of those events.
  const std::string_view text = doc.Text();
  auto inside = [&](Str s) { return s.IsSet() && s.begin <= s.end && s.end <= text.size(); };
  auto position = [&](const HtmlElement& e) {
    // A tag's position is its "<" and any other node's position is its content start, matching
    // where each event begins.
    return e.kind == HtmlElement::kTag ? e.name.begin - 1 : e.content.begin;
  };
  size_t texts_and_comments = 0;
  std::vector<const HtmlElement*> pending{&doc.Root()};
  while (!pending.empty()) {
    const HtmlElement& e = *pending.back();
    pending.pop_back();
    // The root has no place in the text, so its children start from 0.
    size_t previous = e.kind == HtmlElement::kRoot ? 0 : position(e);
    for (const HtmlElement& c : e.children) {
      FUZZ_CHECK(c.kind != HtmlElement::kRoot);
      if (c.kind == HtmlElement::kTag) {
        FUZZ_CHECK(inside(c.name) && c.name.begin >= 1 && text[c.name.begin - 1] == '<');
        if (c.end_name.IsSet()) FUZZ_CHECK(inside(c.end_name) && c.end_name.begin > c.name.end);
        for (const TAttribute& a : c.attributes)
          FUZZ_CHECK(inside(a.name) && (!a.value.IsSet() || inside(a.value)));
      } else if (c.kind == HtmlElement::kText) {
        FUZZ_CHECK(inside(c.content) && c.content.begin < c.content.end);
        ++texts_and_comments;
      } else {
        // Comments get the same loosened range rule as the Comment event, allowing content whose
        // end is one before its begin.
        FUZZ_CHECK(c.content.IsSet() && c.content.end + 1 >= c.content.begin && c.content.end <= text.size());
        ++texts_and_comments;
      }
      FUZZ_CHECK(position(c) >= previous);
      // Adding one means two siblings can never share a start. Children are checked against their
      // parent's own position.
      previous = position(c) + 1;
      if (!c.children.empty()) pending.push_back(&c);
    }
  }
  return texts_and_comments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  EventChecker checker(text);
  SimpleHtmlParser parser(text);
  // Each callback is bound to the matching checker member, so events are checked as they arrive.
  parser.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&EventChecker::StartTag>(&checker);
  parser.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&EventChecker::EndTag>(&checker);
  parser.OnText = SimpleHtmlParser::TextHandler::Bind<&EventChecker::Text>(&checker);
  parser.OnComment = SimpleHtmlParser::CommentHandler::Bind<&EventChecker::Comment>(&checker);
  parser.Parse();

  const HtmlDoc doc(text);
  // The tree must hold exactly one element per event.
  FUZZ_CHECK(doc.Elements().size() == checker.events);
  FUZZ_CHECK(CheckTree(doc) == checker.texts_and_comments);
  // Above kLiteralCompareLimit elements only the cheaper checks run.
  if (doc.Elements().size() <= kLiteralCompareLimit) {
    const HtmlElement literal = shparser_test::LiteralTreeBuilder(doc).Build();
    FUZZ_CHECK(shparser_test::DumpTree(doc.Root(), doc.Text()) ==
               shparser_test::DumpTree(literal, doc.Text()));
  }
  // The copy must keep the same number of top-level children.
  const HtmlDoc copy(doc);
  FUZZ_CHECK(copy.Root().children.size() == doc.Root().children.size());

  const Str url = shparser::FindImportStatement(text, Str{0, text.size()});
  // The result may have its begin set while its end is unset, so the begin is checked on its own
  // before the full range.
  if (url.begin != Str::kUnset) FUZZ_CHECK(url.begin <= text.size());
  if (url.IsSet()) FUZZ_CHECK(url.begin <= url.end && url.end < text.size());
  return 0;
}
