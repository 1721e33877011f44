#include "store/names.h"

#include "store/text_codecs.h"

namespace qm {

std::string CutToCharacters(std::string_view text, int count) {
  size_t i = 0;
  for (int n = 0; n < count && i < text.size(); ++n) {
    char32_t cp;
    const size_t length = Utf8CodePointAt(text, i, cp);
    i += length ? length : 1;
  }
  return std::string(text.substr(0, i));
}

std::string StoredName(std::string_view name) {
  if (name.size() <= kStoredNameBytes) return std::string(name);
  size_t end = kStoredNameBytes;
  // Never half a character: back to the start of the one the bound cuts.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

}  // namespace qm
