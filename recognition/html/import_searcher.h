#pragma once
// Finds the URL of the first style-sheet "@import" statement of a text, with
// a small character-driven machine of the same kind as the tokenizer.
#include <cstddef>
#include <string_view>

#include "recognition/html/shparser_handler.h"
#include "recognition/html/shparser_str.h"

namespace shparser {

// A range of a text walked one position at a time by the current state.
class SearcherBase {
 public:
  SearcherBase(std::string_view text, Str range) : text_(text), range_(range), position_(range.begin) {}
  virtual ~SearcherBase() = default;

 protected:
  using State = Handler<>;

  // Calls the current state for each position from the range's begin while
  // the position lies before its end and no state has stopped the run. A
  // state may move the position on to pass characters over.
  void Run(State first);
  void Stop() { stopped_ = true; }

  std::string_view text_;
  Str range_;
  size_t position_;
  State state_;
  bool stopped_ = false;
};

class ImportSearcher : public SearcherBase {
 public:
  using SearcherBase::SearcherBase;

  // The URL's range; it reads as empty when no URL follows the first
  // "@import", or when there is none.
  Str Search();

 private:
  void ExpectImportState();
  void AfterImportState();
  void InParenthesesState();
  void UntilCloseState();

  Str found_;
  char close_ = ')';
};

Str FindImportStatement(std::string_view text, Str range);

}  // namespace shparser
