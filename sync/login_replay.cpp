#include "sync/login_replay.h"

#include <atomic>

namespace {
std::atomic<qm::TLoginReplay> g_replay{nullptr};
}

namespace qm {

void SetLoginReplay(TLoginReplay replay) { g_replay = replay; }

bool ReplayLoginFile(const std::string& authorizationFile) {
  const TLoginReplay replay = g_replay;
  return replay && replay(authorizationFile);
}

}  // namespace qm
