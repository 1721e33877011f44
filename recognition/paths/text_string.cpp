#include "recognition/paths/text_string.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {

// Tags of one page mostly meet their own copies: names equal byte for byte
// need no folding.
bool EqualI(const std::string& a, const std::string& b) { return a == b || qm::AsciiEqualI(a, b); }

}  // namespace

bool SameTagProperties(const TTagProperties& a, const TTagProperties& b) {
  if (a.Position != b.Position || !EqualI(a.TagName, b.TagName)) return false;
  const size_t shared = std::min(a.Attributes.size(), b.Attributes.size());
  for (size_t i = 0; i < shared; ++i) {
    if (a.Attributes[i].Value != b.Attributes[i].Value || !EqualI(a.Attributes[i].Name, b.Attributes[i].Name))
      return false;
  }
  return true;
}
