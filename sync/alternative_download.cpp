/*
 * Keeps the installed fetch in one atomic pointer; each call clears the cause and loads the
 * pointer once, so a concurrent removal cannot null it between the test and the call.
 */
#include "sync/alternative_download.h"

#include <atomic>

namespace {
std::atomic<qm::TAlternativeDownload> g_download{nullptr};
}

namespace qm {

void SetAlternativeDownload(TAlternativeDownload download) { g_download = download; }

TDownloadResult AlternativeDownload(const std::string& url, const std::string& targetPath,
                                    const TProxyServerInfo& proxy, TDownloadCause* cause) {
  *cause = TDownloadCause();
  const TAlternativeDownload download = g_download;
  return download ? download(url, targetPath, proxy, cause) : TDownloadResult::Failed;
}

}  // namespace qm
