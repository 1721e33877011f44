#pragma once
// Resources come into the resources folder in one rename from a folder under
// "Staging" in the data folder, which lies on the same file system: a step
// that fails before (a full disk) leaves no resource half made.
#include <string>

namespace qm {

// A path under "Staging" named after the resource ID that names nothing yet
// (the extension tells what it holds); "" when "Staging" cannot be made.
std::string StagingPathFor(const std::string& id, const std::string& extension);

// Removes "Staging" once nothing is left in it.
void RemoveEmptyStagingFolder();

}  // namespace qm
