#include "platform/unicode_case.h"

#include <QString>

namespace qm {

bool UnicodeEqualI(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) ==
         0;
}

}  // namespace qm
