/*
 * Fetches a page through a hidden-browser job and saves its markup without scripts.
 * TAlternativeDownload applies the proxy, loads the address, reads the document's outer HTML and
 * writes it; on failure it stores a classified cause in a TOutcome shared with the caller.
 * DownloadThroughBrowser runs the job, waits, and turns the job's result and the stored cause into
 * a TDownloadResult.
 */
#include "browser/document_download.h"

#include <QWebEngineLoadingInfo>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "browser/browser_engine.h"
#include "browser/browser_job.h"
#include "recognition/teaching/tag_remover.h"
#include "sync/get_document_from_url.h"

namespace {

// The engine's network errors that name a cause of their own.
constexpr int kErrTimedOut = -7;
constexpr int kErrConnectionRefused = -102;
constexpr int kErrNameNotResolved = -105;
constexpr int kErrSslProtocolError = -107;
constexpr int kErrSslVersionOrCipherMismatch = -113;
constexpr int kErrConnectionTimedOut = -118;
constexpr int kErrNameResolutionFailed = -137;

// Checks run from the most specific to the general: the load limit, then an HTTP status of 400 or
// more, then certificate, name and connection errors; anything else keeps the engine's text as
// Detail. E.g. HttpStatusCodeDomain with code 503 gives ErrorStatus with Status 503.
qm::TDownloadCause CauseOfLoad(int domain, int code, const std::string& text, bool timedOut) {
  using qm::TDownloadFailure;
  qm::TDownloadCause cause;
  cause.Failure = TDownloadFailure::Other;
  if (timedOut) {
    cause.Failure = TDownloadFailure::TimedOut;
  } else if (domain == QWebEngineLoadingInfo::HttpStatusCodeDomain && code >= 400) {
    cause.Failure = TDownloadFailure::ErrorStatus;
    cause.Status = code;
  } else if (domain == QWebEngineLoadingInfo::CertificateErrorDomain || code == kErrSslProtocolError ||
             code == kErrSslVersionOrCipherMismatch) {
    cause.Failure = TDownloadFailure::Secure;
  } else if (domain == QWebEngineLoadingInfo::DnsErrorDomain || code == kErrNameNotResolved ||
             code == kErrNameResolutionFailed) {
    cause.Failure = TDownloadFailure::HostNotFound;
  } else if (code == kErrConnectionRefused) {
    cause.Failure = TDownloadFailure::Refused;
  } else if (code == kErrTimedOut || code == kErrConnectionTimedOut) {
    cause.Failure = TDownloadFailure::TimedOut;
  } else {
    cause.Detail = text;
  }
  return cause;
}

// What the job learned, shared with the waiter, which may have gone when the
// job ends.
struct TOutcome {
  // Guards Cause, written in the main thread by Fail and read by the waiting thread.
  std::mutex Lock;
  qm::TDownloadCause Cause;
};

class TAlternativeDownload : public qm::TBrowserJob {
 public:
  TAlternativeDownload(std::string url, std::string targetPath, TProxyServerInfo proxy,
                       std::shared_ptr<TOutcome> outcome)
      : url_(std::move(url)),
        target_(std::move(targetPath)),
        proxy_(std::move(proxy)),
        outcome_(std::move(outcome)) {}

 protected:
  void Start() override {
    // The proxy is set on the engine before each load, since every page uses the one profile.
    qm::ApplyEngineProxy(proxy_);
    LoadHTMLDocument(url_, [this](bool loaded) {
      if (!loaded) {
        Fail(CauseOfLoad(LoadErrorDomain(), LoadErrorCode(), LoadErrorText(), LoadTimedOut()));
        return;
      }
      GetDocumentOuterHTML([this](bool ok, const std::string& html) {
        // Any failure after a good load, including a failed file write, is reported as Other.
        if (ok && SaveStringToFile(target_, RemoveScriptElements(html))) return Finish(true);
        qm::TDownloadCause cause;
        cause.Failure = qm::TDownloadFailure::Other;
        Fail(cause);
      });
    });
  }

 private:
  // The cause is stored before Finish, since Finish wakes the waiter, which then reads it.
  void Fail(qm::TDownloadCause cause) {
    {
      std::lock_guard<std::mutex> lock(outcome_->Lock);
      outcome_->Cause = std::move(cause);
    }
    Finish(false);
  }

  std::string url_, target_;
  TProxyServerInfo proxy_;
  std::shared_ptr<TOutcome> outcome_;
};

}  // namespace

bool GetDocumentThroughBrowser(const std::string& url, const std::string& targetPath,
                               const TProxyServerInfo& proxy) {
  return qm::DownloadThroughBrowser(url, targetPath, proxy) == qm::TDownloadResult::Page;
}

namespace qm {

TDownloadResult DownloadThroughBrowser(const std::string& url, const std::string& targetPath,
                                       const TProxyServerInfo& proxy, TDownloadCause* cause) {
  auto outcome = std::make_shared<TOutcome>();
  const bool ok = RunBrowserJob(std::make_unique<TAlternativeDownload>(url, targetPath, proxy, outcome));
  // On success why stays default-constructed.
  TDownloadCause why;
  if (!ok) {
    std::lock_guard<std::mutex> lock(outcome->Lock);
    why = outcome->Cause;
  }
  // Only an error status is told apart; a timeout and a refused connection both give Failed, and
  // only the cause separates them.
  const TDownloadResult result = ok                                             ? TDownloadResult::Page
                                 : why.Failure == TDownloadFailure::ErrorStatus ? TDownloadResult::ErrorStatus
                                                                                : TDownloadResult::Failed;
  if (cause) *cause = std::move(why);
  return result;
}

}  // namespace qm
