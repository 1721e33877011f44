/*
 * Byte-text helpers: finding and extracting the n-th word between delimiters, replacing every
 * match of a pattern, turning control bytes into spaces, testing bytes against a set, and
 * shortening UTF-8 text behind an ellipsis to a measured width. ExtractDelimitedWord builds on
 * FindDelimitedWord. FitTextWithEllipsis is the only one that calls back into its caller, through
 * the width function.
 */
#include "store/text_helpers.h"

#include <vector>

// Each pass skips a run of delimiters, counts the word that starts there, then skips that word.
// For example, with "," as the delimiter, n=2 in ",ab,,cd" finds 'c' at index 5 and returns 6.
int FindDelimitedWord(int n, std::string_view text, const TCharSet& delimiters) {
  if (n < 1) return 0;
  size_t i = 0;
  int count = 0;
  while (i < text.size()) {
    while (i < text.size() && delimiters.Contains(text[i])) ++i;
    if (i == text.size()) break;
    if (++count == n) return static_cast<int>(i) + 1;
    while (i < text.size() && !delimiters.Contains(text[i])) ++i;
  }
  return 0;
}

std::string ExtractDelimitedWord(int n, std::string_view text, const TCharSet& delimiters) {
  const int pos = FindDelimitedWord(n, text, delimiters);
  if (pos == 0) return {};
  // The position is 1-based, so one is taken off. The word runs to the next delimiter or to the
  // end of the text.
  const size_t begin = static_cast<size_t>(pos) - 1;
  size_t end = begin;
  while (end < text.size() && !delimiters.Contains(text[end])) ++end;
  return std::string(text.substr(begin, end - begin));
}

std::string ReplaceAllText(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  // The search resumes past each match, so overlapping hits are skipped: "aaa" with "aa" replaced
  // by "b" gives "ba".
  for (size_t hit = text.find(pattern); hit != std::string_view::npos; hit = text.find(pattern, from)) {
    out.append(text.substr(from, hit - from));
    out.append(replacement);
    from = hit + pattern.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string NormalizeWhitespace(std::string_view text) {
  // The cast to unsigned keeps bytes 128..255, such as UTF-8 lead and continuation bytes, from
  // counting as spaces.
  auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  std::string out(text.substr(begin, end - begin));
  for (char& c : out)
    if (isSpace(c)) c = ' ';
  return out;
}

bool ConsistsOfCharSet(std::string_view text, const TCharSet& set) {
  for (char c : text)
    if (!set.Contains(c)) return false;
  return true;
}

std::string FitTextWithEllipsis(const std::string& text, const TTextWidthFunction& textWidth, int maxWidth) {
  if (textWidth(text) <= maxWidth) return text;
  // Byte offsets where a character starts; UTF-8 continuation bytes never do.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.empty()) return text;
  auto shortened = [&](size_t kept) { return text.substr(0, starts[kept]) + "..."; };
  // A prefix is never narrower than a shorter one, so the longest prefix that
  // fits is found by bisection: a paint of a long status text measures a few
  // candidates instead of one per character. Keeping none always "fits".
  size_t fits = 0;
  size_t tooWide = starts.size();
  while (tooWide - fits > 1) {
    // Invariant: a prefix of fits characters fits, and a prefix of tooWide characters does not,
    // since the whole text was already too wide. The loop ends when the two are adjacent.
    const size_t kept = fits + (tooWide - fits) / 2;
    if (textWidth(shortened(kept)) <= maxWidth)
      fits = kept;
    else
      tooWide = kept;
  }
  return shortened(fits);
}
