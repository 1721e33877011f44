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
#include <cstddef>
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
  void Parse();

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
    state_ = &BasicSimpleHtmlParser::SkipState;
  }

 private:
  using State = void (BasicSimpleHtmlParser::*)(size_t p, char c);

  void TextState(size_t p, char c);
  void SkipState(size_t p, char c);
  void TagNameState(size_t p, char c);
  void CommentState(size_t p, char c);
  void AttributeListState(size_t p, char c);
  void NameTokenState(size_t p, char c);
  void BeforeValueState(size_t p, char c);
  void QuotedTokenState(size_t p, char c);
  void ValueTokenState(size_t p, char c);

  void AppendToken(size_t end) {
    token_.end = end;
    PushToken(token_);
  }
  void PushToken(Str token) {
    if (tokens_.size() < maxTagTokens_)
      tokens_.push_back(token);
    else
      droppedTokens_ = true;
  }

  std::string_view text_;
  Str name_;
  Str run_;
  Str last_run_;
  State state_ = &BasicSimpleHtmlParser::TextState;
  std::vector<Str> tokens_;  // first in, first out; reused from tag to tag
  char quote_ = '"';
  Str token_;
  TAttributes attributes_;  // the current tag's list, reused from tag to tag
  size_t skip_to_ = 0;
  size_t maxTagTokens_ = static_cast<size_t>(-1);
  bool droppedTokens_ = false;
};

