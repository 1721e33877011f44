#include "sync/login_replay.h"

#include <mutex>

namespace {
// Copied out under the lock, so one installed while a replay runs is safe.
std::mutex g_replayLock;
qm::TLoginReplay g_replay;
}  // namespace

namespace qm {

void SetLoginReplay(TLoginReplay replay) {
  std::lock_guard<std::mutex> lock(g_replayLock);
  g_replay = std::move(replay);
}

bool ReplayLoginFile(const std::string& authorizationFile) {
  TLoginReplay replay;
  {
    std::lock_guard<std::mutex> lock(g_replayLock);
    replay = g_replay;
  }
  return replay && replay(authorizationFile);
}

}  // namespace qm
