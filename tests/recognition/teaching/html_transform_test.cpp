#include "recognition/teaching/html_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/teaching/tag_remover.h"

namespace {

using htmltransform::SimpleHtmlParser;
using htmltransform::Str;

// The attributes of every start tag, written "name=value" and joined by ",".
class AttributeLog {
 public:
  explicit AttributeLog(std::string_view text) : text_(text), parser_(text) {
    parser_.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&AttributeLog::StartTag>(this);
  }
  std::string Run() {
    parser_.Parse();
    return out_;
  }

 private:
  void StartTag(Str, size_t, const SimpleHtmlParser::TAttributes& attributes) {
    for (const auto& a : attributes) {
      out_ += (out_.empty() ? "" : ",") + a.name.ToString(text_) + "=" + a.value.ToString(text_);
    }
  }
  std::string_view text_;
  SimpleHtmlParser parser_;
  std::string out_;
};

TEST(HtmlTransformParser, PairsOnlyTokensAroundAnEqualsSign) {
  const struct {
    const char* tag;
    const char* attributes;
  } cases[] = {
      {"<a href=x selected>", "href=x"},
      {"<a selected href='y'>", "href=y"},
      {"<a =x>", ""},
      {"<a href >", ""},
      {"<a href=>", ""},  // the value runs on past '>' and the tag never ends
      {"<a b = c = d>", "b=c,c=d"},
      {"<a b=c=d>", "b=c=d"},
      {"<img src=\"a b\" alt='' width=1>", "src=a b,alt=,width=1"},
      {"<a '='>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributeLog(c.tag).Run(), c.attributes) << c.tag;
}

// Records the changes it is given before the rebuild; each produces its text
// from the table, indexed by the change's first range position.
class ScriptedTransform : public HtmlTransformBase {
 public:
  struct Edit {
    size_t start, end;
    std::string replacement;
  };
  ScriptedTransform(std::string_view text, std::vector<Edit> edits)
      : HtmlTransformBase(text, std::string()), edits_(std::move(edits)) {
    for (size_t i = 0; i < edits_.size(); ++i) RecordChange(&Produce, edits_[i].start, edits_[i].end, i, 0);
  }

 private:
  static std::string Produce(const TChanges& change, const HtmlTransformBase& owner) {
    return static_cast<const ScriptedTransform&>(owner).edits_[change.RangeBegin].replacement;
  }
  std::vector<Edit> edits_;
};

TEST(HtmlTransformBase, RebuildsInTextOrderAndDropsOnlyAnOverlappingChange) {
  const struct {
    const char* name;
    const char* text;
    std::vector<ScriptedTransform::Edit> edits;
    const char* result;
  } cases[] = {
      {"no change", "<p>x</p>", {}, "<p>x</p>"},
      {"empty text", "", {}, ""},
      {"text order, whatever the recording order", "abcdef", {{4, 5, "E"}, {0, 1, "A"}}, "AbcdEf"},
      {"an insertion comes before a replacement at its place",
       "abcdef",
       {{1, 3, "[bc]"}, {1, 1, "^"}},
       "a^[bc]def"},
      {"an insertion at the end of a range comes after it", "abcdef", {{3, 3, "^"}, {1, 3, "X"}}, "aX^def"},
      {"equal ranges keep the recording order", "abc", {{1, 1, "1"}, {1, 1, "2"}}, "a12bc"},
      {"insertions at both ends", "ab", {{2, 2, "]"}, {0, 0, "["}}, "[ab]"},
      // The change inside the one before it is dropped, the rest still apply.
      {"overlap", "abcdefgh", {{1, 4, "X"}, {2, 3, "Y"}, {3, 6, "Z"}, {6, 7, "W"}}, "aXefWh"},
  };
  for (const auto& c : cases) {
    ScriptedTransform transform(c.text, c.edits);
    EXPECT_EQ(transform.Transform(), c.result) << c.name;
  }
}

TEST(TagRemover, RemovesWholeElementsOfTheName) {
  const struct {
    const char* page;
    const char* result;
  } cases[] = {
      {"<p>a</p><script>x=1;</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"<SCRIPT src=x></Script>t", "t"},
      {"<script>var s='<script>';</script>z", "z"},
      {"<p>a</p><script>x", "<p>a</p><script>x"},
      {"<script>x</script><p>b</p><script>y", "<p>b</p><script>y"},
      {"<div><script>a</script></div><script>b</script>c", "<div></div>c"},
      // «</script >» is a start tag named "/script" to the tokenizer, yet it
      // ends the element: the text up to the next script stays.
      {"<script>x</script >y<p>q</p><script>w</script>", "y<p>q</p>"},
      {"<script>x</SCRIPT\n>y", "y"},
      // A script ends at its first «</script» whatever '<' or quote it holds.
      {"<script>for(i=0;i<n;i++){}</script><p>a</p>", "<p>a</p>"},
      {"<script>if(a<b)x();</script><p>keep</p><script>y</script>z", "<p>keep</p>z"},
      {"<script>s=\"<a title='x\";</script><p>kept</p><script>y</script>", "<p>kept</p>"},
      {"<p>a</p><script>a<b</script", "<p>a</p><script>a<b</script"},
      {"<p>no script</p>", "<p>no script</p>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveScriptElements(c.page), c.result) << c.page;
}

TEST(TagRemover, RemovesAnyTagNameIgnoringCase) {
  const std::string page = "<p>a<IFRAME src=x><b>in</b></iframe>b</p><iframe>c";
  EXPECT_EQ(TagRemover(page, "iframe").Transform(), "<p>ab</p><iframe>c");
}

}  // namespace
