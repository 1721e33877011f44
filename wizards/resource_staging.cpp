#include "wizards/resource_staging.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "store/unfinished_commits.h"

namespace qm {

std::string StagingPathFor(const std::string& id, const std::string& extension) {
  // Never made or used in a tree put in place of the data folder claimed.
  if (!ClaimedDataFolderHolds(CommitStagingFolder())) return {};
  std::error_code ec;
  std::filesystem::create_directories(CommitStagingFolder(), ec);
  if (!std::filesystem::is_directory(CommitStagingFolder(), ec)) return {};
  // A number of its own goes after a dot, which no ID holds, so the next
  // start's sweep still reads the resource's ID and knows the newest.
  return CommitStagingFolder() + "/" + NextStagedName(CommitStagingFolder(), id, extension);
}

void RemoveEmptyStagingFolder() {
  std::error_code ec;
  // Whatever else stands there is not ours.
  if (std::filesystem::is_directory(CommitStagingFolder(), ec))
    std::filesystem::remove(CommitStagingFolder(), ec);
}

}  // namespace qm
