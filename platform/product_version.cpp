/*
 * Pads the compiled-in version to four dot-separated numbers, and tells whether a path resolves to
 * the running executable as /proc/self/exe names it.
 */
#include "platform/product_version.h"

#include <filesystem>

#ifndef QM_PRODUCT_VERSION
#error "QM_PRODUCT_VERSION must be defined by the build"
#endif

namespace qm {

std::string ProductVersion() {
  std::string v = QM_PRODUCT_VERSION;
  int parts = v.empty() ? 0 : 1;
  for (char c : v) parts += (c == '.');
  for (; parts < 4; ++parts) v += parts == 0 ? "0" : ".0";
  return v;
}

bool IsOwnExecutable(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return false;
  const auto given = std::filesystem::canonical(path, ec);
  return !ec && given == self;
}

}  // namespace qm
