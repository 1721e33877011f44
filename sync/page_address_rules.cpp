// The rules that guess page addresses: the next page of a synchronisation,
// and the pages 2 and 3 of a resource similar to another.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/unicode_case.h"
#include "sync/resource_synchronization.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal run as a number; false when empty or beyond 32 bits.
bool ParseDigitRun(const std::string& run, int64_t& value) {
  // Checked after every digit, so value stays below 2147483647*10+9 and the int64_t cannot
  // overflow; "2147483648" fails.
  if (run.empty()) return false;
  value = 0;
  for (char c : run) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

// Empty when text[from] is not a digit or from is at the end.
std::string DigitRun(const std::string& text, size_t from) {
  size_t end = from;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(from, end - from);
}

// Pairs are joined as name=value with '&', with no escaping.
std::string JoinPairs(const URLPartsVector& pairs) {
  std::string out;
  for (const TURLPart& pair : pairs) {
    if (!out.empty()) out += '&';
    out += pair.first + "=" + pair.second;
  }
  return out;
}

}  // namespace

bool URLPartsEqualIgnoringCase(const TURLPart& part, const std::string& name, const std::string& value) {
  return qm::UnicodeEqualI(part.first, name) && qm::UnicodeEqualI(part.second, value);
}

// Continues the step from x to y. Example: x = "p2", y = "p3" gives prefix "p" and runs 2 and 3,
// so next = 2*3-2 = 4 and out = "p4". A value without digits must equal y ignoring case and is
// returned as is.
bool TResourceSynchronization::IncrementValue(const std::string& x, const std::string& y, std::string& out) {
  size_t digit = 0;
  while (digit < x.size() && !IsDigit(x[digit])) ++digit;
  if (digit == x.size()) {
    if (!qm::UnicodeEqualI(x, y)) return false;
    out = x;
    return true;
  }
  const std::string prefix = x.substr(0, digit);
  // y must start with x's prefix and have at least one more character.
  if (y.size() < prefix.size() + 1 || !qm::UnicodeEqualI(y.substr(0, prefix.size()), prefix)) return false;
  const std::string runX = DigitRun(x, digit);
  const std::string runY = DigitRun(y, digit);
  const std::string restX = x.substr(digit + runX.size());
  // The text after the digit runs must match. A y with no digit at that position gives an empty
  // runY, which ParseDigitRun rejects.
  if (!qm::UnicodeEqualI(restX, y.substr(digit + runY.size()))) return false;
  int64_t n = 0;
  int64_t m = 0;
  if (!ParseDigitRun(runX, n) || !ParseDigitRun(runY, m)) return false;
  // 2m - n leaves the 32-bit range for steps that no page numbering takes.
  const int64_t next = 2 * m - n;
  if (next < std::numeric_limits<int32_t>::min() || next > std::numeric_limits<int32_t>::max()) return false;
  out = prefix + std::to_string(next) + restX;
  return true;
}

// From page URLs a and b, builds the next page's URL. a's query parts are walked from the last,
// each matched to the last same-named part of b still unused, and removed so repeated names pair
// in order. Insertion at the front keeps a's order; parts found in only one URL are dropped.
bool TResourceSynchronization::ComputeNextPageURL(const std::string& a, const std::string& b,
                                                  std::string& out) {
  URLPartsVector partsA;
  URLPartsVector partsB;
  SplitURLIntoParts(a, partsA);
  SplitURLIntoParts(b, partsB);
  if (partsA.empty() || partsB.empty()) return false;

  URLPartsVector pairs;
  URLPartsVector queryB(partsB.begin() + 1, partsB.end());
  for (size_t i = partsA.size(); i-- > 1;) {
    const TURLPart& partA = partsA[i];
    for (size_t j = queryB.size(); j-- > 0;) {
      if (!qm::UnicodeEqualI(queryB[j].first, partA.first)) continue;
      std::string value;
      if (!IncrementValue(partA.second, queryB[j].second, value)) return false;
      // Equal runs give next = n, but std::to_string drops leading zeros ("007" becomes "7"), so
      // a's spelling is kept.
      if (qm::UnicodeEqualI(partA.second, queryB[j].second)) value = partA.second;
      pairs.insert(pairs.begin(), {partA.first, value});
      queryB.erase(queryB.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
  }

  static const TCharSet kSlash("/");
  std::vector<std::string> segmentsA, separatorsA, segmentsB, separatorsB;
  SplitByCharSet(partsA[0].first, kSlash, segmentsA, separatorsA);
  SplitByCharSet(partsB[0].first, kSlash, segmentsB, separatorsB);
  std::string path;
  // Path segments are compared pairwise up to the shorter path; each differing pair must continue
  // its step, or no URL is made.
  for (size_t i = 0; i < std::min(segmentsA.size(), segmentsB.size()); ++i) {
    std::string segment = segmentsA[i];
    if (!qm::UnicodeEqualI(segmentsA[i], segmentsB[i]) &&
        !IncrementValue(segmentsA[i], segmentsB[i], segment))
      return false;
    path += segment + separatorsA[i];
  }
  out = pairs.empty() ? path : path + "?" + JoinPairs(pairs);
  return true;
}

// Every part of a, its address part included, must appear in b with the same name and value
// ignoring case. Each match is removed, so the parts left over in b are the ones appended to c.
bool DeriveSimilarPageURL(const std::string& a, const std::string& b, const std::string& c,
                          std::string& out) {
  URLPartsVector partsA;
  URLPartsVector partsB;
  SplitURLIntoParts(a, partsA);
  SplitURLIntoParts(b, partsB);
  for (size_t i = partsA.size(); i-- > 0;) {
    auto match = std::find_if(partsB.begin(), partsB.end(), [&](const TURLPart& part) {
      return URLPartsEqualIgnoringCase(part, partsA[i].first, partsA[i].second);
    });
    if (match == partsB.end()) return false;
    partsB.erase(match);
  }
  URLPartsVector partsC;
  SplitURLIntoParts(c, partsC);
  // partsC below two means c has no query yet, so the pairs start with '?'.
  out = c + (partsC.size() < 2 ? "?" : "&") + JoinPairs(partsB);
  return true;
}
