#pragma once
// Character-driven HTML tokenizer: start tags with attributes, end tags, text
// runs and comments, reported as ranges into the caller's text. It decodes no
// entities, folds no case and never fails; its narrow rules (a '/' after a
// name's white space still gives a start tag, script text is markup, an
// unfinished construct at the end is dropped) shape every tag path learned
// from a page, so they are kept as they are.
//
// How the tokens of one tag become attributes is a policy, so that a variant
// with another pairing shares the state machine instead of copying it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "recognition/html/shparser_handler.h"
#include "recognition/html/shparser_str.h"

namespace shparser {

struct TAttribute {
  Str name;
  Str value;  // unset when the attribute was written without a value
};

// name = value triples; a lone name is an attribute without value; a lone "="
// or "/" (as in «<br />») makes nothing. The test is on the tokens' text.
struct NameValuePairing {
  static void BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                              std::vector<TAttribute>& attributes);
};

inline void NameValuePairing::BuildAttributes(std::string_view text, const std::vector<Str>& tokens,
                                              std::vector<TAttribute>& attributes) {
  const size_t count = tokens.size();
  size_t i = 0;
  while (i < count) {
    // Filled field by field, as the tokens were stored (see PushToken).
    if (count - i >= 3 && tokens[i + 1].View(text) == "=") {
      TAttribute& attribute = attributes.emplace_back();
      attribute.name.begin = tokens[i].begin;
      attribute.name.end = tokens[i].end;
      attribute.value.begin = tokens[i + 2].begin;
      attribute.value.end = tokens[i + 2].end;
      i += 3;
      continue;
    }
    const std::string_view lone = tokens[i].View(text);
    if (lone != "=" && lone != "/") {
      TAttribute& attribute = attributes.emplace_back();
      attribute.name.begin = tokens[i].begin;
      attribute.name.end = tokens[i].end;
    }
    ++i;
  }
}

namespace detail {

// What ends a name or an unquoted value, one bit per kind, looked up per byte.
enum : uint8_t { kSpaceBit = 1, kCloseBit = 2, kEqualsBit = 4 };

struct CharClasses {
  uint8_t bits[256];
  constexpr CharClasses() : bits{} {
    for (int c = 0; c < 256; ++c)
      if (IsHtmlSpace(static_cast<char>(c))) bits[c] |= kSpaceBit;
    bits[static_cast<unsigned char>('>')] |= kCloseBit;
    bits[static_cast<unsigned char>('=')] |= kEqualsBit;
  }
};

inline constexpr CharClasses kCharClasses{};

}  // namespace detail

template <class AttributePairing>
class BasicSimpleHtmlParser {
 public:
  using TAttribute = shparser::TAttribute;
  using TAttributes = std::vector<TAttribute>;
  // (name, position after the '>', attributes in the order written); the
  // list is the tokenizer's own, valid during the call only.
  using StartTagHandler = Handler<Str, size_t, const TAttributes&>;
  // (name without its '/', last text run since the previous end tag or unset)
  using EndTagHandler = Handler<Str, Str>;
  // (name range of the latest tag, run)
  using TextHandler = Handler<Str, Str>;
  // (content between «<!--» and the first '-' of «-->»)
  using CommentHandler = Handler<Str>;

  explicit BasicSimpleHtmlParser(std::string_view text) : text_(text) {}
  virtual ~BasicSimpleHtmlParser() = default;

  // Every call starts from a clean state; handlers fire in document order.
  void Parse() {
    HandlerSink sink{this};
    ParseInto(sink);
  }

  // As Parse, with the events going to sink.StartTag, EndTag, Text and
  // Comment (the handlers' arguments) instead of the handlers: a caller
  // that takes every event has them compiled into the tokenizer's loop.
  // Before each start tag, sink.Attributes() names the list that the tag's
  // attributes are appended to and StartTag is given; a sink may keep the
  // attributes of all tags in it.
  template <class Sink>
  void ParseInto(Sink& sink);

  // Keeps at most count tokens of one tag, so that a tag of millions of
  // attributes cannot take the memory; whether any were dropped shows after
  // Parse.
  void LimitTagTokens(size_t count) { maxTagTokens_ = count; }
  bool DroppedTokens() const { return droppedTokens_; }

  StartTagHandler OnStartTag;
  EndTagHandler OnEndTag;
  TextHandler OnText;
  CommentHandler OnComment;

  // For a start-tag handler: the text from the tag's end up to `position` is
  // no markup (a script's content as a browser reads it). The tokenizer
  // reports nothing in it and goes on in text state at `position`.
  void SkipTo(size_t position) {
    skip_to_ = position;
    skipping_ = true;
  }

 private:
  struct HandlerSink {
    BasicSimpleHtmlParser* parser;
    void StartTag(Str name, size_t after, const TAttributes& attributes) {
      parser->OnStartTag(name, after, attributes);
    }
    void EndTag(Str name, Str lastRun) { parser->OnEndTag(name, lastRun); }
    void Text(Str name, Str run) { parser->OnText(name, run); }
    void Comment(Str content) { parser->OnComment(content); }
    TAttributes& Attributes() {
      parser->attributes_.clear();
      return parser->attributes_;
    }
  };

  // Fields are stored one by one: a range put together in memory and then
  // copied whole waits for the stores of its halves.
  void PushToken(size_t begin, size_t end) {
    if (tokens_.size() < maxTagTokens_) {
      Str& token = tokens_.emplace_back();
      token.begin = begin;
      token.end = end;
    } else {
      droppedTokens_ = true;
    }
  }

