#pragma once
// URL combining and cutting, and splitting of link texts for link patterns.
// URLs are byte strings: nothing is percent-decoded, re-encoded or re-cased.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/char_set.h"

// One part of a split URL: its name, then its value.
using TURLPart = std::pair<std::string, std::string>;
using URLPartsVector = std::vector<TURLPart>;

// The reference resolved against the base as RFC 3986 section 5 says. A
// reference with a scheme of its own is kept; one without a hierarchical part
// ("javascript:", "mailto:") is returned exactly as written. "" when a
// relative reference meets a base without a scheme.
std::string CombineURL(std::string_view baseURL, std::string_view relativeURL);

// Length of a leading "scheme:" without its colon, or 0 when the text has none.
size_t SchemeLength(std::string_view url);

// The URL without a leading "scheme://" (any letter case), cut before the
// first "?" or "/"; the whole rest when there is neither.
std::string URLHostPart(std::string_view url);

// An empty URL leaves parts untouched. Otherwise parts becomes: the text
// before the first "?" (the whole URL when there is none) with an empty
// value, then one part per "&"-separated piece holding "=" (name before the
// first "=", value after it). A URL without "?" is scanned for pieces too, and
// a "#fragment" stays in the last value: link patterns and field IDs are built
// from exactly this split.
void SplitURLIntoParts(std::string_view url, URLPartsVector& parts);

// Cuts the text at every delimiter: each delimiter ends a word (an empty one
// too) and is kept as that word's one-byte separator; a non-empty rest is the
// last word with an empty separator. Both outputs are replaced.
void SplitByCharSet(std::string_view text, const TCharSet& delimiters, std::vector<std::string>& words,
                    std::vector<std::string>& separators);
