#include "recognition/html/simple_html_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shparser {
namespace {

// Writes each event as one word: S:name[attrs]@after, E:name(last run or -),
// T:tag name|run, C:content.
template <class Parser>
class EventLog {
 public:
  explicit EventLog(std::string_view text) : text_(text), parser_(text) {
    parser_.OnStartTag = Parser::StartTagHandler::template Bind<&EventLog::StartTag>(this);
    parser_.OnEndTag = Parser::EndTagHandler::template Bind<&EventLog::EndTag>(this);
    parser_.OnText = Parser::TextHandler::template Bind<&EventLog::Text>(this);
    parser_.OnComment = Parser::CommentHandler::template Bind<&EventLog::Comment>(this);
  }

  std::string Run() {
    out_.clear();
    parser_.Parse();
    return out_;
  }

 private:
  void Add(const std::string& event) { out_ += (out_.empty() ? "" : " ") + event; }
  std::string S(Str s) const { return s.ToString(text_); }

  void StartTag(Str name, size_t after, const std::vector<TAttribute>& attributes) {
    std::string e = "S:" + S(name) + "[";
    for (size_t i = 0; i < attributes.size(); ++i) {
      e += (i ? "," : "") + S(attributes[i].name);
      if (attributes[i].value.IsSet()) e += "=" + S(attributes[i].value);
    }
    Add(e + "]@" + std::to_string(after));
  }
  void EndTag(Str name, Str last_run) {
    Add("E:" + S(name) + "(" + (last_run.IsSet() ? S(last_run) : "-") + ")");
  }
  void Text(Str tag_name, Str run) { Add("T:" + S(tag_name) + "|" + S(run)); }
  void Comment(Str content) { Add("C:" + S(content)); }

