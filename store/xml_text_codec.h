#pragma once
// Byte strings inside XML documents. Page text is kept as the page's own
// bytes, which need not be UTF-8, while an XML 1.0 file must be well-formed
// UTF-8 made only of characters XML allows. Valid UTF-8 stays as it is; every
// byte that is not part of valid UTF-8, every character XML 1.0 forbids and
// every byte of a character in U+F700..U+F7FF (so that those stay
// unambiguous) becomes the private-use character U+F700 + byte.
#include <string>
#include <string_view>

namespace qm {

// Bytes -> UTF-8 text that XML 1.0 accepts.
std::string EncodeXmlText(std::string_view bytes);

// The reverse: U+F700..U+F7FF become their byte; everything else, even bytes
// that are not valid UTF-8 (from files written by other tools), stays as it
// is. DecodeXmlText(EncodeXmlText(b)) == b for every b.
std::string DecodeXmlText(std::string_view text);

// True when the text is valid UTF-8 made only of characters XML 1.0 allows,
// i.e. when it can be written to a file as it stands.
bool IsWritableXmlText(std::string_view text);

}  // namespace qm