  std::string_view text_;
  std::vector<Str> tokens_;  // reused from tag to tag
  TAttributes attributes_;   // the current tag's list, reused from tag to tag
  size_t skip_to_ = 0;
  size_t maxTagTokens_ = static_cast<size_t>(-1);
  bool skipping_ = false;
  bool droppedTokens_ = false;
};

// The rules, read one character at a time, are a machine of states (text,
// tag name, comment, attribute list, name, value, quoted value). Here each
// state is a scan to the next character that can leave it, so a text run,
// a comment, a name or a value costs a search, not a step per byte; states
// that can only end with the tag are not kept between calls.
template <class P>
template <class Sink>
void BasicSimpleHtmlParser<P>::ParseInto(Sink& sink) {
  tokens_.clear();
  skipping_ = false;
  droppedTokens_ = false;
  const char* const text = text_.data();
  const size_t size = text_.size();
  const uint8_t* const classes = detail::kCharClasses.bits;
  auto is = [&](size_t p, uint8_t bits) {
    return (classes[static_cast<unsigned char>(text[p])] & bits) != 0;
  };
  auto find = [&](size_t from, char c) {
    const void* at = std::memchr(text + from, c, size - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text) : size;
  };
  // The latest tag's name, the run being read (begin unset outside one)
  // and the last run reported since the previous end tag.
  size_t nameBegin = Str::kUnset, nameEnd = Str::kUnset;
  size_t runBegin = Str::kUnset;
  size_t lastBegin = Str::kUnset, lastEnd = Str::kUnset;
  // p is past the start tag's '>'. Only a start-tag handler can skip.
  auto startTag = [&](size_t p, const TAttributes& attributes) {
    skipping_ = false;
    sink.StartTag(Str{nameBegin, nameEnd}, p, attributes);
    if (!skipping_) return p;
    skipping_ = false;
    p = std::max(p, skip_to_);
    lastBegin = lastEnd = Str::kUnset;
    runBegin = p;
    return p;
  };
  size_t p = 0;
  for (;;) {
    // Text: a run ends at the next '<' and is reported when it holds a character.
    if (p >= size) return;
    p = find(p, '<');
    if (p == size) return;
    if (runBegin != Str::kUnset && runBegin != p) {
      lastBegin = runBegin;
      lastEnd = p;
      sink.Text(Str{nameBegin, nameEnd}, Str{runBegin, p});
      runBegin = Str::kUnset;
    }
    const size_t b = ++p;
    nameBegin = b;
    // Tag name: the fourth character after '<' completes «<!--» and is
    // consumed by that test, so «<!-->» is not a whole comment while in
    // «<!--->» the marks overlap.
    while (p < size && p - b < 3 && !is(p, detail::kSpaceBit | detail::kCloseBit)) ++p;
    if (p == size) return;
    if (p - b == 3) {
      if (text[b] == '!' && text[b + 1] == '-' && text[b + 2] == '-') {
        runBegin = Str::kUnset;
        // At least four characters of «<!--» precede, so p - 2 stays inside the text.
        for (p = find(p + 1, '>'); p < size && (text[p - 1] != '-' || text[p - 2] != '-');)
          p = find(p + 1, '>');
        if (p == size) return;
        sink.Comment(Str{b + 3, p - 2});
        runBegin = ++p;
        continue;
      }
      while (p < size && !is(p, detail::kSpaceBit | detail::kCloseBit)) ++p;
      if (p == size) return;
    }
    nameEnd = p;
    if (text[p] == '>') {
      runBegin = ++p;
      if (b == nameEnd) continue;
      if (text[b] == '/') {
        sink.EndTag(Str{b + 1, nameEnd}, Str{lastBegin, lastEnd});
        lastBegin = lastEnd = Str::kUnset;
        continue;
      }
      p = startTag(p, sink.Attributes());
      continue;
    }
    // Attribute list: names, '=' and values, until '>'.
    tokens_.clear();
    ++p;
    for (;;) {
      while (p < size && is(p, detail::kSpaceBit)) ++p;
      if (p == size) return;
      char c = text[p];
      if (c == '>') break;
      if (c == '=') {
        PushToken(p, p + 1);
        for (++p; p < size && is(p, detail::kSpaceBit);) ++p;
        if (p == size) return;
        c = text[p];
        if (c != '"' && c != '\'') {
          // An unquoted value takes its first character whatever it is, even '>'.
          const size_t begin = p;
          for (++p; p < size && !is(p, detail::kSpaceBit | detail::kCloseBit);) ++p;
          if (p == size) return;
          PushToken(begin, p);
          continue;
        }
      } else if (c != '"' && c != '\'') {
        const size_t begin = p;
        for (++p; p < size && !is(p, detail::kSpaceBit | detail::kCloseBit | detail::kEqualsBit);) ++p;
        if (p == size) return;
        PushToken(begin, p);
        continue;
      }
      // A quoted name or value, the quotes not included.
      const size_t begin = p + 1;
      p = find(begin, c);
      if (p == size) return;
      PushToken(begin, p);
      ++p;
    }
    runBegin = ++p;
    TAttributes& attributes = sink.Attributes();
    P::BuildAttributes(text_, tokens_, attributes);
    tokens_.clear();
    p = startTag(p, attributes);
  }
}

extern template class BasicSimpleHtmlParser<NameValuePairing>;
using SimpleHtmlParser = BasicSimpleHtmlParser<NameValuePairing>;

}  // namespace shparser
