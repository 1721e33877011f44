#include "browser/document_download.h"

#include <memory>

#include "browser/browser_engine.h"
#include "browser/browser_job.h"
#include "recognition/teaching/tag_remover.h"
#include "sync/get_document_from_url.h"

namespace {

class TAlternativeDownload : public qm::TBrowserJob {
 public:
  TAlternativeDownload(std::string url, std::string targetPath, TProxyServerInfo proxy)
      : url_(std::move(url)), target_(std::move(targetPath)), proxy_(std::move(proxy)) {}

 protected:
  void Start() override {
    qm::ApplyEngineProxy(proxy_);
    LoadHTMLDocument(url_, [this](bool loaded) {
      if (!loaded) return Finish(false);
      GetDocumentOuterHTML([this](bool ok, const std::string& html) {
        Finish(ok && SaveStringToFile(target_, RemoveScriptElements(html)));
      });
    });
  }

 private:
  std::string url_, target_;
  TProxyServerInfo proxy_;
};

}  // namespace

bool GetDocumentThroughBrowser(const std::string& url, const std::string& targetPath,
                               const TProxyServerInfo& proxy) {
  return qm::RunBrowserJob(std::make_unique<TAlternativeDownload>(url, targetPath, proxy));
}
