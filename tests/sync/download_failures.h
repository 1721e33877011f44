#pragma once
// The ways a download fails that its messages name, each with the words the
// English messages give it: error statuses, a stalled answer and one larger
// than the downloads take, from the origin server on 127.0.0.1; a port there
// that refuses; and a host name the download layer is told not to find,
// which is never looked up. The stalled answer fails within a second: the
// download's time limits are short while the object lives.
#include <string>
#include <vector>

#include "local_http_server.h"
#include "origin_server.h"
#include "sync/get_document_from_url.h"

namespace qmtest {

// The hint window's text for a resource out of reach, before its cause:
// the advice for a cause on the way to the server, and for one of the
// address or the server itself.
inline const std::string kResourceAccessError =
    "Could not access the resource. Please check your Internet connection and firewall settings, if "
    "applicable.";
inline const std::string kAddressOrServerError =
    "Could not access the resource. Please check its address; if the address is right, the server may be at "
    "fault: try again later.";

// An address and what its download must bring: the result and its cause.
struct TCauseCase {
  std::string url;
  qm::TDownloadResult result;
  qm::TDownloadFailure failure;
  int status;  // the HTTP status of an error status
};

struct TDownloadFailureRow {
  std::string name;
  std::string url;
  std::string cause;   // as the English messages say it
  std::string advice;  // the access error's text before the cause
};

class DownloadFailures {
 public:
  static constexpr const char* kUnresolvableHost = "forum.invalid";

  DownloadFailures() {
    qm::SetDownloadTimeLimitsForTesting(2, 1);
    qm::SetUnresolvableHostForTesting(kUnresolvableHost);
  }
  ~DownloadFailures() {
    qm::SetUnresolvableHostForTesting("");
    qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
  }
  DownloadFailures(const DownloadFailures&) = delete;
  DownloadFailures& operator=(const DownloadFailures&) = delete;

  bool Start() { return refusing_.port() > 0 && origin_.Start(); }

  std::vector<TDownloadFailureRow> Rows() const {
    const std::string status = "the server answered with the HTTP status ";
    const std::string otherScheme = "ftp://127.0.0.1/list";
    return {
        {"not found", origin_.Url("/missing"), status + "404 Not Found", kAddressOrServerError},
        {"server error", origin_.Url("/broken"), status + "500 Internal Server Error", kAddressOrServerError},
        {"refused", "http://127.0.0.1:" + std::to_string(refusing_.port()) + "/list",
         "the server refused the connection", kResourceAccessError},
        {"host not found", std::string("http://") + kUnresolvableHost + "/list",
         "the server's name was not found", kResourceAccessError},
        {"stalled", origin_.Url("/stall-head"), "the server did not answer in time", kResourceAccessError},
        {"too large", origin_.Url("/sized?n=" + std::to_string(qm::kMaxDownloadBytes + 1)),
         "the page is larger than 64 MB", kAddressOrServerError},
        {"redirect to another scheme", origin_.Url("/redirect?to=" + otherScheme),
         "the server redirected to an address that is malformed or does not begin with http:// or https:// "
         "(" +
             otherScheme + ")",
         kAddressOrServerError},
    };
  }

 private:
  RefusingPort refusing_;
  OriginServer origin_;
};

}  // namespace qmtest
