#pragma once
// The replay of a recorded login before a download, which needs the browser
// engine of a layer above this one: that layer installs it at start.
#include <functional>
#include <string>

namespace qm {

// Logs in again as recorded in the "authorization.data" file at that path,
// at most once per run and file; true when the file's login counts as done.
// Any thread; waits until the replay has ended.
using TLoginReplay = std::function<bool(const std::string& authorizationFile)>;

// Installs the replay (an empty one removes it). Safe from any thread.
void SetLoginReplay(TLoginReplay replay);

// The installed replay's result; false when none is installed.
bool ReplayLoginFile(const std::string& authorizationFile);

}  // namespace qm
