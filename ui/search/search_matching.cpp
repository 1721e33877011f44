/*
 * Finds a pattern in the resources' stored topics and builds the tree texts that show the hits.
 * Texts are decoded to UTF-32, each stray byte kept as one character, so match positions count
 * characters. FindTextMatches collects 1-based, non-overlapping matches, with or without case, and
 * may keep whole words only. SearchResultNodeText cuts a hit's text to its first characters and
 * wraps each match in the markers the highlighting code draws bold. SearchResourceTopics reads
 * each topic, converts its fields by the resource's charset mode and reports every topic to the
 * callback, with its hit or without.
 */
#include "ui/search/search_matching.h"

#include <QChar>
#include <cstdlib>
#include <exception>

#include "recognition/charset/proper_charset.h"
#include "store/resource_properties.h"
#include "store/text_codecs.h"
#include "store/topics_input_output.h"

// The same strings the highlighting code looks for; they must stay alike for marked parts to be
// drawn bold.
const char* const kOpenMarker = "<h2g8nofaji>";
const char* const kCloseMarker = "</h2g8nofaji>";

namespace {

// A hit's text is cut to this many characters, with "..." after.
constexpr size_t kShownCharacters = 300;
// Stray bytes become lone low surrogates: no decoded character is one.
constexpr char32_t kStrayByteBase = 0xDC00;

// Only ASCII space, tab, line feed, vertical tab, form feed and carriage return count, so
// punctuation next to a match keeps it from being a whole word.
bool IsWhiteSpace(char32_t c) { return c == 32 || (c >= 9 && c <= 13); }

// One character to one character, so folding keeps lengths and a match is exactly as long as the
// pattern.
char32_t Fold(char32_t c) { return QChar::toCaseFolded(c); }

// find returns the match's offset in the suffix it gets, or that suffix's length when there is
// none, which reaches text.size() and ends the loop.
template <typename Find>
bool CollectMatches(std::u32string_view text, std::u32string_view pattern, TMatchList& matches, Find find) {
  matches.clear();
  if (text.empty() || pattern.empty()) return false;
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = from + find(text.substr(from), pattern);
    if (at >= text.size()) break;
    matches.push_back({static_cast<int>(at) + 1, static_cast<int>(pattern.size())});
    // The search resumes after the match, so matches never overlap: "aa" in "aaaa" gives positions
    // 1 and 3.
    from = at + pattern.size();
  }
  return !matches.empty();
}

void AppendCharacters(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    out += c;
    // Doubling makes "&" draw as itself instead of as a mnemonic; working byte by byte is enough,
    // as a '&' byte in UTF-8 is always the character itself.
    if (c == '&') out += '&';
  }
}

// Byte offsets of the first `count` characters' starts, and the end.
std::vector<size_t> CharacterOffsets(std::string_view text, size_t count) {
  std::vector<size_t> offsets;
  size_t i = 0;
  while (i < text.size() && offsets.size() < count) {
    offsets.push_back(i);
    char32_t cp;
    const size_t length = qm::Utf8CodePointAt(text, i, cp);
    // An undecodable byte counts as one character, as DecodeCharacters counts it, so offsets line
    // up with match positions.
    i += length ? length : 1;
  }
  offsets.push_back(i);
  return offsets;
}

}  // namespace

std::u32string DecodeCharacters(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const size_t length = qm::Utf8CodePointAt(utf8, i, cp);
    // A length of zero is taken as a byte starting no character; it becomes one character of its
    // own.
    if (length == 0) {
      out += static_cast<char32_t>(kStrayByteBase + static_cast<unsigned char>(utf8[i]));
      ++i;
    } else {
      out += cp;
      i += length;
    }
  }
  return out;
}

// Returns the 0-based start of the first match, or text.size() when there is none, as
// CollectMatches expects; an empty or longer pattern never matches.
size_t SearchIgnoringCase(std::u32string_view text, std::u32string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return text.size();
  std::u32string folded(pattern);
  for (char32_t& c : folded) c = Fold(c);
  const size_t last = text.size() - folded.size();
  for (size_t i = 0; i <= last; ++i) {
    if (Fold(text[i]) != folded[0]) continue;
    size_t j = 1;
    while (j < folded.size() && Fold(text[i + j]) == folded[j]) ++j;
    if (j == folded.size()) return i;
  }
  return text.size();
}

bool FindMatchesCaseSensitive(std::u32string_view text, std::u32string_view pattern, TMatchList& matches) {
  return CollectMatches(text, pattern, matches, [](std::u32string_view t, std::u32string_view p) {
    const size_t at = t.find(p);
    return at == std::u32string_view::npos ? t.size() : at;
  });
}

bool FindMatchesIgnoringCase(std::u32string_view text, std::u32string_view pattern, TMatchList& matches) {
  return CollectMatches(text, pattern, matches, SearchIgnoringCase);
}

