/*
 * Tells whether two tag descriptions match: tag names ignoring ASCII case, equal positions, then
 * attributes pairwise in order, names ignoring case and values exactly.
 */
#include "recognition/text_string.h"

#include <algorithm>

#include "platform/ascii.h"

bool SameTagProperties(const TTagProperties& a, const TTagProperties& b) {
  if (!qm::AsciiEqualI(a.TagName, b.TagName) || a.Position != b.Position) return false;
  const size_t shared = std::min(a.Attributes.size(), b.Attributes.size());
  for (size_t i = 0; i < shared; ++i) {
    if (!qm::AsciiEqualI(a.Attributes[i].Name, b.Attributes[i].Name) ||
        a.Attributes[i].Value != b.Attributes[i].Value)
      return false;
  }
  return true;
}
