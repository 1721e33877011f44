/*
 * Finds the target of the first @import in a range of text. A state machine steps through the
 * range one character at a time; each state is a bound member that may switch to the next state or
 * stop the run. A quoted target ends at its matching quote, an unquoted one in parentheses at ')'.
 * If the range ends before the close, the result's end stays unset.
 */
#include "recognition/html/import_searcher.h"

#include "platform/ascii.h"

namespace shparser {

namespace {
constexpr std::string_view kImport = "@import";
}

void SearcherBase::Run(State first) {
  state_ = first;
  stopped_ = false;
  for (position_ = range_.begin; !stopped_ && position_ < range_.end; ++position_) state_();
}

Str ImportSearcher::Search() {
  found_ = Str{};
  Run(State::Bind<&ImportSearcher::ExpectImportState>(this));
  return found_;
}

void ImportSearcher::ExpectImportState() {
  // The word must be followed by at least one character, so that AfterImportState has something to
  // read.
  if (range_.end - position_ <= kImport.size()) return;
  if (!qm::AsciiEqualI(text_.substr(position_, kImport.size()), kImport)) return;
  state_ = State::Bind<&ImportSearcher::AfterImportState>(this);
  // The run's own step then passes over the character right after the word.
  position_ += kImport.size();
}

void ImportSearcher::AfterImportState() {
  const char c = text_[position_];
  if (c == '"' || c == '\'') {
    found_.begin = position_ + 1;
    close_ = c;
    state_ = State::Bind<&ImportSearcher::UntilCloseState>(this);
  } else if (c == '(') {
    found_.begin = position_ + 1;
    state_ = State::Bind<&ImportSearcher::InParenthesesState>(this);
  }
  // White space and anything else (the word url) is passed over.
}

void ImportSearcher::InParenthesesState() {
  const char c = text_[position_];
  if (IsHtmlSpace(c)) return;
  if (c == ')') {
    Stop();
    return;
  }
  if (c == '"' || c == '\'') {
    found_.begin = position_ + 1;
    close_ = c;
  } else {
    // Unquoted target: it starts at this character and runs up to ')'.
    found_.begin = position_;
    close_ = ')';
  }
  state_ = State::Bind<&ImportSearcher::UntilCloseState>(this);
}

void ImportSearcher::UntilCloseState() {
  if (text_[position_] != close_) return;
  found_.end = position_;
  Stop();
}

Str FindImportStatement(std::string_view text, Str range) { return ImportSearcher(text, range).Search(); }

}  // namespace shparser