bool FindTextMatches(const std::string& text, const std::string& pattern, TMatchList& matches,
                     bool wholeWords, bool caseSensitive) {
  matches.clear();
  if (text.empty() || pattern.empty()) return false;
  const std::u32string t = DecodeCharacters(text);
  const std::u32string p = DecodeCharacters(pattern);
  if (caseSensitive)
    FindMatchesCaseSensitive(t, p, matches);
  else
    FindMatchesIgnoringCase(t, p, matches);
  // Whole words are filtered after collecting: a match stays when a string end or whitespace lies
  // on each side. Example: "ab" in "abab ab" matches at 1, 3 and 6; only 6 stays.
  if (wholeWords) {
    TMatchList words;
    for (const TTextMatch& m : matches) {
      const size_t begin = static_cast<size_t>(m.Position) - 1;
      const size_t end = begin + static_cast<size_t>(m.Length);
      if ((begin == 0 || IsWhiteSpace(t[begin - 1])) && (end == t.size() || IsWhiteSpace(t[end])))
        words.push_back(m);
    }
    matches.swap(words);
  }
  return !matches.empty();
}

std::string DoubleAmpersands(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendCharacters(out, text);
  return out;
}

std::string SearchResultNodeText(const std::string& text, const TMatchList& matches) {
  const std::vector<size_t> offsets = CharacterOffsets(text, kShownCharacters);
  // offsets holds one start per kept character plus the end, so an empty text keeps none.
  const size_t shown = offsets.size() - 1;  // characters kept
  const bool cut = offsets.back() < text.size();
  // Markers go before the character at their 1-based position; one beyond
  // the kept characters goes at their end.
  std::vector<std::pair<size_t, const char*>> marks;
  for (const TTextMatch& m : matches) {
    // Positions beyond the kept characters are clamped to one past them: a match running over the
    // cut closes at the end, one wholly beyond it becomes an empty pair there. Matches come in
    // order without overlap, which keeps marks sorted for the loop below.
    marks.emplace_back(std::min<size_t>(static_cast<size_t>(m.Position), shown + 1), kOpenMarker);
    marks.emplace_back(std::min<size_t>(static_cast<size_t>(m.Position + m.Length), shown + 1), kCloseMarker);
  }
  std::string out;
  out.reserve(offsets.back() + marks.size() * 13 + 8);
  size_t next = 0;
  for (size_t c = 1; c <= shown + 1; ++c) {
    while (next < marks.size() && marks[next].first <= c) out += marks[next++].second;
    if (c <= shown)
      AppendCharacters(out, std::string_view(text).substr(offsets[c - 1], offsets[c] - offsets[c - 1]));
  }
  if (cut) out += "...";
  return out;
}

// The whole name is marked, so it is drawn bold; its "&"s are doubled to show as they are.
std::string SearchResourceNodeText(const std::string& displayName) {
  return kOpenMarker + DoubleAmpersands(displayName) + kCloseMarker;
}

unsigned char ResourceCharsetMode(const std::string& resourceFolder) {
  // The folder is joined to the file name as it is, so it has to end with a separator.
  const qm::TResourceProperties properties(resourceFolder + "Properties.xml");
  const std::string value = qm::GetGeneralValue(properties, "Charset", "0");
  char* end = nullptr;
  const long mode = std::strtol(value.c_str(), &end, 10);
  // Missing, non-numeric, partly numeric or out-of-range values give mode 0: "12a" and "300" both
  // give 0.
  if (value.empty() || end != value.c_str() + value.size() || mode < 0 || mode > 255) return 0;
  return static_cast<unsigned char>(mode);
}

// Any std::exception from the store counts as no topics.
int CountResourceTopics(const std::string& resourceFolder, const std::function<bool()>& stop) {
  try {
    return TTopicsInputOutput(resourceFolder, stop).Count();
  } catch (const std::exception&) {
    return 0;
  }
}

bool SearchResourceTopics(const std::string& resourceFolder, const TSearchOptions& options,
                          const TSearchTopicCallback& onTopic, const std::function<bool()>& stop) {
  const TProperCharset charset(ResourceCharsetMode(resourceFolder));
  // One hit is refilled for each field tried; once a field matches, it holds that field's
  // converted text and matches, and no later field is tried.
  TSearchHit hit;
  const auto matches = [&](const std::string& stored) {
    hit.Text = charset.Convert(stored);
    return FindTextMatches(hit.Text, options.Pattern, hit.Matches, options.WholeWords, options.CaseSensitive);
  };
  try {
    TTopicsInputOutput store(resourceFolder, stop);
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
      TResourceTopic topic;
      store.ReadTopic(key, topic);
      // Topics flagged neither new nor changed are still reported, but without a hit and without
      // matching.
      if (options.NewAndChangedOnly && topic.TopicFlags != TopicFlagNew &&
          topic.TopicFlags != TopicFlagChanged) {
        // A false return from onTopic ends the walk; the search still returns true.
        if (!onTopic(topic, nullptr)) break;
        continue;
      }
      const auto& strings = topic.DocumentItem.InfoFieldStrings;
      // Fields are tried in order: the first info string as the name, the other strings, then the
      // full URL, each only when its option is on.
      bool found = options.Name && !strings.empty() && matches(strings[0].Text);
      for (size_t i = 1; !found && options.SecondaryFields && i < strings.size(); ++i)
        found = matches(strings[i].Text);
      if (!found && options.URL) found = matches(topic.FullTopicURL);
      if (!onTopic(topic, found ? &hit : nullptr)) break;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}
