/*
 * Builds the pattern that two links share. Each link is split into a path and its parameters. Path
 * words are compared in pairs and kept where they match, or replaced by the variable marker.
 * Parameters are matched in three passes: same name and value, then same name only, then
 * parameters left over in b. The parameters are written after a '?', with the unequal ones first.
 */
#include "recognition/paths/link_pattern.h"

#include <cstdint>
#include <vector>

#include "platform/ascii.h"
#include "store/char_set.h"
#include "store/url_helpers.h"

namespace {

constexpr std::string_view kVariableMarker = "##VAR##";

// The first part of the split is taken as the path and the rest as the parameters. A link that
// gives no parts leaves both empty.
void PathAndParameters(std::string_view link, std::string& path, URLPartsVector& parameters) {
  URLPartsVector parts;
  SplitURLIntoParts(link, parts);
  path.clear();
  parameters.clear();
  if (parts.empty()) return;
  path = parts.front().first;
  parameters.assign(parts.begin() + 1, parts.end());
}

// An empty value stays empty in the pattern; any other value becomes "VAR".
std::string VariableValue(const std::string& value) { return value.empty() ? std::string() : "VAR"; }

}  // namespace

std::string MakeURLPattern(std::string_view a, std::string_view b) {
  std::string pathA, pathB;
  URLPartsVector parametersA, parametersB;
  PathAndParameters(a, pathA, parametersA);
  PathAndParameters(b, pathB, parametersB);

  const TCharSet slash("/");
  std::vector<std::string> wordsA, separatorsA, wordsB, separatorsB;
  SplitByCharSet(pathA, slash, wordsA, separatorsA);
  SplitByCharSet(pathB, slash, wordsB, separatorsB);
  std::string pattern;
  // Only as many words as the shorter path has are compared. The extra words of the longer path
  // are left out of the pattern.
  for (size_t i = 0; i < wordsA.size() && i < wordsB.size(); ++i) {
    pattern += qm::AsciiEqualI(wordsA[i], wordsB[i]) ? wordsA[i] : std::string(kVariableMarker);
    pattern += separatorsA[i];
  }

  std::vector<uint8_t> usedA(parametersA.size(), 0), usedB(parametersB.size(), 0);
  URLPartsVector equal, variable;
  // Exact matches are sought from the last parameter of each link backwards. A parameter of b
  // pairs with at most one of a, so repeated parameters pair off one to one.
  for (size_t i = parametersA.size(); i-- > 0;) {
    for (size_t j = parametersB.size(); j-- > 0;) {
      if (usedB[j] || !qm::AsciiEqualI(parametersA[i].first, parametersB[j].first) ||
          !qm::AsciiEqualI(parametersA[i].second, parametersB[j].second))
        continue;
      equal.emplace_back(parametersA[i].first, "EQUAL");
      usedA[i] = usedB[j] = 1;
      break;
    }
  }
  // A name match writes b's name and b's value. Names and values compare ignoring ASCII case.
  for (size_t i = 0; i < parametersA.size(); ++i) {
    if (usedA[i]) continue;
    for (size_t j = 0; j < parametersB.size(); ++j) {
      if (usedB[j] || !qm::AsciiEqualI(parametersA[i].first, parametersB[j].first)) continue;
      variable.emplace_back(parametersB[j].first, VariableValue(parametersB[j].second));
      usedA[i] = usedB[j] = 1;
      break;
    }
  }
  for (size_t j = 0; j < parametersB.size(); ++j)
    if (!usedB[j]) variable.emplace_back(parametersB[j].first, VariableValue(parametersB[j].second));

  // For a "?p=1&q=2" and b "?p=1&q=3&r=", the passes give p as EQUAL, q as VAR and r as empty, so
  // the suffix is "?q=VAR&r=&p=EQUAL".
  variable.insert(variable.end(), equal.begin(), equal.end());
  for (size_t k = 0; k < variable.size(); ++k) {
    pattern += k == 0 ? "?" : "&";
    pattern += variable[k].first;
    pattern += '=';
    pattern += variable[k].second;
  }
  return pattern;
}
