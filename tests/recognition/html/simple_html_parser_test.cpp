#include "recognition/html/simple_html_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace shparser {
namespace {

// Writes each event as one word: S:name[attrs]@after, E:name(last run or -),
// T:tag name|run, C:content. With skip > 0, the handler of a start tag named
// "x" makes the next skip characters no markup (SkipTo), and the other
// handlers ask for a skip to the end, which only a start tag's may do.
template <class Parser>
class EventLog {
 public:
  explicit EventLog(std::string_view text, size_t skip = 0) : text_(text), parser_(text), skip_(skip) {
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
    if (skip_ && S(name) == "x") parser_.SkipTo(after + skip_);
  }
  void EndTag(Str name, Str last_run) {
    Add("E:" + S(name) + "(" + (last_run.IsSet() ? S(last_run) : "-") + ")");
    SkipOutOfTurn();
  }
  void Text(Str tag_name, Str run) {
    Add("T:" + S(tag_name) + "|" + S(run));
    SkipOutOfTurn();
  }
  void Comment(Str content) {
    Add("C:" + S(content));
    SkipOutOfTurn();
  }
  void SkipOutOfTurn() {
    if (skip_) parser_.SkipTo(text_.size());
  }

  std::string_view text_;
  Parser parser_;
  size_t skip_;
  std::string out_;
};

std::string Events(std::string_view text, size_t skip = 0) {
  return EventLog<SimpleHtmlParser>(text, skip).Run();
}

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

// The rules read literally: one state step per character, no skipping, in
// the event words of EventLog (with its skip after a start tag "x").
std::string LiteralEvents(std::string_view t, size_t skip = 0) {
  enum State {
    kText,
    kTagName,
    kComment,
    kAttributes,
    kNameToken,
    kBeforeValue,
    kQuoted,
    kValueToken,
    kSkip
  };
  constexpr size_t kUnset = Str::kUnset;
  State state = kText;
  size_t skipTo = 0;
  Str name, run, lastRun, token;
  char quote = '"';
  std::vector<Str> tokens;
  std::string out;
  auto add = [&](const std::string& e) { out += (out.empty() ? "" : " ") + e; };
  auto text = [&](Str r) { return r.ToString(t); };
  auto startTag = [&](size_t after) {
    std::string e = "S:" + text(name) + "[";
    bool first = true;
    auto attribute = [&](Str n, Str v) {
      e += (first ? "" : ",") + text(n);
      if (v.IsSet()) e += "=" + text(v);
      first = false;
    };
    for (size_t i = 0; i < tokens.size();) {
      if (tokens.size() - i >= 3 && text(tokens[i + 1]) == "=") {
        attribute(tokens[i], tokens[i + 2]);
        i += 3;
        continue;
      }
      if (text(tokens[i]) != "=" && text(tokens[i]) != "/") attribute(tokens[i], Str{});
      ++i;
    }
    add(e + "]@" + std::to_string(after));
    if (skip && text(name) == "x") skipTo = after + skip;
  };
  // After a start tag: text, or the skip its handler asked for.
  auto afterStartTag = [&] { state = skipTo > 0 ? kSkip : kText; };
  auto beginToken = [&](size_t p, char c, State unquoted) {
    const bool quoted = c == '"' || c == '\'';
    if (quoted) quote = c;
    token.begin = quoted ? p + 1 : p;
    state = quoted ? kQuoted : unquoted;
  };
  for (size_t p = 0; p < t.size(); ++p) {
    const char c = t[p];
    const bool space = IsHtmlSpace(c);
    bool again = true;
    while (again) {
      again = false;
      switch (state) {
        case kText:
          if (run.begin != kUnset) run.end = p;
          if (c != '<') break;
          if (run.NonEmpty()) {
            lastRun = run;
            add("T:" + text(name) + "|" + text(run));
            run.begin = kUnset;
          }
          name.begin = p + 1;
          state = kTagName;
          break;
        case kTagName:
          if (p - name.begin == 3 && t.substr(name.begin, 3) == "!--") {
            run.begin = kUnset;
            state = kComment;
          } else if (c == '>') {
            name.end = p;
            run.begin = p + 1;
            if (name.begin != name.end && t[name.begin] == '/') {
              add("E:" + text(Str{name.begin + 1, name.end}) + "(" + (lastRun.IsSet() ? text(lastRun) : "-") +
                  ")");
              lastRun = Str{};
            } else if (name.begin != name.end) {
              tokens.clear();
              state = kText;
              startTag(p + 1);
              afterStartTag();
              break;
            }
            state = kText;
          } else if (space) {
            name.end = p;
            tokens.clear();
            state = kAttributes;
          }
          break;
        case kComment:
          if (c == '>' && t[p - 1] == '-' && t[p - 2] == '-') {
            add("C:" + text(Str{name.begin + 3, p - 2}));
            run.begin = p + 1;
            state = kText;
          }
          break;
        case kAttributes:
          if (space) break;
          if (c == '>') {
            run.begin = p + 1;
            startTag(p + 1);
            afterStartTag();
          } else if (c == '=') {
            tokens.push_back(Str{p, p + 1});
            state = kBeforeValue;
          } else {
            beginToken(p, c, kNameToken);
          }
          break;
        case kNameToken:
        case kValueToken:
          if (space || c == '>' || (state == kNameToken && c == '=')) {
            token.end = p;
            tokens.push_back(token);
            state = kAttributes;
            again = true;
          }
          break;
        case kBeforeValue:
          if (!space) beginToken(p, c, kValueToken);
          break;
        case kQuoted:
          if (c == quote) {
            token.end = p;
            tokens.push_back(token);
            state = kAttributes;
          }
          break;
        case kSkip:
          if (p < skipTo) break;
          skipTo = 0;
          run = lastRun = Str{};
          run.begin = p;
          state = kText;
          again = true;
          break;
      }
    }
  }
  return out;
}

// Markup from pieces that open, end and break every kind of construct.
std::string RandomMarkup(std::mt19937& rng) {
  static const char* const pieces[] = {
      "<", ">",  "</", "<!--", "-->", "-",   "!",    "=",     "\"",   "'",    " ",           "\t",   "\n",
      "a", "bc", "/",  "x=y",  "<a ", "<p>", "</p>", "<br/>", "<!x>", "href", "<b c='d>e'>", "<!-->"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  std::string page;
  for (int n = length(rng); n > 0; --n) page += pieces[pick(rng)];
  return page;
}

// Runs, quoted values, names and comments are skipped in bulk; the events
// must stay those of the character-by-character rules.
TEST(SimpleHtmlParserTest, ReportsTheEventsOfTheLiteralRules) {
  std::mt19937 rng(20);
  for (int i = 0; i < 20000; ++i) {
    const std::string page = RandomMarkup(rng);
    ASSERT_EQ(Events(page), LiteralEvents(page)) << "page: " << page;
  }
}

// A start-tag handler may declare what follows no markup; a skip asked for
// by any other handler is not taken.
TEST(SimpleHtmlParserTest, SkipsAsTheLiteralRulesWhenAStartTagAsks) {
  std::mt19937 rng(21);
  for (int i = 0; i < 20000; ++i) {
    const std::string page = RandomMarkup(rng) + "<x>" + RandomMarkup(rng) + "<x a=1>" + RandomMarkup(rng);
    for (size_t skip : {1, 4, 30})
      ASSERT_EQ(Events(page, skip), LiteralEvents(page, skip)) << "page: " << page;
  }
}

TEST(SimpleHtmlParserTest, ReportsTheEventsOfTheLiteralRulesOnRealPages) {
  QM_REQUIRE_SHARED_PAGES();
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    const std::string page = qmtest::ReadFileBytes(entry.path().string());
    EXPECT_EQ(Events(page), LiteralEvents(page)) << entry.path();
    ++pages;
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace shparser
