#include "wizards/resource_staging.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "store/folders.h"

namespace qm {

namespace {
std::string StagingFolder() { return DataFolderPath() + "Staging"; }
}  // namespace

std::string StagingPathFor(const std::string& id, const std::string& extension) {
  std::error_code ec;
  std::filesystem::create_directories(StagingFolder(), ec);
  if (!std::filesystem::is_directory(StagingFolder(), ec)) return {};
  return MakeUniqueFileName(StagingFolder(), id, extension);
}

void RemoveEmptyStagingFolder() {
  std::error_code ec;
  // Whatever else stands there is not ours.
  if (std::filesystem::is_directory(StagingFolder(), ec)) std::filesystem::remove(StagingFolder(), ec);
}

}  // namespace qm
