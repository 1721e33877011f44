#pragma once
// Free functions on byte text: words, replacement, white space, ellipsis.
#include <functional>
#include <string>
#include <string_view>

#include "store/char_set.h"

// 1-based position of the first byte of the n-th word (words are maximal runs
// of non-delimiters); 0 when there are fewer than n words or n < 1.
int FindDelimitedWord(int n, std::string_view text, const TCharSet& delimiters);

// The n-th word, or "" when there is none.
std::string ExtractDelimitedWord(int n, std::string_view text, const TCharSet& delimiters);

// Every occurrence of pattern, searched left to right and case-sensitively,
// replaced once; replaced text is never searched again. An empty pattern
// leaves the text as it is.
std::string ReplaceAllText(std::string_view text, std::string_view pattern, std::string_view replacement);

// Each byte 0..32 becomes one space (runs are not collapsed), then both ends
// are trimmed of spaces.
std::string NormalizeWhitespace(std::string_view text);

// True when every byte of the text is in the set; true for "".
bool ConsistsOfCharSet(std::string_view text, const TCharSet& set);

// Width in pixels of a text as it would be drawn; the window layer measures
// with its font.
using TTextWidthFunction = std::function<int(const std::string&)>;

// The UTF-8 text when it fits in maxWidth, else its longest prefix followed by
// "..." that fits, else "..." alone. Prefixes end on character boundaries.
std::string FitTextWithEllipsis(const std::string& text, const TTextWidthFunction& textWidth, int maxWidth);