template <class P>
void BasicSimpleHtmlParser<P>::Parse() {
  state_ = &BasicSimpleHtmlParser::TextState;
  name_ = run_ = last_run_ = token_ = Str{};
  tokens_.clear();
  droppedTokens_ = false;
  const char* text = text_.data();
  const size_t size = text_.size();
  // Text runs, quoted values and comments end at one character each, names
  // and unquoted values at a few: they are skipped in bulk to it, which is
  // what the states would do byte by byte.
  auto find = [&](size_t from, char c) {
    const void* at = std::memchr(text + from, c, size - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text) : size;
  };
  size_t p = 0;
  while (p < size) {
    if (state_ == &BasicSimpleHtmlParser::TextState) {
      const size_t q = find(p, '<');
      if (q != p && run_.begin != Str::kUnset) run_.end = q - 1;
      if (q == size) break;
      p = q;
    } else if (state_ == &BasicSimpleHtmlParser::QuotedTokenState) {
      p = find(p, quote_);
      if (p == size) break;
    } else if (state_ == &BasicSimpleHtmlParser::TagNameState) {
      // Only the fourth character after '<' (the «<!--» test), white space
      // and '>' do anything while a name is read.
      while (p < size && p - name_.begin != 3 && text[p] != '>' && !IsHtmlSpace(text[p])) ++p;
      if (p == size) break;
    } else if (state_ == &BasicSimpleHtmlParser::NameTokenState) {
      while (p < size && text[p] != '>' && text[p] != '=' && !IsHtmlSpace(text[p])) ++p;
      if (p == size) break;
    } else if (state_ == &BasicSimpleHtmlParser::ValueTokenState) {
      while (p < size && text[p] != '>' && !IsHtmlSpace(text[p])) ++p;
      if (p == size) break;
    } else if (state_ == &BasicSimpleHtmlParser::CommentState) {
      // At least four characters of «<!--» precede, so p - 2 stays inside the text.
      p = find(p, '>');
      while (p < size && (text[p - 1] != '-' || text[p - 2] != '-')) p = find(p + 1, '>');
      if (p == size) break;
    }
    (this->*state_)(p, text[p]);
    ++p;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::TextState(size_t p, char c) {
  if (run_.begin != Str::kUnset) run_.end = p;
  if (c != '<') return;
  if (run_.NonEmpty()) {
    last_run_ = run_;
    OnText(name_, run_);
    run_.begin = Str::kUnset;
  }
  name_.begin = p + 1;
  state_ = &BasicSimpleHtmlParser::TagNameState;
}

template <class P>
void BasicSimpleHtmlParser<P>::SkipState(size_t p, char c) {
  if (p < skip_to_) return;
  run_ = last_run_ = Str{};
  run_.begin = p;
  state_ = &BasicSimpleHtmlParser::TextState;
  TextState(p, c);
}

template <class P>
void BasicSimpleHtmlParser<P>::TagNameState(size_t p, char c) {
  // The fourth character after '<' completes «<!--» and is consumed by this
  // test: «<!-->» is not a whole comment, while in «<!--->» the marks overlap.
  if (p - name_.begin == 3 && text_[p - 3] == '!' && text_[p - 2] == '-' && text_[p - 1] == '-') {
    run_.begin = Str::kUnset;
    state_ = &BasicSimpleHtmlParser::CommentState;
    return;
  }
  if (c == '>') {
    name_.end = p;
    run_.begin = p + 1;
    if (name_.begin != name_.end) {
      if (text_[name_.begin] == '/') {
        OnEndTag(Str{name_.begin + 1, name_.end}, last_run_);
        last_run_ = Str{};
      } else {
        state_ = &BasicSimpleHtmlParser::TextState;
        attributes_.clear();
        OnStartTag(name_, p + 1, attributes_);
        return;
      }
    }
    state_ = &BasicSimpleHtmlParser::TextState;
  } else if (IsHtmlSpace(c)) {
    name_.end = p;
    tokens_.clear();
    state_ = &BasicSimpleHtmlParser::AttributeListState;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::CommentState(size_t p, char c) {
  // At least four characters of «<!--» precede, so p - 2 stays inside the text.
  if (c == '>' && text_[p - 1] == '-' && text_[p - 2] == '-') {
    OnComment(Str{name_.begin + 3, p - 2});
    run_.begin = p + 1;
    state_ = &BasicSimpleHtmlParser::TextState;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::AttributeListState(size_t p, char c) {
  if (IsHtmlSpace(c)) return;
  switch (c) {
    case '>':
      run_.begin = p + 1;
      attributes_.clear();
      P::BuildAttributes(text_, tokens_, attributes_);
      tokens_.clear();
      state_ = &BasicSimpleHtmlParser::TextState;
      OnStartTag(name_, p + 1, attributes_);
      break;
    case '=':
      PushToken(Str{p, p + 1});
      state_ = &BasicSimpleHtmlParser::BeforeValueState;
      break;
    case '"':
    case '\'':
      quote_ = c;
      token_.begin = p + 1;
      state_ = &BasicSimpleHtmlParser::QuotedTokenState;
      break;
    default:
      token_.begin = p;
      state_ = &BasicSimpleHtmlParser::NameTokenState;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::NameTokenState(size_t p, char c) {
  if (IsHtmlSpace(c) || c == '=' || c == '>') {
    AppendToken(p);
    state_ = &BasicSimpleHtmlParser::AttributeListState;
    AttributeListState(p, c);
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::BeforeValueState(size_t p, char c) {
  if (IsHtmlSpace(c)) return;
  if (c == '"' || c == '\'') {
    quote_ = c;
    token_.begin = p + 1;
    state_ = &BasicSimpleHtmlParser::QuotedTokenState;
  } else {
    token_.begin = p;
    state_ = &BasicSimpleHtmlParser::ValueTokenState;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::QuotedTokenState(size_t p, char c) {
  if (c == quote_) {
    AppendToken(p);
    state_ = &BasicSimpleHtmlParser::AttributeListState;
  }
}

template <class P>
void BasicSimpleHtmlParser<P>::ValueTokenState(size_t p, char c) {
  if (IsHtmlSpace(c) || c == '>') {
    AppendToken(p);
    state_ = &BasicSimpleHtmlParser::AttributeListState;
    AttributeListState(p, c);
  }
}

extern template class BasicSimpleHtmlParser<NameValuePairing>;
using SimpleHtmlParser = BasicSimpleHtmlParser<NameValuePairing>;

}  // namespace shparser
