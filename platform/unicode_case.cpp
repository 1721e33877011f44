#include "platform/unicode_case.h"

#include <QByteArrayView>
#include <QString>

#include "platform/ascii.h"

namespace qm {

int UnicodeCompareI(const std::string& a, const std::string& b) {
  const QByteArrayView va(a.data(), static_cast<qsizetype>(a.size()));
  const QByteArrayView vb(b.data(), static_cast<qsizetype>(b.size()));
  // Decoding invalid UTF-8 turns every stray byte into the same replacement
  // character, so legacy-code-page texts would all match each other.
  if (!va.isValidUtf8() || !vb.isValidUtf8()) return AsciiCompareI(a, b);
  return QString::fromUtf8(va).compare(QString::fromUtf8(vb), Qt::CaseInsensitive);
}

std::string UnicodeFoldCase(const std::string& text) {
  const QByteArrayView view(text.data(), static_cast<qsizetype>(text.size()));
  if (!view.isValidUtf8()) return AsciiLower(text);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return AsciiLower(text);
  return QString::fromUtf8(view).toCaseFolded().toStdString();
}

bool UnicodeEqualI(const std::string& a, const std::string& b) { return UnicodeCompareI(a, b) == 0; }

}  // namespace qm
