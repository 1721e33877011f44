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

}  // namespace qm
