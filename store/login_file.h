#pragma once
// A resource's recorded login, "authorization.data" in its folder, holds the
// password in clear: it stays readable by its owner only, whichever way it
// came into the folder (recorded, copied, imported, left by older versions).
#include <string>

namespace qm {

constexpr const char* kLoginFileName = "authorization.data";

// When the folder holds a login file: the file becomes 0600 and the folder
// 0700 where either is open to others. Links and other kinds are left
// alone. False when a mode could not be set.
bool KeepLoginPrivate(const std::string& resourceFolder);

// KeepLoginPrivate on every folder inside the folder.
void KeepLoginsPrivate(const std::string& folder);

}  // namespace qm
