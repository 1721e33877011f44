#pragma once
// The program's own version, compiled in from the project version.
#include <string>

namespace qm {

// Four numbers "major.minor.number.stage" (missing ones are 0).
std::string ProductVersion();

// Whether the path names this program's own executable file.
bool IsOwnExecutable(const std::string& path);

}  // namespace qm
