#include "browser/document_download.h"

#include <atomic>
#include <memory>

#include "browser/browser_engine.h"
#include "browser/browser_job.h"
#include "recognition/teaching/tag_remover.h"
#include "sync/get_document_from_url.h"

namespace {

class TAlternativeDownload : public qm::TBrowserJob {
 public:
  using TErrorStatus = std::shared_ptr<std::atomic<bool>>;
  TAlternativeDownload(std::string url, std::string targetPath, TProxyServerInfo proxy,
                       TErrorStatus errorStatus)
      : url_(std::move(url)),
        target_(std::move(targetPath)),
        proxy_(std::move(proxy)),
        errorStatus_(std::move(errorStatus)) {}

 protected:
  void Start() override {
    qm::ApplyEngineProxy(proxy_);
    LoadHTMLDocument(url_, [this](bool loaded) {
      if (!loaded) {
        *errorStatus_ = LoadAnsweredErrorStatus();
        return Finish(false);
      }
      GetDocumentOuterHTML([this](bool ok, const std::string& html) {
        Finish(ok && SaveStringToFile(target_, RemoveScriptElements(html)));
      });
    });
  }

 private:
  std::string url_, target_;
  TProxyServerInfo proxy_;
  // Shared with the waiter, which may have gone when the job ends.
  TErrorStatus errorStatus_;
};

}  // namespace

bool GetDocumentThroughBrowser(const std::string& url, const std::string& targetPath,
                               const TProxyServerInfo& proxy) {
  return qm::DownloadThroughBrowser(url, targetPath, proxy) == qm::TDownloadResult::Page;
}

namespace qm {

TDownloadResult DownloadThroughBrowser(const std::string& url, const std::string& targetPath,
                                       const TProxyServerInfo& proxy) {
  auto errorStatus = std::make_shared<std::atomic<bool>>(false);
  if (RunBrowserJob(std::make_unique<TAlternativeDownload>(url, targetPath, proxy, errorStatus)))
    return TDownloadResult::Page;
  return *errorStatus ? TDownloadResult::ErrorStatus : TDownloadResult::Failed;
}

}  // namespace qm
