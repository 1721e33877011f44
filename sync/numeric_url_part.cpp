/*
 * Returns the index of the single URL part whose value is one to five ASCII digits. The address is
 * split as SplitURLIntoParts does, and a second such part gives -1 at once.
 */
#include "sync/numeric_url_part.h"

#include "store/url_helpers.h"

namespace {

constexpr size_t kLongestNumber = 5;

bool IsShortNumber(const std::string& value) {
  if (value.empty() || value.size() > kLongestNumber) return false;
  for (const char c : value)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int FindNumericURLPartIndex(std::string_view url) {
  URLPartsVector parts;
  SplitURLIntoParts(url, parts);
  int found = -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!IsShortNumber(parts[i].second)) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}
