#pragma once
// Finding a text in the stored topics of a resource: the matching of one
// converted text, the walk over a resource's topics and the marked text of a
// result node. No widget: the Search window and the benchmark share it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/resource_topic.h"

// One occurrence: 1-based position and length, both in characters (code
// points) of the searched text.
struct TTextMatch {
  int Position = 0;
  int Length = 0;
  bool operator==(const TTextMatch& o) const { return Position == o.Position && Length == o.Length; }
};
using TMatchList = std::vector<TTextMatch>;

// The characters of a UTF-8 text; a byte that starts no well-formed sequence
// is one character of its own, which no typed text can equal.
std::u32string DecodeCharacters(std::string_view utf8);

// The first index at which the pattern occurs, each character compared after
// simple Unicode case folding; text.size() when there is none.
size_t SearchIgnoringCase(std::u32string_view text, std::u32string_view pattern);
// All non-overlapping occurrences, from the start.
bool FindMatchesCaseSensitive(std::u32string_view text, std::u32string_view pattern, TMatchList& matches);
bool FindMatchesIgnoringCase(std::u32string_view text, std::u32string_view pattern, TMatchList& matches);
// Fills the list; true when it is not empty. Whole words: only occurrences
// bounded by the text's ends or white space (9 to 13 and 32), chosen after
// all were found, so one that fails still hides any overlapping one.
bool FindTextMatches(const std::string& text, const std::string& pattern, TMatchList& matches,
                     bool wholeWords, bool caseSensitive);

// The markers around a marked part of a result node's text.
extern const char* const kOpenMarker;   // "<h2g8nofaji>"
extern const char* const kCloseMarker;  // "</h2g8nofaji>"

// Every "&" doubled, so a text shows as stored where "&" marks a mnemonic.
std::string DoubleAmpersands(std::string_view text);
// A topic node's text: the first 300 characters (and "..." when more), the
// matches marked (markers beyond the cut go before the "..."), "&" doubled.
std::string SearchResultNodeText(const std::string& text, const TMatchList& matches);
// A resource node's text: the whole name marked, "&" doubled.
std::string SearchResourceNodeText(const std::string& displayName);

struct TSearchOptions {
  std::string Pattern;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool Name = true;
  bool SecondaryFields = true;
  bool URL = false;
  bool NewAndChangedOnly = false;
};

// The searched text of a topic that matched, already converted.
struct TSearchHit {
  std::string Text;
  TMatchList Matches;
};

// The conversion mode of a resource: its "Charset", 0 when missing or not a number.
unsigned char ResourceCharsetMode(const std::string& resourceFolder);

// The number of topics the resource's store holds; 0 when it cannot be read
// or its opening gave up because `stop` held (see TTopicsInputOutput).
int CountResourceTopics(const std::string& resourceFolder, const std::function<bool()>& stop = nullptr);

// Walks the resource's topics in store order; after reading each one calls
// back with it and its hit (null when it was skipped or nothing matched):
// the name first, then the secondary fields in order, then the URL, the first
// part that matches wins. The walk ends early where the callback returns
// false. False when the store could not be read, or when its opening gave up
// because `stop` held.
using TSearchTopicCallback = std::function<bool(const TResourceTopic& topic, const TSearchHit* hit)>;
bool SearchResourceTopics(const std::string& resourceFolder, const TSearchOptions& options,
                          const TSearchTopicCallback& onTopic, const std::function<bool()>& stop = nullptr);
