// Converts arbitrary bytes in every charset mode, checking that the result is
// always UTF-8 and that text which is plain ASCII comes out as the reference
// table gives it, whatever the mode.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "recognition/charset/proper_charset.h"
#include "recognition/proper_charset_reference.h"
#include "store/text_codecs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Mode 0 falls back to a legacy code page; pin one so runs repeat.
  qm::SetLegacyCodePage(1251);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string ascii = text;
  for (char& c : ascii) c = static_cast<char>(c & 0x7F);
  const std::string expected = proper_charset_test::ConvertByTheTable(ascii);

  for (unsigned char mode : {0, 1, 2}) {
    const TProperCharset charset(mode);
    FUZZ_CHECK(qm::IsValidUtf8(charset.Convert(text)));
    FUZZ_CHECK(charset.Convert(ascii) == expected);
  }
  return 0;
}