  std::string_view text_;
  Parser parser_;
  std::string out_;
};

std::string Events(std::string_view text) { return EventLog<SimpleHtmlParser>(text).Run(); }

struct EventCase {
  const char* input;
  const char* events;
};

TEST(SimpleHtmlParserTest, ReportsEventsAsTheRulesSay) {
  const EventCase cases[] = {
      // Text outside the first '<' and the last '>' is never reported.
      {"x<p>Hello</p>y", "S:p[]@4 T:p|Hello E:p(Hello)"},
      {"", ""},
      {"plain text", ""},
      // Attributes: quoted, unquoted, valueless, spaces around '='.
      {"<a href='x' title=y disabled>", "S:a[href=x,title=y,disabled]@29"},
      {"<a href = \"x y\" b = c>", "S:a[href=x y,b=c]@22"},
      {"<a b=\"it's\" c='say \"hi\"'>", "S:a[b=it's,c=say \"hi\"]@25"},
      {"<a title='1>2'>", "S:a[title=1>2]@15"},
      {"<a href=>x</a>", "S:a[href=>x</a]@14"},
      {"<a href=''>", "S:a[href=]@11"},
      {"<a b=c=d>", "S:a[b=c=d]@9"},
      // The pairing looks at the tokens' text: a quoted "=" joins, lone ones vanish.
      {"<a b '=' c>", "S:a[b=c]@11"},
      {"<a =x>", "S:a[x]@6"},
      {"<a b =>", ""},  // the '>' starts a value that never ends
      // No empty-element syntax.
      {"<br/>", "S:br/[]@5"},
      {"<br />", "S:br[]@6"},
      {"<img src=a/>", "S:img[src=a/]@12"},
      // The '/' test is made only when '>' follows the name directly.
      {"</td >", "S:/td[]@6"},
      {"</>", "E:(-)"},
      {"<>", ""},
      {"< b>", "S:[b]@4"},
      {"<a<b>", "S:a<b[]@5"},
      // Comments: the fourth character after '<' completes «<!--» and is consumed.
      {"<!---->", "C:"},
      {"<!--x-->", "C:x"},
      {"<!-->", ""},
      {"<!-->a-->", "C:>a"},
      {"<!--->", "C:"},
      {"<!-- a > b -- c -->", "C: a > b -- c "},
      {"<!-x->", "S:!-x-[]@6"},
      // Declarations and processing instructions are start tags.
      {"<!DOCTYPE html>", "S:!DOCTYPE[html]@15"},
      {"<?xml version='1.0'?>", "S:?xml[version=1.0,?]@21"},
      // Script text is markup.
      {"<script>if (a<b) x();</script>", "S:script[]@8 T:script|if (a S:b)[x();</script]@30"},
      // Case and entity references stay as written.
      {"<A HREF='&amp;'>X&nbsp;</A>", "S:A[HREF=&amp;]@16 T:A|X&nbsp; E:A(X&nbsp;)"},
      // The last run is the latest run since the previous end tag, or unset.
      {"<p>a<b>b</p>", "S:p[]@3 T:p|a S:b[]@7 T:b|b E:p(b)"},
      {"<p></p><i>x</i></b>", "S:p[]@3 E:p(-) S:i[]@10 T:i|x E:i(x) E:b(-)"},
      {"<style>a{}</style>", "S:style[]@7 T:style|a{} E:style(a{})"},
      // The tag name handed to OnText: the start tag's, the end tag's with its
      // '/', and empty after a comment.
      {"<p>a</p>b<i>", "S:p[]@3 T:p|a E:p(a) T:/p|b S:i[]@12"},
      {"<p><!--c-->d<i>", "S:p[]@3 C:c T:|d S:i[]@15"},
      {"<!--c-->d<i>", "C:c T:|d S:i[]@12"},
      {"<p x=1>a<i>", "S:p[x=1]@7 T:p|a S:i[]@11"},
      // White space is exactly the six ASCII characters; 0xA0 is not one.
      {"<a\vb\fc\rd\ne\tf>", "S:a[b,c,d,e,f]@13"},
      {"<a\xA0"
       "b>",
       "S:a\xA0"
       "b[]@5"},
      // Unfinished constructs at the end swallow the rest without events.
      {"<p>a</p><b", "S:p[]@3 T:p|a E:p(a)"},
      {"<p>x<!-- y", "S:p[]@3 T:p|x"},
      {"<a b=\"x>y</a>", ""},
      {"<p>a < b</p>c>", "S:p[]@3 T:p|a  S:[b</p]@12"},
  };
  for (const EventCase& c : cases) EXPECT_EQ(Events(c.input), c.events) << "input: " << c.input;
}

TEST(SimpleHtmlParserTest, ParseAgainStartsClean) {
  const std::string text = "<p a=1>x</p><i";
  EventLog<SimpleHtmlParser> log(text);
  const std::string first = log.Run();
  EXPECT_EQ(first, "S:p[a=1]@7 T:p|x E:p(x)");
  EXPECT_EQ(log.Run(), first);
}

TEST(SimpleHtmlParserTest, UnsetHandlersAreSkipped) {
  const std::string text = "<p>a</p><!--c--><br>b<i>";
  SimpleHtmlParser parser(text);
  struct Runs {
    std::string_view text;
    std::vector<std::string> runs;
    void Add(Str, Str run) { runs.emplace_back(run.View(text)); }
  } runs{text, {}};
  parser.OnText = SimpleHtmlParser::TextHandler::Bind<&Runs::Add>(&runs);
  parser.Parse();
  EXPECT_EQ(runs.runs, (std::vector<std::string>{"a", "b"}));
}

// A variant tokenizer differs only in how tokens become attributes.
struct TokensAsNames {
  static void BuildAttributes(std::string_view, const std::vector<Str>& tokens,
                              std::vector<TAttribute>& attributes) {
    for (const Str& t : tokens) attributes.push_back(TAttribute{t, Str{}});
  }
};

TEST(SimpleHtmlParserTest, AttributePairingIsAPolicy) {
  using Variant = BasicSimpleHtmlParser<TokensAsNames>;
  EXPECT_EQ(EventLog<Variant>("<a b = 'c' d>t</a>").Run(), "S:a[b,=,c,d]@13 T:a|t E:a(t)");
}

}  // namespace
}  // namespace shparser
